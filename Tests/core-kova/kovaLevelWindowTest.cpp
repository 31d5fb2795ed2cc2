// kova::LevelWindow and its property: construction sorts and pulls apart the window and widens the
// range, SetRangeMinMax clamps the window into the new range, SetToMaxWindowSize opens it over the
// range, a fixed level window does not move, a range that is not finite is refused with a warning, and
// the property's text and its modification at construction.
#include "core-kova/kovaLevelWindow.h"
#include "core-kova/kovaLevelWindowProperty.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using kova::LevelWindow;
using kova::LevelWindowProperty;

// The four numbers a row expects, in the order lower bound, upper bound, range minimum, range
// maximum, so {0, 255, -2048, 4096} reads as window 0..255 inside the range -2048..4096.
struct Expected {
    float lower, upper, rangeMin, rangeMax;
};

::testing::AssertionResult Is(const LevelWindow& lw, const Expected& e) {
    // The comparison is exact, without a tolerance. That works because the expected numbers in the
    // rows can all be held exactly by a float; a new row with a value such as 0.1 has to use the
    // same float arithmetic as the class.
    if (lw.GetLowerWindowBound() == e.lower && lw.GetUpperWindowBound() == e.upper &&
        lw.GetRangeMin() == e.rangeMin && lw.GetRangeMax() == e.rangeMax)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "window " << lw.GetLowerWindowBound() << ".." << lw.GetUpperWindowBound() << " in "
           << lw.GetRangeMin() << ".." << lw.GetRangeMax() << ", expected " << e.lower << ".." << e.upper
           << " in " << e.rangeMin << ".." << e.rangeMax;
}

// Level and window become bounds by taking half the window to each side of the level: 40 and 400
// give 40 - 200 = -160 and 40 + 200 = 240.
TEST(LevelWindow, ConstructionSortsPullsApartAndWidens) {
    struct Row {
        float level, window;
        Expected expected;
        // The default bounds are listed apart from the window because they are not held inside the
        // range: level -2048 with window 0 gives the window -2048..-2047 but the defaults
        // -2049..-2048.
        float defaultLower, defaultUpper;
    };
    // A negative window swaps the bounds, so 100 and -50 give 125 and 75, sorted to 75..125. A
    // zero window is opened by lowering the lower bound by 1, except at the range minimum, where
    // the upper bound rises instead. Window 10000 around 0 reaches past both ends of -2048..4096
    // and widens the range to -5000..5000.
    const std::vector<Row> rows = {
        {127.5f, 255, {0, 255, -2048, 4096}, 0, 255},
        {40, 400, {-160, 240, -2048, 4096}, -160, 240},
        {0, 10000, {-5000, 5000, -5000, 5000}, -5000, 5000},
        {100, -50, {75, 125, -2048, 4096}, 75, 125},
        {100, 0, {99, 100, -2048, 4096}, 99, 100},
        {-2048, 0, {-2048, -2047, -2048, 4096}, -2049, -2048},
        {4096, 0, {4095, 4096, -2048, 4096}, 4095, 4096},
    };
    for (const Row& row : rows) {
        const LevelWindow lw(row.level, row.window);
        EXPECT_TRUE(Is(lw, row.expected)) << "level " << row.level << ", window " << row.window;
        EXPECT_EQ(lw.GetDefaultLowerBound(), row.defaultLower) << row.level << " " << row.window;
        EXPECT_EQ(lw.GetDefaultUpperBound(), row.defaultUpper) << row.level << " " << row.window;
        EXPECT_FALSE(lw.IsFixed());
    }
    // Level and window are read back from the bounds 0 and 255: the middle is 127.5 and the
    // distance 255.
    const LevelWindow standard(127.5f, 255);
    EXPECT_EQ(standard.GetLevel(), 127.5f);
    EXPECT_EQ(standard.GetWindow(), 255.0f);
}

