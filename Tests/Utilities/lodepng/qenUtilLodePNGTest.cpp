// The PNG decoding wrapper: RGBA8 blocks equal to libpng's decode, LodePNG's error codes and
// texts handed back with the outputs left alone, and the refusal of declared sizes above the
// limits before decoding.
#include "lodepng/qenUtilLodePNG.h"

#include "support/qenPNGFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::util::RawImageLimits;

const unsigned char* bytesOf(const std::string& file) {
    return reinterpret_cast<const unsigned char*>(file.data());
}

class UtilLodePNGTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = qen::util::getRawImageLimits(); }
    void TearDown() override { qen::util::setRawImageLimits(m_saved); }

private:
    RawImageLimits m_saved;
};

TEST_F(UtilLodePNGTest, DecodesToRGBA8) {
    const std::string file =
        qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_PALETTE, 4, 7, 5, true, 2));
    std::vector<unsigned char> expected;
    int expectedWidth = 0;
    int expectedHeight = 0;
    ASSERT_TRUE(qen::test::decodePNGToRGBA8(file, expected, expectedWidth, expectedHeight));

    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned error = 99;
    unsigned char* pixels =
        qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width, height, channels, &error);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 7 * 5 * 4), expected);
    qen::util::freeRawImage(pixels);
    qen::util::freeRawImage(nullptr);
}

TEST_F(UtilLodePNGTest, FailuresLeaveTheOutputsAndNameTheError) {
    const std::string good = qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_RGB, 8, 4, 4));
    for (const std::string& file : {std::string(), std::string("GIF89a"), good.substr(0, good.size() / 2)}) {
        SCOPED_TRACE(file.size());
        int width = -1;
        int height = -2;
        int channels = -3;
        unsigned error = 0;
        EXPECT_EQ(qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width, height, channels,
                                                    &error),
                  nullptr);
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -2);
        EXPECT_EQ(channels, -3);
        EXPECT_NE(error, 0u);
        EXPECT_NE(error, qen::util::RawImageTooLarge);
        EXPECT_GT(std::strlen(qen::util::rawImageErrorText(error)), 0u);
        // The error out-argument is optional.
        EXPECT_EQ(qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width, height, channels),
                  nullptr);
    }
}

// A valid picture of the given size: its header declares what it holds.
std::string picture(int width, int height) {
    return qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_GRAY, 1, width, height), 9);
}

TEST_F(UtilLodePNGTest, RefusesDeclaredSizesAboveTheLimitsBeforeDecoding) {
    struct Row {
        RawImageLimits limits;
        bool decoded;
    };
    const std::string file = picture(300, 200); // 240000 decoded bytes
    const Row rows[] = {
        {{300, 200, 240000}, true},  {{299, 200, 240000}, false}, {{300, 199, 240000}, false},
        {{300, 200, 239999}, false}, {{~0u, ~0u, ~0ull}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.limits.maxWidth << " " << row.limits.maxHeight << " " << row.limits.maxBytes);
        qen::util::setRawImageLimits(row.limits);
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned error = 0;
        unsigned char* pixels = qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width,
                                                                  height, channels, &error);
        EXPECT_EQ(pixels != nullptr, row.decoded);
        EXPECT_EQ(error, row.decoded ? 0u : qen::util::RawImageTooLarge);
        qen::util::freeRawImage(pixels);
        unsigned declaredWidth = 0;
        unsigned declaredHeight = 0;
        EXPECT_TRUE(
            qen::util::readRawImageHeader(bytesOf(file), int(file.size()), declaredWidth, declaredHeight));
        EXPECT_EQ(declaredWidth, 300u);
        EXPECT_EQ(declaredHeight, 200u);
    }
    EXPECT_STRNE(qen::util::rawImageErrorText(qen::util::RawImageTooLarge), "");
}

TEST_F(UtilLodePNGTest, NeverDecodesTwoGibibytesWhateverTheLimits) {
    qen::util::setRawImageLimits({~0u, ~0u, ~0ull});
    // 23171 × 23171 × 4 bytes is just above INT_MAX.
    const std::string file = qen::test::declaringPNG(23171, 23171);
    ASSERT_GT(4ull * 23171 * 23171, static_cast<unsigned long long>(INT_MAX));
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned error = 0;
    EXPECT_EQ(
        qen::util::readRawImageFromBuffer(bytesOf(file), int(file.size()), width, height, channels, &error),
        nullptr);
    EXPECT_EQ(error, qen::util::RawImageTooLarge);
}

TEST_F(UtilLodePNGTest, LimitsAreASetting) {
    const RawImageLimits defaults = qen::util::getRawImageLimits();
    EXPECT_EQ(defaults.maxWidth, 16384u);
    EXPECT_EQ(defaults.maxHeight, 16384u);
    EXPECT_EQ(defaults.maxBytes, 256ull << 20);
    qen::util::setRawImageLimits({1, 2, 3});
    const RawImageLimits set = qen::util::getRawImageLimits();
    EXPECT_EQ(set.maxWidth, 1u);
    EXPECT_EQ(set.maxHeight, 2u);
    EXPECT_EQ(set.maxBytes, 3u);
}

} // namespace
