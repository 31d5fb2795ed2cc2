// qen::GadgetScrollbar: the window clamped into the content (and bad values refused), the thumb
// never shorter than its minimum and kept inside the track at both ends, the horizontal bar on
// the other axis, and the fade: bright after a change, dimmed later, kept bright when asked,
// faded out when nothing can scroll.
#include "core/gui/qenGadgetScrollbar.h"

#include "core/gui/qenTheme.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qen::Float4;
using qen::GadgetScrollbar;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

class GadgetScrollbarTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        qen::Theme* theme = system().getTheme();
        theme->m_sizeG = 16;
        theme->m_pixelScale = 2;
        beginStep(now);
        bar = new GadgetScrollbar();
        renderer.start();
    }
    // A render one step `ms` later; returns the alpha the fade heads for.
    float renderAfter(uint32_t ms) {
        beginStep(now += ms);
        bar->validateLayout();
        bar->onRender(&renderer);
        return bar->m_fadeColor.m_wantColor.w;
    }

    uint64_t now = 5000;
    SmartPointer<GadgetScrollbar> bar;
    qen::test::RecordingRenderer renderer;
};

TEST_F(GadgetScrollbarTest, ClampsTheWindowIntoTheContentAndRefusesBadValues) {
    struct Case {
        float total, start, end;
        float wantTotal, wantStart, wantEnd;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {100, -5, 120, 100, 0, 100},
        {100, 20, 30, 100, 20, 30},
        {50, 60, 70, 50, 50, 50},
        {0, 1, 2, 0, 0, 0},
        // Refused: the window stays where the previous row left it.
        {nan, 1, 2, 0, 0, 0},
        {10, nan, 2, 0, 0, 0},
        {10, 1, inf, 0, 0, 0},
        {-10, 1, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " " << c.start << " " << c.end);
        bar->setPosition(c.total, c.start, c.end);
        EXPECT_EQ(bar->m_total, c.wantTotal);
        EXPECT_EQ(bar->m_windowStart, c.wantStart);
        EXPECT_EQ(bar->m_windowEnd, c.wantEnd);
    }
}

TEST_F(GadgetScrollbarTest, AWindowCoveringEverythingFadesOut) {
    bar->setBounds(rect(0, 0, 10, 200));
    bar->setPosition(100, -5, 120);
    EXPECT_EQ(renderAfter(16), 0.0f);
    bar->setPosition(100, 10, 20);
    EXPECT_EQ(renderAfter(16), 1.0f);
}

TEST_F(GadgetScrollbarTest, ThumbKeepsItsMinimumLengthInsideTheTrack) {
    // Track 200 long, G 16, pixel scale 2: a window of 10 in 1000 would be 2 pixels long; the
    // thumb is G + 2p = 20 long, drawn 16 between the p insets, its centre at least 10 from
    // either end.
    bar->setBounds(rect(100, 50, 110, 250));
    struct Case {
        float start;
        float drawnTop;
    };
    const Case cases[] = {
        {0, 52},     // centre 1 pulled down to 10
        {495, 142},  // centre 100
        {990, 232},  // centre 199 pulled up to 190
        {1000, 232}, // clamped window [1000, 1000]
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        bar->setPosition(1000, c.start, c.start + 10);
        bar->validateLayout();
        EXPECT_TRUE(rectIs(bar->m_thumbActor.m_bounds, rect(103, c.drawnTop, 107, c.drawnTop + 16)));
    }
    EXPECT_TRUE(rectIs(bar->m_trackActor.m_bounds, rect(101, 50, 109, 250)));
}

TEST_F(GadgetScrollbarTest, ALongWindowGivesAProportionalThumb) {
    bar->setBounds(rect(0, 0, 10, 200));
    bar->setPosition(400, 100, 200); // a quarter of the track, from 50 to 100
    bar->validateLayout();
    EXPECT_TRUE(rectIs(bar->m_thumbActor.m_bounds, rect(3, 52, 7, 98)));
}

TEST_F(GadgetScrollbarTest, HorizontalBarLiesAlongX) {
    bar->setHorizontal(true);
    EXPECT_EQ(bar->m_thumbActor.m_borderMode, qen::RectActor::BorderHorizontal);
    EXPECT_EQ(bar->m_thumbActor.m_targetSize, qen::Float2(32, 16));
    bar->setBounds(rect(0, 20, 200, 30));
    bar->setPosition(400, 100, 200);
    bar->validateLayout();
    EXPECT_TRUE(rectIs(bar->m_thumbActor.m_bounds, rect(52, 23, 98, 27)));
    EXPECT_TRUE(rectIs(bar->m_trackActor.m_bounds, rect(0, 21, 200, 29)));
    bar->setHorizontal(false);
    EXPECT_EQ(bar->m_thumbActor.m_borderMode, qen::RectActor::BorderVertical);
    EXPECT_EQ(bar->m_thumbActor.m_targetSize, qen::Float2(16, 32));
}

TEST_F(GadgetScrollbarTest, BrightAfterAChangeThenDimmed) {
    bar->setBounds(rect(0, 0, 10, 200));
    bar->setPosition(100, 10, 20);
    EXPECT_EQ(renderAfter(0), 1.0f);
    EXPECT_EQ(renderAfter(299), 1.0f);
    EXPECT_FLOAT_EQ(renderAfter(1), 0.33f);
    bar->updateLastAction();
    EXPECT_EQ(renderAfter(100), 1.0f);
    // An equal position is no change.
    beginStep(now += 1000);
    bar->setPosition(100, 10, 20);
    EXPECT_FLOAT_EQ(renderAfter(0), 0.33f);
    bar->m_alwaysVisible = true;
    EXPECT_EQ(renderAfter(5000), 1.0f);
}

TEST_F(GadgetScrollbarTest, DrawsTrackThenThumbUnderTheFade) {
    bar->setBounds(rect(0, 0, 10, 200));
    bar->m_trackActor.m_visible = true;
    bar->m_thumbActor.m_sprite = nullptr; // a plain fill, recorded as a rectangle
    bar->setPosition(100, 10, 20);
    renderAfter(16); // the fade takes its target; the next step moves towards it
    renderer.draws.clear();
    renderAfter(16);
    const auto fills = renderer.drawsOf(qen::test::RecordedDraw::Rect);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_TRUE(rectIs(fills[0].rect, bar->m_trackActor.m_bounds));
    EXPECT_TRUE(rectIs(fills[1].rect, bar->m_thumbActor.m_bounds));
    // The thumb's half alpha under the fade's current alpha.
    EXPECT_FLOAT_EQ(fills[1].tint.w, 0.5f * bar->m_fadeColor.m_curColor.w);
}

} // namespace
