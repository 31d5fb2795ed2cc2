// qen::CodecMMZInflate: a table of invalid streams (each also refused by the test's reference
// decoder), streams that stock zlib wrote re-framed into the link's framing, any split of input
// and output down to single bytes, and an output span that is never overrun.
#include "net-serial/qenCodecMMZInflate.h"

#include "core/types/qenSmartPointer.h"
#include "net-serial/qenCodec.h"
#include "net-serial/qenDeflateReference.h"
#include "support/qenLinkTraffic.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using qen::Codec;
using qen::CodecIncoming;
using qen::SmartPointer;
namespace ref = qen::test::deflate;

using Bytes = std::vector<uint8_t>;

// Inflates with chunks of input and output chosen by the two functions; false when the codec
// reports an invalid stream or yields more bytes than expected. The codec decodes only into room,
// so one spare byte of room past the expected end lets it read the stream's last bytes (a
// flush's empty block) and shows any byte too many; without it, a call with no room left could
// never take them.
bool inflate(CodecIncoming& codec, const Bytes& stream, size_t expected, Bytes& out,
             const std::function<size_t()>& inputChunk, const std::function<size_t()>& outputChunk) {
    out.assign(expected + 1, 0);
    size_t in = 0, produced = 0;
    for (int guard = 0; guard < 100000000; ++guard) {
        const size_t inputLength = std::min(stream.size() - in, inputChunk());
        const size_t outputLength = std::min(expected + 1 - produced, outputChunk());
        qen::ConstByteSpan input{stream.data() + in, uint32_t(inputLength)};
        qen::ByteSpan output{out.data() + produced, uint32_t(outputLength)};
        if (!codec.process(input, output))
            return false;
        in += inputLength - input.length;
        produced += outputLength - output.length;
        if (produced > expected)
            return false;
        if (produced == expected && in == stream.size())
            break;
        if (in == stream.size() && input.length == 0 && output.length != 0)
            break; // starved with room left: the stream holds fewer bytes than expected
    }
    out.resize(produced);
    return true;
}

bool inflateAll(const Bytes& stream, size_t expected, Bytes& out, int form = 1) {
    SmartPointer<CodecIncoming> codec(Codec::createModifiedMiniZInflate(form));
    return inflate(
        *codec, stream, expected, out, [] { return size_t(1) << 30; }, [] { return size_t(1) << 30; });
}

Bytes compress(const Bytes& data, uint32_t seed, int form = 1) {
    SmartPointer<qen::CodecOutgoing> codec(Codec::createModifiedMiniZDeflate(form));
    std::mt19937 random(seed);
    size_t at = 0;
    while (at < data.size()) {
        const size_t piece = std::min<size_t>(data.size() - at, 1 + random() % 5000);
        codec->process(qen::ByteConsumer::StreamDefault, data.data() + at, unsigned(piece));
        at += piece;
        if (random() % 3 == 0)
            codec->flush();
    }
    codec->flush();
    return Bytes(codec->output.data(), codec->output.data() + codec->output.length());
}

// Huffman codes are written from their most significant bit.
void putCode(ref::BitWriter& writer, uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;)
        writer.put((code >> i) & 1, 1);
}
void putFixedLiteral(ref::BitWriter& writer, unsigned symbol) {
    if (symbol < 144)
        putCode(writer, 0x30 + symbol, 8);
    else if (symbol < 256)
        putCode(writer, 0x190 + symbol - 144, 9);
    else if (symbol < 280)
        putCode(writer, symbol - 256, 7);
    else
        putCode(writer, 0xC0 + symbol - 280, 8);
}
// A dynamic header with the given counts and code-length code lengths in transmission order.
void putDynamicHeader(ref::BitWriter& writer, unsigned literals, unsigned distances,
                      const std::vector<unsigned>& codeLengthLengths) {
    writer.put(2, 2);
    writer.put(literals - 257, 5);
    writer.put(distances - 1, 5);
    writer.put(unsigned(codeLengthLengths.size()) - 4, 4);
    for (unsigned length : codeLengthLengths)
        writer.put(length, 3);
}

struct InvalidRow {
    const char* what;
    std::function<void(ref::BitWriter&)> write;
};

