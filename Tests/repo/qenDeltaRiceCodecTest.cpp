// The DeltaRice cube codec: bit-for-bit agreement with a plain second coder written here from
// the stream's description, lossless round trips over every cube of the synthetic volumes and
// the edge cubes, the known short streams, the inputs it refuses, and a decoder that refuses
// cut, forged and random streams without writing past its destination.
#include "repo/qenDeltaRiceCodec.h"
#include "support/qenSyntheticVolumes.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using qen::test::EdgeCube;
using qen::util::compressDeltaRiceCodec;
using qen::util::uncompressDeltaRiceCodec;
using Bytes = std::vector<unsigned char>;

constexpr unsigned char Guard = 0xA5;

// Bits one at a time, least significant first, closed as the coder closes its streams.
class ReferenceBits {
public:
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            m_bits.push_back((value >> i) & 1);
    }
    void code(uint32_t x) {
        int length = 0;
        while (length < 32 && (x >> length) != 0)
            ++length;
        put(0, length);
        put(1, 1);
        if (length >= 2)
            put(x, length - 1);
    }
    Bytes close() const {
        std::vector<bool> bits = m_bits;
        bits.resize((bits.size() / 32 + 2) * 32, false);
        Bytes bytes(bits.size() / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            bytes[i / 8] |= uint8_t(bits[i] << (i % 8));
        return bytes;
    }

private:
    std::vector<bool> m_bits;
};

int bitLength(uint32_t x) {
    int length = 0;
    while (length < 32 && (x >> length) != 0)
        ++length;
    return length;
}

uint32_t zigzag(int x) {
    return x >= 0 ? uint32_t(x) * 2 : uint32_t(-x) * 2 - 1;
}

int med(int a, int b, int c) {
    if (c >= std::max(a, b))
        return std::min(a, b);
    if (c <= std::min(a, b))
        return std::max(a, b);
    return a + b - c;
}

int middle(int a, int b, int c) {
    int values[3] = {a, b, c};
    std::sort(values, values + 3);
    return values[1];
}

// One plane coded from the description, with neighbours taken by coordinates from the whole
// array of coded values (no ring).
void referencePlane(ReferenceBits& out, const std::vector<int>& values, bool isSigned) {
    const int minimum = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    const int maximum = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    const int depth = bitLength(uint32_t(maximum - minimum));
    out.code(uint32_t(depth));
    out.code(isSigned ? zigzag(minimum) : uint32_t(minimum));
    if (depth == 0)
        return;
    std::vector<int> w(values.size());
    int k = 0;
    uint32_t run = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        w[i] = values[i] - minimum;
        const bool x = i % 32 != 0, y = (i / 32) % 32 != 0, z = i >= 1024;
        const auto h = [&](size_t back) { return w[i - back]; };
        int prediction = 0;
        if (z && x && y)
            prediction =
                middle(med(h(1), h(32), h(33)), med(h(1), h(1024), h(1025)), med(h(32), h(1024), h(1056)));
        else if (z && y)
            prediction = med(h(32), h(1024), h(1056));
        else if (z && x)
            prediction = med(h(1), h(1024), h(1025));
        else if (z)
            prediction = h(1024);
        else if (x && y)
            prediction = med(h(1), h(32), h(33));
        else if (y)
            prediction = h(32);
        else if (x)
            prediction = h(1);
        int r = ((w[i] - prediction) % (1 << depth) + (1 << depth)) % (1 << depth);
        if (r >= 1 << (depth - 1))
            r -= 1 << depth;
        const uint32_t q = zigzag(r);
        const int n = bitLength(q);
        if (k > 0 && n <= k) {
            out.put(1, 1);
            out.put(q, k);
            --k;
        } else if (n == 0) {
            ++run;
        } else {
            if (run > 0) {
                out.put(1, 1);
                out.code(run - 1);
                run = 0;
                ++k;
            }
            out.put(0, n - k);
            if (n < depth)
                out.put(1, 1);
            if (n >= 2)
                out.put(q, n - 1);
            k = n - 1;
        }
    }
    if (run > 0) {
        out.put(1, 1);
        out.code(run - 1);
    }
}

