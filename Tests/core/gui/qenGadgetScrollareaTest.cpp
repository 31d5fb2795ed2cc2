// qen::GadgetScrollarea through real touch and timer passes: content no taller than the area
// gets the full width and no scrollbar; a drag past the end springs back and lands exactly on
// its rest; a fling decays by 0.97 per frame and follows the finger by 0.85 per frame; the
// clamped position and revealBounds scroll the least they must; a drag begun on a button takes
// the touch from it and closes the help bubble; touches nobody takes stay free without
// m_captureTouches; the scrollbar moves the content; the mouse wheel scrolls content that scrolls
// by two units a notch within the range, and over content that does not it stays free; NaN
// positions change nothing.
#include "core/gui/qenGadgetScrollarea.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetHelp.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenApplication.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qen::Float2;
using qen::Gadget;
using qen::GadgetScrollarea;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::MeasuredGadget;
using qen::test::rect;
using qen::test::rectIs;

// Takes every touch that begins anywhere, as a gadget below the area would (with includeFlagged
// the mouse's buttons and wheel too, as a view does).
class Catcher : public Gadget {
public:
    void onTouch(qen::TouchState* t) override {
        while (t->acquireBegin(this, includeFlagged))
            ++caught;
    }
    bool includeFlagged = false;
    int caught = 0;
};

// A turn of the mouse wheel at p, as the desktop's platform layer gives it: a pointer touch of
// one snapshot whose value is the turn (positive away from the user).
Finger wheelTurn(uintptr_t id, Float2 p, int notches) {
    return {id, p, qen::TouchState::RawFlagSecondary | qen::TouchState::RawFlagWheel,
            notches * qen::TouchState::WheelNotch};
}

// Records the renderer's clip while it draws.
class ClipProbe : public MeasuredGadget {
public:
    using MeasuredGadget::MeasuredGadget;
    void onRender(qen::Renderer* r) override { clip = r->getClip(); }
    qen::IVec4<int> clip{0, 0, 0, 0};
};

class GadgetScrollareaTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        qen::Theme* theme = system().getTheme();
        theme->m_sizeG = 16; // scrollbar strip 4, inset 8
        theme->m_sizeE = 8;
        theme->m_sizeA = 40; // a drag of more than 20 is a scroll
        theme->m_pixelScale = 1;
        beginStep(now);
        area = new GadgetScrollarea();
        root->insertChild(area.get());
        root->setBounds(rect(0, 0, 200, 300));
    }
    void TearDown() override {
        system().getApplication()->setHelpGadget(nullptr);
        FrameClockTest::TearDown();
    }
    Gadget* setContent(float height) {
        content = new MeasuredGadget(height);
        area->insertChild(content.get());
        root->validateLayout();
        area->validateLayout();
        return content.get();
    }
    void frame(std::initializer_list<Finger> fingers, float dt = 1, uint32_t ms = 16) {
        beginStep(now += ms);
        driver.pass(root.get(), fingers);
        root->forwardTimer(dt);
    }
    // Timer passes alone, dt frames each.
    void settle(int frames, float dt = 1) {
        for (int i = 0; i < frames; ++i) {
            beginStep(now += 16);
            root->forwardTimer(dt);
        }
    }

    uint64_t now = 5000;
    SmartPointer<Gadget> root{new Gadget()};
    SmartPointer<GadgetScrollarea> area;
    SmartPointer<Gadget> content;
    qen::test::TouchDriver driver;
};

TEST_F(GadgetScrollareaTest, ContentNoTallerThanTheAreaGetsTheFullWidthAndNoScrollbar) {
    setContent(300);
    EXPECT_FALSE(area->m_scrollable);
    EXPECT_FALSE(area->m_scrollbar->isActive());
    EXPECT_TRUE(rectIs(content->getBounds(), rect(0, 0, 200, 300)));
    area->setVerticalPositionClamped(-50);
    frame({{1, Float2(100, 100)}});
    frame({{1, Float2(100, 40)}});
    frame({});
    settle(10);
    EXPECT_EQ(area->m_scrollOffset, 0);
    EXPECT_TRUE(rectIs(content->getBounds(), rect(0, 0, 200, 300)));
}

