// qen::JPEG8BitDecoder: colour cubes back from the encoder and from libjpeg-turbo, agreement with
// libjpeg-turbo's own decode, and the refusal of every stream it must not trust (cuts, forged
// frame headers, other shapes, progressive and arithmetic-coded images, 12-bit and 16-bit
// precision, unknown references, random bytes): false, a zeroed destination, one line, nothing
// written past the destination, and a decoder that still works afterwards.
#include "repo/cubeJPEG/qenJPEG8BitDecoder.h"
#include "repo/cubeJPEG/qenCubeJPEGTestSupport.h"
#include "repo/cubeJPEG/qenJPEG12BitEncoder.h"
#include "repo/cubeJPEG/qenJPEG8BitEncoder.h"
#include "repo/cubeJPEG/qenJPEGHeader.h"
#include "support/qenSyntheticVolumes.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using namespace qen::test::cubejpeg;

// Checks the colour decoder against the original pixels, against a second decoder and against
// streams it has to refuse. encode() produces a stored stream, decode() runs it into a guarded
// buffer while capturing the log, and expectRefused() applies the full set of refusal checks to
// the result. Foreign images come from libjpeg-turbo and are wrapped by storeWhole(); forged ones
// start from a good image that expand() has rebuilt. Each test keeps one decoder for all its
// streams, so every decode also checks that the one before left nothing behind. CubeBytes is 32 x
// 1024 pixels of three bytes, 98304 in all.
constexpr size_t CubeBytes = 32 * 1024 * 3;

// A new encoder for each call matters because an encoder remembers the last quality it applied.
// The result is empty when encoding fails or the stream does not fit into the size of the raw
// cube.
Bytes encode(const Bytes& cube, int quality) {
    qen::JPEG8BitEncoder encoder;
    Bytes dst(cube.size());
    const int size = encoder.compressCubeJPEG_RGB8({dst.data(), uint32_t(dst.size())},
                                                   {cube.data(), uint32_t(cube.size())}, quality);
    dst.resize(size > 0 ? size_t(size) : 0);
    return dst;
}

// Copies of everything one decode leaves behind, so a test can still inspect them when the buffer
// and the log capture are gone.
struct Decoded {
    bool ok = false;
    Bytes pixels;
    bool guardsIntact = false;
    bool zeroed = false;
    std::string log;
};

// fill is what the destination holds before the call. It must not be zero where a test relies on
// zeroed or on bytes left untouched, or those checks would pass without the decoder doing
// anything.
Decoded decode(qen::JPEG8BitDecoder& decoder, const Bytes& stored, size_t room = CubeBytes,
               unsigned char fill = 0x5A) {
    GuardedBuffer dst(room, fill);
    Decoded result;
    qen::test::LogCapture log;
    result.ok = decoder.uncompressCubeJPEG_RGB8({dst.data(), uint32_t(dst.size())},
                                                {stored.data(), uint32_t(stored.size())});
    result.log = log.text();
    result.pixels = dst.contents();
    result.guardsIntact = dst.guardsIntact();
    result.zeroed = dst.allZero();
    return result;
}

// The zero check covers all of room, not just the rows decoded before the error, so a refusal
// halfway through an image must also wipe what was already written.
void expectRefused(qen::JPEG8BitDecoder& decoder, const Bytes& stored, const std::string& name,
                   size_t room = CubeBytes) {
    const Decoded decoded = decode(decoder, stored, room);
    EXPECT_FALSE(decoded.ok) << name;
    EXPECT_TRUE(decoded.guardsIntact) << name;
    EXPECT_TRUE(decoded.zeroed) << name;
    EXPECT_EQ(decoded.log.find("[WARNING] cube decoding failed"), 0u) << name << ": " << decoded.log;
    EXPECT_EQ(lineCount(decoded.log), 1) << name << ": " << decoded.log;
}

TEST(JPEG8BitDecoderTest, RoundTripsColourCubes) {
    const auto& photo = qen::test::photoLikeVolume();
    qen::JPEG8BitDecoder decoder;
    EXPECT_STREQ(decoder.getDynamicClassName(), "JPEG8BitDecoder");
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const Bytes cube = qen::test::cutCube(photo, x, y, 0);
            const Decoded decoded = decode(decoder, encode(cube, 100));
            ASSERT_TRUE(decoded.ok) << x << "," << y << decoded.log;
            const Difference error = difference(valuesOf(decoded.pixels), valuesOf(cube));
            // Quality 100 at 4:4:4 loses only to rounding in the colour transform and the DCT.
            EXPECT_LE(error.mean, 1.5) << x << "," << y;
            EXPECT_LE(error.largest, 12) << x << "," << y;
        }
    }
    const Bytes cube = qen::test::cutCube(photo, 3, 3, 0);
    // Quality 75 quantizes more coarsely than 100, hence the wider bound of 4.0 in place of 1.5.
    const Difference at75 = difference(valuesOf(decode(decoder, encode(cube, 75)).pixels), valuesOf(cube));
    EXPECT_LE(at75.mean, 4.0);
}

