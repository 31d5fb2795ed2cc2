// qen::GadgetAnimColor: a deactivated gadget fades out while still drawn and timed but takes no
// touches, skipping the animation hides it in the same frame, its children are tinted by its
// colour, and its timer pass hands the fade's bits to the parent and listeners.
#include "core/gui/qenGadgetAnimColor.h"

#include "core/types/qenSmartPointer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenRecordingGadget.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using qen::Float4;
using qen::Gadget;
using qen::GadgetAnimColor;
using qen::SmartPointer;
using qen::test::CallLog;
using qen::test::RecordingGadget;
using qen::test::RecordingRenderer;

// A faded gadget that logs its passes as "f.<call>".
class LoggedFade : public GadgetAnimColor {
public:
    explicit LoggedFade(CallLog* log)
        : m_log(log) {}
    void onRender(qen::Renderer* r) override {
        m_log->push_back("f.render");
        GadgetAnimColor::onRender(r);
    }
    void onTouch(qen::TouchState* t) override {
        m_log->push_back("f.touch");
        GadgetAnimColor::onTouch(t);
    }
    void onTimer(float dt) override {
        m_log->push_back("f.timer");
        GadgetAnimColor::onTimer(dt);
    }

private:
    CallLog* m_log;
};

class GadgetAnimColorTest : public qen::test::FrameClockTest {
protected:
    // Runs the frame's passes over root at step time ms: touch, timer, render.
    void frame(uint64_t ms) {
        beginStep(ms);
        root.forwardTouch(nullptr);
        root.forwardTimer(1);
        root.forwardRender(&renderer);
    }

    Gadget root;
    RecordingRenderer renderer;
    CallLog log;
};

TEST_F(GadgetAnimColorTest, StartsWhiteOpaqueAnimatedAndVisible) {
    beginStep(1000);
    GadgetAnimColor g;
    EXPECT_TRUE(g.m_animColor.m_animationEnabled);
    EXPECT_EQ(g.m_animColor.m_lastTime, 1000u);
    EXPECT_EQ(g.m_animColor.getColor(), Float4(1, 1, 1, 1));
    EXPECT_TRUE(g.isVisible());
    EXPECT_TRUE(g.isTimed());
    EXPECT_TRUE(g.isTouchable());
    EXPECT_STREQ(g.getDynamicClassName(), "GadgetAnimColor");
}

TEST_F(GadgetAnimColorTest, DeactivatedGadgetFadesOutStillDrawnAndTimedButUntouchable) {
    beginStep(1000);
    LoggedFade* fade = new LoggedFade(&log);
    root.insertChild(fade);
    frame(1050);
    fade->deactivate();
    EXPECT_FALSE(fade->isTouchable());
    EXPECT_FALSE(fade->m_layoutDirty); // deactivation marks only the parent
    EXPECT_TRUE(root.m_layoutDirty);

    // The model: alpha after n steps of 100 ms is 0.85^(6n); drawn while at least 0.5/255.
    int modelVisibleSteps = 0;
    while (std::pow(0.85, 6.0 * (modelVisibleSteps + 1)) >= 0.5 / 255)
        ++modelVisibleSteps;
    ASSERT_EQ(modelVisibleSteps, 6);

    std::vector<int> renders, timers, touches;
    for (int step = 1; step <= 10; ++step) {
        log.clear();
        frame(1050 + 100 * step);
        int r = 0, t = 0, u = 0;
        for (const std::string& line : log) {
            r += line == "f.render";
            t += line == "f.timer";
            u += line == "f.touch";
        }
        renders.push_back(r);
        timers.push_back(t);
        touches.push_back(u);
    }
    // The touch pass runs first in a frame and finds the fade untouchable from the start; the
    // timer and render passes still reach it while it is visible.
    std::vector<int> visible(10, 0);
    for (int i = 0; i < modelVisibleSteps; ++i)
        visible[i] = 1;
    EXPECT_EQ(renders, visible);
    EXPECT_EQ(timers, visible);
    EXPECT_EQ(touches, std::vector<int>(10, 0));
}

