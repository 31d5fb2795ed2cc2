// The virtual displays the tests type on, the journeys' own and the one Tests/tools/own-display
// gives a test executable: a key held down is one key press, however long it is held. A busy
// machine may hold xdotool up between a key's press and its release for longer than the repeat
// delay, and a display that repeats held keys then types a letter twice.
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenJourney.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>

namespace {

using qen::test::ChildProcess;
using qen::test::JourneyLimit;

::testing::AssertionResult repeatsNoKey(const std::string& name) {
    Display* connection = XOpenDisplay(name.c_str());
    if (!connection)
        return ::testing::AssertionFailure() << "no display " << name;
    XKeyboardState keyboard;
    XGetKeyboardControl(connection, &keyboard);
    XCloseDisplay(connection);
    if (keyboard.global_auto_repeat != AutoRepeatModeOff)
        return ::testing::AssertionFailure() << name << " repeats held keys";
    return ::testing::AssertionSuccess();
}

TEST(VirtualDisplayTest, TheJourneysDisplayRepeatsNoHeldKey) {
    qen::test::TemporaryDirectory temp;
    qen::test::VirtualDisplay display;
    ASSERT_TRUE(display.start(temp.path()));
    EXPECT_TRUE(repeatsNoKey(display.name()));
}

TEST(VirtualDisplayTest, TheDisplayOfATestExecutableRepeatsNoHeldKey) {
    qen::test::TemporaryDirectory temp;
    // own-display acts for a caller that has a display (any name does, and none of its own could
    // have this one); its command tells the display it got and waits for the end of its input.
    ChildProcess launcher;
    launcher.holdInputOpen();
    ASSERT_TRUE(launcher.start(qen::test::buildPath(QEN_OWN_DISPLAY),
                               {"/bin/sh", "-c", "echo \"$DISPLAY\"; cat >/dev/null"},
                               {"PATH=/usr/bin:/bin", "DISPLAY=:caller"}, temp.path()));
    ASSERT_TRUE(launcher.waitForOutput("\n", JourneyLimit)) << launcher.errors();
    const std::string name = launcher.output().substr(0, launcher.output().find('\n'));
    EXPECT_NE(name, ":caller");
    EXPECT_TRUE(repeatsNoKey(name));
    launcher.closeInput();
    const int status = launcher.finish(JourneyLimit);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << launcher.errors();
}

} // namespace
