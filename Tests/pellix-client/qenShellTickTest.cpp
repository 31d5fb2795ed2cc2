// The shell's frame: the timer step rule, idle and background frames, touches and back presses,
// the renderer of the first full frame, the sign-in screen following the logic, the root's
// bounds, the gesture commands' log lines, and the first frame drawn with nobody signed in.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/gui/qenGadget.h"
#include "core/system/qenGestureState.h"
#include "core/system/qenLogging.h"
#include "core/system/qenTouchState.h"
#include "glue-opengl/qenGLFunctions.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenGadgetViewBack.h"
#include "pellix-client/qenGadgetWelcome.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingGadget.h"

#include "pellix-client/qenShellFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qen::SmartPointer;
using qen::ZadiviVavivu;
using qen::test::CallLog;
using qen::test::RecordingGadget;
using Shell = qen::test::ShellTest;

// A renderer without high-precision floats in its pixel stage.
class LowPrecisionRenderer : public qen::test::RecordingRenderer {
public:
    bool isHighPrecisionInternal() override {
        ++asked;
        return false;
    }
    int asked = 0;
};

// A queued snapshot of one finger at (x, y), as the platform pushes it.
void pushTouch(float x, float y) {
    SmartPointer<qen::TouchState::RawTouchList> list(new qen::TouchState::RawTouchList());
    list->touches.push_back({reinterpret_cast<const void*>(uintptr_t(1)), qen::Float2(x, y),
                             qen::internal::g_system->frameTime.load(), 0, 0});
    qen::internal::g_system->getTouchState()->pushRawTouchList(list.get());
}

// A recording gadget in the shell's root that stamps a change in its `call` ("timer", "render")
// while `stamps` is set.
SmartPointer<RecordingGadget> stampingGadget(ZadiviVavivu* shell, const char* name, const std::string& call,
                                             const bool& stamps, CallLog& calls) {
    SmartPointer<RecordingGadget> gadget(new RecordingGadget(name, &calls));
    gadget->onCall = [call, &stamps](const std::string& made) {
        if (made == call && stamps)
            qen::internal::g_system->changeStamp = qen::internal::g_system->frameTime.load();
    };
    shell->getRoot()->insertChild(gadget.get());
    return gadget;
}

// Boot at 1000 ms; each step gives the recorded timer step and the long-frame count after it.
TEST_F(Shell, StepRule) {
    ZadiviVavivu* shell = boot();
    SmartPointer<RecordingGadget> timed(new RecordingGadget("timed", nullptr));
    shell->getRoot()->insertChild(timed.get());
    struct Row {
        uint64_t at;
        bool active; // a change in this step
        float step;
        int longFrames;
    };
    const Row rows[] = {
        {1000, true, 0.25f, 0}, // elapsed 0
        {1020, true, 1.2f, 0},  // 20 ms
        {1120, true, 2.75f, 1}, // 100 ms after a short frame
        {1220, true, 6.0f, 1},  // the next 100 ms
        {1240, true, 1.2f, 0},  // a short frame
        {1740, true, 2.75f, 1}, // 500 ms
        {2240, true, 10.0f, 1}, // 500 ms again
        {2340, true, 6.0f, 1},  // long frames stay capped at 10, not at 2.75
        {2350, true, 0.6f, 0},  // a short frame clears the count
        {7350, false, 80.0f, 0} // after more than 1000 ms without change, 5000 ms
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        if (row.active)
            activeStep(row.at);
        else
            step(row.at);
        EXPECT_FLOAT_EQ(timed->lastDt, row.step);
        EXPECT_EQ(shell->getLongFrameCount(), row.longFrames);
    }
}

// An idle frame after a long frame resets the count as well.
TEST_F(Shell, IdleFrameAfterLongFramesResetsTheCount) {
    ZadiviVavivu* shell = boot();
    activeStep(1000);
    activeStep(1500);
    ASSERT_EQ(shell->getLongFrameCount(), 1);
    step(3000); // 1500 ms after the last change: a full frame of an idle interface
    EXPECT_EQ(shell->getLongFrameCount(), 0);
}

