// The run loop of the Linux client: it calls the System's main-loop step 60 times a second
// until the user (closing the window) or the session (a stop signal) asks the process to stop.
#pragma once

namespace qen {

// Catches SIGINT, SIGTERM and SIGHUP for the rest of the process: each only asks the run loop to
// stop. main calls it before anything else, so a stop signal during start-up ends the process
// through the shutdown order (status 0) instead of killing it mid-write, and a second one during
// shutdown changes nothing.
void catchStopSignals();

// Whether a stop signal (or a stop the program asked for) waits for the run loop to end it.
bool linuxStopPending();

// For the waits of start-up, before the run loop: waits until the descriptor has bytes (or its
// end) to read and returns true, or returns false as soon as a stop signal is caught
// (catchStopSignals), also one caught before the call or in the instant before the wait.
bool waitForInputUnlessStopped(int fd);

// Logs "entering Linux run loop", then steps the System (processEvents(0)) on absolute 60 Hz
// deadlines of the monotonic clock (in the background, while LinuxLifecycle::isSuspended, only
// its suspended poll, every 100 ms) until SIGINT, SIGTERM or SIGHUP arrives, and returns 0 so
// that main runs the shutdown order (1 when the display went away). After an idle frame it steps again only
// four frames later, or at once when the window has an event (LinuxLifecycle::delegateWaitForEvents). A stop
// signal caught before the loop began ends it before its first step. -1, with an error line, without a
// System.
int runLinuxLoop();

// Called each time the loop of runLinuxLoop starts stepping sparsely after an idle frame: nothing
// on screen changed for a second, and nothing will until the next event or change, so the
// latest frame is the picture the program rests on. Null for none; main thread.
void setLinuxRestingHook(void (*hook)());

// An unattended run: the loop ends after `frames` steps, one each display frame, as a stop signal
// would ("[LINUX] leaving run loop on frame limit"). The last step is a full frame, never an idle one, and
// `beforeLastFrame` (when given) runs right before it. With `lastFrameDrawn`, a last step that
// drew nothing (the first step only starts the application) is not the last: full steps follow,
// at most LinuxMaxUndrawnSteps of them, until it says a frame was drawn.
struct LinuxFrameLimit {
    int frames = 0;
    void (*beforeLastFrame)(void* context) = nullptr;
    bool (*lastFrameDrawn)(void* context) = nullptr;
    void* context = nullptr;
};
// Ten seconds of steps: a window that shows nothing for longer than that is not waited for.
constexpr int LinuxMaxUndrawnSteps = 600;
// runLinuxLoop with a limit; without frames (0) the loop runs until it is stopped. A stop signal
// or request ends it before the limit as in runLinuxLoop.
int runLinuxLoop(const LinuxFrameLimit& limit);

// Ends the loop after the current step as a stop signal would ("[LINUX] leaving run loop on
// window close"): closing the window ends the program like SIGTERM. Main thread or a handler.
void requestLinuxLoopStop();

// Ends the run loop after the step that asks, as a stop signal would; the loop then logs
// "[LINUX] leaving run loop on request". Main thread only.
void stopLinuxLoop();

// Ends the run loop after the current step because the display went away: the loop logs
// "[LINUX] leaving run loop on display loss" and returns 1, and main runs the shutdown order.
// Main thread (the display's I/O error handler).
void requestLinuxLoopStopOnDisplayLoss();

namespace internal {
// The loop itself with the step given by the caller. Returns 0 after a stop signal or request, 1
// after the display's loss; it consumes the stop: a later loop waits for one of its own. While it runs it
// catches the three signals; afterwards their earlier handling is back (catchStopSignals' handler in the
// program).
int runFrameLoop(void (*step)(void*), void* context);
} // namespace internal

} // namespace qen
