// qen::cubeJPEGUtil: slices per byte count and format, the 12-bit scaling both ways (identity at
// a maximum of 4095, the small-maximum floor, clamping) and the quality table by exact text.
#include "repo/cubeJPEG/qenCubeJPEGUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qen::cubeJPEGUtil;

TEST(CubeJPEGUtilTest, CountsWholeSlices) {
    const struct {
        int bytes;
        qen::FormatID format;
        int slices;
    } rows[] = {
        {98304, 203, 32}, {49152, 203, 16}, {3072, 203, 1},   {3071, 203, 0},
        {65536, 104, 32}, {2048, 104, 1},   {2047, 104, 0},   {1024, 201, 1}, // 8 bits: one byte a pixel
        {65536, 105, 16},                                                     // 32-bit samples
        {65536, 111, 0},                                                      // no size: -1 bits
        {65536, 0, 0},    {0, 104, 0},      {98305, 203, 32}, {131072, 204, 32},
    };
    for (const auto& row : rows)
        EXPECT_EQ(calculateNumberOfSlices(row.bytes, row.format), row.slices)
            << row.bytes << " " << row.format;
}

std::vector<unsigned short> scaled16To12(std::vector<unsigned short> in, unsigned maxValue) {
    std::vector<unsigned short> out(in.size());
    scale16To12Bit(out.data(), int(in.size()), in.data(), maxValue);
    return out;
}

std::vector<unsigned short> scaled12To16(std::vector<unsigned short> in, unsigned maxValue) {
    std::vector<unsigned short> out(in.size());
    scale12To16Bit(out.data(), int(in.size()), in.data(), maxValue);
    return out;
}

TEST(CubeJPEGUtilTest, ScalesIntoTwelveBitsAndBack) {
    std::vector<unsigned short> all(4096);
    for (unsigned i = 0; i < 4096; ++i)
        all[i] = static_cast<unsigned short>(i);
    EXPECT_EQ(scaled16To12(all, 4095), all);
    EXPECT_EQ(scaled12To16(all, 4095), all);

    // A maximum of 10 scales by 4096 / 16; values above the maximum clamp at 4095.
    EXPECT_EQ(scaled16To12({0, 1, 10, 15, 16, 65535}, 10),
              (std::vector<unsigned short>{0, 256, 2560, 3840, 4095, 4095}));
    EXPECT_EQ(scaled16To12({0, 1, 10}, 0), (std::vector<unsigned short>{0, 256, 2560}));
    // 65535 as maximum: m = 65536, a factor of 1 / 16, rounding half up.
    EXPECT_EQ(scaled16To12({7, 8, 24, 65535}, 65535), (std::vector<unsigned short>{0, 1, 2, 4095}));
    EXPECT_EQ(scaled12To16({0, 1, 4095}, 65535), (std::vector<unsigned short>{0, 16, 65520}));
    // 12 to 16 bits never exceeds 16 bits, even for the largest maximum.
    EXPECT_EQ(scaled12To16({4095}, 0xFFFFFFFFu), (std::vector<unsigned short>{65535}));

    // Every sample of a 16-bit volume comes back within half a 12-bit step.
    for (unsigned maxValue : {100u, 1200u, 4095u, 30000u, 65535u}) {
        std::vector<unsigned short> in;
        for (unsigned v = 0; v <= maxValue; v += 1 + maxValue / 500)
            in.push_back(static_cast<unsigned short>(v));
        const auto back = scaled12To16(scaled16To12(in, maxValue), maxValue);
        const double step = (maxValue + 1.0) / 4096.0;
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_LE(std::abs(int(back[i]) - int(in[i])), int(step / 2 + 1)) << maxValue << " " << in[i];
    }
}

TEST(CubeJPEGUtilTest, ChoosesTheQualityByExactModality) {
    const struct {
        const char* modality;
        int grey;
    } rows[] = {{"CR", 37},  {"CT", 93},  {"MR", 87},   {"NM", 100}, {"XA", 31},
                {"PT", 100}, {"ct", 100}, {"CT ", 100}, {"", 100},   {"US", 100}};
    for (const auto& row : rows) {
        EXPECT_EQ(getCompressionRatioGray12(row.modality), row.grey) << row.modality;
        EXPECT_EQ(getCompressionRatioRGB8(row.modality), 100) << row.modality;
    }
}

} // namespace
