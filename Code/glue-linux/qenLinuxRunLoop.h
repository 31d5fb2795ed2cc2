// The run loop of the Linux client: it calls the System's main-loop step 60 times a second
// until the user (closing the window) or the session (a stop signal) asks the process to stop.
#pragma once

namespace qen {

// Logs "entering Linux run loop", then steps the System (processEvents(0)) on absolute 60 Hz
// deadlines of the monotonic clock until SIGINT, SIGTERM or SIGHUP arrives, and returns 0 so
// that main runs the shutdown order. The three signals are caught only while the loop runs;
// their earlier handling is restored when it ends, so a second signal during shutdown acts as
// it would without the loop. -1, with an error line, without a System.
int runLinuxLoop();

// Ends the loop after the current step as a stop signal would ("[LINUX] leaving run loop on
// window close"): closing the window ends the program like SIGTERM. Main thread or a handler.
void requestLinuxLoopStop();

// Ends the run loop after the step that asks, as a stop signal would; the loop then logs
// "[LINUX] leaving run loop on request". Main thread only.
void stopLinuxLoop();

namespace internal {
// The loop itself with the step given by the caller. Returns 0 after a stop signal.
int runFrameLoop(void (*step)(void*), void* context);
} // namespace internal

} // namespace qen
