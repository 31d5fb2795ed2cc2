// The device-motion switches, qen::TiltMotionSlicer and qen::RotationMotionSwiveller: each change
// writes its line, asks the platform for device motion and locks the orientation while on; a
// repeated setting does nothing; switching the swivel off puts the views back into their view
// mode's set-up, switching tilt off does not.
#include "pellix-client/qenRotationMotionSwiveller.h"
#include "pellix-client/qenTiltMotionSlicer.h"

#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStepper.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenViewFixture.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace motion_switches_test {
namespace {

using qen::GadgetRenderWindow;
using qen::View;

// The device-motion requests the platform received (the delegate takes a plain function).
std::vector<bool> g_motion;
void recordMotion(bool on) {
    g_motion.push_back(on);
}

class MotionSwitchesTest : public qen::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        if (HasFatalFailure())
            return;
        g_motion.clear();
        system().delegateEnableDeviceMotion.connect(&recordMotion);
    }
};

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
                shell->getRotationSwiveller()->setEnabled(on);
            else
                shell->getTiltSlicer()->setEnabled(on);
        };
        const auto enabled = [&] {
            return c.swivel ? shell->getRotationSwiveller()->isEnabled()
                            : shell->getTiltSlicer()->isEnabled();
        };
        g_motion.clear();
        qen::test::LogLines log;
        set(true);
        EXPECT_TRUE(enabled()) << c.name;
        EXPECT_EQ(system().orientationMode, qen::System::OrientationNone) << c.name;
        set(true); // no change: no line, no request
        set(false);
        EXPECT_FALSE(enabled()) << c.name;
        EXPECT_EQ(system().orientationMode, qen::System::OrientationAll) << c.name;
        EXPECT_EQ(g_motion, (std::vector<bool>{true, false})) << c.name;
        std::vector<std::string> lines;
        for (const auto& line : log.lines())
            if (line.text.find("Motion") != std::string::npos)
                lines.push_back(line.text);
        EXPECT_EQ(lines, (std::vector<std::string>{c.on, c.off})) << c.name;
    }
}

TEST_F(MotionSwitchesTest, SwitchingTheSwivelOffResetsTheViews) {
    View::ViewParameters parameters = defaults();
    parameters.viewMode = 0;
    view->setDatum(phantom(), parameters);
    GadgetRenderWindow* window = view->getRenderWindow();
    window->onTimer(1);
    shell->getTiltSlicer()->setEnabled(true);
    window->kovaSetCurrentSlicePosition(3);
    shell->getTiltSlicer()->setEnabled(false);
    EXPECT_EQ(window->kovaGetCurrentSlicePosition(), 3) << "tilt off leaves the views";

    shell->getRotationSwiveller()->setEnabled(true);
    window->kovaSetCurrentSlicePosition(3);
    shell->getRotationSwiveller()->setEnabled(false);
    EXPECT_EQ(window->kovaGetCurrentSlicePosition(), 24) << "the middle slice again";
}

} // namespace
} // namespace motion_switches_test
