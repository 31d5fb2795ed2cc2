// qen::RectSearch and qen::RectSearchDropdown: the preferred sides of wide and tall targets, the
// area's edges, obstacles that only touch, the sliding stage's first free position, the centred
// stage, refusals that leave the output alone, bad steps, and the drop-down's choice of side.
#include "core/rendering/qenRectSearch.h"

#include "core/system/qenLogging.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qen::Float2;
using qen::Rect;
using qen::RectSearch;
using qen::RectSearchDropdown;
using qen::test::rect;
using qen::test::rectIs;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Area (0, 0, 400, 400), popup 50 × 30, gap 1, step 1.
RectSearch makeSearch(const Rect& target, std::vector<Rect> obstacles = {}) {
    RectSearch s;
    s.m_area = rect(0, 0, 400, 400);
    s.m_target = target;
    s.m_size = Float2(50, 30);
    for (const Rect& o : obstacles)
        s.m_obstacles.push_back(o);
    return s;
}

// A wide target whose flush positions are all blocked by two obstacles that leave the top row
// free between x 110 and 130 only.
RectSearch blockedAroundWideTarget() {
    return makeSearch(rect(100, 200, 200, 220), {rect(60, 160, 110, 260), rect(180, 160, 260, 260)});
}

class RectSearchTest : public qen::test::SystemTest {};

