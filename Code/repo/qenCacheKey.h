// qen::CacheKey: the AES-256 key of one cache file (a volume's cubes, an audio note's frames).
// It is made from the cryptographic random source with the file, kept only in the owning
// item's record in the local database, and never logged or shown.
#pragma once

#include "core/types/qenByteSpan.h"

#include <cstdint>

namespace qen {

// The bytes live inline, so wiping the object reaches the only copy it ever had; they are
// wiped when replaced, cleared or destroyed. A key is empty or exactly Length bytes.
class CacheKey {
public:
    static constexpr uint32_t Length = 32;

    CacheKey() = default;
    ~CacheKey();
    CacheKey(const CacheKey&) = delete;
    CacheKey& operator=(const CacheKey&) = delete;

    // Replaces the key with Length fresh bytes of qen::System::secureRandomBytes; false (and
    // empty) while no System exists.
    bool generate();
    // Replaces the key with a copy of the bytes. Bytes of another length than Length (a record
    // written by something else) leave the key empty and return false: no cipher could use them.
    bool assign(const ConstByteSpan& bytes);
    void clear();

    bool empty() const { return !m_set; }
    // The key's bytes; empty when there is no key.
    ConstByteSpan span() const { return {m_set ? m_bytes : nullptr, m_set ? Length : 0}; }

private:
    unsigned char m_bytes[Length] = {};
    bool m_set = false;
};

} // namespace qen