int signedByte(int byte) {
    return (byte ^ 0x80) - 0x80;
}

// The whole stream of a grey (104) or colour (203) input, before any capacity is applied.
Bytes referenceStream(int format, const Bytes& input) {
    ReferenceBits out;
    if (format == 104) {
        std::vector<int> samples;
        for (size_t i = 0; i + 1 < input.size(); i += 2)
            samples.push_back(input[i] | input[i + 1] << 8);
        referencePlane(out, samples, false);
    } else {
        std::vector<int> y, co, cg;
        for (size_t i = 0; i + 2 < input.size(); i += 3) {
            const int r = input[i], g = input[i + 1], b = input[i + 2];
            const int c1 = (b - r) & 255;
            const int t = (r + (signedByte(c1) >> 1)) & 255;
            const int c2 = (t - g) & 255;
            y.push_back((g + (signedByte(c2) >> 1)) & 255);
            co.push_back(signedByte(c1));
            cg.push_back(signedByte(c2));
        }
        referencePlane(out, y, false);
        referencePlane(out, co, true);
        referencePlane(out, cg, true);
    }
    return out.close();
}

// The coder's stream in a destination of exactly the input's size, with guard bytes behind it
// that must survive.
Bytes compress(int format, const Bytes& input) {
    Bytes dst(input.size() + 16, Guard);
    const int size = compressDeltaRiceCodec(dst.data(), format, input.data(), int(input.size()));
    const size_t capacity = input.size() & ~size_t(3);
    for (size_t i = capacity; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], Guard) << "byte " << i << " beyond the capacity was written";
    if (size < 0)
        return {};
    dst.resize(size_t(size));
    return dst;
}

// Decodes into a destination of len bytes with guards behind it; the decoded bytes, or empty on
// failure (after checking that the destination was zero-filled).
struct Decoded {
    bool ok;
    Bytes bytes;
};
Decoded decompress(int format, const Bytes& stream, size_t len) {
    Bytes dst(len + 16, Guard);
    const bool ok = uncompressDeltaRiceCodec(format, dst.data(), int(len), stream.data(), int(stream.size()));
    for (size_t i = len; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], Guard) << "byte " << i << " past the destination was written";
    dst.resize(len);
    if (!ok) {
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](unsigned char b) { return b == 0; }))
            << "a failed decode left bytes in the destination";
    }
    return {ok, dst};
}

struct Case {
    std::string name;
    int format;
    Bytes input;
};

std::vector<Case> sampleCases() {
    const auto& ct = qen::test::ctLikeVolume();
    const auto& mr = qen::test::mrLikeVolume();
    const auto& photo = qen::test::photoLikeVolume();
    return {
        {"ct body edge", 104, qen::test::cutCube(ct, 3, 8, 0)},
        {"ct spine", 104, qen::test::cutCube(ct, 8, 10, 1)},
        {"ct air", 104, qen::test::cutCube(ct, 0, 0, 0)},
        {"ct 16 slices", 104, qen::test::cutCube(ct, 7, 7, 1, 16)},
        {"mr", 104, qen::test::cutCube(mr, 4, 3, 0)},
        {"photo", 203, qen::test::cutCube(photo, 2, 3, 0)},
        {"photo 5 slices", 203, qen::test::cutCube(photo, 5, 1, 0, 5)},
        {"grey constant", 104, qen::test::greyEdgeCube(EdgeCube::Constant)},
        {"grey checkerboard", 104, qen::test::greyEdgeCube(EdgeCube::Checkerboard)},
        {"grey 65535", 104, qen::test::greyEdgeCube(EdgeCube::AllMaximum)},
        {"colour constant", 203, qen::test::colourEdgeCube(EdgeCube::Constant)},
        {"colour checkerboard", 203, qen::test::colourEdgeCube(EdgeCube::Checkerboard)},
        {"colour white", 203, qen::test::colourEdgeCube(EdgeCube::AllMaximum)},
        {"four samples", 104, {0, 0, 0, 0, 0, 0, 1, 0}},
    };
}

