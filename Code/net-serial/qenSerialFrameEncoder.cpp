// qen::SerialFrameEncoder: the compact frame header with its move-to-front caches, and the
// checksum trailer computed over header and payload as they are written.
#include "net-serial/qenSerialFrameEncoder.h"

#include "net-serial/qenHashCRC32C.h"

namespace qen {

namespace {

// Checksums the payload on its way to the consumer, while its bytes are still in the cache.
class ChecksummingConsumer : public ByteConsumer {
public:
    ChecksummingConsumer(HashCRC32C& hash, ByteConsumer& out)
        : m_hash(hash)
        , m_out(out) {}
    void process(StreamType type, const unsigned char* bytes, unsigned length) override {
        m_hash.update(bytes, length);
        m_out.process(type, bytes, length);
    }

private:
    HashCRC32C& m_hash;
    ByteConsumer& m_out;
};

void put32(unsigned char* out, uint32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

} // namespace

// payloadSize must be the number of bytes that the packet feeds to the consumer: the decoder
// expects the trailer exactly that many bytes after the header.
void SerialFrameEncoder::encode(const Packet& packet, uint32_t payloadSize, ByteConsumer& out) {
    const uint32_t ports = SerialFrameCache::portPair(packet);
    const unsigned portIndex = SerialFrameCache::find(m_cache.ports, SerialFrameCache::PortSlots, ports);
    // The position is taken before the move, because the decoder looks it up in its own list
    // before moving it in the same way.
    SerialFrameCache::moveToFront(m_cache.ports, SerialFrameCache::PortSlots, portIndex, ports);
    const uint32_t identifier = SerialFrameCache::identifier(packet);
    const unsigned identifierIndex =
        SerialFrameCache::find(m_cache.identifiers, SerialFrameCache::IdentifierSlots, identifier);
    SerialFrameCache::moveToFront(m_cache.identifiers, SerialFrameCache::IdentifierSlots, identifierIndex,
                                  identifier);
    // Left out only when the ports are already in front and the identifier sits at the same
    // position as last time. Ports sent as a literal therefore always come with an index byte.
    const bool indexByte = portIndex != 0 || identifierIndex != m_cache.lastIdentifierIndex;
    m_cache.lastIdentifierIndex = identifierIndex;

    // At most four size bytes, the index byte and two four-byte literals.
    unsigned char header[13];
    unsigned length = 0;
    const uint32_t size = payloadSize & MaxPayload;
    const uint8_t indexFlag = indexByte ? 0x80 : 0;
    // One to four bytes carry 6, 13, 20 or 27 bits of size. 10000 without an index byte goes out
    // as 0x50, 0x9C, 0x01: 16 + (28 << 6) + (1 << 13).
    if (size <= 63) {
        header[length++] = uint8_t(size) | indexFlag;
    } else {
        header[length++] = uint8_t(size & 63) | 0x40 | indexFlag;
        if (size <= 8191) {
            header[length++] = uint8_t(size >> 6);
        } else if (size <= 1048575) {
            header[length++] = uint8_t((size >> 6) & 0x7F) | 0x80;
            header[length++] = uint8_t(size >> 13);
        } else {
            header[length++] = uint8_t((size >> 6) & 0x7F) | 0x80;
            header[length++] = uint8_t((size >> 13) & 0x7F) | 0x80;
            header[length++] = uint8_t(size >> 20);
        }
    }
    if (indexByte)
        header[length++] = uint8_t(portIndex | identifierIndex << 3);
    if (portIndex == SerialFrameCache::PortSlots) {
        put32(header + length, ports);
        length += 4;
    }
    // This literal can follow without an index byte, when the previous frame's identifier was not
    // in the list either.
    if (identifierIndex == SerialFrameCache::IdentifierSlots) {
        put32(header + length, identifier);
        length += 4;
    }

    HashCRC32C hash;
    hash.update(header, length);
    out.process(ByteConsumer::StreamDefault, header, length);
    ChecksummingConsumer payload(hash, out);
    packet.getPayloadConsumed(&payload);

    unsigned char trailer[4];
    // The count includes the header but not the trailer, so the decoder derives the same length
    // from its own count.
    const unsigned trailerBytes = trailerLength(hash.count);
    writeTrailer(hash.registerValue, trailerBytes, trailer);
    out.process(ByteConsumer::StreamDefault, trailer, trailerBytes);
}

} // namespace qen
