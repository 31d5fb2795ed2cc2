// The end of the X display under the client (the server ended, the desktop session logged out) as
// one orderly shutdown. Xlib's own handling of a broken connection ends the process from inside the
// call that noticed it, running the exit handlers over half-torn state (the views' GL objects, the
// imaging toolkit's statics): with a view open that crashed before the database was closed. Here
// Xlib returns from its calls on a lost display instead (every later request on it does nothing),
// and the run loop ends after the current step, so main's shutdown order runs as on SIGTERM.
#pragma once

struct _XDisplay;

namespace qen {

// Watches the Xlib connection `display`: when it breaks, the warning
// "[LINUX] lost the display NAME: shutting down" is logged once, isLinuxDisplayLost turns true and
// the run loop ends with status 1 (requestLinuxLoopStopOnDisplayLoss). The process-wide I/O error
// handler is installed by the first call; a connection that is not watched ends the process as
// Xlib does by default. Main thread.
void watchLinuxDisplay(_XDisplay* display);

// True once a watched display was lost: nothing may be drawn, presented or waited for on it.
bool isLinuxDisplayLost();

namespace internal {
// Forgets a loss and the watched connections (tests that end a display of their own and go on).
void resetLinuxDisplayLoss();
} // namespace internal

} // namespace qen