TEST_F(RectSearchTest, FindsThePreferredFreePosition) {
    struct Case {
        const char* name;
        RectSearch search;
        Rect expected;
    };
    const Case cases[] = {
        {"wide target: above, left edges aligned", makeSearch(rect(100, 200, 200, 220)),
         rect(100, 169, 150, 199)},
        {"tall target: right, tops aligned", makeSearch(rect(100, 100, 120, 200)), rect(121, 100, 171, 130)},
        {"square target counts as tall", makeSearch(rect(100, 100, 150, 150)), rect(151, 100, 201, 130)},
        {"wide target at the top edge: below", makeSearch(rect(100, 0, 200, 20)), rect(100, 21, 150, 51)},
        {"tall target at the right edge: left", makeSearch(rect(380, 100, 400, 200)),
         rect(329, 100, 379, 130)},
        {"obstacle touching the popup's right edge blocks it",
         makeSearch(rect(100, 200, 200, 220), {rect(150, 0, 160, 199)}), rect(100, 221, 150, 251)},
        {"obstacle touching the popup's top edge blocks it",
         makeSearch(rect(100, 200, 200, 220), {rect(0, 0, 400, 169)}), rect(100, 221, 150, 251)},
        {"obstacle half a pixel off leaves it free",
         makeSearch(rect(100, 200, 200, 220), {rect(150.5f, 0, 160, 199)}), rect(100, 169, 150, 199)},
        {"stage 1 blocked: first free position of the top row", blockedAroundWideTarget(),
         rect(111, 169, 161, 199)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectSearch s = c.search;
        Rect out = rect(-1, -1, -1, -1);
        ASSERT_TRUE(s.search(out));
        EXPECT_TRUE(rectIs(out, c.expected));
    }
}

TEST_F(RectSearchTest, SlidingStageTakesTheHigherPriorityRunOverAnEarlierFreePosition) {
    // Tall target (100, 100, 120, 200): xLeft 49, xRight 121, yAbove 69, yBelow 201. The
    // obstacles block every flush position; the top row (run first, priority 3) is free at its
    // corner (49, 69), the right column (priority 4) only for y in (140, 145).
    RectSearch s = makeSearch(rect(100, 100, 120, 200),
                              {rect(100, 40, 300, 140), rect(100, 175, 300, 260), rect(60, 100, 70, 205)});
    Rect out;
    ASSERT_TRUE(s.search(out));
    EXPECT_TRUE(rectIs(out, rect(121, 141, 171, 171)));
}

TEST_F(RectSearchTest, CentredStageWhenNoSlidingPositionIsFree) {
    // A wide target as wide as the area: the sides lie outside it, below is blocked, and above
    // only the gap between x 170 and 230 is free.
    RectSearch s = makeSearch(rect(0, 200, 400, 220),
                              {rect(0, 0, 170, 199), rect(230, 0, 400, 199), rect(0, 221, 400, 400)});
    Rect out;
    ASSERT_TRUE(s.search(out));
    // The top row runs x from -51 up and finds 171 first.
    EXPECT_TRUE(rectIs(out, rect(171, 169, 221, 199)));
    // A step that jumps over the gap leaves only the centred stage: x (0 + 400 - 50) / 2.
    s.m_step = 100;
    ASSERT_TRUE(s.search(out));
    EXPECT_TRUE(rectIs(out, rect(175, 169, 225, 199)));
}

TEST_F(RectSearchTest, NoPlacementLeavesTheOutputUntouched) {
    struct Case {
        const char* name;
        Rect area;
        Float2 size;
    };
    const Case cases[] = {
        {"popup larger than the area", rect(0, 0, 400, 400), Float2(500, 500)},
        {"zero-size area", rect(10, 10, 10, 10), Float2(0, 0)},
        {"NaN area", rect(0, NaN, 400, 400), Float2(50, 30)},
        {"NaN size", rect(0, 0, 400, 400), Float2(NaN, 30)},
        {"infinite area", rect(0, 0, std::numeric_limits<float>::infinity(), 400), Float2(50, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectSearch s = makeSearch(rect(100, 200, 200, 220));
        s.m_area = c.area;
        s.m_size = c.size;
        Rect out = rect(1, 2, 3, 4);
        EXPECT_FALSE(s.search(out));
        EXPECT_TRUE(rectIs(out, rect(1, 2, 3, 4)));
    }
}

TEST_F(RectSearchTest, BadStepSearchesWithOneAndWarnsOnce) {
    for (float step : {0.0f, -3.0f, NaN}) {
        SCOPED_TRACE(step);
        qen::test::LogLines log;
        RectSearch s = blockedAroundWideTarget();
        s.m_step = step;
        Rect out;
        ASSERT_TRUE(s.search(out));
        EXPECT_TRUE(rectIs(out, rect(111, 169, 161, 199)));
        EXPECT_EQ(log.count(qen::logging::Warning, "qen::RectSearch::search"), 1);
    }
}

TEST_F(RectSearchTest, DropdownChoosesTheSideWithMoreRoom) {
    struct Case {
        const char* name;
        Rect target;
        float gap;
        Float2 size;
        bool above;
        Rect expected;
    };
    const Case cases[] = {
        {"lower half: above", rect(100, 300, 200, 320), 2, Float2(150, 200), true, rect(100, 98, 250, 298)},
        {"lower half, tall list: above, clipped to the top", rect(100, 300, 200, 320), 2, Float2(150, 400),
         true, rect(100, 0, 250, 298)},
        {"upper half: below", rect(100, 50, 200, 70), 2, Float2(150, 200), false, rect(100, 72, 250, 272)},
        {"equal room: below", rect(100, 190, 200, 210), 0, Float2(100, 300), false, rect(100, 210, 200, 400)},
        {"a pixel more above: still below", rect(100, 191, 200, 210), 0, Float2(100, 300), false,
         rect(100, 210, 200, 400)},
        {"near the right edge: shifted left", rect(350, 50, 390, 70), 0, Float2(100, 50), false,
         rect(300, 70, 400, 120)},
        {"wider than the area: never past the left edge", rect(350, 50, 390, 70), 0, Float2(500, 50), false,
         rect(0, 70, 400, 120)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectSearchDropdown d;
        d.m_area = rect(0, 0, 400, 400);
        d.m_target = c.target;
        d.m_gap = c.gap;
        d.m_size = c.size;
        d.m_above = d.m_below = true;
        Rect out;
        ASSERT_TRUE(d.search(out));
        EXPECT_EQ(d.m_above, c.above);
        EXPECT_EQ(d.m_below, !c.above);
        EXPECT_TRUE(rectIs(out, c.expected));
    }
}

} // namespace
