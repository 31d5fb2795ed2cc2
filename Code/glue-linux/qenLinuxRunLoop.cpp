// The frame loop on CLOCK_MONOTONIC (60 Hz, sparser while the frames are idle) and the stop
// signals that end it.
#include "glue-linux/qenLinuxRunLoop.h"

#include "core/system/qenFrameFlags.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "glue-linux/qenLinuxBrowser.h"
#include "glue-linux/qenLinuxLifecycle.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>

namespace qen {

namespace {

constexpr long NanosecondsPerSecond = 1000000000L;
constexpr long FramePeriod = NanosecondsPerSecond / 60;
// While the client sleeps in the background it only looks at the window and the bus this often.
constexpr long SuspendedPeriod = NanosecondsPerSecond / 10;
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Stands in the stop flag for a closed window; no signal has this number.
constexpr int WindowClosed = -1;
// Stands in the stop flag for a stop that the program asks for itself.
constexpr int StopRequest = -2;
// Stands in the stop flag for the end of an unattended run's frames.
constexpr int FrameLimitReached = -3;
// Stands in the stop flag for a display that went away; the loop then ends with status 1.
constexpr int DisplayLost = -4;
// While the frames are idle (nothing on screen has changed for more than a second) the loop steps
// every IdleStepFrames display frames only, and a window event ends the wait at once. Each
// wake-up of a sleeping process costs processor time of its own, so an idle client wakes 15 times
// a second instead of 60 and a touch is still taken at once; bytes from the network are read by
// the next step, at most IdleStepFrames frames later.
constexpr long IdleStepFrames = 4;

// The handler only stores the signal number; any thread may take the signal, so
// the flag is an atomic the main thread reads between steps, and the sleep ends
// at the next deadline at latest.
std::atomic<int> s_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

extern "C" void onStopSignal(int signal) {
    s_stopSignal.store(signal, std::memory_order_relaxed);
}

void addNanoseconds(timespec& time, long nanoseconds) {
    time.tv_nsec += nanoseconds;
    while (time.tv_nsec >= NanosecondsPerSecond) {
        time.tv_nsec -= NanosecondsPerSecond;
        ++time.tv_sec;
    }
}

bool isBefore(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Sends the stop signals to onStopSignal; the earlier handling goes to `previous` when given.
// No SA_RESTART: a signal must cut the frame's sleep short.
void installStopHandler(bool installed[], struct sigaction* previous) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (size_t i = 0; i < std::size(StopSignals); ++i) {
        const bool ok = sigaction(StopSignals[i], &action, previous ? &previous[i] : nullptr) == 0;
        if (installed)
            installed[i] = ok;
    }
}

// Catches the stop signals for its lifetime and puts the earlier handling back
// afterwards.
class StopSignalScope {
public:
    StopSignalScope() { installStopHandler(m_installed, m_previous); }
    ~StopSignalScope() {
        for (size_t i = 0; i < std::size(StopSignals); ++i) {
            if (m_installed[i])
                sigaction(StopSignals[i], &m_previous[i], nullptr);
        }
    }
    StopSignalScope(const StopSignalScope&) = delete;
    StopSignalScope& operator=(const StopSignalScope&) = delete;

private:
    struct sigaction m_previous[std::size(StopSignals)];
    bool m_installed[std::size(StopSignals)] = {};
};

// In the background, unless the logic asked to keep running, no step runs: only the window's
// events (which bring the client back) and the bus are read.
void stepSystem(int flags) {
    LinuxLifecycle& lifecycle = LinuxLifecycle::get();
    if (lifecycle.isSuspended()) {
        lifecycle.pollWhileSuspended();
        // The browser and mail programs started before are collected all the same.
        reapLinuxChildren();
    } else {
        internal::g_system->processEvents(flags);
    }
}

// The steps of a run with a frame limit, counted from the loop's first.
struct LimitedRun {
    LinuxFrameLimit limit;
    int steps = 0;
};

// Set while a run without a frame limit loops: an unattended run counts display frames, so its
// steps stay one a frame.
bool s_idleSteppingAllowed = false;

// Told once each time the loop starts stepping sparsely.
void (*s_restingHook)() = nullptr;

// Display frames until the next step: IdleStepFrames after an idle frame of an unlimited run in
// the foreground that noted no change, else one. A touch, a received message or a download's
// progress taken by an idle step stamps a change, and the very next frame draws it.
long framesUntilNextStep() {
    const System* system = internal::g_system;
    if (!s_idleSteppingAllowed || !system || LinuxLifecycle::get().isSuspended())
        return 1;
    const bool unchanged = system->frameTime.load() - system->changeStamp > IdleAfterMs;
    return (system->frameFlags & IdleFrameFlag) && unchanged ? IdleStepFrames : 1;
}

// Sleeps until the deadline; with more than one frame to wait, a window event ends the wait early
// (true).
bool waitUntil(const timespec& deadline, long frames) {
    if (frames > 1) {
        LinuxLifecycle& lifecycle = LinuxLifecycle::get();
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left =
            (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
        if (left > 0 && lifecycle.delegateWaitForEvents.isConnected())
            return lifecycle.delegateWaitForEvents.send(int(left));
    }
    // EINTR means a signal arrived: the loop condition looks at it.
    while (s_stopSignal.load(std::memory_order_relaxed) == 0 &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    return false;
}

void stepLimited(void* context) {
    LimitedRun& run = *static_cast<LimitedRun*>(context);
    if (run.limit.frames <= 0) {
        stepSystem(0);
        return;
    }
    ++run.steps;
    const bool last = run.steps >= run.limit.frames;
    // Asked once: a step that presented nothing leaves the request standing for the next.
    if (run.steps == run.limit.frames && run.limit.beforeLastFrame)
        run.limit.beforeLastFrame(run.limit.context);
    stepSystem(last ? ForbidIdleFrameFlag : 0);
    if (!last)
        return;
    if (run.limit.lastFrameDrawn && !run.limit.lastFrameDrawn(run.limit.context) &&
        run.steps - run.limit.frames < LinuxMaxUndrawnSteps)
        return;
    // A stop that came during the last step keeps its own name.
    int none = 0;
    s_stopSignal.compare_exchange_strong(none, FrameLimitReached, std::memory_order_relaxed);
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case WindowClosed:
        return "window close";
    case StopRequest:
        return "request";
    case FrameLimitReached:
        return "frame limit";
    case DisplayLost:
        return "display loss";
    default:
        return "signal";
    }
}

} // namespace

void setLinuxRestingHook(void (*hook)()) {
    s_restingHook = hook;
}

void catchStopSignals() {
    installStopHandler(nullptr, nullptr);
}

bool linuxStopPending() {
    return s_stopSignal.load(std::memory_order_relaxed) != 0;
}

bool waitForInputUnlessStopped(int fd) {
    // The stop signals come through only inside ppoll, which lets them in and waits in one step:
    // one caught between the look at the flag and the wait still ends the wait. Another thread
    // may take the signal instead: the flag is looked at again after a short while.
    sigset_t stops;
    sigset_t outside;
    sigemptyset(&stops);
    for (const int signal : StopSignals)
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &outside);
    bool readable = false;
    while (!linuxStopPending()) {
        pollfd entry{fd, POLLIN, 0};
        const timespec recheck{0, 100 * 1000 * 1000};
        const int ready = ppoll(&entry, 1, &recheck, &outside);
        // An error is the read's to report.
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            readable = true;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &outside, nullptr);
    return readable;
}

int runLinuxLoop() {
    return runLinuxLoop(LinuxFrameLimit());
}

int runLinuxLoop(const LinuxFrameLimit& limit) {
    if (!internal::g_system) {
        QEN_LOG_ERROR << "[LINUX] run loop started without a System";
        return -1;
    }
    LimitedRun run{limit};
    s_idleSteppingAllowed = limit.frames <= 0;
    const int result = internal::runFrameLoop(&stepLimited, &run);
    s_idleSteppingAllowed = false;
    return result;
}

void requestLinuxLoopStop() {
    s_stopSignal.store(WindowClosed, std::memory_order_relaxed);
}

void stopLinuxLoop() {
    s_stopSignal.store(StopRequest, std::memory_order_relaxed);
}

void requestLinuxLoopStopOnDisplayLoss() {
    s_stopSignal.store(DisplayLost, std::memory_order_relaxed);
}

namespace internal {

int runFrameLoop(void (*step)(void*), void* context) {
    StopSignalScope signals;
    QEN_LOG_INFO << "entering Linux run loop";

    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    bool resting = false;
    while (s_stopSignal.load(std::memory_order_relaxed) == 0) {
        step(context);
        const long frames = framesUntilNextStep();
        if (frames > 1 && !resting && s_restingHook)
            s_restingHook();
        resting = frames > 1;
        addNanoseconds(deadline,
                       LinuxLifecycle::get().isSuspended() ? SuspendedPeriod : FramePeriod * frames);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // A step that overran its frame starts the schedule anew instead of running
        // the missed frames back to back.
        if (isBefore(deadline, now)) {
            deadline = now;
            continue;
        }
        // Woken by an event: the next step runs now, and the schedule starts anew from it.
        if (waitUntil(deadline, frames))
            clock_gettime(CLOCK_MONOTONIC, &deadline);
    }
    const int signal = s_stopSignal.exchange(0, std::memory_order_relaxed);
    QEN_LOG_INFO << "[LINUX] leaving run loop on " << signalName(signal);
    return signal == DisplayLost ? 1 : 0;
}

} // namespace internal

} // namespace qen