TEST(DeltaRiceCodecTest, MatchesASecondCoderBitForBit) {
    for (const Case& row : sampleCases()) {
        SCOPED_TRACE(row.name);
        const Bytes expected = referenceStream(row.format, row.input);
        ASSERT_LE(expected.size(), row.input.size());
        EXPECT_EQ(compress(row.format, row.input), expected);
    }
}

TEST(DeltaRiceCodecTest, RoundTripsEveryCubeOfTheTestVolumes) {
    const auto& ct = qen::test::ctLikeVolume();
    const auto& mr = qen::test::mrLikeVolume();
    const auto& photo = qen::test::photoLikeVolume();
    const auto roundTrip = [](int format, const Bytes& cube, const std::string& name) {
        const Bytes stream = compress(format, cube);
        ASSERT_FALSE(stream.empty()) << name << " did not code";
        const Decoded decoded = decompress(format, stream, cube.size());
        ASSERT_TRUE(decoded.ok) << name;
        ASSERT_EQ(decoded.bytes, cube) << name;
    };
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                roundTrip(104, qen::test::cutCube(ct, x, y, z),
                          "ct " + std::to_string(x) + "," + std::to_string(y));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            roundTrip(104, qen::test::cutCube(mr, x, y, 0),
                      "mr " + std::to_string(x) + "," + std::to_string(y));
            roundTrip(203, qen::test::cutCube(photo, x, y, 0),
                      "photo " + std::to_string(x) + "," + std::to_string(y));
        }
    for (int slices : {1, 2, 17, 31})
        roundTrip(104, qen::test::cutCube(ct, 6, 9, 1, slices), "ct slices " + std::to_string(slices));
    for (const Case& row : sampleCases())
        roundTrip(row.format, row.input, row.name);
}