TEST(CodecMMZInflateTest, RefusesInvalidStreams) {
    const std::vector<InvalidRow> rows = {
        {"set bit in an alignment marker's padding",
         [](ref::BitWriter& w) {
             w.put(0, 2);
             w.put(1, 1);
             w.align();
         }},
        {"set bit in a raw run's padding",
         [](ref::BitWriter& w) {
             w.put(3, 2);
             w.put(1, 1);
             w.put(0, 1);
             w.put(1, 1);
             w.align();
             w.put(0, 8);
             w.put(0x55, 8);
         }},
        {"more than 286 literal/length codes",
         [](ref::BitWriter& w) {
             putDynamicHeader(w, 287, 1, {0, 0, 1, 1});
             w.put(0, 8);
         }},
        {"more than 30 distance codes",
         [](ref::BitWriter& w) {
             putDynamicHeader(w, 257, 31, {0, 0, 1, 1});
             w.put(0, 8);
         }},
        {"over-subscribed code-length code",
         [](ref::BitWriter& w) {
             putDynamicHeader(w, 257, 1, {1, 1, 1, 1});
             w.put(0, 8);
         }},
        {"incomplete code-length code with two codes",
         [](ref::BitWriter& w) {
             putDynamicHeader(w, 257, 1, {2, 2, 0, 0});
             w.put(0, 8);
         }},
        {"repeat with no length before it",
         [](ref::BitWriter& w) {
             // Code-length codes: 16 -> 0, 18 -> 1.
             putDynamicHeader(w, 257, 1, {1, 0, 1, 0});
             putCode(w, 0, 1);
             w.put(0, 2);
             w.put(0, 8);
         }},
        {"repeat past the end of the code lengths",
         [](ref::BitWriter& w) {
             // Code-length codes: 0 -> 0, 18 -> 1; 138 + 138 zeros exceed 258 lengths.
             putDynamicHeader(w, 257, 1, {0, 0, 1, 1});
             putCode(w, 1, 1);
             w.put(127, 7);
             putCode(w, 1, 1);
             w.put(127, 7);
             w.put(0, 8);
         }},
        {"literal/length code without end of block",
         [](ref::BitWriter& w) {
             putDynamicHeader(w, 257, 1, {0, 0, 1, 1});
             putCode(w, 1, 1);
             w.put(127, 7); // 138 zeros
             putCode(w, 1, 1);
             w.put(108, 7); // 119 zeros: 257 literal/length lengths, all zero
             putCode(w, 0, 1);
             w.put(0, 8);
         }},
        {"over-subscribed literal/length code",
         [](ref::BitWriter& w) {
             // Code-length codes (order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1): 18 -> 11,
             // 0 -> 10, 1 -> 0. Literals 0-2 and 256 get length 1: four codes of one bit.
             std::vector<unsigned> lengths(18, 0);
             lengths[2] = 2;
             lengths[3] = 2;
             lengths[17] = 1;
             putDynamicHeader(w, 257, 1, lengths);
             for (int i = 0; i < 3; ++i)
                 putCode(w, 0, 1);
             putCode(w, 3, 2);
             w.put(127, 7); // 138 zeros
             putCode(w, 3, 2);
             w.put(104, 7);    // 115 zeros: literals 3-255
             putCode(w, 0, 1); // end of block
             putCode(w, 2, 2); // the distance length 0
             w.put(0, 8);
         }},
        {"literal/length code 286",
         [](ref::BitWriter& w) {
             w.put(1, 2);
             putFixedLiteral(w, 'a');
             putFixedLiteral(w, 286);
             w.put(0, 8);
         }},
        {"literal/length code 287",
         [](ref::BitWriter& w) {
             w.put(1, 2);
             putFixedLiteral(w, 287);
             w.put(0, 8);
         }},
        {"distance code 30",
         [](ref::BitWriter& w) {
             w.put(1, 2);
             putFixedLiteral(w, 'a');
             putFixedLiteral(w, 257);
             putCode(w, 30, 5);
             w.put(0, 8);
         }},
        {"distance code 31",
         [](ref::BitWriter& w) {
             w.put(1, 2);
             putFixedLiteral(w, 'a');
             putFixedLiteral(w, 257);
             putCode(w, 31, 5);
             w.put(0, 8);
         }},
        {"distance before the start of the stream",
         [](ref::BitWriter& w) {
             w.put(1, 2);
             putFixedLiteral(w, 'a');
             putFixedLiteral(w, 257); // length 3
             putCode(w, 1, 5);        // distance 2, one byte decoded so far
             putFixedLiteral(w, 256);
             w.put(0, 8);
         }},
    };
    for (const InvalidRow& row : rows) {
        SCOPED_TRACE(row.what);
        ref::BitWriter writer;
        row.write(writer);
        writer.align();
        // Zero bytes behind the fault give the decoder's fast path enough input to take it.
        writer.bytes.insert(writer.bytes.end(), 16, 0);
        Bytes out;
        EXPECT_FALSE(inflateAll(writer.bytes, 1000, out));
        // One byte at a time finds the same fault.
        SmartPointer<CodecIncoming> codec(Codec::createModifiedMiniZInflate(1));
        EXPECT_FALSE(inflate(
            *codec, writer.bytes, 1000, out, [] { return size_t(1); }, [] { return size_t(1); }));
        std::vector<ref::Block> blocks;
        std::string error;
        Bytes reference;
        EXPECT_FALSE(ref::parse(writer.bytes, ref::Framing::Link, reference, blocks, error));
    }
}

