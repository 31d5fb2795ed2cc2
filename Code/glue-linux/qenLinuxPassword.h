// The password of a sign-in from the command line, read from where the Linux program finds it: a
// file that only its owner can read, the terminal with echo off, or one line of standard input
// when that is no terminal. No option carries the password itself, so it never shows in the
// process list. Callers wipe what they got once it is handed on. A stop signal caught while one
// of them waits for input (catchStopSignals) ends the wait: it reads nothing and returns false.
#pragma once

#include "core/types/qenString.h"

namespace qen {

// Reads the file's first line (without its line end). Refuses, before reading, a file that is no
// regular file or that its group or others may read: `error` then says "FILE must be readable
// only by its owner (chmod 600)". A file that cannot be opened gives "can not read FILE: why".
bool readLinuxPasswordFile(const char* path, String& password, String& error);

// Writes "Password for LOGIN: " to promptFd, reads one line from the terminal on inputFd with
// echo off (the terminal's settings come back afterwards, also when a stop signal arrives while
// it waits) and ends the prompt's line. False when inputFd is no terminal or nothing was read.
bool readLinuxPasswordFromTerminal(int inputFd, int promptFd, const char* login, String& password);

// One line from a stream that is no terminal (a pipe, a file); false at once-empty input.
bool readLinuxPasswordLine(int inputFd, String& password);

// Overwrites the text's bytes before clearing it.
void wipeLinuxPassword(String& password);

} // namespace qen
