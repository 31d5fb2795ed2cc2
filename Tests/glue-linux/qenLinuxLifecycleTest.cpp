// qen::LinuxLifecycle with the desktop window: minimising or hiding it (SDL window events, as the
// window system sends them) leaves the foreground in the order a phone does, restoring returns;
// focus loss and a second minimise change nothing; in the background the run loop only reads the
// window every 100 ms unless the logic asked, while it was deactivated, to keep running. Also the
// badge in the title and the alert's brief flash.
#include "glue-linux/qenLinuxLifecycle.h"

#include "core/system/qenSystem.h"
#include "glue-linux/qenLinuxGLWindow.h"
#include "glue-linux/qenLinuxRunLoop.h"
#include "support/qenGLTestContext.h"
#include "support/qenSystemFixture.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// Last: Xlib defines names such as None and Status as macros.
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using qen::LinuxGLWindow;
using qen::LinuxLifecycle;
using qen::SmartPointer;

// What the delegates were called with (Delegate binds functions, not closures).
std::vector<std::string>* g_events = nullptr;
void recordHideKeyboard() {
    g_events->push_back("hideKeyboard");
}
void recordIdleTimer(bool enabled) {
    g_events->push_back(enabled ? "idleTimer:true" : "idleTimer:false");
}

class LinuxLifecycleTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        QEN_SKIP_WITHOUT_DISPLAY();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        LinuxLifecycle::get().reset();
        window = new LinuxGLWindow();
        LinuxGLWindow::Options options;
        options.width = 64;
        options.height = 48;
        options.hidden = true;
        ASSERT_TRUE(window->open(options));
        window->attachToSystem();
        // SDL's event queue outlives the windows: an earlier test may have left events or an
        // end-of-poll marker in it, and a marker at its head makes a wait of 0 ms report no event.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // Recorders on every signal and delegate that leaving the foreground touches.
        g_events = &events;
        system().delegateHideKeyboard.connect(&recordHideKeyboard);
        system().signalApplicationDeactivated.connect([this] {
            events.push_back("deactivated");
            system().keepRunningInBackground = keepRunning;
        });
        system().signalApplicationActivated.connect([this] { events.push_back("activated"); });
        system().signalSyncUnsaved.connect([this] { events.push_back("syncUnsaved"); });
        system().signalFreeCaches.connect([this] { events.push_back("freeCaches"); });
        system().delegateSetIdleTimer.connect(&recordIdleTimer);
    }
    void TearDown() override {
        if (window)
            window->close();
        window = nullptr;
        LinuxLifecycle::get().signalSuspendedPoll.clear();
        LinuxLifecycle::get().reset();
        SystemTest::TearDown();
    }

    void push(uint8_t windowEvent) {
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(window->getSDLWindow());
        event.window.event = windowEvent;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    // Pushes the event and lets a step read it.
    std::vector<std::string> deliver(uint8_t windowEvent) {
        events.clear();
        push(windowEvent);
        window->pollEvents();
        return events;
    }

    SmartPointer<LinuxGLWindow> window;
    std::vector<std::string> events;
    bool keepRunning = false;
};

const std::vector<std::string> LeavingTheForeground = {"hideKeyboard", "deactivated",    "syncUnsaved",
                                                       "syncUnsaved",  "idleTimer:true", "syncUnsaved",
                                                       "freeCaches"};

TEST_F(LinuxLifecycleTest, MinimisingOrHidingLeavesTheForegroundInOrderAndRestoringReturns) {
    for (uint8_t leave : {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN}) {
        SCOPED_TRACE(int(leave));
        EXPECT_EQ(deliver(leave), LeavingTheForeground);
        EXPECT_TRUE(system().backgroundMode);
        // A second minimise or hide changes nothing.
        EXPECT_TRUE(deliver(SDL_WINDOWEVENT_MINIMIZED).empty());
        EXPECT_TRUE(deliver(SDL_WINDOWEVENT_HIDDEN).empty());
        EXPECT_EQ(
            deliver(leave == SDL_WINDOWEVENT_MINIMIZED ? SDL_WINDOWEVENT_RESTORED : SDL_WINDOWEVENT_SHOWN),
            std::vector<std::string>{"activated"});
        EXPECT_FALSE(system().backgroundMode);
        // Restoring a window in the foreground changes nothing either.
        EXPECT_TRUE(deliver(SDL_WINDOWEVENT_RESTORED).empty());
    }
}