TEST(JPEG8BitDecoderTest, FillsOnlyTheImagesRows) {
    const Bytes half = qen::test::cutCube(qen::test::photoLikeVolume(), 4, 6, 0, 16);
    qen::JPEG8BitDecoder decoder;
    // The fill is passed explicitly because the check below compares against it.
    const Decoded decoded = decode(decoder, encode(half, 100), CubeBytes, 0x5A);
    ASSERT_TRUE(decoded.ok);
    EXPECT_LE(difference(valuesOf(Bytes(decoded.pixels.begin(),
                                        decoded.pixels.begin() + std::ptrdiff_t(half.size()))),
                         valuesOf(half))
                  .mean,
              1.5);
    // The image covers 16 slices, 49152 bytes, and the other 49152 must still hold 0x5A. A caller
    // that needs them zero has to clear them itself, unlike with the 12-bit decoder.
    EXPECT_EQ(Bytes(decoded.pixels.begin() + std::ptrdiff_t(half.size()), decoded.pixels.end()),
              Bytes(CubeBytes - half.size(), 0x5A));
    EXPECT_TRUE(decoded.guardsIntact);
    // The same twice.
    EXPECT_EQ(decode(decoder, encode(half, 100)).pixels, decoded.pixels);
}

TEST(JPEG8BitDecoderTest, AgreesWithLibjpegTurbo) {
    const Bytes cube = qen::test::cutCube(qen::test::photoLikeVolume(), 5, 5, 0);
    qen::JPEG8BitDecoder decoder;
    for (int quality : {40, 75, 100}) {
        const Bytes stored = encode(cube, quality);
        Bytes pixels;
        int width = 0, height = 0, components = 0;
        ASSERT_TRUE(turboDecompress(expand(stored), pixels, width, height, components));
        const Decoded decoded = decode(decoder, stored);
        ASSERT_TRUE(decoded.ok);
        // Both decoders read the same stream, so the encoder's loss cancels out and only their own
        // rounding differs. That is why one bound of 2 holds for quality 40 as well as 100.
        EXPECT_LE(difference(valuesOf(decoded.pixels), valuesOf(pixels)).largest, 2) << quality;
    }
    // Baseline images of libjpeg-turbo, subsampled or not, stored whole.
    for (bool fullChroma : {false, true}) {
        // These images are compared with the original cube, not with the other decoder's output,
        // so the bound of 3.0 has to cover the coding loss, including that of subsampled chroma.
        TurboOptions options;
        options.quality = 95;
        options.fullChroma = fullChroma;
        const Bytes image = turboCompress(cube, 32, 1024, 3, options);
        ASSERT_FALSE(image.empty());
        const Decoded decoded = decode(decoder, storeWhole(image));
        ASSERT_TRUE(decoded.ok) << decoded.log;
        EXPECT_LE(difference(valuesOf(decoded.pixels), valuesOf(cube)).mean, 3.0) << fullChroma;
    }
}

