// qen::CodecMMZDeflate: the worked example and the raw-run headers byte for byte, alignment
// markers only where the stream is not byte-aligned, distances across flushes, and round trips
// of packet-like data checked by a second decoder written for the tests and, re-framed block by
// block into standard raw Deflate, by zlib.
#include "net-serial/qenCodecMMZDeflate.h"

#include "core/types/qenSmartPointer.h"
#include "net-serial/qenCodec.h"
#include "net-serial/qenDeflateReference.h"
#include "support/qenByteCollector.h"
#include "support/qenLinkTraffic.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using qen::Codec;
using qen::CodecOutgoing;
using qen::SmartPointer;
namespace ref = qen::test::deflate;

using qen::test::Bytes;
using qen::test::hex;

class Compressor {
public:
    Compressor()
        : m_codec(Codec::createModifiedMiniZDeflate(1)) {}

    void feed(const Bytes& bytes) { feed(bytes.data(), bytes.size()); }
    void feed(const uint8_t* bytes, size_t length) {
        m_codec->process(qen::ByteConsumer::StreamDefault, bytes, unsigned(length));
    }
    // Flushes and returns everything produced since the last take.
    Bytes flush() {
        m_codec->flush();
        return take();
    }
    Bytes take() {
        Bytes out(m_codec->output.data(), m_codec->output.data() + m_codec->output.length());
        // The owner takes the bytes by swapping buffers and leaves an empty one behind.
        qen::Buffer empty;
        std::swap(empty, m_codec->output);
        m_stream.insert(m_stream.end(), out.begin(), out.end());
        return out;
    }
    const Bytes& stream() const { return m_stream; }

private:
    SmartPointer<CodecOutgoing> m_codec;
    Bytes m_stream;
};

Bytes randomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t& byte : out)
        byte = uint8_t(random());
    return out;
}

// Decodes the link stream with the reference decoder; fails the test on an invalid stream.
Bytes referenceDecode(const Bytes& stream, std::vector<ref::Block>* blocks = nullptr) {
    Bytes out;
    std::vector<ref::Block> parsed;
    std::string error;
    EXPECT_TRUE(ref::parse(stream, ref::Framing::Link, out, parsed, error)) << error;
    if (blocks)
        *blocks = parsed;
    return out;
}

Bytes zlibInflateRaw(const Bytes& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    Bytes out(1 << 16);
    size_t produced = 0;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        if (produced == out.size())
            out.resize(out.size() * 2);
        z.next_out = out.data() + produced;
        z.avail_out = uInt(out.size() - produced);
        result = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
    }
    EXPECT_EQ(result, Z_STREAM_END) << (z.msg ? z.msg : "");
    inflateEnd(&z);
    out.resize(produced);
    return out;
}

TEST(CodecMMZDeflateTest, WorkedExampleGoesOutAsOneRawRun) {
    // 14 bytes without a repeated 3-byte sequence: the fixed-code block would take 125 bits,
    // 16 bytes, not less than the 15 of a raw run.
    const Bytes frame = {0x83, 0xFF, 0x05, 0x00, 0x07, 0x00, 0x14, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0xCC, 0x5A};
    Compressor compressor;
    compressor.feed(frame);
    Bytes expected = {0x6B};
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(hex(compressor.flush()), hex(expected));
    EXPECT_TRUE(compressor.flush().empty()) << "a second flush adds nothing";
}

TEST(CodecMMZDeflateTest, RawRunHeaderFollowsTheRunLength) {
    struct Row {
        size_t length;
        Bytes header;
    };
    const Row rows[] = {
        {1, {0x03}},               // L = 0, length - 1 = 0
        {20, {0x9B}},              // L = 0, length - 1 = 19 in five bits
        {32, {0xFB}},              // the longest short run
        {33, {0x07, 0x20}},        // L = 1, W = 0
        {200, {0x07, 0xC7}},       // L = 1, W = 0, length byte 199
        {256, {0x07, 0xFF}},       // the longest one-byte length
        {257, {0x0F, 0x00, 0x01}}, // L = 1, W = 1
        {300, {0x0F, 0x2B, 0x01}}, // length bytes 0x2B, 0x01
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        const Bytes data = randomBytes(row.length, uint32_t(row.length));
        Compressor compressor;
        compressor.feed(data);
        Bytes expected = row.header;
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(hex(compressor.flush()), hex(expected));
    }
}

TEST(CodecMMZDeflateTest, FlushWithNothingPendingWritesNothing) {
    Compressor compressor;
    EXPECT_TRUE(compressor.flush().empty());
    compressor.feed(randomBytes(10, 1));
    EXPECT_FALSE(compressor.flush().empty());
    EXPECT_TRUE(compressor.flush().empty());
    EXPECT_TRUE(compressor.flush().empty());
}

