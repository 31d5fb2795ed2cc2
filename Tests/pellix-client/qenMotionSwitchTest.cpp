// The device-motion switches, qen::TiltMotionSlicer and qen::RotationMotionSwiveller: each change
// writes its line, asks the platform for device motion and locks the orientation while on; a
// repeated setting does nothing; switching the swivel off puts the views back into their view
// mode's set-up, switching tilt off does not; a toggle switches the other one off first; the
// shell's two buttons toggle them through the real input path.
#include "pellix-client/qenRotationMotionSwiveller.h"
#include "pellix-client/qenTiltMotionSlicer.h"

#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStepper.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetToolBar.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenViewFixture.h"
#include "support/qenLogLines.h"
#include "support/qenWidgetTheme.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace motion_switches_test {
namespace {

using qen::GadgetRenderWindow;
using qen::View;

// The device-motion requests the platform received (the delegate takes a plain function).
std::vector<bool> g_motion;
// Appends in call order, so a test can compare the whole sequence of requests and not just the
// last one.
void recordMotion(bool on) {
    g_motion.push_back(on);
}

// Adds the motion recorder to the view fixture, whose shell, view and system the tests use. Each
// test starts with an empty record and the recorder connected.
class MotionSwitchesTest : public qen::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The record is a global and outlives each test; entries left by an earlier one would
        // break the exact comparisons.
        g_motion.clear();
        system().delegateEnableDeviceMotion.connect(&recordMotion);
    }
};

// Runs the same on, on, off sequence against both switches. They share one fixture, so the record
// and the log start afresh for each case.
TEST_F(MotionSwitchesTest, EachChangeLogsAsksForMotionAndLocksTheOrientation) {
    struct Case {
        const char* name;
        bool swivel;
        const char* on;
        const char* off;
    };
    const Case cases[] = {{"tilt", false, "qenTiltMotion enabled", "qenTiltMotion disabled"},
                          {"swivel", true, "qenSwivelMotion enabled", "qenSwivelMotion disabled"}};
    for (const Case& c : cases) {
        const auto set = [&](bool on) {
            if (c.swivel)
                shell->getRotationMotionSwiveller()->setEnabled(on);
            else
                shell->getTiltMotionSlicer()->setEnabled(on);
        };
        const auto enabled = [&] {
            return c.swivel ? shell->getRotationMotionSwiveller()->isEnabled()
                            : shell->getTiltMotionSlicer()->isEnabled();
        };
        // Without this the swivel case would see the tilt case's requests too: true, false, true,
        // false.
        g_motion.clear();
        qen::test::LogLines log;
        set(true);
        EXPECT_TRUE(enabled()) << c.name;
        EXPECT_EQ(system().orientationMode, qen::System::OrientationNone) << c.name;
        set(true); // no change: no line, no request
        set(false);
        EXPECT_FALSE(enabled()) << c.name;
        EXPECT_EQ(system().orientationMode, qen::System::OrientationAll) << c.name;
        // Three calls give two requests, because the repeated switching on adds none.
        EXPECT_EQ(g_motion, (std::vector<bool>{true, false})) << c.name;
        // Only lines containing "Motion" are compared, so unrelated log output can't fail the
        // test.
        std::vector<std::string> lines;
        for (const auto& line : log.lines())
            if (line.text.find("Motion") != std::string::npos)
                lines.push_back(line.text);
        EXPECT_EQ(lines, (std::vector<std::string>{c.on, c.off})) << c.name;
    }
}

// Slice 3 serves as a marker away from the middle slice, 24: if it survives, the views were left
// alone, and if it becomes 24, they were reset.
TEST_F(MotionSwitchesTest, SwitchingTheSwivelOffResetsTheViews) {
    View::ViewParameters parameters = defaults();
    parameters.viewMode = 0;
    view->setDatum(phantom(), parameters);
    GadgetRenderWindow* window = view->getRenderWindow();
    window->onTimer(1);
    shell->getTiltMotionSlicer()->setEnabled(true);
    window->kovaSetCurrentSlicePosition(3);
    shell->getTiltMotionSlicer()->setEnabled(false);
    EXPECT_EQ(window->kovaGetCurrentSlicePosition(), 3) << "tilt off leaves the views";

    shell->getRotationMotionSwiveller()->setEnabled(true);
    // Set again after the swivel goes on, so the position checked below depends only on switching
    // it off.
    window->kovaSetCurrentSlicePosition(3);
    shell->getRotationMotionSwiveller()->setEnabled(false);
    EXPECT_EQ(window->kovaGetCurrentSlicePosition(), 24) << "the middle slice again";
}

// The lines of the switches that the log received.
std::vector<std::string> motionLines(qen::test::LogLines& log) {
    // Keeps the order of the log, which lets a test see that one switch went off before the other
    // went on.
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        if (line.text.find("Motion") != std::string::npos)
            lines.push_back(line.text);
    return lines;
}

// Starts with the switch off, so the first toggle must enable it and the second disable it, with
// one line and one request each.
TEST_F(MotionSwitchesTest, ToggleTwiceSwitchesOnThenOff) {
    qen::TiltMotionSlicer* tilt = shell->getTiltMotionSlicer();
    qen::test::LogLines log;
    tilt->slotToggle();
    EXPECT_TRUE(tilt->isEnabled());
    EXPECT_EQ(system().orientationMode, qen::System::OrientationNone);
    tilt->slotToggle();
    EXPECT_FALSE(tilt->isEnabled());
    EXPECT_EQ(system().orientationMode, qen::System::OrientationAll);
    EXPECT_EQ(motionLines(log),
              (std::vector<std::string>{"qenTiltMotion enabled", "qenTiltMotion disabled"}));
    EXPECT_EQ(g_motion, (std::vector<bool>{true, false}));
}