TEST_F(GadgetAnimColorTest, ActiveGadgetIsTimedEvenWhenInvisible) {
    GadgetAnimColor g;
    g.m_animColor.setWantAnimFactor(0);
    g.m_animColor.skipAnimation();
    EXPECT_FALSE(g.isVisible());
    EXPECT_TRUE(g.isTimed());
    g.m_active = false;
    EXPECT_FALSE(g.isTimed());
}

TEST_F(GadgetAnimColorTest, SkippingTheAnimationHidesAndShowsInTheSameFrame) {
    beginStep(1000);
    LoggedFade* fade = new LoggedFade(&log);
    root.insertChild(fade);
    frame(1016);
    fade->setActiveSkipAnim(false);
    EXPECT_FALSE(fade->isVisible());
    EXPECT_FALSE(fade->isTimed());
    log.clear();
    root.forwardTimer(1);
    root.forwardRender(&renderer);
    EXPECT_TRUE(log.empty());

    fade->setActiveSkipAnim(true);
    EXPECT_TRUE(fade->m_animColor.isOpaque());
    EXPECT_TRUE(fade->m_layoutDirty);
    root.forwardRender(&renderer);
    EXPECT_EQ(log, CallLog{"f.render"});
}

TEST_F(GadgetAnimColorTest, ActivationFadesIn) {
    beginStep(1000);
    GadgetAnimColor g;
    g.setActiveSkipAnim(false);
    g.activate();
    EXPECT_TRUE(g.isActive());
    EXPECT_EQ(g.m_animColor.getWantAnimFactor(), 1.0f);
    EXPECT_FALSE(g.isVisible()); // nothing moves within the step
    beginStep(1100);
    EXPECT_NEAR(g.m_animColor.getCurAnimFactor(), 1 - std::pow(0.85, 6), 1e-6);
}

TEST_F(GadgetAnimColorTest, ChildrenAreDrawnUnderItsColour) {
    beginStep(1000);
    SmartPointer<GadgetAnimColor> g = new GadgetAnimColor;
    RecordingGadget* child = new RecordingGadget("child", &log);
    g->insertChild(child);
    g->m_animColor.setColor({0.5f, 1, 0.25f, 0.5f});
    g->m_animColor.skipAnimation();
    renderer.pushColor({1, 0.5f, 1, 0.5f}); // an ancestor's tint
    g->forwardRender(&renderer);
    EXPECT_EQ(child->tintSeen, Float4(0.5f, 0.5f, 0.25f, 0.25f));
    EXPECT_EQ(renderer.getColor(), Float4(1, 0.5f, 1, 0.5f)); // popped again
}

TEST_F(GadgetAnimColorTest, TimerPassSendsTheFadeBitsToParentAndListeners) {
    // The parent's strategy re-lays it out on bit 16, as a linear layout does.
    class FactorLayout : public qen::Layout {
    public:
        int notificationMask() override { return 16; }
        void computeLayout(Gadget*) override {}
    };
    beginStep(1000);
    root.setLayout(new FactorLayout);
    GadgetAnimColor* g = new GadgetAnimColor;
    root.insertChild(g);
    Gadget listener;
    listener.enableRelayoutOn(16, g);
    g->setActiveSkipAnim(false);
    frame(1010);
    g->activate(); // fades in; an active gadget is timed in every step
    float previous = 0;
    int settledSteps = 0;
    for (uint64_t t = 1110; settledSteps < 3; t += 100) {
        SCOPED_TRACE(t);
        ASSERT_LT(t, 10000u);
        root.m_layoutDirty = false;
        listener.m_layoutDirty = false;
        beginStep(t);
        root.onTimer(1);
        const float alpha = g->m_animColor.getCurAnimFactor();
        const bool partial = alpha >= 0.5f / 255 && alpha < 254.5f / 255;
        const bool crossed = (previous >= 254.5f / 255) != (alpha >= 254.5f / 255) ||
                             (previous >= 0.5f / 255) != (alpha >= 0.5f / 255);
        EXPECT_EQ(root.m_layoutDirty, partial || crossed);
        EXPECT_EQ(listener.m_layoutDirty, partial || crossed);
        previous = alpha;
        settledSteps = g->m_animColor.m_settled ? settledSteps + 1 : 0;
    }
    EXPECT_EQ(previous, 1.0f);
}

} // namespace
