// qen::HashCRC32C: a byte consumer that runs CRC-32C over what it is fed, as the link's frames
// need it: the register starts at all ones and is never inverted, and the bytes fed are counted
// because the frame's trailer length depends on them.
#pragma once

#include "core/types/qenPacket.h"

#include <cstdint>

namespace qen {

class HashCRC32C : public ByteConsumer {
public:
    HashCRC32C() = default;

    // Starts a new frame: register all ones, nothing counted.
    void reset() {
        registerValue = 0xFFFFFFFFu;
        count = 0;
    }
    // Advances the register over the bytes (the stream type does not matter) and counts them.
    void process(StreamType type, const unsigned char* bytes, unsigned length) override;
    // The same without a stream type, for the link's own callers.
    void update(const unsigned char* bytes, unsigned length);

    uint32_t registerValue = 0xFFFFFFFFu;
    uint32_t count = 0;
};

} // namespace qen
