// qen::LinuxGLWindow: a GLX compatibility-profile context on a (hidden) SDL2 window; attached to
// the System it gives the application a renderer and pumps its events in every step; size
// changes and close requests come through its events; closing releases every GL object while
// the context is still current. (A display that cannot be opened is tested with the program.)
#include "glue-linux/qenLinuxGLWindow.h"

#include "core/rendering/qenSprite.h"
#include "core/system/qenApplication.h"
#include "glue-opengl/qenGLFunctions.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenGLCallCounter.h"
#include "support/qenGLTestContext.h"
#include "support/qenRecordingGadget.h"
#include "support/qenTemporaryDirectory.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using qen::LinuxGLWindow;
using qen::SmartPointer;

class LinuxGLWindowTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        QEN_SKIP_WITHOUT_DISPLAY();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        window = new LinuxGLWindow();
    }
    void TearDown() override {
        if (window)
            window->close();
        window = nullptr;
        FrameClockTest::TearDown();
    }

    bool openHidden(int width = 96, int height = 64) {
        LinuxGLWindow::Options options;
        options.width = width;
        options.height = height;
        options.hidden = true;
        return window->open(options);
    }

    SmartPointer<LinuxGLWindow> window;
    // Outlives the System, whose application may still hold a recording gadget.
    qen::test::CallLog calls;
};

TEST_F(LinuxGLWindowTest, OpensAHiddenWindowWithACurrentGLXCompatibilityContext) {
    qen::test::LogCapture log;
    ASSERT_TRUE(openHidden());
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(window->isOpen());
    ASSERT_NE(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    ASSERT_NE(qen::gl.GetIntegerv, nullptr);
    GLint profile = 0;
    qen::gl.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << profile;
    // GLX, not EGL: the imaging toolkit's VTK renders into this same context through GLX.
    using CurrentContext = void* (*)();
    const auto glxCurrent = reinterpret_cast<CurrentContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
    ASSERT_NE(glxCurrent, nullptr);
    EXPECT_NE(glxCurrent(), nullptr);
    EXPECT_EQ(window->getDrawableSize(), qen::IVec2<int>(96, 64));

    window->close();
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(qen::gl.Clear, nullptr); // the table is empty without a context
}

TEST_F(LinuxGLWindowTest, AttachedWindowGivesTheApplicationARendererAndItsSize) {
    ASSERT_TRUE(openHidden(96, 64));
    qen::test::LogCapture log;
    window->attachToSystem();
    EXPECT_EQ(log.lines(), std::vector<std::string>({"[LINUX] window opened 96x64"}));
    qen::Renderer* renderer = system().getApplication()->getRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_STREQ(renderer->getDynamicClassName(), "RendererOpenGL");
    EXPECT_EQ(system().getFramebufferWidth(), 96);
    EXPECT_EQ(system().getFramebufferHeight(), 64);
    EXPECT_TRUE(system().depthBufferEnabled);
    EXPECT_FALSE(system().softwareLevelWindow); // llvmpipe has high-precision floats
    EXPECT_TRUE(system().delegateBindFramebuffer.isConnected());
    EXPECT_TRUE(system().delegatePresentFramebuffer.isConnected());
}

TEST_F(LinuxGLWindowTest, TheScreenSaverRunsUnlessTheApplicationKeepsTheScreenOn) {
    ASSERT_TRUE(openHidden());
    // SDL's own default keeps the screen on.
    SDL_DisableScreenSaver();
    window->attachToSystem();
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    system().delegateSetIdleTimer.send(false);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    system().delegateSetIdleTimer.send(true);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    // The same value again calls SDL no more: a change made behind the window's back stays.
    SDL_DisableScreenSaver();
    system().delegateSetIdleTimer.send(true);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    system().delegateSetIdleTimer.send(false);
    system().delegateSetIdleTimer.send(true);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

TEST_F(LinuxGLWindowTest, ADesktopWindowHasNoStatusBarAndNoRotation) {
    ASSERT_TRUE(openHidden());
    window->attachToSystem();
    system().statusBarHeight = 20;
    system().interfaceRotation = 2;
    system().delegateShowStatusBar.send();
    system().delegateUpdateRotationState.send();
    EXPECT_EQ(system().statusBarHeight, 0);
    EXPECT_EQ(system().interfaceRotation, 0);
    system().statusBarHeight = 20;
    system().delegateHideStatusBar.send();
    EXPECT_EQ(system().statusBarHeight, 0);
}

TEST_F(LinuxGLWindowTest, StepsPumpEventsButDrawNothing) {
    ASSERT_TRUE(openHidden(96, 64));
    window->attachToSystem();
    SmartPointer<qen::test::RecordingGadget> root(new qen::test::RecordingGadget("root", &calls));
    system().getApplication()->setRootGadget(root.get());

    // The frame is the application singleton's: a full step of the window alone draws nothing.
    qen::test::GLCallCounter counter;
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 120, 90);
    setClock(1100);
    system().processEvents(0);
    EXPECT_EQ(calls, qen::test::CallLog());
    EXPECT_EQ(counter.count("Clear"), 0u);
    EXPECT_EQ(system().getFramebufferWidth(), 120);
}

TEST_F(LinuxGLWindowTest, SizeChangesReachTheSystem) {
    ASSERT_TRUE(openHidden(96, 64));
    window->attachToSystem();
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 120, 90);
    window->pollEvents();
    EXPECT_EQ(system().getFramebufferWidth(), window->getDrawableSize().x);
    EXPECT_EQ(system().getFramebufferHeight(), window->getDrawableSize().y);
    EXPECT_EQ(window->getDrawableSize(), qen::IVec2<int>(120, 90));
}

