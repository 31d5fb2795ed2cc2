// qen::GadgetWelcome: the arrow and the word right of the tracked gadget (measured in the test
// font), the pulse that follows the frame clock and keeps full frames coming while the hint is
// shown, and touches that pass through it.
#include "pellix-client/qenGadgetWelcome.h"

#include "core/system/qenSystem.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qen::Float2;
using qen::Gadget;
using qen::GadgetWelcome;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

class Welcome : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        qen::test::useTestTextFont(system().getTheme());
        qen::Object::setTr("start", "Start");
        root->setBounds(rect(0, 0, 800, 600));
        button = new Gadget();
        root->insertChild(button.get());
        hint = new GadgetWelcome();
        root->insertChild(hint.get());
        // The root hands its bounds to every child; the button then takes its own place.
        root->validateLayout();
        button->setBounds(rect(0, 100, 40, 140));
        button->validateLayout();
    }
    void TearDown() override {
        qen::Object::setTr("start", nullptr);
        WidgetTest::TearDown();
    }

    SmartPointer<Gadget> button;
    SmartPointer<GadgetWelcome> hint;
};

TEST_F(Welcome, Layout) {
    EXPECT_FALSE(hint->isActive());
    EXPECT_EQ(hint->getDynamicClassName(), std::string("GadgetWelcome"));

    hint->trackGadget(button.get());
    hint->validateLayout();
    EXPECT_TRUE(rectIs(hint->arrow.m_bounds, rect(48, 100, 88, 140)));
    const float width = hint->label.getActualSize().x;
    EXPECT_GT(width, 0);
    EXPECT_TRUE(rectIs(hint->label.m_bounds, rect(96, 100, 96 + width, 140)));

    // The same gadget again: nothing to lay out.
    hint->trackGadget(button.get());
    EXPECT_FALSE(hint->m_layoutDirty);

    // The button moves: the hint follows.
    button->setBounds(rect(10, 200, 50, 260));
    button->validateLayout();
    EXPECT_TRUE(hint->m_layoutDirty);
    hint->validateLayout();
    EXPECT_TRUE(rectIs(hint->arrow.m_bounds, rect(58, 200, 98, 260)));

    // The button dies: the hint lays out at the origin.
    root->removeChild(button.get());
    button = nullptr;
    EXPECT_EQ(hint->trackedGadget.get(), nullptr);
    hint->postLayout();
    hint->validateLayout();
    EXPECT_TRUE(rectIs(hint->arrow.m_bounds, rect(8, 0, 48, 0)));
}

TEST_F(Welcome, NothingTrackedLaysOutAtTheOrigin) {
    hint->validateLayout();
    EXPECT_TRUE(rectIs(hint->arrow.m_bounds, rect(8, 0, 48, 0)));
    EXPECT_FLOAT_EQ(hint->label.m_bounds.leftTop.x, 56);
}

TEST_F(Welcome, BrokenExtentsGiveFinitePlaces) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        qen::Rect extent;
        qen::Rect arrow;
    };
    const Case cases[] = {
        {"not a number", rect(nan, nan, nan, nan), rect(8, 0, 48, 0)},
        {"upside down", rect(0, 140, 40, 100), rect(48, 140, 88, 140)},
        {"infinite", rect(0, 0, std::numeric_limits<float>::infinity(), 40), rect(8, 0, 48, 40)},
    };
    hint->trackGadget(button.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button->m_layoutBounds = c.extent;
        hint->postLayout();
        hint->validateLayout();
        EXPECT_TRUE(rectIs(hint->arrow.m_bounds, c.arrow));
        EXPECT_TRUE(hint->label.m_bounds.isFinite());
    }
}

TEST_F(Welcome, Pulse) {
    hint->trackGadget(button.get());
    hint->setActiveSkipAnim(true);
    qen::test::RecordingRenderer renderer;
    renderer.start();
    // Whole periods of 4096 ms added: the frame clock never reads 0.
    constexpr uint64_t Base = 100 * 4096;
    const struct {
        uint64_t time;
        float grey;
    } cases[] = {{0, 0.75f}, {1024, 1.0f}, {2048, 0.75f}, {3072, 0.3536f}, {4096, 0.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        setClock(Base + c.time);
        system().changeStamp = 7;
        renderer.draws.clear();
        hint->forwardRender(&renderer);
        EXPECT_NEAR(hint->arrow.m_color.x, c.grey, 0.001);
        EXPECT_NEAR(hint->label.m_color.y, c.grey, 0.001);
        EXPECT_FLOAT_EQ(hint->arrow.m_color.w, 1);
        // Active: the pulse is a change, so full frames keep coming.
        EXPECT_EQ(system().changeStamp, uint32_t(Base + c.time));
    }
    // Covered by a screen, it still pulses, but nobody sees it: the stamp stays.
    hint->setCovered(true);
    system().changeStamp = 7;
    setClock(Base + 4096 + 1024);
    hint->forwardRender(&renderer);
    EXPECT_NEAR(hint->arrow.m_color.x, 1.0f, 0.001);
    EXPECT_EQ(system().changeStamp, 7u);
    hint->setCovered(false);
    // Inactive, the stamp stays.
    hint->setActiveSkipAnim(false);
    system().changeStamp = 7;
    setClock(Base + 500);
    hint->onRender(&renderer);
    EXPECT_EQ(system().changeStamp, 7u);
}

TEST_F(Welcome, TouchesReachTheGadgetBelow) {
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher());
    below->setLayer(0);
    root->insertChild(below.get());
    below->setBounds(rect(0, 0, 800, 600));
    hint->trackGadget(button.get());
    hint->setActiveSkipAnim(true);
    hint->validateLayout();
    tapAt(centre(hint->arrow.m_bounds));
    tapAt(centre(hint->label.m_bounds));
    EXPECT_EQ(below->taken, 2);
}

} // namespace
