// The end of a watched X connection's server, on an Xvfb of the test's own: Xlib's call that finds
// it gone returns instead of ending the process, the loss is said once, the run loop ends after the
// step in which it came with status 1, and XGetGeometry on the lost connection (which Mesa's GLX
// asks once a frame) answers a 1 x 1 drawable instead of leaving its outputs as they were.
#include "glue-linux/qenLinuxDisplayLoss.h"

#include "glue-linux/qenLinuxRunLoop.h"
#include "support/qenJourney.h"
#include "support/qenTemporaryDirectory.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using qen::test::LogCapture;
using qen::test::VirtualDisplay;

class LinuxDisplayLossTest : public qen::test::TemporaryDirectoryTest {
protected:
    void TearDown() override {
        qen::internal::resetLinuxDisplayLoss();
        if (display)
            XCloseDisplay(display);
    }

    VirtualDisplay server;
    Display* display = nullptr;
};

// One step of the run loop during which the display's server ends and a round trip finds it gone.
struct Ending {
    VirtualDisplay* server;
    Display* display;
    int steps = 0;
};

void endTheServerInTheFirstStep(void* context) {
    Ending& ending = *static_cast<Ending*>(context);
    if (++ending.steps > 1)
        return;
    ending.server->stop();
    XSync(ending.display, False);
    // A second request on the lost connection changes nothing.
    XSync(ending.display, False);
}

TEST_F(LinuxDisplayLossTest, ALostConnectionEndsTheRunLoopAfterItsStepWithStatusOne) {
    ASSERT_TRUE(server.start(temp.path()));
    const std::string name = server.name();
    display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr);
    qen::watchLinuxDisplay(display);
    XSync(display, False);
    EXPECT_FALSE(qen::isLinuxDisplayLost());

    LogCapture log;
    Ending ending{&server, display};
    EXPECT_EQ(qen::internal::runFrameLoop(&endTheServerInTheFirstStep, &ending), 1);
    EXPECT_EQ(ending.steps, 1);
    EXPECT_TRUE(qen::isLinuxDisplayLost());
    const std::string text = log.text();
    EXPECT_EQ(LogCapture::countOccurrences(text, "[LINUX] lost the display " + name + ": shutting down"), 1)
        << text;
    EXPECT_NE(text.find("[LINUX] leaving run loop on display loss"), std::string::npos) << text;
}

TEST_F(LinuxDisplayLossTest, TheGeometryOfADrawableOnALostConnectionIsOnePixel) {
    ASSERT_TRUE(server.start(temp.path()));
    display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    qen::watchLinuxDisplay(display);
    const Window rootWindow = DefaultRootWindow(display);
    Window root = 0;
    int x = -1, y = -1;
    unsigned width = 0, height = 0, border = 7, depth = 0;
    ASSERT_NE(XGetGeometry(display, rootWindow, &root, &x, &y, &width, &height, &border, &depth), 0);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 1024u);
    EXPECT_EQ(depth, 24u);

    server.stop();
    LogCapture log;
    // What a caller's variables hold before the call, as Mesa's did.
    root = 99;
    x = y = -77;
    width = height = 123456;
    border = depth = 99;
    EXPECT_EQ(XGetGeometry(display, rootWindow, &root, &x, &y, &width, &height, &border, &depth), 0);
    EXPECT_TRUE(qen::isLinuxDisplayLost());
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(root, Window(0));
    // The loop asked to stop is not run here: it would end before a step.
    EXPECT_EQ(qen::internal::runFrameLoop([](void*) {}, nullptr), 1);
}

} // namespace