TEST(DeltaRiceCodecTest, WritesTheKnownShortStreams) {
    // 0, 0, 0, 1: Code(1), Code(0), then a run of three zero residuals (a one and Code(2)); the
    // last sample's code is empty at depth 1.
    EXPECT_EQ(compress(104, {0, 0, 0, 0, 0, 0, 1, 0}), (Bytes{0x4E, 0, 0, 0, 0, 0, 0, 0}));

    // A constant cube is its header and the two closing words: Code(0), then Code(1234):
    // 11 zeros, a one, the 10 bits of 1234 below its highest.
    const Bytes constant = compress(104, qen::test::greyEdgeCube(EdgeCube::Constant));
    const uint32_t word = 1u | (1u << 12) | ((1234u & 0x3FF) << 13);
    EXPECT_EQ(constant, (Bytes{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24), 0,
                               0, 0, 0}));
    // Three headers of depth 0: Y 70 (15 bits), Co 20 (13 bits), Cg 0 (2 bits) fit one word.
    EXPECT_EQ(compress(203, qen::test::colourEdgeCube(EdgeCube::Constant)).size(), 8u);

    // 65535 needs 33 header bits: Code(0), 16 zeros, a one and 15 ones fill the first word and
    // one bit of the current word, which the zero word follows.
    EXPECT_EQ(compress(104, qen::test::greyEdgeCube(EdgeCube::AllMaximum)),
              (Bytes{0x01, 0x00, 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(DeltaRiceCodecTest, RefusesWhatItCannotCode) {
    const Bytes ctCube = qen::test::cutCube(qen::test::ctLikeVolume(), 8, 8, 0);
    const Bytes randomGrey = qen::test::greyEdgeCube(EdgeCube::Random);
    const struct {
        const char* name;
        int format;
        Bytes input;
    } rows[] = {
        {"format 105", 105, ctCube},
        {"format 0", 0, ctCube},
        {"7 bytes", 104, Bytes(7, 0)},
        {"0 bytes", 104, Bytes{}},
        {"random grey", 104, randomGrey},
        {"random colour", 203, qen::test::colourEdgeCube(EdgeCube::Random)},
        // 51 bytes: random samples code longer than the 48 bytes of capacity.
        {"random, odd length", 104, Bytes(randomGrey.begin(), randomGrey.begin() + 51)},
    };
    for (const auto& row : rows) {
        Bytes dst(row.input.size() + 16, Guard);
        const int size =
            compressDeltaRiceCodec(dst.data(), row.format, row.input.data(), int(row.input.size()));
        EXPECT_EQ(size, -1) << row.name;
        for (size_t i = row.input.size() & ~size_t(3); i < dst.size(); ++i)
            ASSERT_EQ(dst[i], Guard) << row.name << ": byte " << i;
    }
    EXPECT_EQ(compressDeltaRiceCodec(nullptr, 104, ctCube.data(), int(ctCube.size())), -1);
    Bytes dst(16);
    EXPECT_EQ(compressDeltaRiceCodec(dst.data(), 104, nullptr, 16), -1);
}

TEST(DeltaRiceCodecTest, CodesTheWholePixelsOfColourInput) {
    const Bytes cube = qen::test::cutCube(qen::test::photoLikeVolume(), 1, 1, 0, 2);
    for (size_t pixels : {size_t(30), size_t(100), size_t(2048)}) {
        Bytes input(cube.begin(), cube.begin() + std::ptrdiff_t(3 * pixels));
        input.push_back(0x17);
        input.push_back(0x71);
        const Bytes stream = compress(203, input);
        ASSERT_FALSE(stream.empty()) << pixels;
        EXPECT_EQ(stream, referenceStream(203, Bytes(input.begin(), input.end() - 2))) << pixels;
        const Decoded decoded = decompress(203, stream, 3 * pixels);
        ASSERT_TRUE(decoded.ok) << pixels;
        EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.end(), input.begin())) << pixels;
    }
}

TEST(DeltaRiceCodecTest, RefusesEveryCutOfAValidStream) {
    const auto& photo = qen::test::photoLikeVolume();
    const struct {
        int format;
        Bytes cube;
    } rows[] = {
        {104, qen::test::cutCube(qen::test::mrLikeVolume(), 3, 3, 0, 4)},
        {203, qen::test::cutCube(photo, 3, 2, 0, 2)},
        {104, {0, 0, 0, 0, 0, 0, 1, 0}},
    };
    for (const auto& row : rows) {
        const Bytes stream = compress(row.format, row.cube);
        ASSERT_FALSE(stream.empty());
        for (size_t cut = 0; cut < stream.size(); ++cut) {
            const Decoded decoded = decompress(
                row.format, Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(cut)), row.cube.size());
            ASSERT_FALSE(decoded.ok) << "cut at " << cut << " of " << stream.size();
        }
        EXPECT_TRUE(decompress(row.format, stream, row.cube.size()).ok);
    }
}

