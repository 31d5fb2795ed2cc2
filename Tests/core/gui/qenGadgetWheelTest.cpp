// qen::GadgetWheel through real touch and timer passes: arrow taps (and the 200 ms limit), held
// arrows accelerating towards the drum's top speed, drags of a third and a whole unit, the
// external source, stopping, phases far past one step, the strip's length, the drum's touch area
// that reaches further for 2 s after a touch, and the drum lines drawn as on a cylinder.
#include "core/gui/qenGadgetWheel.h"

#include "core/rendering/qenColorPreset.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetWheel;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::rect;
using qen::test::rectIs;

class GadgetWheelTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        wheel = new GadgetWheel();
        root->insertChild(wheel.get());
        // A wide area: the strip runs from (0, 560) to (340, 600), the next arrow at its right.
        root->setBounds(rect(0, 0, 800, 600));
        root->validateLayout();
        wheel->validateLayout();
        wheel->signalStep.connect([this](int n) { steps.push_back(n); });
        wheel->signalTouched.connect([this] { ++touched; });
    }
    // A finger down on point and lifted `held` ms later, with no frame in between.
    void tap(Float2 point, uint64_t held) {
        frame({{1, point}});
        frameAt(now + held, {});
    }

    const Float2 nextArrow{320, 580};
    const Float2 previousArrow{20, 580};
    const Float2 drum{170, 580};
    SmartPointer<GadgetWheel> wheel;
    std::vector<int> steps;
    int touched = 0;
};