TEST_F(GadgetScrollareaTest, TallContentLeavesRoomForTheScrollbar) {
    setContent(1000);
    EXPECT_TRUE(area->m_scrollable);
    EXPECT_TRUE(area->m_scrollbar->isActive());
    EXPECT_TRUE(rectIs(area->m_scrollbar->getBounds(), rect(196, 0, 200, 300)));
    EXPECT_TRUE(rectIs(area->m_viewRect, rect(0, 0, 188, 300)));
    EXPECT_TRUE(rectIs(content->getBounds(), rect(0, 0, 188, 300)));
    EXPECT_EQ(area->m_scrollbar->m_total, 1000);
    EXPECT_EQ(area->m_scrollbar->m_windowEnd, 300);
}

TEST_F(GadgetScrollareaTest, SetVerticalPositionClampsToTheRange) {
    setContent(1000);
    struct Case {
        float y, offset;
    };
    const Case cases[] = {
        {10, 0}, {-100, -100}, {-700, -700}, {-5000, -700}, {std::numeric_limits<float>::quiet_NaN(), -700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        area->setVerticalPositionClamped(c.y);
        EXPECT_EQ(area->m_scrollOffset, c.offset);
        EXPECT_EQ(content->getBounds().leftTop.y, c.offset);
        EXPECT_EQ(area->m_scrollbar->m_windowStart, -c.offset);
    }
}

TEST_F(GadgetScrollareaTest, RevealBoundsScrollsTheLeastItMust) {
    setContent(1000);
    struct Case {
        const char* name;
        qen::Rect r;
        float offset;
    };
    // The view is 0..300, the content scrolled to -100.
    const Case cases[] = {
        {"taller and covering: nothing", rect(0, -50, 10, 400), -100},
        {"inside: nothing", rect(0, 100, 10, 200), -100},
        {"above: its top to the top", rect(0, -40, 10, -10), -60},
        {"below: its bottom to the bottom", rect(0, 320, 10, 350), -150},
        {"taller, sticking out below only: top to the top", rect(0, 10, 10, 400), -200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        area->setVerticalPositionClamped(-100);
        area->revealBounds(c.r);
        EXPECT_EQ(area->m_scrollOffset, c.offset);
    }
}

TEST_F(GadgetScrollareaTest, ReleasedBeyondTheEndSpringsBackOntoItsRestExactly) {
    setContent(1000);
    area->setVerticalPositionClamped(-700);
    frame({{1, Float2(100, 200)}});
    for (int y = 180; y >= 100; y -= 20)
        frame({{1, Float2(100, float(y))}}, 1, 100); // slow: no fling
    frame({});
    EXPECT_LT(area->m_scrollOffset, -700);
    float previous = area->m_scrollOffset;
    bool nearRest = false;
    for (int i = 0; i < 300 && area->m_scrollOffset != -700; ++i) {
        settle(1);
        // Every step moves towards the rest, never past it.
        EXPECT_GE(area->m_scrollOffset, previous);
        EXPECT_LE(area->m_scrollOffset, -700);
        nearRest = nearRest || std::fabs(area->m_scrollOffset + 700) < 0.1f;
        previous = area->m_scrollOffset;
    }
    EXPECT_TRUE(nearRest);
    EXPECT_EQ(area->m_scrollOffset, -700.0f);
    EXPECT_EQ(content->getBounds().leftTop.y, -700);
    // Resting: further steps change nothing, and say nothing has moved.
    system().changeStamp = 0;
    settle(5);
    EXPECT_EQ(area->m_scrollOffset, -700.0f);
    EXPECT_EQ(system().changeStamp, 0u);
}

TEST_F(GadgetScrollareaTest, PulledDownAtTheTopSpringsBackToZero) {
    setContent(1000);
    frame({{1, Float2(100, 100)}});
    frame({{1, Float2(100, 160)}}, 1, 100);
    frame({});
    EXPECT_GT(area->m_scrollOffset, 0);
    settle(200);
    EXPECT_EQ(area->m_scrollOffset, 0.0f);
}

TEST_F(GadgetScrollareaTest, AFlingFollowsTheFingerThenDecays) {
    setContent(100000);
    area->setVerticalPositionClamped(-50000);
    // Each row: the finger moves by `drag` in a pass of `dt` frames.
    struct Step {
        float drag, dt;
    };
    const Step drags[] = {{-30, 1}, {-30, 1}, {-45, 1.5f}, {-30, 1}};
    frame({{1, Float2(100, 250)}});
    float finger = 250;
    float v = 0;
    for (const Step& s : drags) {
        finger += s.drag;
        frame({{1, Float2(100, finger)}}, s.dt);
        // Velocity follows the drag per frame by 0.85^dt, after the fling's own 0.97^dt.
        const float a = std::pow(0.85f, s.dt);
        v = a * (v * std::pow(0.97f, s.dt)) + (1 - a) * s.drag / s.dt;
        EXPECT_NEAR(area->m_velocity, v, 1e-3f);
    }
    frame({});
    v *= 0.97f;
    EXPECT_NEAR(area->m_velocity, v, 1e-3f);
    for (float dt : {1.0f, 2.5f, 0.25f, 10.0f}) {
        SCOPED_TRACE(dt);
        const float before = area->m_scrollOffset;
        settle(1, dt);
        v *= std::pow(0.97f, dt);
        EXPECT_NEAR(area->m_velocity, v, 1e-3f);
        EXPECT_NEAR(area->m_scrollOffset, before + dt * v, 1e-2f);
    }
    // A touch on the moving content stops it and is taken by the area.
    frame({{2, Float2(100, 100)}});
    EXPECT_EQ(driver.touches()->getAllTouches().active[0]->owner.get(), area.get());
}

TEST_F(GadgetScrollareaTest, ADragBegunOnAButtonTakesTheTouchAndClosesTheHelp) {
    setContent(1000);
    SmartPointer<qen::GadgetButton> button(qen::GadgetButton::create("OK", nullptr));
    content->insertChild(button.get());
    button->setBounds(rect(10, 10, 100, 100));
    int clicks = 0;
    button->signalClicked.connect([&clicks] { ++clicks; });
    SmartPointer<qen::GadgetHelp> help(new qen::GadgetHelp());
    system().getApplication()->setHelpGadget(help.get());
    help->trackGadget(button.get());
    ASSERT_TRUE(help->isActive());

    frame({{1, Float2(50, 90)}}, 1, 100);
    EXPECT_EQ(driver.touches()->getAllTouches().active[0]->owner.get(), button.get());
    frame({{1, Float2(50, 80)}}, 1, 100);
    frame({{1, Float2(50, 70)}}, 1, 100);
    EXPECT_EQ(driver.touches()->getAllTouches().active[0]->owner.get(), button.get());
    EXPECT_TRUE(help->isActive());
    frame({{1, Float2(50, 69)}}, 1, 100); // 21 pixels: more than half of m_sizeA
    EXPECT_EQ(driver.touches()->getAllTouches().active[0]->owner.get(), area.get());
    EXPECT_FALSE(help->isActive());
    EXPECT_FALSE(help->m_trackedGadget);
    EXPECT_EQ(area->m_scrollOffset, -21);
    frame({{1, Float2(50, 90)}}, 1, 100); // back over the button
    EXPECT_FALSE(button->m_selected);
    frame({});
    EXPECT_EQ(clicks, 0);
}

TEST_F(GadgetScrollareaTest, WithoutCapturingTouchesNobodyTakesStayFree) {
    struct Case {
        bool capture;
        int caughtBelow;
    };
    for (const Case& c : {Case{true, 0}, Case{false, 1}}) {
        SCOPED_TRACE(c.capture);
        SmartPointer<Catcher> below(new Catcher());
        below->setLayer(-1);
        root->insertChild(below.get());
        area->m_captureTouches = c.capture;
        if (!content)
            setContent(1000);
        frame({{1, Float2(100, 100)}});
        frame({});
        now += 2000;
        EXPECT_EQ(below->caught, c.caughtBelow);
        // A touch outside the area is the area's in neither case.
        frame({{2, Float2(100, 400)}});
        frame({});
        now += 2000;
        EXPECT_EQ(below->caught, c.caughtBelow + 1);
        root->removeChild(below.get());
    }
}

TEST_F(GadgetScrollareaTest, TheWheelScrollsContentThatScrollsAndIsFreeOverContentThatDoesNot) {
    SmartPointer<Catcher> below(new Catcher());
    below->includeFlagged = true;
    below->setLayer(-1);
    root->insertChild(below.get());
    const Float2 over(100, 100), outside(100, 400);
    uintptr_t id = 1;
    const auto turn = [&](Float2 p, int notches) {
        frame({wheelTurn(id++, p, notches)});
        frame({});
    };
    // Content 1000 high in 300: 700 to scroll, a notch is two units of 40.
    setContent(1000);
    ASSERT_TRUE(area->m_scrollable);
    turn(over, -1);
    EXPECT_EQ(area->m_scrollOffset, -80) << "a notch towards the user shows what lies below";
    turn(over, -3);
    EXPECT_EQ(area->m_scrollOffset, -320);
    EXPECT_TRUE(rectIs(content->getBounds(), rect(0, -320, 188, -20))) << "the content follows";
    turn(over, -100);
    EXPECT_EQ(area->m_scrollOffset, -700) << "no further than the last line";
    settle(30);
    EXPECT_EQ(area->m_scrollOffset, -700) << "and no spring back";
    turn(over, 2);
    EXPECT_EQ(area->m_scrollOffset, -540);
    turn(over, 100);
    EXPECT_EQ(area->m_scrollOffset, 0);
    EXPECT_EQ(below->caught, 0) << "the area kept its turns";
    turn(outside, -1);
    EXPECT_EQ(below->caught, 1) << "a turn outside it is not the area's";

    // Content that fits: nothing moves, and the turn goes on to the gadgets around.
    area->removeChild(content.get());
    setContent(300);
    ASSERT_FALSE(area->m_scrollable);
    turn(over, -1);
    EXPECT_EQ(area->m_scrollOffset, 0);
    EXPECT_EQ(below->caught, 2);
}

TEST_F(GadgetScrollareaTest, TheScrollbarMovesTheContent) {
    setContent(1000);
    // The thumb jumps under the finger: a touch at the bar's middle centres the window there.
    frame({{1, Float2(198, 150)}});
    EXPECT_EQ(driver.touches()->getAllTouches().active[0]->owner.get(), area->m_scrollbar.get());
    EXPECT_NEAR(area->m_scrollOffset, -350, 1e-3f);
    EXPECT_EQ(content->getBounds().leftTop.y, -350);
    frame({});
}

TEST_F(GadgetScrollareaTest, TouchPositionsThatAreNoNumbersChangeNothing) {
    setContent(1000);
    area->setVerticalPositionClamped(-100);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    frame({{1, Float2(100, 100)}}, 1, 100);
    frame({{1, Float2(100, nan)}}, 1, 100);
    frame({{1, Float2(nan, nan)}}, 1, 100);
    EXPECT_EQ(area->m_scrollOffset, -100);
    EXPECT_FALSE(std::isnan(area->m_velocity));
    frame({});
    settle(10);
    EXPECT_EQ(area->m_scrollOffset, -100);
}

TEST_F(GadgetScrollareaTest, DrawsTheContentClippedToTheViewWidenedByAPixel) {
    SmartPointer<ClipProbe> probe(new ClipProbe(1000));
    area->insertChild(probe.get());
    qen::test::RecordingRenderer renderer;
    renderer.start();
    root->forwardRender(&renderer);
    EXPECT_EQ(probe->clip, qen::IVec4<int>(0, 0, 189, 300));
    EXPECT_EQ(renderer.getClip(), qen::IVec4<int>(0, 0, 640, 480));
}

TEST_F(GadgetScrollareaTest, FindsTheNearestScrollareaAbove) {
    setContent(1000);
    SmartPointer<Gadget> inner(new Gadget());
    content->insertChild(inner.get());
    EXPECT_EQ(inner->findParentGadgetScrollarea(), area.get());
    EXPECT_EQ(area->findParentGadgetScrollarea(), nullptr);
    SmartPointer<GadgetScrollarea> nested(new GadgetScrollarea());
    inner->insertChild(nested.get());
    SmartPointer<Gadget> deep(new Gadget());
    nested->insertChild(deep.get());
    EXPECT_EQ(deep->findParentGadgetScrollarea(), nested.get());
    EXPECT_EQ(nested->findParentGadgetScrollarea(), area.get());
}

} // namespace