TEST(CodecMMZInflateTest, AcceptsCodeSetsOfAtMostOneCode) {
    ref::BitWriter w;
    // Block 1: no distance code at all; literal 'a' and end of block, one bit each.
    // Code-length codes: 1 -> 0, 0 -> 10, 18 -> 11 (transmission order 16 17 18 0 ... 2 14 1).
    putDynamicHeader(w, 257, 1, {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    putCode(w, 3, 2);
    w.put(86, 7);     // 97 zeros: 0-96
    putCode(w, 0, 1); // 'a': 1
    putCode(w, 3, 2);
    w.put(127, 7); // 138 zeros: 98-235
    putCode(w, 3, 2);
    w.put(9, 7);      // 20 zeros: 236-255
    putCode(w, 0, 1); // end of block: 1
    putCode(w, 2, 2); // distance 0: 0
    for (int i = 0; i < 3; ++i)
        putCode(w, 0, 1); // 'a'
    putCode(w, 1, 1);     // end of block
    // Block 2: one distance code of one bit (distance 1). Literals 'a' (0), end of block (10),
    // length 3 (11). Code-length codes: 0 -> 00, 1 -> 01, 2 -> 10, 18 -> 11.
    putDynamicHeader(w, 258, 1, {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2});
    putCode(w, 3, 2);
    w.put(86, 7);
    putCode(w, 1, 2); // 'a': 1
    putCode(w, 3, 2);
    w.put(127, 7);
    putCode(w, 3, 2);
    w.put(9, 7);
    putCode(w, 2, 2); // end of block: 2
    putCode(w, 2, 2); // length code 257: 2
    putCode(w, 1, 2); // distance 0: 1
    putCode(w, 0, 1); // 'a'
    putCode(w, 3, 2); // length 3
    putCode(w, 0, 1); // distance 1
    putCode(w, 2, 2); // end of block
    w.put(0, 2);      // alignment marker
    w.align();

    Bytes out;
    ASSERT_TRUE(inflateAll(w.bytes, 7, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "aaaaaaa");
    Bytes reference;
    std::vector<ref::Block> blocks;
    std::string error;
    ASSERT_TRUE(ref::parse(w.bytes, ref::Framing::Link, reference, blocks, error)) << error;
    EXPECT_EQ(reference, out);
}

TEST(CodecMMZInflateTest, InflatesZlibStreamsReframedIntoTheLinkFraming) {
    qen::test::LinkTraffic traffic(23);
    std::vector<Bytes> frames;
    Bytes data;
    for (int i = 0; i < 1500; ++i) {
        frames.push_back(traffic.payload(1 + traffic.pick(1200)));
        data.insert(data.end(), frames.back().begin(), frames.back().end());
    }
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        Bytes stream;
        for (size_t i = 0; i < frames.size(); ++i) {
            // A sync flush every few frames, as the link flushes.
            const int flush = (i % 4 == 3 || i + 1 == frames.size()) ? Z_SYNC_FLUSH : Z_NO_FLUSH;
            z.next_in = frames[i].data();
            z.avail_in = uInt(frames[i].size());
            do {
                uint8_t chunk[16384];
                z.next_out = chunk;
                z.avail_out = sizeof chunk;
                ASSERT_NE(deflate(&z, flush), Z_STREAM_ERROR);
                stream.insert(stream.end(), chunk, chunk + sizeof chunk - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        Bytes reference;
        std::vector<ref::Block> blocks;
        std::string error;
        ASSERT_TRUE(ref::parse(stream, ref::Framing::Standard, reference, blocks, error)) << error;
        ASSERT_EQ(reference, data);
        bool dynamic = false;
        for (const ref::Block& block : blocks)
            dynamic |= block.type == 2;
        EXPECT_TRUE(dynamic);
        Bytes out;
        ASSERT_TRUE(inflateAll(ref::standardToLink(stream, blocks), data.size(), out));
        EXPECT_EQ(out, data);
    }
}

TEST(CodecMMZInflateTest, AnySplitOfInputAndOutputYieldsTheSameBytes) {
    qen::test::LinkTraffic traffic(29);
    Bytes data = traffic.stream(300000);
    data.insert(data.end(), data.begin() + 5000, data.begin() + 40000);
    const Bytes stream = compress(data, 31);
    Bytes whole;
    ASSERT_TRUE(inflateAll(stream, data.size(), whole));
    ASSERT_EQ(whole, data);

    SmartPointer<CodecIncoming> single(Codec::createModifiedMiniZInflate(1));
    Bytes out;
    ASSERT_TRUE(inflate(
        *single, stream, data.size(), out, [] { return size_t(1); }, [] { return size_t(1); }));
    EXPECT_EQ(out, data) << "one byte at a time, in and out";

    std::mt19937 random(37);
    SmartPointer<CodecIncoming> chunked(Codec::createModifiedMiniZInflate(1));
    ASSERT_TRUE(inflate(
        *chunked, stream, data.size(), out, [&] { return size_t(random() % 100); },
        [&] { return size_t(random() % 70000); }));
    EXPECT_EQ(out, data) << "random chunks, empty ones too";
}

TEST(CodecMMZInflateTest, NeverWritesPastTheOutputSpan) {
    qen::test::LinkTraffic traffic(41);
    const Bytes data = traffic.stream(100000);
    const Bytes stream = compress(data, 43);
    SmartPointer<CodecIncoming> codec(Codec::createModifiedMiniZInflate(1));
    std::mt19937 random(47);
    qen::ConstByteSpan input{stream.data(), uint32_t(stream.size())};
    Bytes out;
    while (out.size() < data.size()) {
        const uint32_t room = 1 + random() % 300;
        Bytes area(room + 16, 0xEE);
        qen::ByteSpan output{area.data(), room};
        ASSERT_TRUE(codec->process(input, output));
        for (size_t i = room; i < area.size(); ++i)
            ASSERT_EQ(area[i], 0xEE) << "guard byte " << i - room << " written";
        out.insert(out.end(), area.begin(), area.begin() + (room - output.length));
        if (output.length == room && input.length == 0)
            break;
    }
    EXPECT_EQ(out, data);
}

TEST(CodecMMZInflateTest, StaysFailedAfterAnInvalidStream) {
    const Bytes valid = compress(Bytes(100, 'x'), 1);
    SmartPointer<CodecIncoming> codec(Codec::createModifiedMiniZInflate(1));
    const Bytes bad = {0x04}; // alignment marker with a set padding bit
    Bytes out(200);
    qen::ConstByteSpan input{bad.data(), uint32_t(bad.size())};
    qen::ByteSpan output{out.data(), uint32_t(out.size())};
    EXPECT_EQ(codec->process(input, output), 0);
    input = {valid.data(), uint32_t(valid.size())};
    EXPECT_EQ(codec->process(input, output), 0);
}

TEST(CodecMMZInflateTest, RawRunFormZeroRoundTrips) {
    qen::test::LinkTraffic traffic(53);
    Bytes data = traffic.stream(50000);
    std::mt19937 random(59);
    for (int i = 0; i < 70000; ++i)
        data.push_back(uint8_t(random()));
    const Bytes stream = compress(data, 61, 0);
    Bytes out;
    ASSERT_TRUE(inflateAll(stream, data.size(), out, 0));
    EXPECT_EQ(out, data);
}

} // namespace
