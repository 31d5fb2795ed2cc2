// qen::SerialFrameDecoder: the worked example decoded, packets rebuilt identically however the
// frame bytes are split, refusals of a bad fourth size byte, a wrong trailer and an oversized
// payload (nothing delivered after them), and a header announcing the largest payload that costs
// next to nothing until its bytes come.
#include "net-serial/qenSerialFrameDecoder.h"

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenSerialFrameEncoder.h"
#include "support/qenByteCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <random>
#include <vector>

namespace {

using qen::Packet;
using qen::SerialFrameDecoder;
using qen::SerialFrameEncoder;
using qen::SmartPointer;
using qen::test::Bytes;

// Filled by position here and in the tests, so the member order matters: destination comes before
// source.
struct Sent {
    short destination, source;
    int16_t id;
    uint16_t flags;
    Bytes payload;
};

SmartPointer<Packet> toPacket(const Sent& sent) {
    return qen::test::rawPacket(sent.payload, sent.destination, sent.source, sent.id, sent.flags);
}

// Copies the payload, so the result stays valid once the packet is released.
Sent fromPacket(const Packet& p) {
    const unsigned char* data = p.getFixedData();
    return {p.getDestinationPort(), p.getSourcePort(), p.getID(), p.getFlags(),
            Bytes(data, data + p.getFixedSize())};
}

bool operator==(const Sent& a, const Sent& b) {
    return a.destination == b.destination && a.source == b.source && a.id == b.id && a.flags == b.flags &&
           a.payload == b.payload;
}

// One encoder writes all frames, so a later frame may name ports and identifiers by their place in
// lists built from earlier ones. The stream must therefore be decoded from its first byte by a
// fresh decoder.
Bytes encodeAll(const std::vector<Sent>& packets) {
    SerialFrameEncoder encoder;
    qen::test::ByteCollector collector;
    for (const Sent& sent : packets) {
        SmartPointer<Packet> p = toPacket(sent);
        encoder.encode(*p, p->getPayloadSize(), collector);
    }
    return collector.out;
}

// Feeds the stream in chunks chosen by `chunk`; returns false at the first refusal.
bool decodeAll(SerialFrameDecoder& decoder, const Bytes& stream, std::vector<Sent>& out,
               const std::function<size_t()>& chunk) {
    size_t at = 0;
    while (at < stream.size()) {
        // A chunk of 0 is raised to 1 so the loop always advances, and a huge one is cut to what
        // is left.
        size_t piece = std::min(stream.size() - at, std::max<size_t>(1, chunk()));
        while (piece) {
            // A reference into the decoder: advancing data and length below is how it learns what
            // has arrived. It is fetched again on each pass because a step may ask for a different
            // block.
            qen::ByteSpan& wanted = decoder.wanted();
            const size_t take = std::min<size_t>(piece, wanted.length);
            std::memcpy(wanted.data, stream.data() + at, take);
            wanted.data += take;
            wanted.length -= uint32_t(take);
            at += take;
            piece -= take;
            if (wanted.length == 0) {
                // Stays null when the step finished only part of a frame.
                SmartPointer<Packet> completed;
                if (!decoder.step(completed))
                    return false;
                if (completed)
                    out.push_back(fromPacket(*completed));
            }
        }
    }
    // True means only that nothing was refused. The stream may end inside a frame, so callers
    // check the packets too.
    return true;
}

// The same seed gives the same packets, as mt19937's sequence is fixed by the standard and the
// values are taken by remainder, not through a library distribution.
std::vector<Sent> randomTraffic(uint32_t seed, int count) {
    std::mt19937 random(seed);
    std::vector<Sent> packets;
    // Eleven destinations and four sources make 44 port pairs, far more than the encoder's list of
    // recent pairs holds, so both literals and list positions occur.
    const short ports[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
    for (int i = 0; i < count; ++i) {
        Sent sent;
        sent.destination = ports[random() % 11];
        sent.source = ports[random() % 4];
        // Gives -3 to 36. The subtraction is unsigned and wraps below zero, and the cast brings
        // back the negative value.
        sent.id = int16_t(random() % 40 - 3);
        sent.flags = uint16_t(random() % 3);
        // Of 20 kinds, one is empty, fourteen stay below 100 bytes, four below 9000 and one below
        // 300000. That covers one to three size bytes, but not four, which start at 1048576.
        const uint32_t kind = random() % 20;
        const uint32_t size = kind == 0   ? 0
                              : kind < 15 ? random() % 100
                              : kind < 19 ? random() % 9000
                                          : random() % 300000;
        sent.payload.resize(size);
        for (uint8_t& byte : sent.payload)
            byte = uint8_t(random());
        packets.push_back(std::move(sent));
    }
    return packets;
}

// The stream is three frames of 14, 6 and 5 bytes. The first spells out ports and identifier after
// index byte FF, the second names position 0 in both lists with index byte 00, and the third has
// no index byte because the last index still holds.
TEST(SerialFrameDecoderTest, WorkedExampleDecodesToThreeEqualPackets) {
    const Bytes stream = {0x83, 0xFF, 0x05, 0x00, 0x07, 0x00, 0x14, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0xCC,
                          0x5A, 0x83, 0x00, 0xAA, 0xBB, 0xCC, 0x1D, 0x03, 0xAA, 0xBB, 0xCC, 0x54};
    SerialFrameDecoder decoder;
    std::vector<Sent> out;
    ASSERT_TRUE(decodeAll(decoder, stream, out, [] { return size_t(1000); }));
    const Sent expected{5, 7, 20, 2, {0xAA, 0xBB, 0xCC}};
    ASSERT_EQ(out.size(), 3u);
    for (const Sent& packet : out)
        EXPECT_TRUE(packet == expected);
}

TEST(SerialFrameDecoderTest, RebuildsThePacketsHoweverTheStreamIsSplit) {
    const std::vector<Sent> sent = randomTraffic(5, 600);
    const Bytes stream = encodeAll(sent);
    // Captured by reference in the last split, so it must outlive the table.
    std::mt19937 random(9);
    const std::vector<std::pair<const char*, std::function<size_t()>>> splits = {
        {"all at once", [] { return size_t(1) << 30; }},
        {"one byte at a time", [] { return size_t(1); }},
        {"random chunks", [&] { return size_t(1 + random() % 5000); }},
    };
    for (const auto& [what, chunk] : splits) {
        SCOPED_TRACE(what);
        // Each split starts with empty lists, as the encoder did.
        SerialFrameDecoder decoder;
        std::vector<Sent> out;
        ASSERT_TRUE(decodeAll(decoder, stream, out, chunk));
        ASSERT_EQ(out.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i)
            ASSERT_TRUE(out[i] == sent[i]) << "packet " << i;
    }
}

// The limit is set before the first byte is fed. The size bytes 7F 7F mean 63 + 127 * 64 = 8191,
// just one above that row's limit of 8190.
struct CorruptRow {
    const char* what;
    Bytes stream;
    uint32_t limit;
    const char* error; // null: refused without a line of the decoder's own
};

TEST(SerialFrameDecoderTest, RefusesCorruptFramesAndDeliversNothingAfter) {
    const std::vector<CorruptRow> rows = {
        {"fourth size byte with bit 7 set",
         {0x40, 0x80, 0x80, 0x81, 0, 0, 0},
         SerialFrameEncoder::MaxPayload,
         "invalid size4 end"},
        {"trailer of another frame",
         {0x83, 0xFF, 0x05, 0x00, 0x07, 0x00, 0x14, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0xCC, 0x5B},
         SerialFrameEncoder::MaxPayload,
         "received corrupted stream, packet checksum fail"},
        {"payload above the limit", {0x7F, 0x7F}, 8190, nullptr},
        {"largest payload above a small limit", {0x7F, 0xFF, 0xFF, 0x7F}, 1024 * 1024, nullptr},
    };
    for (const CorruptRow& row : rows) {
        SCOPED_TRACE(row.what);
        SerialFrameDecoder decoder;
        decoder.setPayloadLimit(row.limit);
        Bytes stream = row.stream;
        // A valid frame behind the fault must not come out.
        stream.insert(stream.end(), 400, 0x00);
        std::vector<Sent> out;
        EXPECT_FALSE(decodeAll(decoder, stream, out, [] { return size_t(1); }));
        // Also covers the frame at fault: in the trailer row its whole payload had arrived before
        // the refusal.
        EXPECT_TRUE(out.empty());
        if (row.error)
            EXPECT_STREQ(decoder.error(), row.error);
        else
            EXPECT_EQ(decoder.error(), nullptr);
    }
}

// Together with the 8191 against 8190 row above, this fixes the limit as inclusive.
TEST(SerialFrameDecoderTest, PayloadAtTheLimitIsAccepted) {
    SerialFrameDecoder decoder;
    decoder.setPayloadLimit(100);
    std::vector<Sent> sent = {{1, 2, 3, 0, Bytes(100, 0x11)}};
    std::vector<Sent> out;
    ASSERT_TRUE(decodeAll(decoder, encodeAll(sent), out, [] { return size_t(7); }));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0] == sent[0]);
}

// Large blocks may be mapped separately by malloc and then count only in hblkhd, so both figures
// are needed to notice a payload block of 128 MiB.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(SerialFrameDecoderTest, HeaderAnnouncingTheLargestPayloadCostsLittle) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not report the heap in use";
#endif
    SerialFrameDecoder decoder;
    // Size 2^27 - 1, no index byte, then the first 1000 payload bytes.
    Bytes stream = {0x7F, 0xFF, 0xFF, 0x7F};
    stream.insert(stream.end(), 1000, 0x33);
    // Taken after the stream is built, so its own memory does not count as growth.
    const size_t before = heapInUse();
    std::vector<Sent> out;
    // Succeeds with the frame unfinished: 1004 bytes are fed, and the decoder still waits for the
    // rest.
    ASSERT_TRUE(decodeAll(decoder, stream, out, [] { return size_t(1) << 20; }));
    EXPECT_LT(heapInUse() - before, size_t(1) << 20) << "the payload block grows as bytes arrive";
    EXPECT_TRUE(out.empty());
}

} // namespace
