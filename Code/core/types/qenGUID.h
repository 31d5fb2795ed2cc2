// qen::GUID and qen::GUIDDomain: the 256-bit names of everything the client shares with its
// server, and the granted ranges from which an installation makes new ones without collisions.
//
// A GUID is 32 bytes read as four little-endian 64-bit words; word 3 is the most significant.
#pragma once

#include "core/types/qenString.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>

namespace qen {

class GUID {
public:
    static constexpr size_t Size = 32;
    static constexpr unsigned WordCount = 4;
    // Length of the text form: two upper-case hexadecimal digits per byte, byte 0 first.
    static constexpr size_t TextLength = 2 * Size;

    // The all-zero GUID.
    GUID() noexcept = default;

    // Word `index` (0..3), read from bytes 8 * index to 8 * index + 7 in little-endian order.
    uint64_t getWord(unsigned index) const noexcept {
        assert(index < WordCount);
        uint64_t word;
        std::memcpy(&word, m_bytes + 8 * index, sizeof word);
        return toLittleEndian(word);
    }
    void setWord(unsigned index, uint64_t word) noexcept {
        assert(index < WordCount);
        word = toLittleEndian(word);
        std::memcpy(m_bytes + 8 * index, &word, sizeof word);
    }

    // The 32 bytes in storage order, as they go to disk and wire.
    const uint8_t* data() const noexcept { return m_bytes; }
    uint8_t* data() noexcept { return m_bytes; }

    // Writes the TextLength characters of the text form (no terminator); returns their end.
    char* writeText(char* output) const;
    // The text form: 64 upper-case hexadecimal digits.
    String toString() const;

    friend bool operator==(const GUID& a, const GUID& b) noexcept {
        return std::memcmp(a.m_bytes, b.m_bytes, Size) == 0;
    }
    friend bool operator!=(const GUID& a, const GUID& b) noexcept { return !(a == b); }
    // Word 3 first, then words 2, 1 and 0, each as an unsigned number.
    friend bool operator<(const GUID& a, const GUID& b) noexcept {
        for (unsigned i = WordCount; i-- > 0;) {
            const uint64_t x = a.getWord(i);
            const uint64_t y = b.getWord(i);
            if (x != y)
                return x < y;
        }
        return false;
    }

private:
    static uint64_t toLittleEndian(uint64_t word) noexcept {
        if constexpr (std::endian::native == std::endian::big)
            return __builtin_bswap64(word);
        else
            return word;
    }

    alignas(8) uint8_t m_bytes[Size] = {};
};

// Writes the text form.
std::ostream& operator<<(std::ostream& stream, const GUID& guid);

// A granted range of GUIDs: the base with a number placed at the bit position.
class GUIDDomain {
public:
    GUID base;
    int32_t bitPosition = 0;

    // The base OR (number shifted left by bitPosition) over all 256 bits; bits shifted beyond
    // bit 255 are lost. A bit position outside 0..255 gives the base unchanged.
    GUID createGUID(uint64_t number) const;
};

} // namespace qen

template <>
struct std::hash<qen::GUID> {
    size_t operator()(const qen::GUID& guid) const noexcept {
        // Domain GUIDs differ in a few bits of any word, so every word is mixed in.
        uint64_t h = 0;
        for (unsigned i = 0; i < qen::GUID::WordCount; ++i) {
            h ^= guid.getWord(i);
            h *= 0x9E3779B97F4A7C15ULL;
            h ^= h >> 29;
        }
        return size_t(h);
    }
};