TEST(DeltaRiceCodecTest, RefusesForgedStreams) {
    const auto stream = [](auto write) {
        ReferenceBits bits;
        write(bits);
        return bits.close();
    };
    const struct {
        const char* name;
        int format;
        Bytes stream;
        size_t len;
    } rows[] = {
        {"depth 31", 104, stream([](ReferenceBits& b) {
             b.code(31);
             b.code(0);
         }),
         64},
        {"depth 17 for 16-bit samples", 104, stream([](ReferenceBits& b) {
             b.code(17);
             b.code(0);
         }),
         64},
        {"depth 9 for the Y plane", 203, stream([](ReferenceBits& b) {
             b.code(9);
             b.code(0);
         }),
         48},
        {"depth 9 for a chroma plane", 203, stream([](ReferenceBits& b) {
             b.code(0);
             b.code(7);
             b.code(9);
             b.code(0);
         }),
         48},
        {"constant with a minimum above 65535", 104, stream([](ReferenceBits& b) {
             b.code(0);
             b.code(65536);
         }),
         64},
        {"constant with a minimum of 2^30", 104, stream([](ReferenceBits& b) {
             b.code(0);
             b.code(1u << 30);
         }),
         64},
        {"Y minimum above 255", 203, stream([](ReferenceBits& b) {
             b.code(0);
             b.code(256);
         }),
         48},
        {"chroma minimum below -128", 203, stream([](ReferenceBits& b) {
             b.code(0);
             b.code(7);
             b.code(0);
             b.code(zigzag(-129));
         }),
         48},
        {"run longer than the plane", 104, stream([](ReferenceBits& b) {
             b.code(3);
             b.code(0);
             b.put(1, 1);
             b.code(32);
         }),
         64},
        {"run of 2^31 samples", 104, stream([](ReferenceBits& b) {
             b.code(3);
             b.code(0);
             b.put(1, 1);
             b.code(0x7FFFFFFF);
         }),
         64},
        {"a constant plane with trailing bits", 104, stream([](ReferenceBits& b) {
             b.code(0);
             b.code(5);
             b.put(1, 1);
         }),
         64},
        {"all ones", 104, Bytes(64, 0xFF), 64},
        {"all zeros", 104, Bytes(64, 0), 64},
        {"all ones, colour", 203, Bytes(64, 0xFF), 48},
        {"empty", 104, Bytes{}, 64},
        {"three bytes", 104, Bytes{1, 2, 3}, 64},
    };
    for (const auto& row : rows) {
        qen::test::LogCapture log;
        const Decoded decoded = decompress(row.format, row.stream, row.len);
        EXPECT_FALSE(decoded.ok) << row.name;
        const std::string text = log.text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << row.name << ": " << text;
        EXPECT_NE(text.find("cube decoding failed"), std::string::npos) << row.name << ": " << text;
    }
}

TEST(DeltaRiceCodecTest, DecodesAtMostItsDestination) {
    const Bytes cube = qen::test::cutCube(qen::test::ctLikeVolume(), 9, 9, 0);
    const Bytes stream = compress(104, cube);
    ASSERT_FALSE(stream.empty());
    // Fewer samples than the stream holds: the samples it has room for would decode, but the
    // rest of the stream is not the closing words, so the whole decode is refused.
    for (size_t len : {size_t(0), size_t(1), size_t(2048), cube.size() - 2, cube.size() - 1})
        EXPECT_FALSE(decompress(104, stream, len).ok) << len;
    // Another format leaves the destination as it was.
    Bytes dst(cube.size(), Guard);
    EXPECT_FALSE(
        uncompressDeltaRiceCodec(105, dst.data(), int(dst.size()), stream.data(), int(stream.size())));
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](unsigned char b) { return b == Guard; }));
}

TEST(DeltaRiceCodecTest, SurvivesRandomStreams) {
    qen::test::SplitMix random(0xDE17A);
    const Bytes valid = compress(203, qen::test::cutCube(qen::test::photoLikeVolume(), 4, 4, 0, 1));
    for (int round = 0; round < 400; ++round) {
        Bytes stream(size_t(random.next() % 256), 0);
        for (unsigned char& byte : stream)
            byte = uint8_t(random.next());
        if (round % 2) { // a valid stream with a few flipped bits reaches deeper
            stream = valid;
            for (int flips = 0; flips < 3; ++flips)
                stream[random.next() % stream.size()] ^= uint8_t(1u << (random.next() % 8));
        }
        qen::test::LogCapture log;
        decompress(round % 3 ? 203 : 104, stream, 3072);
    }
}

} // namespace
