// qen::JPEG8BitEncoder: slices stacked into one 32-pixel-wide baseline image at full colour
// resolution (read back by the system's libjpeg-turbo), the stored form's reference at the
// default quality, only whole slices, stable output and quality changes, and a destination
// too small (one information line, -1, nothing written past it).
#include "repo/cubeJPEG/qenJPEG8BitEncoder.h"
#include "repo/cubeJPEG/qenCubeJPEGTestSupport.h"
#include "support/qenSyntheticVolumes.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using namespace qen::test::cubejpeg;

// Encodes colour cubes and examines the result from outside: the rebuilt image's frame header, its
// pixels as libjpeg-turbo decodes them, and the stored bytes themselves. encode() gives the
// encoder a guarded buffer of room bytes, or of the cube's size when room is 0, checks the guards
// even after a failure and returns an empty vector for a negative result. The encoder is passed
// in, not made inside, because the quality it keeps between calls is part of what is tested.
Bytes encode(qen::JPEG8BitEncoder& encoder, const Bytes& cube, int quality, size_t room = 0) {
    GuardedBuffer dst(room ? room : cube.size());
    const int size = encoder.compressCubeJPEG_RGB8({dst.data(), uint32_t(dst.size())},
                                                   {cube.data(), uint32_t(cube.size())}, quality);
    EXPECT_TRUE(dst.guardsIntact());
    if (size < 0)
        return {};
    Bytes out = dst.contents();
    out.resize(size_t(size));
    return out;
}

TEST(JPEG8BitEncoderTest, StacksTheSlicesIntoOneImage) {
    const auto& photo = qen::test::photoLikeVolume();
    qen::JPEG8BitEncoder encoder;
    EXPECT_STREQ(encoder.getDynamicClassName(), "JPEG8BitEncoder");
    // Slices are stacked downwards, so 32 of them give a height of 1024 and 16 give 512, both 32
    // wide.
    for (int slices : {32, 16}) {
        const Bytes cube = qen::test::cutCube(photo, 2, 5, 0, slices);
        const Bytes stored = encode(encoder, cube, 100);
        ASSERT_FALSE(stored.empty()) << slices;
        const Bytes image = expand(stored);
        Frame frame;
        ASSERT_TRUE(readFrame(image, frame));
        EXPECT_EQ(frame.marker, 0xC0);
        EXPECT_EQ(frame.precision, 8);
        EXPECT_EQ(frame.width, 32);
        EXPECT_EQ(frame.height, 32 * slices);
        // 0x11 is a sampling factor of 1 both ways; with it on all three components the chroma is
        // not reduced.
        EXPECT_EQ(frame.sampling, (std::vector<int>{0x11, 0x11, 0x11}));

        Bytes pixels;
        int width = 0, height = 0, components = 0;
        ASSERT_TRUE(turboDecompress(image, pixels, width, height, components));
        ASSERT_EQ(pixels.size(), cube.size());
        const Difference error = difference(valuesOf(pixels), valuesOf(cube));
        EXPECT_LE(error.mean, 1.5) << slices;
        EXPECT_LE(error.largest, 12) << slices;
    }
}

TEST(JPEG8BitEncoderTest, SharesTheRGBTemplateUpToTheHeightAtDefaultQuality) {
    const Bytes cube = qen::test::cutCube(qen::test::photoLikeVolume(), 1, 1, 0);
    qen::JPEG8BitEncoder fresh;
    // Quality 0 on an encoder that has had none applied means the default, which the second
    // encoder below shows to be 75.
    const Bytes stored = encode(fresh, cube, 0);
    ASSERT_GE(stored.size(), 4u);
    // SOI, APP0, both tables and SOF0 up to its precision: 163 bytes.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{0x01, 0x00, 0xA3, 0x00}));
    qen::JPEG8BitEncoder explicit75;
    EXPECT_EQ(encode(explicit75, cube, 75), stored);
}

TEST(JPEG8BitEncoderTest, CodesOnlyWholeSlices) {
    const Bytes cube = qen::test::cutCube(qen::test::photoLikeVolume(), 0, 4, 0, 3);
    qen::JPEG8BitEncoder encoder;
    // Two slices of 3072 bytes and 1000 bytes of a third: the remainder is dropped, so the image
    // is 64 high, not 96.
    Bytes partial(cube.begin(), cube.begin() + 2 * 3072 + 1000);
    Frame frame;
    ASSERT_TRUE(readFrame(expand(encode(encoder, partial, 90, cube.size())), frame));
    EXPECT_EQ(frame.height, 64);

    // Two failures, one log line each: 3071 bytes hold no whole slice, and 3 bytes of room cannot
    // take even the four-byte reference.
    qen::test::LogCapture log;
    EXPECT_TRUE(encode(encoder, Bytes(cube.begin(), cube.begin() + 3071), 90, cube.size()).empty());
    EXPECT_TRUE(encode(encoder, cube, 90, 3).empty());
    EXPECT_EQ(lineCount(log.text()), 2) << log.text();
}

TEST(JPEG8BitEncoderTest, GivesTheSameBytesForTheSameInput) {
    const Bytes cube = qen::test::cutCube(qen::test::photoLikeVolume(), 6, 2, 0);
    qen::JPEG8BitEncoder encoder;
    const Bytes at50 = encode(encoder, cube, 50);
    EXPECT_EQ(encode(encoder, cube, 50), at50);
    // A quality of 0 keeps the last one applied.
    EXPECT_EQ(encode(encoder, cube, 0), at50);
    const Bytes at95 = encode(encoder, cube, 95);
    EXPECT_NE(at95, at50);
    EXPECT_GT(at95.size(), at50.size());
    // The first encoder went from 50 to 95, this one goes from 95 to 50. Equal bytes show that a
    // quality change leaves no trace of the earlier setting.
    qen::JPEG8BitEncoder other;
    EXPECT_EQ(encode(other, cube, 95), at95);
    EXPECT_EQ(encode(other, cube, 50), at50);
}

TEST(JPEG8BitEncoderTest, ReportsADestinationTooSmall) {
    const Bytes cube = qen::test::colourEdgeCube(qen::test::EdgeCube::Random);
    qen::JPEG8BitEncoder encoder;
    qen::test::LogCapture log;
    // At quality 100 the random cube codes to far more than 5000 bytes, so the destination runs
    // out during compression, not at the start.
    EXPECT_TRUE(encode(encoder, cube, 100, 5000).empty());
    const std::string text = log.text();
    EXPECT_EQ(text.find("jpeg compression invalid, dest->errcount="), 0u) << text;
    EXPECT_EQ(lineCount(text), 1) << text;
    // The encoder stays usable.
    EXPECT_FALSE(encode(encoder, qen::test::cutCube(qen::test::photoLikeVolume(), 1, 1, 0), 100).empty());
}

} // namespace
