// qen::SerialFrameEncoder and qen::HashCRC32C: the worked example byte for byte, then a table of
// the header's edge cases (size bytes, trailer lengths, both caches, the alternation of two
// identifiers, empty payloads). Trailers are checked against a bitwise CRC-32C written here.
#include "net-serial/qenSerialFrameEncoder.h"

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenHashCRC32C.h"
#include "support/qenByteCollector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::Packet;
using qen::SerialFrameEncoder;
using qen::SmartPointer;
using qen::test::ByteCollector;
using qen::test::Bytes;
using qen::test::hex;

// The CRC-32C register one bit at a time (reflected polynomial 0x82F63B78), from all ones and
// not inverted, as the link keeps it.
uint32_t bitwiseRegister(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
    }
    return crc;
}

// Header and payload followed by the trailer the link expects: the 1 to 4 most significant
// register bytes, least significant first.
Bytes withTrailer(Bytes frame) {
    const size_t n = frame.size();
    const unsigned k = n < 16 ? 1 : n < 1024 ? 2 : n < 4096 ? 3 : 4;
    const uint32_t crc = bitwiseRegister(frame);
    for (unsigned i = 0; i < k; ++i)
        frame.push_back(uint8_t(crc >> (32 - 8 * k + 8 * i)));
    return frame;
}

SmartPointer<Packet> packet(short destination, short source, int16_t id, uint16_t flags,
                            const Bytes& payload) {
    return qen::test::rawPacket(payload, destination, source, id, flags);
}

Bytes encode(SerialFrameEncoder& encoder, const Packet& p) {
    ByteCollector collector;
    encoder.encode(p, p.getPayloadSize(), collector);
    return collector.take();
}

TEST(HashCRC32CTest, KeepsTheRawRegisterAndCountsItsBytes) {
    qen::HashCRC32C hash;
    const std::string digits = "123456789";
    hash.process(qen::ByteConsumer::StreamLarge, reinterpret_cast<const unsigned char*>(digits.data()), 4);
    hash.update(reinterpret_cast<const unsigned char*>(digits.data()) + 4, 5);
    // The standard check value is the inverted register.
    EXPECT_EQ(~hash.registerValue, 0xE3069283u);
    EXPECT_EQ(hash.count, 9u);
    hash.reset();
    EXPECT_EQ(hash.registerValue, 0xFFFFFFFFu);
    EXPECT_EQ(hash.count, 0u);
}

TEST(SerialFrameEncoderTest, WorkedExampleEncodesToTheDocumentedBytes) {
    SerialFrameEncoder encoder;
    SmartPointer<Packet> p = packet(5, 7, 20, 2, {0xAA, 0xBB, 0xCC});
    EXPECT_EQ(hex(encode(encoder, *p)), "83 FF 05 00 07 00 14 00 02 00 AA BB CC 5A ");
    EXPECT_EQ(hex(encode(encoder, *p)), "83 00 AA BB CC 1D ");
    EXPECT_EQ(hex(encode(encoder, *p)), "03 AA BB CC 54 ");
}

TEST(SerialFrameEncoderTest, WritesHeaderPayloadAndTrailerAsSeparateCalls) {
    SerialFrameEncoder encoder;
    SmartPointer<Packet> p = packet(1, 2, 3, 0, Bytes(100, 0x42));
    ByteCollector collector;
    encoder.encode(*p, p->getPayloadSize(), collector);
    EXPECT_EQ(collector.calls, 3);
}

TEST(SerialFrameEncoderTest, SizeBytesGrowWithThePayload) {
    struct Row {
        uint32_t size;
        Bytes sizeBytes; // without the index flag: every frame here repeats the previous one
    };
    const Row rows[] = {
        {0, {0x00}},
        {63, {0x3F}},
        {64, {0x40, 0x01}},
        {8191, {0x7F, 0x7F}},
        {8192, {0x40, 0x80, 0x01}},
        {1048575, {0x7F, 0xFF, 0x7F}},
        {1048576, {0x40, 0x80, 0x80, 0x01}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        SerialFrameEncoder encoder;
        Bytes payload(row.size);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i * 7);
        // Ports 0/0, identifier 0: found at position 0 of the empty lists, so no index byte.
        SmartPointer<Packet> p = packet(0, 0, 0, 0, payload);
        const Bytes frame = encode(encoder, *p);
        Bytes expected = row.sizeBytes;
        expected.insert(expected.end(), payload.begin(), payload.end());
        EXPECT_EQ(frame, withTrailer(expected));
    }
}

