// qen::SerialFrameDecoder: the frame state machine (size bytes, index byte, literals, payload,
// trailer), the move-to-front caches as the encoder keeps them, and the growing payload block.
#include "net-serial/qenSerialFrameDecoder.h"

#include "core/types/qenPacket.h"
#include "net-serial/qenSerialFrameEncoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qen {

namespace {

// Little-endian, the mirror of put32 in the encoder. Each byte is widened before its shift, so a
// top byte of 0x80 or more never shifts into a signed int's sign bit.
uint32_t get32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

} // namespace

SerialFrameDecoder::SerialFrameDecoder()
    : m_payloadLimit(SerialFrameEncoder::MaxPayload) {
    reset();
}

void SerialFrameDecoder::reset() {
    m_cache.reset();
    m_payload.reset();
    m_payloadCapacity = 0;
    m_error = nullptr;
    startFrame();
}

void SerialFrameDecoder::want(unsigned char* place, uint32_t count) {
    m_wanted.data = place;
    m_wanted.length = count;
}

// Only per-frame state starts over: the caches carry on from frame to frame, while the checksum
// covers a single frame.
void SerialFrameDecoder::startFrame() {
    m_state = SizeByte;
    m_headerLength = 0;
    m_size = 0;
    m_hash.reset();
    want(m_scratch, 1);
}

int SerialFrameDecoder::fail(const char* error) {
    m_error = error;
    m_payload.reset();
    m_payloadCapacity = 0;
    want(nullptr, 0);
    return 0;
}

int SerialFrameDecoder::step(SmartPointer<Packet>& completed) {
    switch (m_state) {
    case SizeByte: {
        const unsigned position = m_headerLength++;
        const uint8_t byte = m_scratch[position];
        bool more;
        if (position == 0) {
            // The first byte holds six size bits, 0x40 for more to come and 0x80 for an index
            // byte; later bytes hold seven bits each. A size of 100 without an index byte arrives
            // as 0x64, 0x01: 36 from the first, plus 1 << 6.
            m_indexByte = (byte & 0x80) != 0;
            m_size = byte & 0x3F;
            more = (byte & 0x40) != 0;
        } else if (position < 3) {
            m_size |= uint32_t(byte & 0x7F) << (6 + 7 * (position - 1));
            more = (byte & 0x80) != 0;
        } else {
            if (byte & 0x80)
                return fail("invalid size4 end");
            // The fourth byte tops the size up to 27 bits. It has no continuation flag, so its
            // high bit must be clear.
            m_size |= uint32_t(byte) << 20;
            more = false;
        }
        if (more) {
            want(m_scratch + m_headerLength, 1);
            return 1;
        }
        return sizeComplete();
    }
    case IndexByte: {
        m_index = m_scratch[m_headerLength++];
        m_literalBytes = 0;
        // The low three bits are the port position, the high five the identifier's; the value one
        // past the last slot announces a four-byte literal. 0x0F means ports as a literal and
        // identifier slot 1, so four bytes follow.
        if ((m_index & 7) == SerialFrameCache::PortSlots)
            m_literalBytes += 4;
        if ((m_index >> 3) == SerialFrameCache::IdentifierSlots)
            m_literalBytes += 4;
        if (m_literalBytes) {
            m_state = Literals;
            want(m_scratch + m_headerLength, m_literalBytes);
            return 1;
        }
        return build();
    }
    case Literals:
        m_headerLength += m_literalBytes;
        return build();
    case Payload: {
        m_hash.update(m_payload.get() + m_payloadFilled, m_chunk);
        m_payloadFilled += m_chunk;
        if (m_payloadFilled < m_size)
            return startPayload();
        startTrailer();
        return 1;
    }
    case Trailer:
        if (std::memcmp(m_scratch, m_expectedTrailer, m_trailerLength) != 0)
            return fail("received corrupted stream, packet checksum fail");
        // The block never grows past m_size, so the packet takes over one that is exactly full;
        // for an empty payload it is null.
        completed = SmartPointer<Packet>(new Packet(std::move(m_payload), m_size));
        SerialFrameCache::apply(*completed, m_portPair, m_identifier);
        m_payloadCapacity = 0;
        startFrame();
        return 1;
    }
    return fail("invalid decoder state");
}