TEST(CodecMMZDeflateTest, AlignmentMarkerCompletesAPartlyFilledByte) {
    // Short repetitive inputs go out as fixed-code blocks that end anywhere in a byte; the
    // flush must then add the two zero type bits and zero padding, and nothing when aligned.
    qen::test::LinkTraffic traffic(7);
    std::vector<bool> seen(8, false);
    for (int attempt = 0; attempt < 2000 && !(seen[0] && seen[3] && seen[6] && seen[7]); ++attempt) {
        Bytes data;
        const size_t length = 6 + traffic.pick(40);
        for (size_t i = 0; i < length; ++i)
            data.push_back(uint8_t('a' + traffic.pick(2)));
        Compressor compressor;
        compressor.feed(data);
        const Bytes stream = compressor.flush();
        std::vector<ref::Block> blocks;
        ASSERT_EQ(referenceDecode(stream, &blocks), data);
        if (blocks.empty() || blocks[0].type != 1)
            continue;
        const uint64_t end = blocks[0].endBit;
        const unsigned used = unsigned(end % 8);
        seen[used] = true;
        SCOPED_TRACE(hex(stream));
        if (used == 0) {
            EXPECT_EQ(blocks.size(), 1u);
            EXPECT_EQ(stream.size(), end / 8);
        } else if (used <= 6) {
            // Marker and padding complete the byte.
            ASSERT_EQ(stream.size(), end / 8 + 1);
            EXPECT_EQ(stream.back() >> used, 0);
        } else {
            // Bit 7: the marker's first bit completes the byte, its second and 7 padding bits
            // make one more zero byte.
            ASSERT_EQ(stream.size(), end / 8 + 2);
            EXPECT_EQ(stream[stream.size() - 2] & 0x80, 0);
            EXPECT_EQ(stream.back(), 0);
        }
    }
    EXPECT_TRUE(seen[0] && seen[3] && seen[6] && seen[7]);
}

TEST(CodecMMZDeflateTest, DistancesReachBackAcrossFlushes) {
    qen::test::LinkTraffic traffic(3);
    const Bytes record = traffic.payload(2000);
    Compressor compressor;
    compressor.feed(record);
    const Bytes first = compressor.flush();
    compressor.feed(record);
    const Bytes second = compressor.flush();
    EXPECT_LT(second.size(), first.size() / 10) << "the repeat is made of matches into the previous flush";
    Bytes twice = record;
    twice.insert(twice.end(), record.begin(), record.end());
    EXPECT_EQ(referenceDecode(compressor.stream()), twice);
}

// Feeds packet-like data in chunks of random size with flushes at random points.
Bytes compressInPieces(const Bytes& data, uint32_t seed, Compressor& compressor) {
    std::mt19937 random(seed);
    size_t at = 0;
    while (at < data.size()) {
        const size_t piece = std::min<size_t>(data.size() - at, 1 + random() % 3000);
        compressor.feed(data.data() + at, piece);
        at += piece;
        if (random() % 4 == 0)
            compressor.flush();
    }
    return compressor.flush();
}

TEST(CodecMMZDeflateTest, RoundTripsPacketDataWithAnyFeedAndFlushPattern) {
    qen::test::LinkTraffic traffic(11);
    Bytes data = traffic.stream(600000);
    // A stretch repeated 30,000 bytes later exercises the far end of the window.
    data.insert(data.end(), data.begin() + 100000, data.begin() + 120000);
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Compressor compressor;
        compressInPieces(data, seed, compressor);
        std::vector<ref::Block> blocks;
        EXPECT_EQ(referenceDecode(compressor.stream(), &blocks), data);
        EXPECT_LT(compressor.stream().size(), data.size() * 7 / 10);
        bool dynamic = false;
        for (const ref::Block& block : blocks)
            dynamic |= block.type == 2;
        EXPECT_TRUE(dynamic);
    }
}

TEST(CodecMMZDeflateTest, LongInputsSpanManyBlocksAndRawRunsOfAnyLength) {
    // Incompressible data long enough to fill blocks to their input limit, then compressible
    // data, fed in one piece.
    Bytes data = randomBytes(300000, 5);
    const Bytes zeros(200000, 0);
    data.insert(data.end(), zeros.begin(), zeros.end());
    Compressor compressor;
    compressor.feed(data);
    compressor.flush();
    std::vector<ref::Block> blocks;
    EXPECT_EQ(referenceDecode(compressor.stream(), &blocks), data);
    EXPECT_GT(blocks.size(), 5u);
    EXPECT_LT(compressor.stream().size(), 300000u + 300000u / 100);
}

TEST(CodecMMZDeflateTest, StreamReframedAsStandardDeflateInflatesWithZlib) {
    qen::test::LinkTraffic traffic(19);
    Bytes data = traffic.stream(400000, 300);
    data.insert(data.end(), data.begin() + 1000, data.begin() + 33000);
    const Bytes random = randomBytes(70000, 9);
    data.insert(data.end(), random.begin(), random.end());
    Compressor compressor;
    compressInPieces(data, 4, compressor);
    std::vector<ref::Block> blocks;
    ASSERT_EQ(referenceDecode(compressor.stream(), &blocks), data);
    EXPECT_EQ(zlibInflateRaw(ref::linkToStandard(compressor.stream(), blocks)), data);
}

} // namespace
