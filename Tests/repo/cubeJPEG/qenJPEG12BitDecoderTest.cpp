// qen::JPEG12BitDecoder: CT-like and MR-like cubes back within stated error bounds at their
// modality's quality, the edge cubes, rows past the image left zero, and the refusal of every
// stream it must not trust (cuts, forged frames, 8-bit and 16-bit precision, unknown
// references): false, a zeroed destination, one line, nothing written past the destination.
#include "repo/cubeJPEG/qenJPEG12BitDecoder.h"
#include "repo/cubeJPEG/qenCubeJPEGTestSupport.h"
#include "repo/cubeJPEG/qenCubeJPEGUtil.h"
#include "repo/cubeJPEG/qenJPEG12BitEncoder.h"
#include "repo/cubeJPEG/qenJPEG8BitEncoder.h"
#include "support/qenSyntheticVolumes.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace qen::test::cubejpeg;
using qen::test::EdgeCube;

// Encodes cubes of synthetic volumes, decodes them and compares the samples, then feeds the
// decoder damaged and foreign streams. encode() makes the stored stream, decode() runs it into a
// guarded buffer under a log capture, and the tests judge the Decoded it returns. Both calls scale
// by the maximum value, so a round trip must give them the same one. One decoder serves a whole
// test, so state left by a refusal would show in the next decode. CubeBytes is a full cube of 32
// slices: 32 x 1024 two-byte samples, 65536 bytes.
constexpr size_t CubeBytes = 32 * 1024 * 2;

// The destination is only as large as the raw cube, so a stream that would outgrow its input
// counts as a failure. A result of zero or less becomes an empty vector.
Bytes encode(const Bytes& cube, unsigned maxValue, int quality) {
    qen::JPEG12BitEncoder encoder;
    Bytes dst(cube.size());
    const int size = encoder.compressCubeJPEG_Gray12({dst.data(), uint32_t(dst.size())},
                                                     {cube.data(), uint32_t(cube.size())}, maxValue, quality);
    dst.resize(size > 0 ? size_t(size) : 0);
    return dst;
}

struct Decoded {
    bool ok = false;
    Bytes bytes;
    bool guardsIntact = false;
    bool zeroed = false;
    std::string log;
};

// The buffer starts out filled with 0x5A, so zeros found afterwards were written by the decoder. A
// room smaller than the image makes the decoder face a destination it must not overrun.
Decoded decode(qen::JPEG12BitDecoder& decoder, const Bytes& stored, unsigned maxValue,
               size_t room = CubeBytes) {
    GuardedBuffer dst(room, 0x5A);
    Decoded result;
    qen::test::LogCapture log;
    result.ok = decoder.uncompressCubeJPEG_Gray12({dst.data(), uint32_t(dst.size())},
                                                  {stored.data(), uint32_t(stored.size())}, maxValue);
    result.log = log.text();
    result.bytes = dst.contents();
    result.guardsIntact = dst.guardsIntact();
    result.zeroed = dst.allZero();
    return result;
}

// The maximum is that of the whole volume, so its cubes are all scaled alike. The volume must hold
// samples, since max_element of an empty range gives an end iterator that cannot be read.
unsigned maximumOf(const qen::test::GreyVolume& volume) {
    return *std::max_element(volume.samples.begin(), volume.samples.end());
}