TEST(JPEG8BitDecoderTest, RefusesStreamsItMustNotTrust) {
    const Bytes cube = qen::test::cutCube(qen::test::photoLikeVolume(), 2, 6, 0);
    const Bytes stored = encode(cube, 90);
    const Bytes image = expand(stored);
    qen::JPEG8BitDecoder decoder;

    for (size_t cut = 0; cut < stored.size(); cut += 64)
        expectRefused(decoder, Bytes(stored.begin(), stored.begin() + std::ptrdiff_t(cut)),
                      "cut at " + std::to_string(cut));
    expectRefused(decoder, Bytes(stored.begin(), stored.end() - 1), "without its last byte");

    // Builds an image of any shape from the cube's bytes, starting over at its end if the shape
    // needs more. The largest one here, 64 x 64 x 3, takes 12288 of the 98304 bytes.
    const auto turbo = [&](int width, int height, int components, TurboOptions options) {
        Bytes pixels(size_t(width) * size_t(height) * size_t(components));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = cube[i % cube.size()];
        return storeWhole(turboCompress(pixels, width, height, components, options));
    };
    TurboOptions progressive;
    progressive.progressive = true;
    TurboOptions arithmetic;
    arithmetic.arithmetic = true;
    // If the library cannot code this, the stored form holds no image behind its four-byte
    // reference; the size check further down relies on that.
    const Bytes arithmeticImage = turbo(32, 64, 3, arithmetic);

    const Bytes cubeGrey = qen::test::cutCube(qen::test::ctLikeVolume(), 8, 8, 0);
    qen::JPEG12BitEncoder greyEncoder;
    Bytes twelveBit(cubeGrey.size());
    // The encoder's result is the argument of resize(), so it writes into the full-size buffer
    // first and the buffer is cut to the stream afterwards.
    twelveBit.resize(
        size_t(greyEncoder.compressCubeJPEG_Gray12({twelveBit.data(), uint32_t(twelveBit.size())},
                                                   {cubeGrey.data(), uint32_t(cubeGrey.size())}, 4095, 93)));

    // Most rows break one property and keep the others plausible: 32 x 48 fits the destination but
    // is one and a half slices, and CubeBytes - 1 is a single byte short for a good stream. The
    // row with reference 0xA3 claims the 163 shared bytes of a default-quality image and then
    // ends.
    const struct {
        std::string name;
        Bytes stored;
        size_t room;
    } rows[] = {
        {"frame of 4096 x 65535", storeWhole(withFrame(image, 8, 65535, 4096)), CubeBytes},
        {"frame of 32 x 65535", storeWhole(withFrame(image, 8, 65535, 32)), CubeBytes},
        {"frame 33 wide", storeWhole(withFrame(image, 8, 1024, 33)), CubeBytes},
        {"frame 0 high", storeWhole(withFrame(image, 8, 0, 32)), CubeBytes},
        {"precision 12 in the frame", storeWhole(withFrame(image, 12, 1024, 32)), CubeBytes},
        {"precision 16 in the frame", storeWhole(withFrame(image, 16, 1024, 32)), CubeBytes},
        {"too tall for the destination", stored, CubeBytes - 1},
        {"height not whole slices", turbo(32, 48, 3, {}), CubeBytes},
        {"64 wide", turbo(64, 64, 3, {}), CubeBytes},
        {"grey", turbo(32, 64, 1, {}), CubeBytes},
        {"progressive", turbo(32, 64, 3, progressive), CubeBytes},
        {"12-bit image", twelveBit, CubeBytes},
        {"empty", {}, CubeBytes},
        {"reference only", {1, 0, 0xA3, 0}, CubeBytes},
        {"SOI and EOI", storeWhole({0xFF, 0xD8, 0xFF, 0xD9}), CubeBytes},
    };
    for (const auto& row : rows)
        expectRefused(decoder, row.stored, row.name, row.room);
    // libjpeg-turbo may be built without an arithmetic encoder; when it has one, refuse its images.
    if (arithmeticImage.size() > 4)
        expectRefused(decoder, arithmeticImage, "arithmetic-coded");

    // Every other reference in front of the stored image's data.
    const Bytes data(stored.begin() + 4, stored.end());
    // 162 and 164 lie on either side of that 163. The length is stored low byte first, so 611
    // (0x0263) becomes 63 02.
    for (int kind = 0; kind <= 3; ++kind) {
        for (int length : {0, 1, 100, 162, 164, 611, 612, 65535}) {
            Bytes forged{uint8_t(kind), 0, uint8_t(length), uint8_t(length >> 8)};
            forged.insert(forged.end(), data.begin(), data.end());
            expectRefused(decoder, forged,
                          "kind " + std::to_string(kind) + " length " + std::to_string(length));
        }
    }

    // The fixed seed repeats the same damage in every run. Bytes before 200 stay intact, so the
    // damage falls behind the reference and the start of the data; about one later byte in 64 is
    // replaced.
    qen::test::SplitMix random(0x8B17);
    for (int round = 0; round < 200; ++round) {
        Bytes noise = stored;
        for (size_t i = 200; i < noise.size(); ++i)
            if (random.next() % 64 == 0)
                noise[i] = uint8_t(random.next());
        const Decoded decoded = decode(decoder, noise);
        EXPECT_TRUE(decoded.guardsIntact);
        EXPECT_LE(lineCount(decoded.log), 1);
        // Damaged entropy-coded data can still decode to wrong pixels, so success is allowed here.
        // Only a refusal has to leave the destination zeroed.
        if (!decoded.ok) {
            EXPECT_TRUE(decoded.zeroed);
        }
    }

    // Still a working decoder.
    const Decoded decoded = decode(decoder, stored);
    ASSERT_TRUE(decoded.ok);
    EXPECT_LE(difference(valuesOf(decoded.pixels), valuesOf(cube)).mean, 3.0);
}

} // namespace
