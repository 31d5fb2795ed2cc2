// qen::test::LinkTranscript: reads one direction of a recorded link the way a stranger on the wire
// would, without the link's own code: the 8 introduction bytes, the compressed stream through the
// tests' second Deflate decoder (net-serial/qenDeflateReference.h), and the frames with their
// port and identifier caches written out plainly. The enciphered part is read only once the test
// hands in the key and nonce of that direction, deciphered by the reference counter mode.
#pragma once

#include "crypto/qenCounterModeReference.h"
#include "net-serial/qenDeflateReference.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qen::test {

struct LinkFrame {
    uint16_t destinationPort = 0;
    uint16_t sourcePort = 0;
    int16_t id = 0;
    uint16_t flags = 0;
    std::vector<uint8_t> payload;
};

class LinkTranscript {
public:
    static constexpr size_t IntroductionBytes = 8;

    // Frames of an inflated stream; false (with the reason) at a truncated or impossible frame.
    static bool frames(const std::vector<uint8_t>& stream, std::vector<LinkFrame>& out, std::string& error) {
        uint32_t ports[7] = {};
        uint32_t identifiers[31] = {};
        unsigned lastIndex = 0;
        size_t at = 0;
        auto take = [&](size_t count, const uint8_t*& bytes) {
            if (stream.size() - at < count)
                return false;
            bytes = stream.data() + at;
            at += count;
            return true;
        };
        auto little32 = [](const uint8_t* b) {
            return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        };
        while (at < stream.size()) {
            const size_t start = at;
            const uint8_t* b;
            take(1, b);
            const bool indexed = (b[0] & 0x80) != 0;
            uint32_t size = b[0] & 0x3F;
            bool more = (b[0] & 0x40) != 0;
            for (unsigned shift = 6; more; shift += 7) {
                if (shift > 20 || !take(1, b))
                    return error = "bad size bytes", false;
                size |= uint32_t(b[0] & 0x7F) << shift;
                more = shift < 20 && (b[0] & 0x80) != 0;
            }
            unsigned portIndex = 0;
            unsigned idIndex = lastIndex;
            if (indexed) {
                if (!take(1, b))
                    return error = "truncated index byte", false;
                portIndex = b[0] & 7;
                idIndex = b[0] >> 3;
            }
            uint32_t port = ports[0];
            if (indexed) {
                if (portIndex == 7) {
                    if (!take(4, b))
                        return error = "truncated port literal", false;
                    port = little32(b);
                } else {
                    port = ports[portIndex];
                }
                toFront(ports, 7, portIndex, port);
            }
            uint32_t identifier;
            if (idIndex == 31) {
                if (!take(4, b))
                    return error = "truncated identifier literal", false;
                identifier = little32(b);
            } else {
                identifier = identifiers[idIndex];
            }
            toFront(identifiers, 31, idIndex, identifier);
            if (indexed)
                lastIndex = idIndex;
            LinkFrame frame;
            frame.destinationPort = uint16_t(port);
            frame.sourcePort = uint16_t(port >> 16);
            frame.id = int16_t(identifier);
            frame.flags = uint16_t(identifier >> 16);
            if (!take(size, b))
                return error = "truncated payload", false;
            frame.payload.assign(b, b + size);
            const size_t counted = at - start;
            const size_t trailer = counted < 16 ? 1 : counted < 1024 ? 2 : counted < 4096 ? 3 : 4;
            if (!take(trailer, b))
                return error = "truncated trailer", false;
            out.push_back(std::move(frame));
        }
        return true;
    }

    // Inflates the direction after its introduction; false when the bytes are no whole stream.
    static bool inflate(const std::vector<uint8_t>& direction, std::vector<uint8_t>& out,
                        std::string& error) {
        if (direction.size() < IntroductionBytes)
            return error = "no introduction", false;
        const std::vector<uint8_t> compressed(direction.begin() + IntroductionBytes, direction.end());
        std::vector<deflate::Block> blocks;
        return deflate::parse(compressed, deflate::Framing::Link, out, blocks, error);
    }

    // Where the plain part of a direction ends: the shortest prefix that inflates to whole
    // frames, the last of them of `lastPlainID`. 0 when there is none.
    static size_t plainLength(const std::vector<uint8_t>& direction, int16_t lastPlainID) {
        for (size_t length = IntroductionBytes + 1; length <= direction.size(); ++length) {
            const std::vector<uint8_t> prefix(direction.begin(), direction.begin() + long(length));
            std::vector<uint8_t> inflated;
            std::vector<LinkFrame> decoded;
            std::string error;
            if (inflate(prefix, inflated, error) && frames(inflated, decoded, error) && !decoded.empty() &&
                decoded.back().id == lastPlainID)
                return length;
        }
        return 0;
    }

    // The direction with everything from `plain` on deciphered under the key and nonce.
    static std::vector<uint8_t> deciphered(const std::vector<uint8_t>& direction, size_t plain,
                                           const std::vector<unsigned char>& key,
                                           const std::vector<unsigned char>& nonce) {
        std::vector<uint8_t> out = direction;
        const std::vector<unsigned char> stream = referenceKeyStream(key, nonce, direction.size() - plain);
        for (size_t i = plain; i < out.size(); ++i)
            out[i] ^= stream[i - plain];
        return out;
    }

    static std::vector<int16_t> ids(const std::vector<LinkFrame>& frames) {
        std::vector<int16_t> result;
        for (const LinkFrame& frame : frames)
            result.push_back(frame.id);
        return result;
    }

private:
    // Puts the value at position 0, moving the entries before `index` one place back (the last
    // falls out when the value was not in the list).
    static void toFront(uint32_t* list, unsigned count, unsigned index, uint32_t value) {
        const unsigned from = std::min(index, count - 1);
        for (unsigned i = from; i > 0; --i)
            list[i] = list[i - 1];
        list[0] = value;
    }
};

} // namespace qen::test