int SerialFrameDecoder::sizeComplete() {
    // Checked before a payload block is allocated and before the caches change.
    if (m_size > m_payloadLimit)
        return fail(nullptr);
    m_sizeBytes = m_headerLength;
    if (m_indexByte) {
        m_state = IndexByte;
        want(m_scratch + m_headerLength, 1);
        return 1;
    }
    if (m_cache.lastIdentifierIndex == SerialFrameCache::IdentifierSlots) {
        // No index byte after a literal identifier: the identifier comes as a literal again.
        m_literalBytes = 4;
        m_state = Literals;
        want(m_scratch + m_headerLength, m_literalBytes);
        return 1;
    }
    return build();
}

int SerialFrameDecoder::build() {
    // The header must be hashed before the trailer is wanted, because the trailer is read into the
    // same scratch bytes.
    m_hash.update(m_scratch, m_headerLength);
    const unsigned char* literal = m_scratch + m_sizeBytes + (m_indexByte ? 1 : 0);
    if (m_indexByte) {
        const unsigned portIndex = m_index & 7;
        const unsigned identifierIndex = m_index >> 3;
        if (portIndex == SerialFrameCache::PortSlots) {
            m_portPair = get32(literal);
            literal += 4;
        } else {
            m_portPair = m_cache.ports[portIndex];
        }
        SerialFrameCache::moveToFront(m_cache.ports, SerialFrameCache::PortSlots, portIndex, m_portPair);
        // The ports' literal comes before the identifier's. Each list is read before it is moved,
        // as the encoder finds its positions before moving.
        m_identifier = identifierIndex == SerialFrameCache::IdentifierSlots
                           ? get32(literal)
                           : m_cache.identifiers[identifierIndex];
        SerialFrameCache::moveToFront(m_cache.identifiers, SerialFrameCache::IdentifierSlots, identifierIndex,
                                      m_identifier);
        m_cache.lastIdentifierIndex = identifierIndex;
    } else {
        // Same ports as the previous frame; the identifier at the previous frame's position,
        // which stays the last index.
        m_portPair = m_cache.ports[0];
        const unsigned last = m_cache.lastIdentifierIndex;
        m_identifier = last == SerialFrameCache::IdentifierSlots ? get32(literal) : m_cache.identifiers[last];
        // What repeats is the position, not the identifier: with A, B in front and last position
        // 1, this frame takes B and leaves B, A; the next frame without an index byte then takes
        // A.
        SerialFrameCache::moveToFront(m_cache.identifiers, SerialFrameCache::IdentifierSlots, last,
                                      m_identifier);
    }
    m_payloadFilled = 0;
    m_payloadCapacity = 0;
    m_payload.reset();
    if (m_size == 0) {
        startTrailer();
        return 1;
    }
    return startPayload();
}

// Runs once at the start of a payload and again after each full chunk that leaves bytes missing. A
// payload of 200000 bytes gets blocks of 65536, 131072 and 200000 bytes, filled in chunks of
// 65536, 65536 and 68928.
int SerialFrameDecoder::startPayload() {
    if (m_payloadFilled == m_payloadCapacity) {
        // Grow as the bytes arrive: the first block is small, each next one twice as large.
        const uint32_t capacity = m_payloadCapacity == 0
                                      ? std::min(m_size, InitialPayloadBlock)
                                      : uint32_t(std::min<uint64_t>(m_size, uint64_t(m_payloadCapacity) * 2));
        std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[capacity]);
        if (!block)
            return fail(nullptr);
        if (m_payloadFilled)
            std::memcpy(block.get(), m_payload.get(), m_payloadFilled);
        m_payload = std::move(block);
        m_payloadCapacity = capacity;
    }
    m_state = Payload;
    m_chunk = m_payloadCapacity - m_payloadFilled;
    want(m_payload.get() + m_payloadFilled, m_chunk);
    return 1;
}

void SerialFrameDecoder::startTrailer() {
    // The length follows from the header and payload bytes counted so far; the trailer itself is
    // never hashed.
    m_trailerLength = SerialFrameEncoder::trailerLength(m_hash.count);
    SerialFrameEncoder::writeTrailer(m_hash.registerValue, m_trailerLength, m_expectedTrailer);
    m_state = Trailer;
    want(m_scratch, m_trailerLength);
}

} // namespace qen
