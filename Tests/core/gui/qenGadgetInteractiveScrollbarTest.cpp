// qen::GadgetInteractiveScrollbar through real touch passes: a held bar without modes only stays
// bright; a double tap without a double-tap mode runs the single-tap mode; the absolute mode
// jumps the thumb's centre under the finger and then drags; the relative mode moves finer the
// further the finger is from the bar; snapping on release sends nothing; unknown modes are
// refused; the owner's position gives way to the user's while a finger holds the bar; a bar
// without a scroll range, and positions that are not numbers, change nothing. Also the label
// beside the thumb.
#include "core/gui/qenGadgetInteractiveScrollbar.h"

#include "core/gui/qenTheme.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetInteractiveScrollbar;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::rect;
using qen::test::rectIs;

// Counts the runs of the two tap delegates.
class ModeCounter : public qen::Object {
public:
    void single() { ++singles; }
    void doubled() { ++doubles; }
    int singles = 0;
    int doubles = 0;
};

struct Window {
    float total, start, end;
};

class GadgetInteractiveScrollbarTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        qen::Theme* theme = system().getTheme();
        theme->m_sizeG = 16;
        theme->m_pixelScale = 2;
        theme->m_sizeE = 8;
        theme->m_sizeC = 40;
        theme->m_dpi = 160;
        system().processFramebufferSizeChange(400, 800);
        beginStep(now);
        bar = new GadgetInteractiveScrollbar();
        // A vertical bar along the screen's right edge, 400 long, its middle at x 390.
        root->insertChild(bar.get());
        root->setBounds(rect(380, 0, 400, 400));
        bar->signalPositionChanged.connect([this](float total, float start, float end) {
            signals.push_back({total, start, end});
        });
        renderer.start();
    }
    // One frame 16 ms on: the touch pass, then a render.
    void frame(std::initializer_list<Finger> fingers, uint32_t ms = 16) {
        beginStep(now += ms);
        driver.pass(root.get(), fingers);
        root->forwardRender(&renderer);
    }
    void expectWindow(float start, float end) {
        EXPECT_FLOAT_EQ(bar->m_windowStart, start);
        EXPECT_FLOAT_EQ(bar->m_windowEnd, end);
    }

    uint64_t now = 5000;
    SmartPointer<qen::Gadget> root{new qen::Gadget()};
    SmartPointer<GadgetInteractiveScrollbar> bar;
    qen::test::TouchDriver driver;
    qen::test::RecordingRenderer renderer;
    std::vector<Window> signals;
};

TEST_F(GadgetInteractiveScrollbarTest, HoldingWithoutModesOnlyKeepsTheBarBright) {
    bar->setPosition(100, 10, 20);
    frame({{1, Float2(390, 200)}});
    for (int i = 0; i < 60; ++i)
        frame({{1, Float2(390, 250)}});
    EXPECT_EQ(bar->m_heldTouch.get()->owner.get(), bar.get());
    expectWindow(10, 20);
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(bar->m_fadeColor.m_wantColor.w, 1.0f);
    frame({});
    frame({}, 1000);
    EXPECT_FLOAT_EQ(bar->m_fadeColor.m_wantColor.w, 0.33f);
}

TEST_F(GadgetInteractiveScrollbarTest, DoubleTapRunsTheDoubleModeOnlyWhenOneIsBound) {
    bar->setPosition(100, 10, 20);
    SmartPointer<ModeCounter> counter(new ModeCounter());
    bar->m_delegateSingleTap.connect(counter.get(), &ModeCounter::single);
    auto doubleTap = [&] {
        frame({{1, Float2(390, 200)}});
        frame({});
        frame({{2, Float2(390, 202)}}, 100); // 100 ms later, 2 pixels away: a double tap
        frame({{2, Float2(390, 210)}});
        frame({});
        now += 2000;
    };
    doubleTap();
    EXPECT_EQ(counter->singles, 3); // begin of the first tap, begin and hold of the second
    EXPECT_EQ(counter->doubles, 0);

    counter->singles = 0;
    bar->m_delegateDoubleTap.connect(counter.get(), &ModeCounter::doubled);
    doubleTap();
    EXPECT_EQ(counter->singles, 1);
    EXPECT_EQ(counter->doubles, 2);
}