TEST_F(LinuxGLWindowTest, TheUserCannotMakeTheWindowSmallerThanItsScreensAreLaidOutFor) {
    // The program's window: 800 x 600 at the least, however small the user drags it.
    struct Case {
        int width, height;
        int minimumWidth, minimumHeight;
    };
    for (const Case& c : {Case{1024, 768, 800, 600}, Case{96, 64, 96, 64}}) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(openHidden(c.width, c.height));
        SDL_Window* sdl = window->getSDLWindow();
        int w = 0, h = 0;
        SDL_GetWindowMinimumSize(sdl, &w, &h);
        EXPECT_EQ(w, c.minimumWidth);
        EXPECT_EQ(h, c.minimumHeight);
        SDL_SetWindowSize(sdl, 300, 200);
        SDL_GetWindowSize(sdl, &w, &h);
        EXPECT_EQ(w, std::max(c.minimumWidth, 300));
        EXPECT_EQ(h, std::max(c.minimumHeight, 200));
        window->close();
    }
}

TEST_F(LinuxGLWindowTest, CloseRequestsAreSignalled) {
    ASSERT_TRUE(openHidden());
    int requests = 0;
    window->signalCloseRequested.connect([&] { ++requests; });
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    std::memset(&event, 0, sizeof event);
    event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    window->pollEvents();
    EXPECT_EQ(requests, 2);
}

TEST_F(LinuxGLWindowTest, ClosingReleasesEveryGLObjectWhileTheContextIsCurrent) {
    ASSERT_TRUE(openHidden());
    window->attachToSystem();
    qen::Image image(204, {4, 4});
    SmartPointer<qen::Sprite> sprite = qen::Sprite::createFromImage(image);
    ASSERT_NE(sprite->getTexture(system().getApplication()->getRenderer(), {4, 4}), nullptr);

    qen::test::LogCapture log;
    window->close();
    EXPECT_EQ(log.text().find("without a current context"), std::string::npos) << log.text();
    EXPECT_EQ(system().getApplication()->getRenderer(), nullptr);
    EXPECT_FALSE(sprite->hasTexture({4, 4}));
    EXPECT_TRUE(sprite->hasImageData()); // only the textures go
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    // Closed, the window no longer draws on ticks.
    setClock(1100);
    system().processEvents(0);
}

#ifndef NDEBUG
TEST_F(LinuxGLWindowTest, DeletingAGLObjectWithoutACurrentContextStops) {
    EXPECT_DEATH(
        {
            openHidden();
            SmartPointer<qen::RendererOpenGL> renderer(new qen::RendererOpenGL());
            SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
            renderer = nullptr;
        },
        "deleted without a current context");
}
#endif

TEST_F(LinuxGLWindowTest, WindowThatDidNotOpenAttachesNothing) {
    window->attachToSystem();
    EXPECT_EQ(system().getApplication()->getRenderer(), nullptr);
    EXPECT_FALSE(system().delegateBindFramebuffer.isConnected());
}

} // namespace