// Each case turns one switch on directly and then toggles the other. The order shows in the log
// lines, the requests and the final orientation mode.
TEST_F(MotionSwitchesTest, AToggleSwitchesTheOtherOffFirst) {
    View::ViewParameters parameters = defaults();
    parameters.viewMode = 0;
    view->setDatum(phantom(), parameters);
    GadgetRenderWindow* window = view->getRenderWindow();
    window->onTimer(1);
    struct Case {
        const char* name;
        bool toggleTilt;
        std::vector<std::string> lines;
        int sliceAfter; // the swivel going off resets the views to the middle slice
    };
    const Case cases[] = {
        {"tilt with the swivel on", true, {"qenSwivelMotion disabled", "qenTiltMotion enabled"}, 24},
        {"swivel with tilt on", false, {"qenTiltMotion disabled", "qenSwivelMotion enabled"}, 3},
    };
    for (const Case& c : cases) {
        qen::TiltMotionSlicer* tilt = shell->getTiltMotionSlicer();
        qen::RotationMotionSwiveller* swivel = shell->getRotationMotionSwiveller();
        // The first case ends with tilt on, so both are put off here to give each case the same
        // start.
        tilt->setEnabled(false);
        swivel->setEnabled(false);
        if (c.toggleTilt)
            swivel->setEnabled(true);
        else
            tilt->setEnabled(true);
        // Must follow the switching above, so that slice 3 is the position just before the toggle.
        window->kovaSetCurrentSlicePosition(3);
        // Cleared after the set-up, and the log is opened here too, so only what the toggle causes
        // is compared.
        g_motion.clear();
        qen::test::LogLines log;
        if (c.toggleTilt)
            tilt->slotToggle();
        else
            swivel->slotToggle();
        EXPECT_EQ(motionLines(log), c.lines) << c.name;
        EXPECT_EQ(tilt->isEnabled(), c.toggleTilt) << c.name;
        EXPECT_EQ(swivel->isEnabled(), !c.toggleTilt) << c.name;
        // Switching off sets OrientationAll and switching on sets OrientationNone, so the lock
        // holds only if the switching on comes last.
        EXPECT_EQ(system().orientationMode, qen::System::OrientationNone) << c.name;
        EXPECT_EQ(g_motion, (std::vector<bool>{false, true})) << c.name;
        // With the swivel on, toggling tilt turns the swivel off and gives 24; with tilt on,
        // toggling the swivel only turns tilt off, so 3 stays.
        EXPECT_EQ(window->kovaGetCurrentSlicePosition(), c.sliceAfter) << c.name;
    }
    // The last case leaves the swivel on; both switches are off again when the test ends.
    shell->getTiltMotionSlicer()->setEnabled(false);
    shell->getRotationMotionSwiveller()->setEnabled(false);
}

// The shell's tilt and rotation buttons, tapped as a user's mouse does.
class MotionButtons : public qen::test::ShellInputSteps<MotionSwitchesTest> {
protected:
    static constexpr float A = qen::test::WidgetThemeSizes{}.a;

    void SetUp() override {
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        // The bars are measured in the theme's sizes, which the shell's boot found empty here.
        qen::test::setWidgetTheme(system().getTheme());
        qen::GadgetToolBar* bar = shell->getBottomBar();
        // The item sizes must be set before postLayout, which lays the bar out with them; click()
        // then aims by the buttons' bounds.
        bar->m_firstItemSize = bar->m_secondItemSize = A;
        bar->postLayout();
    }
    // Aims at the middle of the button's bounds: corners (10, 20) and (50, 60) give (30, 40).
    // Press and release go into separate frames at the same point.
    void click(qen::GadgetButton* button) {
        const qen::Rect r = button->getBounds();
        const qen::Float2 p((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({mouseButton(SDL_MOUSEBUTTONUP, p)}, 40);
    }
};

TEST_F(MotionButtons, TheShellsButtonsToggleTheSwitches) {
    view->setDatum(phantom(), defaults());
    shell->getPatientList()->getGUI()->setActive(false);
    for (int i = 0; i < 40; ++i)
        frame({});
    // Fatal on purpose: if the button isn't active, the taps below would prove nothing.
    ASSERT_TRUE(shell->getTiltButton()->isActive());
    click(shell->getTiltButton());
    EXPECT_TRUE(shell->getTiltMotionSlicer()->isEnabled());
    // One tap has two effects here, as tilt is still on: tilt goes off, then the swivel goes on.
    click(shell->getRotationButton());
    EXPECT_FALSE(shell->getTiltMotionSlicer()->isEnabled());
    EXPECT_TRUE(shell->getRotationMotionSwiveller()->isEnabled());
    click(shell->getRotationButton());
    EXPECT_FALSE(shell->getRotationMotionSwiveller()->isEnabled());
    // The first tap gives true, the second false and true, the third false: four requests from
    // three taps.
    EXPECT_EQ(g_motion, (std::vector<bool>{true, false, true, false}));
}

} // namespace
} // namespace motion_switches_test