TEST(JPEG12BitDecoderTest, RoundTripsGreyVolumesWithinTheirBounds) {
    qen::JPEG12BitDecoder decoder;
    EXPECT_STREQ(decoder.getDynamicClassName(), "JPEG12BitDecoder");
    const struct {
        const char* name;
        const qen::test::GreyVolume& volume;
        const char* modality;
        int cubesX, cubesY, cubesZ;
    } rows[] = {
        {"ct", qen::test::ctLikeVolume(), "CT", 16, 16, 2},
        {"mr", qen::test::mrLikeVolume(), "MR", 8, 8, 1},
    };
    for (const auto& row : rows) {
        const unsigned maxValue = maximumOf(row.volume);
        const int quality = qen::cubeJPEGUtil::getCompressionRatioGray12(row.modality);
        double errorSum = 0;
        int cubes = 0;
        // Visits every third cube along x, the start shifting with row and layer: in layer 0, row
        // 0 takes x = 0, 3, 6 and row 1 takes 1, 4, 7. The 16 x 16 x 2 cubes of the first volume
        // give 171 of 512.
        for (int z = 0; z < row.cubesZ; ++z)
            for (int y = 0; y < row.cubesY; ++y)
                for (int x = (y + z) % 3; x < row.cubesX; x += 3) {
                    const Bytes cube = qen::test::cutCube(row.volume, x, y, z);
                    const Bytes stored = encode(cube, maxValue, quality);
                    ASSERT_FALSE(stored.empty());
                    EXPECT_LT(stored.size(), cube.size());
                    const Decoded decoded = decode(decoder, stored, maxValue);
                    ASSERT_TRUE(decoded.ok) << row.name << decoded.log;
                    const Difference error =
                        difference(valuesOf(samplesOf(decoded.bytes)), valuesOf(samplesOf(cube)));
                    // Per cube: the mean error stays below 1 % of the volume's range.
                    EXPECT_LE(error.mean, 0.01 * maxValue) << row.name << " " << x << "," << y << "," << z;
                    // Each cube adds its mean once, so the final quotient weighs cubes equally.
                    // With a maximum of 4095 a single cube may be off by 40.95 on average, but the
                    // mean over the cubes only by 20.475.
                    errorSum += error.mean;
                    ++cubes;
                }
        // Over the volume: well below that (the noise dominates, and it is kept).
        EXPECT_LE(errorSum / cubes, 0.005 * maxValue) << row.name;
    }
}

TEST(JPEG12BitDecoderTest, RoundTripsTheEdgeCubes) {
    qen::JPEG12BitDecoder decoder;
    // At a maximum of 4095 the 12-bit scaling changes nothing, so those rows measure the coding
    // loss alone. In the 65535 row the scaling by itself costs 15 (65535 to 65520), which leaves 1
    // for the coding.
    const struct {
        EdgeCube kind;
        unsigned maxValue;
        int largest; // error allowed per sample
    } rows[] = {
        {EdgeCube::Constant, 4095, 1},
        // 65535 scales to 4095 and back to 65520: one 12-bit step of 16.
        {EdgeCube::AllMaximum, 65535, 16},
        {EdgeCube::Checkerboard, 4095, 64},
    };
    for (const auto& row : rows) {
        const Bytes cube = qen::test::greyEdgeCube(row.kind);
        const Decoded decoded = decode(decoder, encode(cube, row.maxValue, 100), row.maxValue);
        ASSERT_TRUE(decoded.ok);
        EXPECT_LE(difference(valuesOf(samplesOf(decoded.bytes)), valuesOf(samplesOf(cube))).largest,
                  row.largest)
            << int(row.kind);
    }
}

TEST(JPEG12BitDecoderTest, ZeroesTheRowsPastTheImage) {
    const Bytes half = qen::test::cutCube(qen::test::ctLikeVolume(), 8, 10, 0, 16);
    qen::JPEG12BitDecoder decoder;
    const Decoded decoded = decode(decoder, encode(half, 4095, 93), 4095);
    ASSERT_TRUE(decoded.ok);
    // Sixteen slices fill 32768 of the 65536 bytes. The rest held 0x5A before the call, so the
    // decoder itself must have cleared it; the colour decoder, by contrast, leaves such rows as
    // they were.
    EXPECT_EQ(Bytes(decoded.bytes.begin() + std::ptrdiff_t(half.size()), decoded.bytes.end()),
              Bytes(CubeBytes - half.size(), 0));
    EXPECT_TRUE(decoded.guardsIntact);
    EXPECT_EQ(decode(decoder, encode(half, 4095, 93), 4095).bytes, decoded.bytes);
}

void expectRefused(qen::JPEG12BitDecoder& decoder, const Bytes& stored, const std::string& name,
                   size_t room = CubeBytes) {
    const Decoded decoded = decode(decoder, stored, 4095, room);
    EXPECT_FALSE(decoded.ok) << name;
    EXPECT_TRUE(decoded.guardsIntact) << name;
    EXPECT_TRUE(decoded.zeroed) << name;
    // A position of 0 means the log starts with the warning; an empty log gives npos and fails as
    // well.
    EXPECT_EQ(decoded.log.find("[WARNING] cube decoding failed"), 0u) << name << ": " << decoded.log;
    EXPECT_EQ(lineCount(decoded.log), 1) << name << ": " << decoded.log;
}