TEST_F(Shell, TouchOnAnIdleFrameMakesTheNextFrameFull) {
    ZadiviVavivu* shell = boot();
    // The welcome hint's pulse keeps every frame full while it shows; out of the tree it draws
    // nothing, so the frames can go idle.
    shell->getRoot()->removeChild(shell->getWelcomeScreen());
    // A second of full frames: the screens' fades settle and stamp no more changes.
    for (uint64_t ms = 1000; ms <= 2000; ms += 16)
        activeStep(ms);
    const int starts = renderer->starts;
    renderer->starts = 1;
    ASSERT_GT(starts, 1);
    step(3000); // full (one step a second while idle), but nothing in it changed the picture
    ASSERT_EQ(renderer->starts, 1);
    step(3100); // idle
    ASSERT_EQ(renderer->starts, 1);
    pushTouch(10, 10);
    step(3200);
    EXPECT_EQ(system().changeStamp, 3200u);
    EXPECT_EQ(renderer->starts, 1) << "the idle frame noted the touch but drew nothing";
    step(3300);
    EXPECT_EQ(renderer->starts, 2);
}

// A full frame of an idle interface (one a second) runs the timers, views and interface update,
// but draws only when something in it changed what is shown; a step that forbids idle frames
// always draws.
TEST_F(Shell, AFullFrameOfAnIdleInterfaceDrawsOnlyWhatChanged) {
    struct Case {
        const char* what;
        bool timerChanges;
        int flags;
        bool drawn;
    };
    const Case cases[] = {
        {"nothing changed", false, 0, false},
        {"a timer changed what is shown", true, 0, true},
        {"a step that forbids idle frames", false, 2, true},
    };
    bool change = false;
    const SmartPointer<RecordingGadget> timed = stampingGadget(boot(), "timed", "timer", change, calls);
    // A second of full frames: the screens' fades settle and stamp no more changes.
    uint64_t at = 1000;
    for (; at <= 2000; at += 16)
        activeStep(at);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        at += 5000;
        change = c.timerChanges;
        calls.clear();
        const int starts = renderer->starts;
        setClock(at);
        system().processEvents(c.flags);
        ASSERT_FALSE(system().frameFlags & 1) << "a full frame";
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "timed.timer"), 1);
        EXPECT_EQ(renderer->starts, starts + (c.drawn ? 1 : 0));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "timed.render"), c.drawn ? 1 : 0);
    }
}

// Drawing that stamps a change (a sprite fading in, a message counting its time on screen) asks
// for the next picture, also when the next step comes more than a second later, as on a loaded
// machine: the stamp is then older than the active interval, and without a picture the drawing
// that renews it would never run again. Once drawing stamps nothing, the frames go idle.
TEST_F(Shell, DrawingThatStampsAChangeIsDrawnAgainAfterALongStep) {
    bool stamps = false;
    const SmartPointer<RecordingGadget> counting =
        stampingGadget(boot(), "counting", "render", stamps, calls);
    // A second of full frames: the screens' fades settle and stamp no more changes.
    uint64_t at = 1000;
    for (; at <= 2000; at += 16)
        activeStep(at);
    stamps = true;
    activeStep(at += 16);
    int starts = renderer->starts;
    for (int picture = 1; picture <= 3; ++picture) {
        SCOPED_TRACE(picture);
        step(at += 1500);
        ASSERT_FALSE(system().frameFlags & 1) << "a full frame";
        EXPECT_EQ(renderer->starts, starts + picture);
    }
    stamps = false;
    starts = renderer->starts;
    step(at += 1500);
    EXPECT_EQ(renderer->starts, starts + 1) << "the last picture's drawing still stamped a change";
    step(at += 1500);
    EXPECT_EQ(renderer->starts, starts + 1) << "nothing asks for a picture any more";
}

TEST_F(Shell, BackgroundModeDoesNothingAtAll) {
    ZadiviVavivu* shell = boot();
    activeStep(1000);

    SmartPointer<RecordingGadget> probe(new RecordingGadget("probe", &calls, 30));
    shell->getRoot()->insertChild(probe.get());
    calls.clear();
    system().setBackgroundMode(true);
    pushTouch(10, 10);
    system().getTouchState()->backPressCount = 1;
    activeStep(1100);
    system().changeStamp = 0;
    step(1200);
    EXPECT_EQ(calls, CallLog());
    EXPECT_EQ(renderer->starts, 1);
    EXPECT_EQ(system().changeStamp, 0u) << "not even the touch was noted";
    EXPECT_TRUE(system().getTouchState()->isTouched()) << "the snapshot still waits";
    EXPECT_EQ(system().getTouchState()->backPressCount, 1);
    system().setBackgroundMode(false);
}

