// The desktop's display metrics: the display's density, usable size and pixel ratio give the
// theme's figures (a believable density or 96, the ratio applied as on a high-density phone
// screen, the diagonal from the pixel diagonal); the options force density and diagonal; no
// display, or an empty one, gives the headless 1280 x 800 at 96 dpi. The options are accepted
// only with a usable number and are listed in the usage. The metrics reach the theme with one
// log line.
#include "glue-linux/qenLinuxDisplay.h"

#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "glue-linux/qenLinuxAdapter.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace linux_display_test {
namespace {

using qen::LinuxDisplayMetrics;
using qen::LinuxDisplayOptions;
using qen::LinuxDisplayQuery;

// NaN compares false with everything, so a check such as `ratio < 1` does not catch it; density
// and ratio each get a row for it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(LinuxDisplayMetrics, FollowTheDisplayTheRatioAndTheOptions) {
    struct Row {
        const char* name;
        LinuxDisplayQuery query;
        LinuxDisplayOptions options;
        LinuxDisplayMetrics expected;
    };
    const LinuxDisplayQuery full{true, 96, 1920, 1080, 1};
    // The size is multiplied by the ratio and the diagonal follows from the result: 1920 x 1080
    // has a pixel diagonal of about 2202.9, and 2202.9 / 96 = 22.95 inches. At ratio 2 size and
    // density both double, so the inches stay. At ratio 2.608 the density 154 * 2.608 = 401.6
    // becomes 401, and 2915.8 / 401 = 7.27. Without a display the row's density and ratio are
    // ignored as well: 1509.4 / 96 = 15.72.
    const Row rows[] = {
        {"96 dpi at ratio 1", full, {}, {96, 22.95f, 1920, 1080}},
        {"ratio 2", {true, 96, 1920, 1080, 2}, {}, {192, 22.95f, 3840, 2160}},
        {"ratio 2.608 truncates the density", {true, 154, 1000, 500, 2.608f}, {}, {401, 7.27f, 2608, 1304}},
        {"a ratio below 1 is 1", {true, 96, 1920, 1080, 0.5f}, {}, {96, 22.95f, 1920, 1080}},
        {"a ratio of NaN is 1", {true, 96, 1920, 1080, NaN}, {}, {96, 22.95f, 1920, 1080}},
        {"dpi 0", {true, 0, 1920, 1080, 1}, {}, {96, 22.95f, 1920, 1080}},
        {"dpi NaN", {true, NaN, 1920, 1080, 1}, {}, {96, 22.95f, 1920, 1080}},
        {"dpi below 50", {true, 49.9f, 1920, 1080, 1}, {}, {96, 22.95f, 1920, 1080}},
        {"dpi above 1000", {true, 1000.5f, 1920, 1080, 1}, {}, {96, 22.95f, 1920, 1080}},
        {"dpi 50 stands", {true, 50, 1920, 1080, 1}, {}, {50, 44.06f, 1920, 1080}},
        {"no display", {false, 140, 1920, 1080, 2}, {}, {96, 15.72f, 1280, 800}},
        {"0 x 0 bounds", {true, 140, 0, 0, 1}, {}, {96, 15.72f, 1280, 800}},
        {"negative bounds", {true, 140, -5, 700, 1}, {}, {96, 15.72f, 1280, 800}},
        {"--dpi 163 --diagonal 4.0", full, {163, 4.0f}, {163, 4.0f, 1920, 1080}},
        {"--dpi alone", full, {163, 0}, {163, 13.51f, 1920, 1080}},
        {"--diagonal alone", {true, 120, 1920, 1080, 1}, {0, 9.7f}, {120, 9.7f, 1920, 1080}},
        {"options without a display", {false, 0, 0, 0, 1}, {163, 4.0f}, {163, 4.0f, 1280, 800}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LinuxDisplayMetrics m = qen::linuxDisplayMetrics(row.query, row.options);
        EXPECT_FLOAT_EQ(m.dpi, row.expected.dpi);
        // The table's diagonals are rounded to two decimals, so half a hundredth is allowed. The
        // density above is compared as a float, which tells a truncated 401 from 401.6.
        EXPECT_NEAR(m.diagonalInches, row.expected.diagonalInches, 0.005f);
        EXPECT_EQ(m.width, row.expected.width);
        EXPECT_EQ(m.height, row.expected.height);
    }
}

// A command line as main gets it.
struct CommandLine {
    explicit CommandLine(std::vector<std::string> arguments)
        : texts(std::move(arguments)) {
        // The program's name comes first, as in a real argv. It has to be inserted before any
        // pointer is taken, because inserting moves the strings and would leave earlier pointers
        // dangling.
        texts.insert(texts.begin(), "pellix");
        for (std::string& text : texts)
            pointers.push_back(text.data());
        // argv ends with a null pointer that argc does not count, which is why argc() goes by
        // `texts`.
        pointers.push_back(nullptr);
    }
    int argc() const { return int(texts.size()); }
    char** argv() { return pointers.data(); }
    // Owns the characters that `pointers` refers to. Neither may change after construction, and a
    // copy of this object would still point into the original's strings.
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

TEST(LinuxDisplayOptions, AcceptOnlyPositiveFiniteNumbersWithinTheirLimits) {
    struct Row {
        std::vector<std::string> arguments;
        bool accepted;
        float dpi;
        float diagonal;
    };
    // Limits are inclusive: 2000 and 200 pass, 2000.5 and 200.1 do not. A forced density may thus
    // exceed the 1000 up to which a display's own figure is believed. In "--resources --dpi --dpi
    // 200" the first "--dpi" is the value of --resources and only the second is the option. "163x"
    // shows that the whole argument has to be a number.
    const Row rows[] = {
        {{}, true, 0, 0},
        {{"--dpi", "163"}, true, 163, 0},
        {{"--diagonal", "4.0"}, true, 0, 4},
        {{"--dpi", "163", "--diagonal", "4.0"}, true, 163, 4},
        {{"--resources", "--dpi", "--dpi", "200"}, true, 200, 0},
        {{"--dpi", "2000", "--diagonal", "200"}, true, 2000, 200},
        {{"--dpi", "abc"}, false, 0, 0},
        {{"--dpi", "0"}, false, 0, 0},
        {{"--dpi", "-1"}, false, 0, 0},
        {{"--dpi", "2000.5"}, false, 0, 0},
        {{"--dpi", "163x"}, false, 0, 0},
        {{"--dpi", ""}, false, 0, 0},
        {{"--dpi", "inf"}, false, 0, 0},
        {{"--diagonal", "nan"}, false, 0, 0},
        {{"--diagonal", "200.1"}, false, 0, 0},
        {{"--diagonal"}, false, 0, 0},
        {{"--dpi"}, false, 0, 0},
    };
    for (const Row& row : rows) {
        CommandLine line(row.arguments);
        SCOPED_TRACE(::testing::PrintToString(row.arguments));
        qen::String error;
        bool help = false;
        EXPECT_EQ(qen::checkLinuxArguments(line.argc(), line.argv(), error, help), row.accepted) << error;
        // A refused line is only checked for its message; the options are not read from it, so the
        // zeros in those rows are never compared.
        if (!row.accepted) {
            EXPECT_NE(error.find("needs"), std::string::npos) << error;
            continue;
        }
        const LinuxDisplayOptions options = qen::linuxDisplayOptions(line.argc(), line.argv());
        EXPECT_FLOAT_EQ(options.dpi, row.dpi);
        EXPECT_FLOAT_EQ(options.diagonal, row.diagonal);
        // The sign-in does not take a number for a login.
        EXPECT_EQ(qen::linuxSignInOptions(line.argc(), line.argv()).server, "");
    }
    const std::string usage = qen::LinuxUsage;
    EXPECT_NE(usage.find("[--dpi N] [--diagonal INCHES]"), std::string::npos);
    // The line break and indent tie the match to the option's own entry in the list, since the
    // synopsis checked above contains "--dpi N" too.
    EXPECT_NE(usage.find("\n  --dpi N "), std::string::npos);
    EXPECT_NE(usage.find("\n  --diagonal INCHES "), std::string::npos);
}

class LinuxDisplayThemeTest : public qen::test::FrameClockTest {};

TEST_F(LinuxDisplayThemeTest, MetricsReachTheThemeWithOneLogLine) {
    // Listens before the metrics are applied, as the line is written during that call.
    qen::test::LogLines log;
    qen::applyLinuxDisplayMetrics(qen::linuxDisplayMetrics({true, 96, 1920, 1080, 1}, {}));
    EXPECT_EQ(log.count(qen::logging::Info, "linux display width=1920 height=1080 dpi=96 diagonal=22.95"), 1);
    EXPECT_EQ(system().getTheme()->m_width, 1920);
    EXPECT_EQ(system().getTheme()->m_height, 1080);
}

TEST_F(LinuxDisplayThemeTest, WithoutVideoTheQuerySaysNoDisplay) {
    // Another test in the same process may have started SDL's video; a display could then be found
    // and the expectation would not hold, so the test steps aside.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        GTEST_SKIP() << "SDL's video runs in this process";
    EXPECT_FALSE(qen::queryLinuxDisplay(nullptr).hasDisplay);
}

} // namespace
} // namespace linux_display_test