TEST(JPEG12BitDecoderTest, RefusesStreamsItMustNotTrust) {
    const Bytes cube = qen::test::cutCube(qen::test::ctLikeVolume(), 7, 9, 1);
    const Bytes stored = encode(cube, 4095, 93);
    const Bytes image = expand(stored);
    qen::JPEG12BitDecoder decoder;

    for (size_t cut = 0; cut < stored.size(); cut += 64)
        expectRefused(decoder, Bytes(stored.begin(), stored.begin() + std::ptrdiff_t(cut)),
                      "cut at " + std::to_string(cut));
    // A JPEG image ends with the marker FF D9. The cuts in steps of 64 can pass over this case,
    // where all but half of that marker is present.
    expectRefused(decoder, Bytes(stored.begin(), stored.end() - 1), "without its last byte");

    const Bytes colour = qen::test::cutCube(qen::test::photoLikeVolume(), 1, 1, 0);
    qen::JPEG8BitEncoder colourEncoder;
    Bytes eightBitColour(colour.size());
    eightBitColour.resize(
        size_t(colourEncoder.compressCubeJPEG_RGB8({eightBitColour.data(), uint32_t(eightBitColour.size())},
                                                   {colour.data(), uint32_t(colour.size())}, 90)));
    // Two whole slices, 32 wide and 64 high, with one component: the shape fits, so the precision
    // is what sets this image apart.
    Bytes greyPixels(32 * 64);
    for (size_t i = 0; i < greyPixels.size(); ++i)
        greyPixels[i] = uint8_t(i * 7);

    // withFrame() takes precision, height and width and leaves the coded data alone, so header and
    // data disagree. A frame of 4096 x 65535 two-byte samples would need 536862720 bytes.
    // CubeBytes - 2 is one sample short for a good stream.
    const struct {
        std::string name;
        Bytes stored;
        size_t room;
    } rows[] = {
        {"frame of 4096 x 65535", storeWhole(withFrame(image, 12, 65535, 4096)), CubeBytes},
        {"frame 33 wide", storeWhole(withFrame(image, 12, 1024, 33)), CubeBytes},
        {"precision 16", storeWhole(withFrame(image, 16, 1024, 32)), CubeBytes},
        {"precision 8", storeWhole(withFrame(image, 8, 1024, 32)), CubeBytes},
        {"too tall for the destination", stored, CubeBytes - 2},
        {"8-bit grey of libjpeg-turbo", storeWhole(turboCompress(greyPixels, 32, 64, 1, {})), CubeBytes},
        {"8-bit colour cube", eightBitColour, CubeBytes},
        {"empty", {}, CubeBytes},
        {"reference only", {2, 0, 90, 0}, CubeBytes},
    };
    for (const auto& row : rows)
        expectRefused(decoder, row.stored, row.name, row.room);

    const Bytes data(stored.begin() + 4, stored.end());
    for (int kind = 0; kind <= 3; ++kind) {
        // 89 and 91 lie on either side of 90, the length shared at the default quality. The
        // stream's own kind and length must stay out of these loops: that pair would rebuild the
        // good image.
        for (int length : {0, 1, 89, 91, 320, 321, 65535}) {
            Bytes forged{uint8_t(kind), 0, uint8_t(length), uint8_t(length >> 8)};
            forged.insert(forged.end(), data.begin(), data.end());
            expectRefused(decoder, forged,
                          "kind " + std::to_string(kind) + " length " + std::to_string(length));
        }
    }

    // The same decoder, after all those refusals, must still decode the untouched stream. The
    // bound of 41 is 1 % of 4095, rounded up.
    const Decoded decoded = decode(decoder, stored, 4095);
    ASSERT_TRUE(decoded.ok);
    EXPECT_LE(difference(valuesOf(samplesOf(decoded.bytes)), valuesOf(samplesOf(cube))).mean, 41);
}

} // namespace
