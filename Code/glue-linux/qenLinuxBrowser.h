// Web pages and mail for the Linux client: xdg-open and xdg-email, started with an argument
// vector (never through a shell) and reaped without blocking a main-loop step. Bound to the
// System's browser and mail delegates by initializeLinux.
#pragma once

#include "core/types/qenString.h"

#include <sys/types.h>

namespace qen {

class System;

// Opens an http or https address in the user's browser (`xdg-open URL`, its output discarded).
// Anything else (file, javascript, mailto, a text that is no URI as a whole, a text starting with
// "-", an address over 4096 bytes) is refused with the warning "browser not opened: only http and
// https addresses" and starts nothing. The info line "opening browser, url=" names the scheme and
// host only: query strings carry tokens. True when xdg-open started; when it cannot start, the
// warning "browser not opened: xdg-open could not be started".
bool openBrowserWithURL(const String& url);

// Opens the user's mail program with a new mail (`xdg-email --subject S --body B mailto:R`).
// The recipient must be one plain address (no leading "-", no blanks or control characters, an
// "@", no "?"); otherwise, or when xdg-email cannot start, false with a warning.
bool composeMail(const String& recipient, const String& subject, const String& message);

// Starts the program found on PATH with the argument vector (argv[0] included), its output
// discarded, and keeps its process ID until reapLinuxChildren collects it. -1, with an error line, when it
// cannot start.
pid_t spawnLinuxProgram(const char* const* argv);

// Collects the programs spawnLinuxProgram started that have ended, without waiting; called in
// every main-loop step (and by the run loop while the client sleeps in the background). Answers
// how many are still running.
int reapLinuxChildren();

// Binds the browser and mail delegates and reaps finished programs in every step.
void bindLinuxBrowser(System& system);

} // namespace qen