// Every back press reaches the root once; the topmost active gadget takes it. With no screen
// above it, the view back takes it before anything below it.
TEST_F(Shell, BackPressesReachTheRootOncePerPress) {
    ZadiviVavivu* shell = boot();

    SmartPointer<RecordingGadget> top(new RecordingGadget("top", &calls, 30));
    SmartPointer<RecordingGadget> below(new RecordingGadget("below", &calls, 2));
    shell->getRoot()->insertChild(top.get());
    shell->getRoot()->insertChild(below.get());
    system().getTouchState()->backPressCount = 2;
    activeStep(1000);
    EXPECT_EQ(system().getTouchState()->backPressCount, 0);
    CallLog backs;
    for (const std::string& call : calls)
        if (call.find(".back") != std::string::npos)
            backs.push_back(call);
    EXPECT_EQ(backs, CallLog({"top.back", "top.back"}));

    // Signed in, with the inbox closed and no screen on top: the view back takes it.
    signInLocally(shell->getLogic());
    top->deactivate();
    shell->getPatientList()->getGUI()->deactivate();
    calls.clear();
    system().getTouchState()->backPressCount = 1;
    activeStep(1100);
    EXPECT_FALSE(shell->getSignInScreen()->isActive());
    for (const std::string& call : calls)
        EXPECT_EQ(call.find(".back"), std::string::npos) << call;
}

TEST_F(Shell, TouchesGoThroughTheRootOnFullFrames) {
    ZadiviVavivu* shell = boot();

    SmartPointer<RecordingGadget> top(new RecordingGadget("top", &calls, 30));
    shell->getRoot()->insertChild(top.get());
    pushTouch(10, 10);
    activeStep(1000);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "top.touch"), 1);
    EXPECT_FALSE(system().getTouchState()->isTouched() &&
                 system().getTouchState()->getAllTouches().active.empty());
}

TEST_F(Shell, FirstFullFrameAdoptsTheApplicationsRenderer) {
    ZadiviVavivu* shell = boot();
    EXPECT_EQ(shell->getRenderer(), nullptr);
    EXPECT_FALSE(shell->isRendererReady());
    activeStep(1000);
    EXPECT_EQ(shell->getRenderer(), renderer.get());
    EXPECT_TRUE(shell->isRendererReady());
    EXPECT_TRUE(system().depthBufferEnabled);
    EXPECT_EQ(renderer->starts, 1);
    EXPECT_FALSE(system().softwareLevelWindow);
}

TEST_F(Shell, RendererWithoutHighPrecisionSetsTheLowPrecisionFlagOnce) {
    SmartPointer<LowPrecisionRenderer> low(new LowPrecisionRenderer);
    system().getApplication()->setRenderer(low.get());
    ZadiviVavivu* shell = boot(false);
    activeStep(1000);
    EXPECT_EQ(shell->getRenderer(), low.get());
    EXPECT_TRUE(system().softwareLevelWindow);
    EXPECT_EQ(low->asked, 1);
    system().softwareLevelWindow = false;
    activeStep(1100);
    EXPECT_FALSE(system().softwareLevelWindow);
    EXPECT_EQ(low->asked, 1);
}

// Without a renderer and a GL context, full frames skip drawing with one warning for the run;
// touches and timers still run.
TEST_F(Shell, FullFrameWithoutRendererSkipsOnlyTheDrawing) {
    ZadiviVavivu* shell = boot(false);

    SmartPointer<RecordingGadget> top(new RecordingGadget("top", &calls, 30));
    shell->getRoot()->insertChild(top.get());
    qen::test::LogLines log;
    pushTouch(10, 10);
    activeStep(1000);
    activeStep(1100);
    EXPECT_EQ(shell->getRenderer(), nullptr);
    EXPECT_EQ(log.count(qen::logging::Warning, "[PELLIX] no renderer: frames are not drawn"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "top.touch"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "top.timer"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "top.render"), 0);
}