TEST_F(GadgetInteractiveScrollbarTest, AbsoluteModeJumpsUnderTheFingerThenDrags) {
    // Total 100, window 10 on a 400 track: half the unclamped thumb h = 20, usable U = 360; the
    // thumb of [0, 10] is drawn from 2 to 38 and counts to 46 with the margin E.
    bar->setSingleTapMode(2);
    struct Case {
        const char* name;
        float down, drag;
        float startAfterDown, startAfterDrag;
    };
    const Case cases[] = {
        {"jump to the middle, drag 36 down", 200, 236, 45, 54},
        {"jump past the end stops at the end", 395, 300, 90, 90 - 95 * 90.0f / 360},
        {"on the thumb: no jump, drags", 30, 66, 0, 9},
        {"just beyond the thumb's margin jumps", 47, 47, 6.75f, 6.75f},
        {"dragged above the start stops at 0", 200, 0, 45, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setPosition(100, 0, 10);
        bar->validateLayout();
        signals.clear();
        frame({{1, Float2(390, c.down)}});
        expectWindow(c.startAfterDown, c.startAfterDown + 10);
        if (c.startAfterDown != 0) {
            // The thumb's centre lies under the finger, unless the window hit an end.
            const float centre = 400 * (bar->m_windowStart + bar->m_windowEnd) / 200;
            if (c.startAfterDown < 90) {
                EXPECT_FLOAT_EQ(centre, c.down);
            }
        }
        frame({{1, Float2(390, c.drag)}});
        expectWindow(c.startAfterDrag, c.startAfterDrag + 10);
        ASSERT_EQ(signals.size(), 2u);
        EXPECT_FLOAT_EQ(signals.back().start, c.startAfterDrag);
        EXPECT_FLOAT_EQ(signals.back().end, c.startAfterDrag + 10);
        EXPECT_FLOAT_EQ(bar->m_userStart, c.startAfterDrag);
        frame({});
        now += 2000;
    }
}

TEST_F(GadgetInteractiveScrollbarTest, RelativeModeMovesFinerAwayFromTheBar) {
    // A slice bar: window 1 of 100 on a 400 track moves by n slices. A fifth of an inch (32
    // pixels at 160 dpi) along the bar is worth 5 % of the total on the bar, a quarter window
    // half a screen (200) or more away, and proportionally in between.
    bar->setSingleTapMode(1);
    struct Case {
        float distance;
        float moved;
    };
    const Case cases[] = {
        {0, 5}, {100, 0.5f * 4.75f + 0.25f}, {150, 0.25f * 4.75f + 0.25f}, {200, 0.25f}, {390, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        bar->setPosition(100, 50, 51);
        frame({{1, Float2(390, 100)}});
        expectWindow(50, 51); // no travel yet
        frame({{1, Float2(390 - c.distance, 132)}});
        expectWindow(50 + c.moved, 51 + c.moved);
        frame({{1, Float2(390 - c.distance, 100)}});
        expectWindow(50, 51);
        frame({});
        now += 2000;
    }
}

TEST_F(GadgetInteractiveScrollbarTest, SnappingReleaseRoundsTheStartWithoutASignal) {
    bar->setSnapMode(true);
    bar->setPosition(10, 3.5f, 4.5f);
    frame({{1, Float2(390, 200)}});
    frame({});
    expectWindow(4, 5);
    EXPECT_FLOAT_EQ(bar->m_userStart, 4);
    EXPECT_TRUE(signals.empty());
}

TEST_F(GadgetInteractiveScrollbarTest, UnknownModesAreRefusedAndThePreviousModeStays) {
    qen::test::LogLines log;
    bar->setSingleTapMode(2);
    bar->setSingleTapMode(3);
    bar->setDoubleTapMode(0);
    EXPECT_EQ(log.count(qen::logging::Error, "mode not supported"), 2);
    EXPECT_FALSE(bar->m_delegateDoubleTap.isConnected());
    // Still the absolute mode: a tap in the middle jumps there.
    bar->setPosition(100, 0, 10);
    bar->validateLayout();
    frame({{1, Float2(390, 200)}});
    expectWindow(45, 55);
}

TEST_F(GadgetInteractiveScrollbarTest, TheUsersWindowWinsWhileHeld) {
    bar->setSingleTapMode(2);
    bar->setPosition(100, 0, 10);
    bar->validateLayout();
    frame({{1, Float2(390, 200)}});
    bar->setPosition(200, 0, 10); // the owner's frame-by-frame update
    EXPECT_EQ(bar->m_total, 200);
    expectWindow(45, 55);
    frame({});
    bar->setPosition(200, 0, 10);
    expectWindow(0, 10);
}

TEST_F(GadgetInteractiveScrollbarTest, NoScrollRangeTakesNoTouch) {
    bar->setSingleTapMode(2);
    SmartPointer<ModeCounter> counter(new ModeCounter());
    for (const Window& w : {Window{10, 0, 10}, Window{0, 0, 0}}) {
        bar->setPosition(w.total, w.start, w.end);
        frame({{1, Float2(390, 200)}});
        EXPECT_FALSE(driver.touches()->getAllTouches().active[0]->owner);
        frame({{1, Float2(390, 300)}});
        frame({});
        now += 2000;
        expectWindow(w.start, w.end);
    }
    bar->scrollByOffset(5);
    EXPECT_TRUE(signals.empty());
}

TEST_F(GadgetInteractiveScrollbarTest, PositionsThatAreNoNumbersChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        bar->setSingleTapMode(mode);
        bar->setPosition(100, 40, 50);
        frame({{1, Float2(390, 180)}}); // on the thumb: no jump
        signals.clear();
        frame({{1, Float2(390, nan)}});
        frame({{1, Float2(nan, nan)}});
        expectWindow(40, 50);
        for (const Window& w : signals)
            EXPECT_FALSE(std::isnan(w.start) || std::isnan(w.end));
        frame({});
        now += 2000;
    }
    bar->scrollByOffset(nan);
    expectWindow(40, 50);
}

TEST_F(GadgetInteractiveScrollbarTest, ScrollByOffsetKeepsTheWindowInsideAndAnnouncesIt) {
    bar->setPosition(100, 40, 50);
    for (float offset : {5.0f, 100.0f, -200.0f}) {
        bar->scrollByOffset(offset);
        EXPECT_FLOAT_EQ(bar->m_windowEnd - bar->m_windowStart, 10);
    }
    expectWindow(0, 10);
    ASSERT_EQ(signals.size(), 3u);
    EXPECT_FLOAT_EQ(signals[0].start, 45);
    EXPECT_FLOAT_EQ(signals[1].start, 90);
}

TEST_F(GadgetInteractiveScrollbarTest, LabelSitsBesideTheThumbWithItsBackgroundByAlignment) {
    SmartPointer<qen::BitmapFont> font = qen::test::makeTestTextFont();
    bar->m_label->setFont(font.get());
    bar->m_label->setText("12"); // 18 × 20 in the test font (8-pixel glyphs 10 apart)
    bar->m_label->m_visible = true;
    bar->m_labelBackground->m_visible = true;
    bar->setPosition(100, 45, 55); // thumb drawn 388..392 around y 200
    root->validateLayout();
    struct Case {
        int align;
        float backLeft, backRight;
        int warnings;
    };
    // C 40: q 10, e 2; label from 388 - 10 - 18 = 360 to 392 + 10 + 18 = 420; background
    // 350..430 narrowed to 18 + 20 = 38.
    const Case cases[] = {{1, 350, 388, 0}, {2, 392, 430, 0}, {0, 371, 409, 0}, {5, 371, 409, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        qen::test::LogLines log;
        bar->m_label->setHorizontalAlign(qen::TextActor::Align(c.align));
        bar->postLayout();
        bar->validateLayout();
        EXPECT_TRUE(rectIs(bar->m_label->m_bounds, rect(360, 190, 420, 210)));
        EXPECT_TRUE(rectIs(bar->m_labelBackground->m_bounds, rect(c.backLeft, 188, c.backRight, 212)));
        EXPECT_EQ(log.count(qen::logging::Warning, "unsupported horizontal align"), c.warnings);
    }
}

TEST_F(GadgetInteractiveScrollbarTest, LabelFadesInWhileScrollingAndOutAfterwards) {
    bar->m_label->setText("7");
    bar->m_label->m_visible = true;
    bar->setPosition(100, 45, 55);
    frame({});
    EXPECT_EQ(bar->m_labelColor.m_wantColor.w, 1.0f);
    frame({}, 400);
    EXPECT_EQ(bar->m_labelColor.m_wantColor.w, 0.0f);
    bar->setPosition(10, 0, 10); // nothing to scroll
    frame({});
    EXPECT_EQ(bar->m_labelColor.m_wantColor.w, 0.0f);
}

} // namespace
