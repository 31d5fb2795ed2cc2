// qen::GadgetButton through real touch passes: claiming within the touch margin, clicks with the
// touch signal first, two clicks for two fingers lifted together, the pressed look at once and
// the fade back, sliding off and on, and a hold over a second that shows help instead of a click.
#include "core/gui/qenGadgetButton.h"

#include "core/gui/qenGadgetHelp.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenApplication.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::GadgetButton;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::rect;

// Drives one button through whole frames and records what it emits. SetUp gives it the bounds
// 100..200 by 100..140 and sends both click signals into one list, so a test reads the number and
// the order of clicks from the same place. A test hands frame() the fingers that are down; a
// finger missing from the next call counts as lifted, and its last position decides whether that
// is a click. The looks are read from the button's fields between frames. Time advances through
// the shared clock value, which the hold test compares with the moment of the press.
class GadgetButtonTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        beginStep(now);
        // The touch margin: with 10 the button claims x from 90 to 210 and y from 90 to 150, edges
        // included. The positions in the tests are chosen around these limits.
        system().getTheme()->m_sizeE = 10;
        button = GadgetButton::create("OK", nullptr);
        root->insertChild(button.get());
        // The root gives its children its bounds.
        root->setBounds(rect(100, 100, 200, 140));
        button->signalClickedTouch.connect([this](qen::TouchButton* touch) {
            // The id is turned into a number so that the entry matches the Finger of the test: id
            // 7 gives "touch 7".
            events.push_back("touch " + std::to_string(reinterpret_cast<uintptr_t>(touch->id)));
        });
        button->signalClicked.connect([this] { events.push_back("click"); });
    }
    void TearDown() override {
        // A test's local help gadget is released before TearDown runs, so the application must not
        // stay registered with it.
        system().getApplication()->setHelpGadget(nullptr);
        FrameClockTest::TearDown();
    }
    // One frame 16 ms on: the touch pass with the fingers down, then the timer pass.
    void frame(std::initializer_list<Finger> fingers) {
        beginStep(now += 16);
        driver.pass(root.get(), fingers);
        root->forwardTimer(1);
    }

    uint64_t now = 1000;
    SmartPointer<qen::Gadget> root{new qen::Gadget()};
    SmartPointer<GadgetButton> button;
    qen::test::TouchDriver driver;
    std::vector<std::string> events;
};

TEST_F(GadgetButtonTest, ClaimsWithinTheMarginAndClicksWhereItEnds) {
    struct Case {
        const char* name;
        Float2 down, up;
        bool clicks;
    };
    const Case cases[] = {
        {"inside", Float2(150, 120), Float2(150, 120), true},
        {"in the margin", Float2(91, 95), Float2(91, 95), true},
        {"on the margin's edge", Float2(90, 150), Float2(90, 150), true},
        {"beyond the margin", Float2(89, 120), Float2(89, 120), false},
        {"begun inside, lifted beyond the margin", Float2(150, 120), Float2(150, 160), false},
    };
    uintptr_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        frame({{id, c.down}});
        frame({{id, c.up}});
        // No finger down means the lift, and a click can come only now. It adds two entries, one
        // from each signal.
        frame({});
        now += 1000; // no further tap
        ++id;
        EXPECT_EQ(events.size(), c.clicks ? 2u : 0u);
    }
}

TEST_F(GadgetButtonTest, TwoFingersLiftedTogetherClickTwiceTouchSignalFirst) {
    frame({{7, Float2(110, 110)}, {8, Float2(190, 130)}});
    EXPECT_TRUE(events.empty());
    frame({});
    // The signals come in pairs per finger, not both touch signals first, so a listener can match
    // a click to the touch just before it.
    EXPECT_EQ(events, (std::vector<std::string>{"touch 7", "click", "touch 8", "click"}));
}

TEST_F(GadgetButtonTest, PressedLookShowsAtOnceAndFadesBack) {
    frame({{1, Float2(150, 120)}});
    EXPECT_TRUE(button->m_selected);
    // getColor() is the colour shown now and m_wantColor the one it moves to. Reading the former
    // after a single frame proves that pressing does not fade in.
    EXPECT_EQ(button->m_frontColor.getColor(), qen::ColorPreset::Primary);
    EXPECT_EQ(button->m_backColor.getColor(), Float4(0.75f, 0.75f, 0.75f, 1));
    frame({});
    EXPECT_FALSE(button->m_selected);
    EXPECT_EQ(button->m_frontColor.m_wantColor, qen::ColorPreset::White);
    // One 16 ms step keeps most of the way to go.
    EXPECT_LT(button->m_frontColor.getColor().y, 0.7f);
}

TEST_F(GadgetButtonTest, SlidingOffShowsTheNormalLookAndDoesNotClick) {
    frame({{1, Float2(150, 120)}});
    ASSERT_TRUE(button->m_selected);
    // y = 200 is past the lower limit of 150, so the pressed look goes while the finger is still
    // down.
    frame({{1, Float2(150, 200)}});
    EXPECT_FALSE(button->m_selected);
    EXPECT_EQ(button->m_frontColor.m_wantColor, qen::ColorPreset::White);
    frame({{1, Float2(150, 130)}});
    EXPECT_TRUE(button->m_selected);
    EXPECT_EQ(button->m_frontColor.m_wantColor, qen::ColorPreset::Primary);
    frame({{1, Float2(150, 200)}});
    frame({});
    EXPECT_TRUE(events.empty());
}

TEST_F(GadgetButtonTest, HoldingOverASecondShowsHelpAndTheLiftClicksNothing) {
    SmartPointer<qen::GadgetHelp> help(new qen::GadgetHelp());
    help->setActiveSkipAnim(false);
    system().getApplication()->setHelpGadget(help.get());
    frame({{1, Float2(150, 120)}});
    const uint64_t pressed = now;
    // Runs 62 frames, the last at 992 ms after the press, and the help must stay hidden in each.
    while (now + 16 <= pressed + 1000) {
        frame({{1, Float2(150, 120)}});
        ASSERT_FALSE(help->isActive()) << now - pressed;
    }
    frame({{1, Float2(150, 120)}});
    ASSERT_EQ(now, pressed + 1008); // 63 frames of 16 ms: the first past 1000 ms
    EXPECT_TRUE(help->isActive());
    EXPECT_EQ(help->m_trackedGadget.get(), button.get());
    // The pressed look is checked one frame after the help appeared, with the finger still held.
    frame({{1, Float2(150, 120)}});
    EXPECT_FALSE(button->m_selected);
    frame({});
    EXPECT_TRUE(events.empty());
}

// One touch does two things here: its press closes the bubble and also reaches the button, so the
// lift clicks as usual.
TEST_F(GadgetButtonTest, TapThatClosesTheHelpBubblePressesTheButtonBelow) {
    SmartPointer<qen::GadgetHelp> help(new qen::GadgetHelp());
    help->setLayer(24);
    help->m_interactive = true;
    root->insertChild(help.get());
    help->trackGadget(button.get());
    ASSERT_TRUE(help->isActive());
    frame({{1, Float2(150, 120)}});
    EXPECT_FALSE(help->isActive());
    EXPECT_TRUE(button->m_selected);
    frame({});
    EXPECT_EQ(events, (std::vector<std::string>{"touch 1", "click"}));
}

} // namespace