TEST_F(Shell, SignInScreenFollowsTheLogicWithinOneFullFrame) {
    ZadiviVavivu* shell = boot();
    qen::PellixViewerLogic* logic = shell->getLogic();
    qen::GadgetSecureLogin* screen = shell->getSignInScreen();
    activeStep(1000);
    EXPECT_TRUE(screen->isActive()) << "nobody signed in";
    signInLocally(logic);
    activeStep(1100);
    EXPECT_FALSE(screen->isActive()) << "signed in";
    logic->m_localLocked = true;
    activeStep(1200);
    EXPECT_TRUE(screen->isActive()) << "locked";
    logic->m_localLocked = false;
    activeStep(1300);
    EXPECT_FALSE(screen->isActive());
    logic->localLogout();
    activeStep(1400);
    EXPECT_TRUE(screen->isActive()) << "signed out";
}

TEST_F(Shell, RootBoundsLeaveTheStatusBarAndTheKeyboardOut) {
    ZadiviVavivu* shell = boot();
    struct Row {
        int inset;
        int keyboard;
        qen::Float2 leftTop;
        qen::Float2 rightBottom;
    };
    const Row rows[] = {
        {0, 0, {0, 0}, {800, 600}},     {20, 300, {0, 20}, {800, 300}},
        {20, 700, {0, 20}, {800, 21}}, // a keyboard taller than the framebuffer
        {-5, 0, {0, 0}, {800, 600}},   // a negative inset
        {700, 0, {0, 700}, {800, 701}},
    };
    uint64_t at = 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.inset << " " << row.keyboard);
        system().statusBarHeight = row.inset;
        system().keyboardHeight = row.keyboard;
        activeStep(at += 100);
        EXPECT_EQ(shell->getRoot()->getBounds().leftTop, row.leftTop);
        EXPECT_EQ(shell->getRoot()->getBounds().rightBottom, row.rightBottom);
    }
}

TEST_F(Shell, GestureCommandsAreLoggedWithTheTime) {
    ZadiviVavivu* shell = boot();
    system().getGestureState()->pushCommand({7});
    system().getGestureState()->pushCommand({-2});
    qen::test::LogLines log;
    readClock(1234);
    shell->gestureTick();
    EXPECT_EQ(log.count(qen::logging::Info, "[PELLIX] COMMAND RECEIVED: 7 Time=1234"), 1);
    EXPECT_EQ(log.count(qen::logging::Info, "[PELLIX] COMMAND RECEIVED: -2 Time=1234"), 1);
    qen::GestureState::Command left;
    EXPECT_FALSE(system().getGestureState()->popCommand(left));
}

// The first full frame with nobody signed in: the shell makes its own OpenGL renderer and only the
// sign-in screen's background shows (its pictures load in later frames).
TEST_F(Shell, PictureOfTheEmptyShell) {
    qen::test::GLTestContext context;
    std::string why;
    if (!context.open(why))
        QEN_SKIP_WITHOUT_DRAWING(why);
    context.setTarget(512, 384);
    system().processFramebufferSizeChange(512, 384);
    system().delegateBindFramebuffer.connect(&context, &qen::test::GLTestContext::bindTarget);
    ZadiviVavivu* shell = boot(false);
    // Stale colour in the target first: the frame must clear it.
    context.bindTarget();
    qen::gl.ClearColor(1, 0, 1, 1);
    qen::gl.Clear(GL_COLOR_BUFFER_BIT);
    activeStep(1000);
    ASSERT_NE(shell->getRenderer(), nullptr);
    EXPECT_STREQ(shell->getRenderer()->getDynamicClassName(), "RendererOpenGL");
    EXPECT_TRUE(shell->getSignInScreen()->isActive());
    const qen::test::RGBAPicture picture = context.readPixels();
    // qen::ColorPreset::NotSoDarkGray, 0.15 of 255.
    EXPECT_TRUE(qen::test::pixelNear(picture.pixel(256, 192), {38, 38, 38, 255}));
    EXPECT_TRUE(qen::test::matchesGolden("shell_empty_512x384", picture));
    // The renderer and every texture go while the context is current.
    ZadiviVavivu::releaseSingleton();
    system().delegateBindFramebuffer.clear();
    system().signalFreeCaches.send();
    context.close();
}

} // namespace
