// qen::util::getFormatSizeBits: every format code with a size, and codes without one.
#include "core/types/qenFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

struct Case {
    qen::FormatID format;
    int bits;
};

TEST(FormatTest, GivesBitsPerElementOfEveryKnownFormat) {
    // One row of the table per line.
    // clang-format off
    const Case cases[] = {
        // One channel: int8, uint8, int16, uint16, int32, uint32, int64, uint64, float, double.
        {101, 8},   {102, 8},   {103, 16},  {104, 16},  {105, 32},
        {106, 32},  {107, 64},  {108, 64},  {109, 32},  {110, 64},
        // Two channels.
        {121, 16},  {122, 16},  {123, 32},  {124, 32},  {125, 64},
        {126, 64},  {127, 128}, {128, 128}, {129, 64},  {130, 128},
        // Three channels.
        {141, 24},  {142, 24},  {143, 48},  {144, 48},  {145, 96},
        {146, 96},  {147, 192}, {148, 192}, {149, 96},  {150, 192},
        // Four channels.
        {161, 32},  {162, 32},  {163, 64},  {164, 64},  {165, 128},
        {166, 128}, {167, 256}, {168, 256}, {169, 128}, {170, 256},
        // Packed pixels: L, LA, RGB, RGBA, A, RGB 565, RGBA 4444, RGBA 5551, BGRA, BGR.
        {201, 8},   {202, 16},  {203, 24},  {204, 32},  {205, 8},
        {206, 16},  {207, 16},  {208, 16},  {209, 32},  {210, 24},
        // Planar YUV 4:2:0.
        {500, 12},  {501, 12},  {502, 12},  {503, 12},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        EXPECT_EQ(qen::util::getFormatSizeBits(c.format), c.bits);
    }
}

TEST(FormatTest, GivesMinusOneForCodesWithoutSize) {
    std::vector<qen::FormatID> formats = {INT_MIN, -101, -1,  0,   1,   100, 171, 180, 200,  211,
                                          300,     399,  400, 401, 405, 406, 499, 504, 1101, INT_MAX};
    // The gaps between the channel runs.
    for (qen::FormatID format = 111; format <= 120; ++format)
        formats.push_back(format);
    for (qen::FormatID format = 131; format <= 140; ++format)
        formats.push_back(format);
    for (qen::FormatID format = 151; format <= 160; ++format)
        formats.push_back(format);
    for (const qen::FormatID format : formats) {
        SCOPED_TRACE("format " + std::to_string(format));
        EXPECT_EQ(qen::util::getFormatSizeBits(format), -1);
    }
}

} // namespace