// Each row starts from the window 0..255 in the range -2048..4096, applies one change and compares
// all four bounds. A window wholly outside the new range ends one unit wide at the nearer end, so
// 300..400 leaves 300..301 and -100..-50 leaves -51..-50.
TEST(LevelWindow, RangeAndWindowChanges) {
    struct Row {
        const char* name;
        std::function<void(LevelWindow&)> change;
        Expected expected;
    };
    const std::vector<Row> rows = {
        {"reversed range", [](LevelWindow& lw) { lw.SetRangeMinMax(500, 100); }, {100, 255, 100, 500}},
        {"collapsed range", [](LevelWindow& lw) { lw.SetRangeMinMax(7, 7); }, {6, 7, 6, 7}},
        {"range above the window",
         [](LevelWindow& lw) { lw.SetRangeMinMax(300, 400); },
         {300, 301, 300, 400}},
        {"range below the window",
         [](LevelWindow& lw) { lw.SetRangeMinMax(-100, -50); },
         {-51, -50, -100, -50}},
        {"narrow range", [](LevelWindow& lw) { lw.SetRangeMinMax(0, 0.5f); }, {0, 0.5f, 0, 0.5f}},
        {"narrow range moved",
         [](LevelWindow& lw) {
             // This call cuts the window down to 0..0.5, so the next one meets a window that lies
             // wholly below its range.
             lw.SetRangeMinMax(0, 0.5f);
             lw.SetRangeMinMax(2, 2.5f);
         },
         {2, 3, 2, 2.5f}},
        {"whole range",
         [](LevelWindow& lw) {
             // The range has to be set first, since the window opens over whatever range is
             // current at the call.
             lw.SetRangeMinMax(-1000, 3000);
             lw.SetToMaxWindowSize();
         },
         {-1000, 3000, -1000, 3000}},
        {"fixed",
         [](LevelWindow& lw) {
             // Fixing comes before the other calls, and the row expects it to hold the range as
             // well as the window: -2048..4096 stays too.
             lw.SetFixed(true);
             lw.SetRangeMinMax(-1000, 3000);
             lw.SetToMaxWindowSize();
         },
         {0, 255, -2048, 4096}},
        // A collapsed interval opens even where 1 is lost in float rounding.
        {"collapsed large range",
         [](LevelWindow& lw) { lw.SetRangeMinMax(1e9f, 1e9f); },
         {std::nextafter(1e9f, 0.0f), 1e9f, std::nextafter(1e9f, 0.0f), 1e9f}},
    };
    for (const Row& row : rows) {
        LevelWindow lw(127.5f, 255);
        row.change(lw);
        EXPECT_TRUE(Is(lw, row.expected)) << row.name;
        // The default bounds keep their values from construction, whatever happens to range and
        // window.
        EXPECT_EQ(lw.GetDefaultLowerBound(), 0) << row.name;
        EXPECT_EQ(lw.GetDefaultUpperBound(), 255) << row.name;
        // Strictly less, so neither interval may be empty. At 1e9 neighbouring floats are 64
        // apart, and 1e9 - 1 rounds back to 1e9; that row therefore expects the next lower float
        // as its minimum.
        EXPECT_LT(lw.GetRangeMin(), lw.GetRangeMax()) << row.name;
        EXPECT_LT(lw.GetLowerWindowBound(), lw.GetUpperWindowBound()) << row.name;
    }
    LevelWindow whole(127.5f, 255);
    whole.SetRangeMinMax(-1000, 3000);
    whole.SetToMaxWindowSize();
    EXPECT_EQ(whole.GetLevel(), 1000);
    EXPECT_EQ(whole.GetWindow(), 4000);
}

TEST(LevelWindow, RefusesARangeThatIsNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, float>> rows = {
        {nan, 100}, {0, nan}, {-inf, 100}, {0, inf}, {inf, -inf}};
    for (const auto& [min, max] : rows) {
        LevelWindow lw(127.5f, 255);
        // A range other than the one from construction makes a refused call distinguishable from
        // one that resets the object.
        lw.SetRangeMinMax(-100, 300);
        const LevelWindow before = lw;
        // The capture starts after the valid call, so the single line expected below belongs to
        // the refused one.
        qen::test::LogCapture log;
        lw.SetRangeMinMax(min, max);
        const std::vector<std::string> lines = log.lines();
        EXPECT_TRUE(lw == before) << min << " " << max;
        // A fatal check, because the next line reads the first element and must not do so on an
        // empty list.
        ASSERT_EQ(lines.size(), 1u) << min << " " << max;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the numbers after it open.
        EXPECT_EQ(lines[0].rfind("[WARNING] LevelWindow::SetRangeMinMax: range ", 0), 0u) << lines[0];
    }
}

TEST(LevelWindow, ComparesAndCopiesAllFields) {
    LevelWindow a(127.5f, 255);
    LevelWindow b(127.5f, 255);
    EXPECT_TRUE(a == b);
    // The bounds stay equal here, so the inequality below comes from the fixed flag alone.
    b.SetFixed(true);
    EXPECT_TRUE(a != b);
    a = b;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.IsFixed());
    // NaN is unequal to itself, so a level window built from it differs even from its own copy.
    const LevelWindow nan(std::numeric_limits<float>::quiet_NaN(), 10);
    EXPECT_FALSE(nan == LevelWindow(nan));
    LevelWindow& self = a;
    a = self;
    EXPECT_TRUE(a == b);
}

TEST(LevelWindowProperty, TextAndModificationAtConstruction) {
    EXPECT_EQ(LevelWindowProperty::New()->GetValueAsString(), "L:127.5 W:255");
    EXPECT_EQ(LevelWindowProperty::New(LevelWindow(40, 400))->GetValueAsString(), "L:40 W:400");
    EXPECT_TRUE(LevelWindowProperty::New()->GetLevelWindow() == LevelWindow(127.5f, 255));

    // Measured against an object made just before: the other level window marks the property once more.
    itk::Object::Pointer marker = itk::Object::New();
    // ITK takes modification times from one global counter that grows with each Modified call. The
    // gap to the marker therefore counts the steps spent on creating the property, independent of
    // what ran before.
    LevelWindowProperty::Pointer standard = LevelWindowProperty::New(LevelWindow(127.5f, 255));
    const itk::ModifiedTimeType standardGap = standard->GetMTime() - marker->GetMTime();
    marker = itk::Object::New();
    LevelWindowProperty::Pointer other = LevelWindowProperty::New(LevelWindow(40, 400));
    // Constructing with 40 and 400 costs exactly one step more than constructing with the standard
    // 127.5 and 255.
    EXPECT_EQ(other->GetMTime() - marker->GetMTime(), standardGap + 1);
    EXPECT_TRUE(other->GetLevelWindow() == LevelWindow(40, 400));

    // Two separate properties compare by their level windows, so they become equal once the value
    // has been assigned.
    EXPECT_FALSE(*standard == *other);
    EXPECT_TRUE(standard->AssignProperty(*other));
    EXPECT_TRUE(*standard == *other);
}

} // namespace