TEST_F(GadgetWheelTest, ArrowTapsStepOnceUnder200Milliseconds) {
    struct Case {
        const char* name;
        bool next;
        uint64_t held;
        int rotation;
        std::vector<int> steps;
    };
    const Case cases[] = {
        {"next, short", true, 100, 0, {1}},
        {"next, 199 ms", true, 199, 0, {1}},
        {"next, exactly 200 ms", true, 200, 0, {}},
        {"next, landscape right", true, 100, 3, {-1}},
        {"next, landscape left", true, 100, 1, {1}},
        {"previous, short", false, 100, 0, {-1}},
        {"previous, landscape right", false, 100, 3, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system().interfaceRotation = c.rotation;
        steps.clear();
        wheel->m_phase = 100;
        tap(c.next ? nextArrow : previousArrow, c.held);
        EXPECT_EQ(steps, c.steps);
        // Any release of an arrow leaves the drum centred and still.
        EXPECT_EQ(wheel->m_phase, 2048);
        EXPECT_EQ(wheel->m_speed, 0.0f);
        now += 1000; // no further tap
    }
}

TEST_F(GadgetWheelTest, HoldingAnArrowAcceleratesFrom201Milliseconds) {
    frame({{1, nextArrow}});
    const uint64_t pressed = now;
    EXPECT_EQ(touched, 1);
    EXPECT_EQ(wheel->m_nextArrow.m_color, qen::ColorPreset::Primary);
    EXPECT_EQ(wheel->m_previousArrow.m_color, qen::ColorPreset::White);
    frameAt(pressed + 200, {{1, nextArrow}});
    EXPECT_EQ(wheel->m_speed, 0.0f) << "200 ms is still a tap";
    frameAt(pressed + 201, {{1, nextArrow}});
    // One pass of acceleration: +100, friction 0.99, then 5 towards 0.
    EXPECT_FLOAT_EQ(wheel->m_speed, 100 * 0.99f - 5);
    // The drum turns by the speed once per pass and steps as the phase passes 4096.
    for (int i = 0; i < 60; ++i)
        frame({{1, nextArrow}});
    EXPECT_GT(wheel->m_speed, 1000.0f);
    ASSERT_FALSE(steps.empty());
    for (int n : steps)
        EXPECT_GT(n, 0);
    // Lifting after a long hold: no tap step, the drum stops centred.
    const size_t before = steps.size();
    frame({});
    EXPECT_EQ(steps.size(), before);
    EXPECT_EQ(wheel->m_speed, 0.0f);
    EXPECT_EQ(wheel->m_phase, 2048);
}

TEST_F(GadgetWheelTest, HeldArrowApproachesTopSpeed) {
    // Per pass at dt 1: s' = 0.99 × (s + 100) − 5, whose fixed point is 9400 units.
    const struct {
        Float2 arrow;
        float sign;
    } arrows[] = {{nextArrow, 1}, {previousArrow, -1}};
    for (const auto& a : arrows) {
        frame({{1, a.arrow}});
        frameAt(now + 300, {{1, a.arrow}});
        for (int i = 0; i < 800; ++i)
            frame({{1, a.arrow}});
        EXPECT_NEAR(wheel->m_speed * a.sign, 9400.0f, 5.0f);
        frame({});
        now += 1000;
    }
}

TEST_F(GadgetWheelTest, DraggingTheDrumStepsThreeTimesPerUnit) {
    struct Case {
        const char* name;
        float moveBy;
        std::vector<int> steps;
        int phase;
    };
    const Case cases[] = {
        {"a third of a unit", A / 3, {1}, 0},
        {"a whole unit at once", A, {3}, 0},
        {"half a unit", A / 2, {1}, 2048},
        {"back by a third", -A / 3, {-1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wheel->m_phase = 0;
        steps.clear();
        frame({{1, drum}});
        frame({{1, drum + Float2(c.moveBy, 0)}});
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(wheel->m_phase, c.phase);
        // A drag does not fling.
        EXPECT_EQ(wheel->m_speed, 0.0f);
        frame({});
        now += 1000;
    }
}

TEST_F(GadgetWheelTest, VerticalWheelDragsAlongItsHeight) {
    // Taller than wide: the strip stands at the left edge, from the bottom up.
    root->setBounds(rect(0, 0, 300, 600));
    root->validateLayout();
    wheel->validateLayout();
    ASSERT_FALSE(wheel->m_horizontal);
    EXPECT_TRUE(rectIs(wheel->m_wheelRect, rect(0, 600 - 8.5f * A, A, 600)));
    EXPECT_TRUE(rectIs(wheel->m_drumRect, rect(A / 8, 600 - 7.5f * A, A - A / 8, 600 - A)));
    EXPECT_EQ(wheel->m_previousArrow.m_orientation, 1);
    EXPECT_EQ(wheel->m_nextArrow.m_orientation, 3);
    frame({{1, Float2(20, 400)}});
    frame({{1, Float2(20, 400 + A)}});
    frame({{1, Float2(25, 400 + A)}}); // sideways: no turn
    EXPECT_EQ(steps, (std::vector<int>{3}));
}

TEST_F(GadgetWheelTest, ExternalSourceTurnsWithoutChangingTheSpeed) {
    struct Case {
        const char* name;
        int rotation;
        float amount;
        std::vector<int> steps;
        int phase;
    };
    const Case cases[] = {
        {"a quarter back", 0, -0.25f, {-1}, 3072}, {"a quarter back, landscape right", 3, -0.25f, {1}, 3072},
        {"a quarter on", 0, 0.25f, {}, 1024},      {"far past a step: all at once", 0, 10.5f, {10}, 2048},
        {"far back", 0, -1000.25f, {-1001}, 3072}, {"not a number", 0, NAN, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system().interfaceRotation = c.rotation;
        wheel->m_phase = 0;
        wheel->m_speed = 7;
        steps.clear();
        wheel->slotExternalWheelAccelerate(c.amount);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(wheel->m_phase, c.phase);
        EXPECT_EQ(wheel->m_speed, 7.0f);
    }
}

TEST_F(GadgetWheelTest, StepsStampTheActivityTime) {
    system().changeStamp = 0;
    wheel->slotExternalWheelAccelerate(0.5f);
    EXPECT_EQ(system().changeStamp, 0u) << "no whole step";
    wheel->slotExternalWheelAccelerate(0.5f);
    EXPECT_EQ(system().changeStamp, system().frameTime.load());
}

TEST_F(GadgetWheelTest, StopWheelRestsAtTheEdgeOfTheStepItTurnedTowards) {
    const struct {
        float speed;
        bool centre;
        int phase;
    } cases[] = {{300, false, 4095}, {-300, false, 0}, {0, false, 0}, {300, true, 2048}, {-300, true, 2048}};
    for (const auto& c : cases) {
        wheel->m_phase = 1234;
        wheel->m_speed = c.speed;
        wheel->stopWheel(c.centre);
        EXPECT_EQ(wheel->m_phase, c.phase) << c.speed << " " << c.centre;
        EXPECT_EQ(wheel->m_speed, 0.0f);
    }
}

TEST_F(GadgetWheelTest, SpinningWheelCoastsOut) {
    wheel->m_speed = 2000;
    float last = wheel->m_speed;
    for (int i = 0; i < 10; ++i) {
        frame({});
        EXPECT_LT(wheel->m_speed, last);
        last = wheel->m_speed;
    }
    // 0.99 friction and 5 units of braking per pass, never past 0.
    for (int i = 0; i < 1000; ++i)
        frame({});
    EXPECT_EQ(wheel->m_speed, 0.0f);
}

TEST_F(GadgetWheelTest, FingerRestingOnTheDrumBrakesIt) {
    frame({{1, drum}});
    wheel->m_speed = 2000;
    frame({{1, drum}});
    frameAt(now + 50, {{1, drum}});
    // Older than 40 ms: the 0.75 friction.
    EXPECT_FLOAT_EQ(wheel->m_speed, (2000 * 0.99f - 5) * 0.75f - 5);
}

TEST_F(GadgetWheelTest, StripIsAtMostEightAndAHalfUnitsLong) {
    struct Case {
        float width;
        float length;
    };
    const Case cases[] = {{20 * A, 8.5f * A}, {8.5f * A, 8.5f * A}, {6 * A, 6 * A}};
    for (const Case& c : cases) {
        root->setBounds(rect(10, 20, 10 + c.width, 20 + 2 * A));
        root->validateLayout();
        wheel->validateLayout();
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(wheel->m_horizontal);
        EXPECT_TRUE(rectIs(wheel->m_wheelRect, rect(10, 20 + A, 10 + c.length, 20 + 2 * A)));
        EXPECT_TRUE(rectIs(wheel->m_previousArrow.m_bounds, rect(10, 20 + A, 10 + A, 20 + 2 * A)));
        EXPECT_TRUE(
            rectIs(wheel->m_nextArrow.m_bounds, rect(10 + c.length - A, 20 + A, 10 + c.length, 20 + 2 * A)));
        EXPECT_TRUE(
            rectIs(wheel->m_drumRect, rect(10 + A, 20 + A + A / 8, 10 + c.length - A, 20 + 2 * A - A / 8)));
        EXPECT_TRUE(rectIs(wheel->m_nextTouchRect,
                           rect(10 + c.length - A - E, 20 + A - E, 10 + c.length + E, 20 + 2 * A + E)));
        EXPECT_TRUE(
            rectIs(wheel->m_wheelTouchRect, rect(10 - E, 20 + A - E, 10 + c.length + E, 20 + 2 * A + E)));
    }
}

TEST_F(GadgetWheelTest, DrumReachesFurtherAwayFromTheEdgeForTwoSecondsAfterATouch) {
    // Wide, the drum's touch area is (30, 555) to (310, 605); tall (300 × 600), it is (−5, 290)
    // to (45, 570). The points lie one half unit beyond it, clear of the arrows.
    struct Case {
        const char* name;
        int rotation;
        bool tall;
        Float2 beyond;
    };
    const Case cases[] = {
        {"portrait: above", 0, false, Float2(170, 555 - A / 2)},
        {"upside down: above", 2, false, Float2(170, 555 - A / 2)},
        {"landscape left: right", 1, true, Float2(45 + A / 2, 400)},
        {"landscape right: left", 3, true, Float2(-5 - A / 2, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system().interfaceRotation = c.rotation;
        root->setBounds(c.tall ? rect(0, 0, 300, 600) : rect(0, 0, 800, 600));
        const Float2 onDrum = c.tall ? Float2(20, 400) : drum;
        now += 5000;
        touched = 0;
        // Long after any touch the point is outside.
        frame({{1, c.beyond}});
        EXPECT_EQ(touched, 0);
        frame({});
        // A touch on the drum; within 2 s of it the same point is taken.
        frame({{2, onDrum}});
        ASSERT_EQ(touched, 1);
        frame({});
        frameAt(now + 1900, {{3, c.beyond}});
        EXPECT_EQ(touched, 2);
        frame({});
        // Over 2 s after the last activity it is outside again.
        frameAt(now + 2100, {{4, c.beyond}});
        EXPECT_EQ(touched, 2);
        frame({});
    }
}

TEST_F(GadgetWheelTest, DrumLinesCrowdTowardsTheEndsAndThickenWithSpeed) {
    qen::test::RecordingRenderer renderer;
    renderer.start();
    wheel->m_phase = 0;
    wheel->m_speed = 0;
    wheel->forwardRender(&renderer);
    const std::vector<qen::test::RecordedDraw> drawn(renderer.draws.begin(), renderer.draws.end());
    const qen::Rect drumRect = wheel->m_drumRect;
    const float cx = (drumRect.leftTop.x + drumRect.rightBottom.x) / 2;
    const float cy = (drumRect.leftTop.y + drumRect.rightBottom.y) / 2;
    const float h = drumRect.height();
    // A second computation of the cylinder: line i at angle iπ/22 − π/2 from the drum's axis,
    // with line 0 edge-on at the left end (alpha 0, not drawn).
    std::vector<qen::Rect> expected;
    for (int i = 0; i < 22; ++i) {
        const double angle = double(i) * M_PI / 22.0 - M_PI / 2;
        const double c = std::cos(angle);
        if (c < 1e-6)
            continue;
        const double x = drumRect.leftTop.x + (std::sin(angle) + 1) / 2 * drumRect.width();
        const double t = 1 + c;
        expected.push_back(rect(float(x - t), cy - 0.4375f * h, float(x + t), cy + 0.4375f * h));
    }
    // The strip's pictures come first (when their resources load), then the lines and the mark.
    ASSERT_GE(drawn.size(), expected.size() + 1);
    const size_t first = drawn.size() - expected.size() - 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        const qen::Rect& r = drawn[first + i].rect;
        EXPECT_NEAR(r.leftTop.x, expected[i].leftTop.x, 1e-3) << i;
        EXPECT_NEAR(r.rightBottom.x, expected[i].rightBottom.x, 1e-3) << i;
        EXPECT_NEAR(r.leftTop.y, expected[i].leftTop.y, 1e-3) << i;
        EXPECT_NEAR(r.rightBottom.y, expected[i].rightBottom.y, 1e-3) << i;
    }
    // The middle line (i = 11) is the brightest and thickest; lines fade towards the ends.
    const qen::test::RecordedDraw& middle = drawn[first + 10];
    EXPECT_NEAR(middle.rect.width(), 4.0f, 1e-4);
    EXPECT_NEAR(middle.tint.w, 1.0f, 1e-4);
    EXPECT_NEAR(drawn[first].tint.w, std::sqrt(std::sin(M_PI / 22)), 1e-4);
    // The centre mark: 4.5 px wide in the primary colour over the drum's full height.
    const qen::test::RecordedDraw& mark = drawn.back();
    EXPECT_TRUE(rectIs(mark.rect, rect(cx - 2.25f, drumRect.leftTop.y, cx + 2.25f, drumRect.rightBottom.y)));
    EXPECT_EQ(mark.tint, qen::ColorPreset::Primary);

    // At speed the lines thicken: k = 1 + |speed| × 0.004 = 5 makes the middle line 12 wide.
    renderer.draws.clear();
    wheel->m_speed = -1000;
    wheel->forwardRender(&renderer);
    ASSERT_EQ(renderer.draws.size(), drawn.size());
    EXPECT_NEAR(renderer.draws[first + 10].rect.width(), 12.0f, 1e-3);
}

} // namespace