// A wait for events leaves SDL's end-of-poll marker in the queue; the next step still reads an
// event queued after it.
TEST_F(LinuxLifecycleTest, AStepAfterAWaitForEventsReadsEveryQueuedEvent) {
    push(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(window->waitForEvents(0));
    EXPECT_EQ(deliver(SDL_WINDOWEVENT_MINIMIZED), LeavingTheForeground);
}

TEST_F(LinuxLifecycleTest, FocusAndOtherWindowEventsChangeNothing) {
    for (uint8_t other : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_LEAVE,
                          SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_MOVED}) {
        SCOPED_TRACE(int(other));
        EXPECT_TRUE(deliver(other).empty());
        EXPECT_FALSE(system().backgroundMode);
    }
}

// The run loop's passes while the test sets what happens at each: steps (application ticks) and
// suspended polls, with the time of each poll.
struct LoopRecord {
    int ticks = 0;
    std::vector<std::chrono::steady_clock::time_point> polls;
};

TEST_F(LinuxLifecycleTest, InTheBackgroundOnlyTheWindowIsReadEvery100msUntilItComesBack) {
    LoopRecord record;
    system().signalApplicationTick.connect([&] {
        // Back in the foreground: steps run again.
        if (++record.ticks == 3)
            qen::stopLinuxLoop();
    });
    LinuxLifecycle::get().signalSuspendedPoll.connect([&] {
        record.polls.push_back(std::chrono::steady_clock::now());
        // The window brings the client back: it reads the event in the next poll (it was
        // connected first).
        if (record.polls.size() == 2)
            push(SDL_WINDOWEVENT_RESTORED);
    });
    keepRunning = false;
    ASSERT_EQ(deliver(SDL_WINDOWEVENT_MINIMIZED), LeavingTheForeground);
    // A flag set after the deactivation does not count.
    system().keepRunningInBackground = true;
    EXPECT_TRUE(LinuxLifecycle::get().isSuspended());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qen::runLinuxLoop(), 0);
    EXPECT_EQ(record.ticks, 3);
    ASSERT_EQ(record.polls.size(), 3u);
    // The loop keeps absolute deadlines: poll i comes no earlier than i × 100 ms after it began.
    for (size_t i = 1; i < record.polls.size(); ++i)
        EXPECT_GE(record.polls[i] - start, int(i) * 100ms) << i;
    EXPECT_FALSE(system().backgroundMode);
}

TEST_F(LinuxLifecycleTest, InTheBackgroundTheStepsGoOnWhenTheLogicAskedWhileDeactivated) {
    LoopRecord record;
    system().signalApplicationTick.connect([&] {
        if (++record.ticks == 6)
            qen::stopLinuxLoop();
    });
    LinuxLifecycle::get().signalSuspendedPoll.connect(
        [&] { record.polls.push_back(std::chrono::steady_clock::now()); });
    keepRunning = true;
    ASSERT_EQ(deliver(SDL_WINDOWEVENT_MINIMIZED), LeavingTheForeground);
    EXPECT_FALSE(LinuxLifecycle::get().isSuspended());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qen::runLinuxLoop(), 0);
    EXPECT_EQ(record.ticks, 6);
    EXPECT_TRUE(record.polls.empty());
    EXPECT_TRUE(system().backgroundMode);
    // Six steps at 60 Hz, not ten a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 450ms);
}

// The urgency hint of the window's WM hints, which a brief flash sets on X11.
bool isUrgent(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    XWMHints* hints = XGetWMHints(info.info.x11.display, info.info.x11.window);
    const bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints)
        XFree(hints);
    return urgent;
}

TEST_F(LinuxLifecycleTest, TheBadgeNumberFollowsTheTitleAndTheAlertFlashesTheWindow) {
    SDL_Window* sdlWindow = window->getSDLWindow();
    system().delegateSetApplicationBadgeNumber.send(3);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow), "Pellix (3)");
    system().delegateSetApplicationBadgeNumber.send(12);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow), "Pellix (12)");
    system().delegateSetApplicationBadgeNumber.send(0);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow), "Pellix");

    EXPECT_FALSE(isUrgent(sdlWindow));
    system().delegateNotificationAlert.send();
    EXPECT_TRUE(isUrgent(sdlWindow));
}

TEST(LinuxLifecycleHeadlessTest, WithoutAWindowTheBadgeAndAlertDoNothing) {
    qen::System::initialize();
    qen::System& system = *qen::internal::g_system;
    system.delegateSetApplicationBadgeNumber.send(3);
    system.delegateNotificationAlert.send();
    EXPECT_FALSE(system.delegateSetApplicationBadgeNumber.isConnected());
    EXPECT_FALSE(system.delegateNotificationAlert.isConnected());
    qen::System::deinitialize();
}

} // namespace
