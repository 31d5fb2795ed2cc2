// The colour conversions: markup codes and packed values for in-range, half-way and
// out-of-range channels (cut to their low byte, never clamped).
#include "core/rendering/qenColorUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qen::Float4;

TEST(ColorUtilTest, EscapeCodeHasEightLowerCaseHexDigits) {
    struct Row {
        Float4 color;
        const char* expected;
    };
    const Row rows[] = {
        {{1, 0.5f, 0, 1}, "{color:ff8000ff}"},
        {{0, 0, 0, 0}, "{color:00000000}"},
        {{1, 1, 1, 1}, "{color:ffffffff}"},
        {{0.96f, 0.5686f, 0.1176f, 1}, "{color:f5911eff}"}, // the primary colour
        {{0.1f, 0.1f, 0.1f, 0.8f}, "{color:1a1a1acc}"},     // the shadow
        {{2, 0, 0, 1}, "{color:fe0000ff}"},                 // 510: low byte
        {{-1, 0, 0, 1}, "{color:020000ff}"},                // trunc(-254.5) = -254
        {{0, -0.5f, 0, 1}, "{color:008100ff}"},             // trunc(-127) = -127, not rounded
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(qen::util::color2escape(row.color), row.expected);
    }
}

TEST(ColorUtilTest, PackedValueHasRedInTheLowByte) {
    struct Row {
        Float4 color;
        uint32_t expected;
    };
    const Row rows[] = {
        {{1, 0, 0, 1}, 0xFF0000FFu},
        {{0, 1, 0, 0}, 0x0000FF00u},
        {{0, 0, 1, 0}, 0x00FF0000u},
        {{0, 0, 0, 1}, 0xFF000000u},
        {{1, 0.5f, 0, 1}, 0xFF0080FFu},  // 127.5 rounds away from zero
        {{-0.5f, 0, 0, 1}, 0xFF000080u}, // -127.5 rounds to -128: low byte 0x80
        {{2, 0, 0, 1}, 0xFF0000FEu},     // 510: low byte, not clamped
        {{-1, 0, 0, 0}, 0x00000001u},    // -255: low byte 0x01
        {{1.0f / 255, 2.0f / 255, 3.0f / 255, 4.0f / 255}, 0x04030201u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.expected);
        EXPECT_EQ(qen::util::color2uint(row.color), row.expected);
    }
}

TEST(ColorUtilTest, NonFiniteChannelsGiveZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(qen::util::color2uint({nan, inf, -inf, 1}), 0xFF000000u);
    EXPECT_EQ(qen::util::color2escape({nan, inf, -inf, 1}), "{color:000000ff}");
    EXPECT_EQ(qen::util::color2uint({1e30f, 0, 0, 0}), 0u); // a multiple of 256
}

// An outside text reaches a markup actor as text: every brace escaped, broken UTF-8 repaired.
TEST(ColorUtilTest, EscapeMarkupKeepsOutsideTextPlain) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"", ""},
        {"plain", "plain"},
        {"{color:red}x", "{!color:red}x"},
        {"{{tr:key}}", "{!{!tr:key}}"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(qen::util::escapeMarkup(row.in), row.out) << row.in;
    // A cut sequence comes out as valid UTF-8, and no brace survives unescaped.
    const qen::String fixed = qen::util::escapeMarkup("a\xc3{b");
    EXPECT_EQ(fixed, fixed.utf8_fix());
    EXPECT_EQ(fixed.find("{b"), std::string::npos);
}

} // namespace
