// qen::SerialFrameEncoder: writes one link frame per packet (size bytes, index byte, port and
// identifier literals, payload, truncated CRC-32C trailer) into a byte consumer, in practice the
// link's compressor. Frames follow one another with nothing between them; the decoder is
// qen::SerialFrameDecoder.
#pragma once

#include "core/types/qenPacket.h"
#include "net-serial/qenSerialFrameCache.h"

#include <cstdint>

namespace qen {

class SerialFrameEncoder {
public:
    // The largest payload a frame carries: 27 bits of size.
    static constexpr uint32_t MaxPayload = (1u << 27) - 1;

    // Empties the caches, as at the start of a direction.
    void reset() { m_cache.reset(); }

    // Writes the header in one call, the payload as the packet passes it, then the trailer in
    // one call. `payloadSize` is the packet's payload size, at most MaxPayload.
    void encode(const Packet& packet, uint32_t payloadSize, ByteConsumer& out);

    // Trailer bytes for a frame of `checkedBytes` header and payload bytes: 1 under 16, 2 under
    // 1024, 3 under 4096, else 4.
    static unsigned trailerLength(uint32_t checkedBytes) {
        return checkedBytes < 16 ? 1 : checkedBytes < 1024 ? 2 : checkedBytes < 4096 ? 3 : 4;
    }
    // The trailer: the `length` most significant bytes of the register, least significant first.
    static void writeTrailer(uint32_t registerValue, unsigned length, unsigned char* out) {
        const uint32_t top = registerValue >> (32 - 8 * length);
        for (unsigned i = 0; i < length; ++i)
            out[i] = uint8_t(top >> (8 * i));
    }

    const SerialFrameCache& cache() const { return m_cache; }

private:
    SerialFrameCache m_cache;
};

} // namespace qen
