// qen::JPEG12BitEncoder: one extended-sequential 12-bit grey image of the stacked slices, a
// stored form that never shares more than the frame marker's first byte with a template, the
// defaults restored on every call, stable output, and a destination too small.
#include "repo/cubeJPEG/qenJPEG12BitEncoder.h"
#include "repo/cubeJPEG/qenCubeJPEGTestSupport.h"
#include "support/qenSyntheticVolumes.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using namespace qen::test::cubejpeg;

Bytes encode(qen::JPEG12BitEncoder& encoder, const Bytes& cube, unsigned maxValue, int quality,
             size_t room = 0) {
    GuardedBuffer dst(room ? room : cube.size());
    const int size = encoder.compressCubeJPEG_Gray12({dst.data(), uint32_t(dst.size())},
                                                     {cube.data(), uint32_t(cube.size())}, maxValue, quality);
    EXPECT_TRUE(dst.guardsIntact());
    if (size < 0)
        return {};
    Bytes out = dst.contents();
    out.resize(size_t(size));
    return out;
}

TEST(JPEG12BitEncoderTest, CodesOneTwelveBitImageSharingNoMoreThanTheFrameMarker) {
    const auto& ct = qen::test::ctLikeVolume();
    qen::JPEG12BitEncoder encoder;
    EXPECT_STREQ(encoder.getDynamicClassName(), "JPEG12BitEncoder");
    for (int slices : {32, 16, 1}) {
        for (int quality : {0, 37, 75, 93, 100}) {
            const Bytes cube = qen::test::cutCube(ct, 8, 8, 1, slices);
            const Bytes stored = encode(encoder, cube, 4095, quality);
            ASSERT_GE(stored.size(), 4u);
            const Bytes image = expand(stored);
            Frame frame;
            ASSERT_TRUE(readFrame(image, frame));
            EXPECT_EQ(frame.marker, 0xC1);
            EXPECT_EQ(frame.precision, 12);
            EXPECT_EQ(frame.width, 32);
            EXPECT_EQ(frame.height, 32 * slices);
            EXPECT_EQ(frame.components, 1);
            const size_t shared = size_t(stored[2] | stored[3] << 8);
            EXPECT_LE(shared, frame.offset + 1) << quality;
            // At the defaults the table equals both templates' first one, up to the FF of the
            // next marker (the RGB template's second table, the grey one's SOF0): a tie, kind 1.
            if (quality == 0 || quality == 75) {
                EXPECT_EQ(stored[0], 1);
                EXPECT_EQ(shared, frame.offset + 1);
                EXPECT_EQ(shared, 90u);
            }
        }
    }
}

TEST(JPEG12BitEncoderTest, RestoresTheDefaultsOnEveryCall) {
    const Bytes cube = qen::test::cutCube(qen::test::ctLikeVolume(), 4, 9, 0);
    qen::JPEG12BitEncoder encoder;
    const Bytes at75 = encode(encoder, cube, 4095, 75);
    const Bytes at93 = encode(encoder, cube, 4095, 93);
    EXPECT_NE(at93, at75);
    EXPECT_EQ(encode(encoder, cube, 4095, 0), at75);
    EXPECT_EQ(encode(encoder, cube, 4095, 93), at93);
    qen::JPEG12BitEncoder other;
    EXPECT_EQ(encode(other, cube, 4095, 93), at93);
}

TEST(JPEG12BitEncoderTest, RefusesWhatItCannotHold) {
    const Bytes cube = qen::test::greyEdgeCube(qen::test::EdgeCube::Random);
    qen::JPEG12BitEncoder encoder;
    {
        qen::test::LogCapture log;
        EXPECT_TRUE(encode(encoder, cube, 65535, 100, 4000).empty());
        const std::string text = log.text();
        EXPECT_EQ(text.find("jpeg compression invalid, dest->errcount="), 0u) << text;
        EXPECT_EQ(lineCount(text), 1) << text;
    }
    qen::test::LogCapture log;
    EXPECT_TRUE(encode(encoder, Bytes(cube.begin(), cube.begin() + 2047), 65535, 100, cube.size()).empty());
    EXPECT_TRUE(encode(encoder, cube, 65535, 100, 2).empty());
    EXPECT_EQ(lineCount(log.text()), 2) << log.text();
}

} // namespace
