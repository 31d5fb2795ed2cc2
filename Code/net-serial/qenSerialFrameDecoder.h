// qen::SerialFrameDecoder: rebuilds packets from the link's (already inflated) frame bytes, one
// state step at a time. The caller delivers exactly the bytes the decoder wants into the place
// it names, then calls step; payload bytes go straight into the packet's block. The encoder is
// qen::SerialFrameEncoder.
//
// The payload block grows as bytes arrive rather than as the header announces, so a header that
// announces a huge payload costs little; a payload over the limit is refused at its header.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenHashCRC32C.h"
#include "net-serial/qenSerialFrameCache.h"

#include <cstdint>
#include <memory>

namespace qen {

class Packet;

class SerialFrameDecoder {
public:
    // The first block for a payload is at most this large; it doubles as bytes arrive.
    static constexpr uint32_t InitialPayloadBlock = 64 * 1024;

    SerialFrameDecoder();

    // Empties the caches and starts at a frame's first byte.
    void reset();
    // Payloads above the limit (at most 2^27 - 1) are refused at their header.
    void setPayloadLimit(uint32_t limit) { m_payloadLimit = limit; }
    uint32_t getPayloadLimit() const { return m_payloadLimit; }

    // Where the wanted bytes go and how many are still wanted; the caller fills from the front,
    // advancing the pointer and shrinking the length, and calls step when the length is 0.
    ByteSpan& wanted() { return m_wanted; }

    // Takes the delivered bytes. Returns 1 to go on (a completed packet, if any, is moved into
    // `completed`) or 0 when the stream is corrupt; the decoder must not be used after that.
    int step(SmartPointer<Packet>& completed);
    // The decoder's own text for the last failure, or null when it has none (a payload over the
    // limit, or a block that could not be allocated).
    const char* error() const { return m_error; }

    const SerialFrameCache& cache() const { return m_cache; }

private:
    enum State { SizeByte, IndexByte, Literals, Payload, Trailer };

    void want(unsigned char* place, uint32_t count);
    void startFrame();
    int sizeComplete();
    int build();
    int startPayload();
    void startTrailer();
    int fail(const char* error);

    State m_state = SizeByte;
    ByteSpan m_wanted;
    // The header bytes in order (at most 4 size bytes, an index byte and two literals), then
    // room for the trailer.
    unsigned char m_scratch[16];
    unsigned m_headerLength = 0;
    unsigned m_sizeBytes = 0;
    unsigned m_literalBytes = 0;
    uint32_t m_size = 0;
    bool m_indexByte = false;
    uint8_t m_index = 0;
    HashCRC32C m_hash;
    SerialFrameCache m_cache;
    uint32_t m_payloadLimit;
    uint32_t m_portPair = 0;
    uint32_t m_identifier = 0;
    std::unique_ptr<unsigned char[]> m_payload;
    uint32_t m_payloadCapacity = 0;
    uint32_t m_payloadFilled = 0;
    uint32_t m_chunk = 0;
    unsigned char m_expectedTrailer[4];
    unsigned m_trailerLength = 0;
    const char* m_error = nullptr;
};

} // namespace qen
