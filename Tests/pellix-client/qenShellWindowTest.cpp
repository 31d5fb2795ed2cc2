// The shell in the desktop window under the virtual display: a click that the X server delivers
// (xdotool, as a user's mouse) goes through SDL, the window's input and the touch state into the
// shell's touch pass and reaches the root as one touch that begins and ends where it was made.
#include "core/gui/qenGadget.h"
#include "core/system/qenTouchState.h"
#include "glue-linux/qenLinuxGLWindow.h"
#include "pellix-client/qenShellFixture.h"
#include "support/qenGLTestContext.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace qen;

// Above every screen of the shell, so the touch pass offers it each touch first.
class TouchTaker : public Gadget {
    QEN_OBJECT(TouchTaker)
public:
    TouchTaker() { m_layer = 1000; }
    void onTouch(TouchState* touches) override {
        while (TouchButton* touch = touches->acquireBegin(this, true)) {
            ++began;
            start = touch->startPosition;
        }
        touches->clearIterated();
        while (TouchButton* touch = touches->iterateOwnedEnd(this)) {
            ++ended;
            end = touch->position;
            flags = touch->flags;
        }
    }
    int began = 0;
    int ended = 0;
    Float2 start, end;
    uint32_t flags = 0xffffffff;
};

class ShellWindowTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        QEN_SKIP_WITHOUT_DISPLAY();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        window = new LinuxGLWindow();
    }
    void TearDown() override {
        ShellTest::TearDown();
        if (window)
            window->close();
        window = nullptr;
    }
    SmartPointer<LinuxGLWindow> window;
};

TEST_F(ShellWindowTest, AClickOnTheWindowReachesTheRootAsOneTouch) {
    LinuxGLWindow::Options options;
    options.width = 320;
    options.height = 240;
    ASSERT_TRUE(window->open(options));
    // The window's tick is connected first, so each step reads its events before the shell's pass.
    window->attachToSystem();
    ZadiviVavivu* shell = boot(false);
    SmartPointer<TouchTaker> taker(new TouchTaker());
    shell->getRoot()->insertChild(taker.get());

    uint64_t now = 2000;
    activeStep(now);
    int x = 0, y = 0;
    SDL_GetWindowPosition(SDL_GL_GetCurrentWindow(), &x, &y);
    const std::string click =
        "xdotool mousemove --sync " + std::to_string(x + 50) + " " + std::to_string(y + 40) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0) << click;

    // The X server delivers asynchronously: step until the touch has ended, within a bound.
    for (int i = 0; i < 300 && taker->ended == 0; ++i) {
        activeStep(now += 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(taker->began, 1);
    EXPECT_EQ(taker->ended, 1);
    EXPECT_EQ(taker->start, Float2(50, 40));
    EXPECT_EQ(taker->end, Float2(50, 40));
    EXPECT_EQ(taker->flags, 0u); // the left button is a finger
}

} // namespace