TEST(SerialFrameEncoderTest, TrailerLengthFollowsTheCheckedBytes) {
    struct Row {
        uint32_t checked; // header and payload
        unsigned trailer;
    };
    for (const Row& row : {Row{15, 1}, Row{16, 2}, Row{1023, 2}, Row{1024, 3}, Row{4095, 3}, Row{4096, 4}}) {
        SCOPED_TRACE(row.checked);
        const uint32_t sizeBytes = row.checked - 1 <= 63 ? 1 : 2;
        SerialFrameEncoder encoder;
        SmartPointer<Packet> p = packet(0, 0, 0, 0, Bytes(row.checked - sizeBytes, 0x5A));
        const Bytes frame = encode(encoder, *p);
        EXPECT_EQ(frame.size(), row.checked + row.trailer);
        EXPECT_EQ(frame, withTrailer(Bytes(frame.begin(), frame.begin() + row.checked)));
    }
}

TEST(SerialFrameEncoderTest, CachesNameRecentPortsAndIdentifiersInOneByte) {
    const Bytes payload = {0x01, 0x02};
    auto literal = [](uint32_t value) {
        return Bytes{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    };
    auto frame = [&](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        out.insert(out.end(), payload.begin(), payload.end());
        return withTrailer(out);
    };
    const uint32_t ports = 5u | 7u << 16;
    const uint32_t idA = 100u | 2u << 16;
    const uint32_t idB = 200u | 0u << 16;

    {
        SCOPED_TRACE("a new identifier after a new identifier keeps its literal without index byte");
        SerialFrameEncoder encoder;
        EXPECT_EQ(encode(encoder, *packet(5, 7, 100, 2, payload)),
                  frame({{0x82, 0x07 | 31 << 3}, literal(ports), literal(idA)}));
        EXPECT_EQ(encode(encoder, *packet(5, 7, 200, 0, payload)), frame({{0x02}, literal(idB)}));
    }
    {
        SCOPED_TRACE("two identifiers alternating on the same ports");
        SerialFrameEncoder encoder;
        encode(encoder, *packet(5, 7, 100, 2, payload));
        encode(encoder, *packet(5, 7, 200, 0, payload));
        // A stands at position 1 now; the last index was 31, so an index byte says so.
        EXPECT_EQ(encode(encoder, *packet(5, 7, 100, 2, payload)), frame({{0x82, 1 << 3}}));
        // From now on each finds itself at position 1, the last index: no index byte.
        for (int i = 0; i < 4; ++i) {
            const bool a = i % 2 == 1;
            EXPECT_EQ(encode(encoder, *packet(5, 7, a ? 100 : 200, a ? 2 : 0, payload)), frame({{0x02}}));
        }
    }
    {
        SCOPED_TRACE("an eighth port pair pushes the first out of the list");
        SerialFrameEncoder encoder;
        for (short port = 1; port <= 8; ++port)
            encode(encoder, *packet(port, 0, 0, 0, payload));
        EXPECT_EQ(encode(encoder, *packet(1, 0, 0, 0, payload)), frame({{0x82, 0x07}, literal(1)}));
        // That pushed port 2 out in turn; port 3 is the oldest left, at position 6.
        EXPECT_EQ(encode(encoder, *packet(3, 0, 0, 0, payload)), frame({{0x82, 0x06}}));
        EXPECT_EQ(encode(encoder, *packet(2, 0, 0, 0, payload)), frame({{0x82, 0x07}, literal(2)}));
    }
    {
        SCOPED_TRACE("empty payload: size byte, index byte, literals and trailer only");
        SerialFrameEncoder encoder;
        EXPECT_EQ(hex(encode(encoder, *packet(5, 7, 100, 2, {}))),
                  hex(withTrailer(Bytes{0x80, 0xFF, 5, 0, 7, 0, 100, 0, 2, 0})));
        EXPECT_EQ(hex(encode(encoder, *packet(5, 7, 100, 2, {}))), hex(withTrailer(Bytes{0x80, 0x00})));
        EXPECT_EQ(hex(encode(encoder, *packet(5, 7, 100, 2, {}))), hex(withTrailer(Bytes{0x00})));
    }
    {
        SCOPED_TRACE("negative ports and IDs travel as their 16-bit patterns");
        SerialFrameEncoder encoder;
        EXPECT_EQ(encode(encoder, *packet(-1, -2, -3, 0xFFFF, payload)),
                  frame({{0x82, 0xFF}, literal(0xFFFEFFFFu), literal(0xFFFFFFFDu)}));
    }
}

} // namespace
