// Reading a sign-in's password: the owner-only file, the terminal without echo, or a line of a
// pipe. Bytes are read one at a time up to the line end, so nothing beyond the password is taken
// from a shared stream.
#include "glue-linux/qenLinuxPassword.h"

#include "core/types/qenWipe.h"
#include "glue-linux/qenLinuxRunLoop.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace qen {

namespace {

// Longest line taken as a password; the rest of a longer line is read and dropped.
constexpr size_t MaximumPasswordBytes = 4096;

// Reads up to the line end or the end of input; false when nothing at all came, or when a stop
// signal ended the wait (nothing is kept then).
bool readLine(int fd, String& line) {
    wipeLinuxPassword(line);
    // Room for the longest password up front: growing the text would leave copies behind unwiped.
    line.reserve(MaximumPasswordBytes);
    bool any = false;
    for (;;) {
        if (!waitForInputUnlessStopped(fd)) {
            wipeLinuxPassword(line);
            return false;
        }
        char c;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (line.size() < MaximumPasswordBytes)
            line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

// The terminal whose echo is off while a password is typed, and its settings to put back.
int g_terminal = -1;
termios g_saved;

extern "C" void restoreTerminalAndStop(int signal) {
    if (g_terminal >= 0)
        ::tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void wipeLinuxPassword(String& password) {
    // The whole capacity: a shorter password read after a longer one leaves its tail there.
    wipeString(password);
}

bool readLinuxPasswordFile(const char* path, String& password, String& error) {
    const String name = path ? path : "";
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "can not read " + name + ": " + std::strerror(errno);
        return false;
    }
    // The file that was opened is the one judged: a link swapped in between changes nothing.
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & (S_IRGRP | S_IROTH))) {
        ::close(fd);
        error = name + " must be readable only by its owner (chmod 600)";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    readLine(fd, password);
    ::close(fd);
    return true;
}

bool readLinuxPasswordFromTerminal(int inputFd, int promptFd, const char* login, String& password) {
    termios settings;
    if (!::isatty(inputFd) || ::tcgetattr(inputFd, &settings) != 0)
        return false;
    g_saved = settings;
    g_terminal = inputFd;
    struct sigaction restore;
    std::memset(&restore, 0, sizeof restore);
    restore.sa_handler = &restoreTerminalAndStop;
    sigemptyset(&restore.sa_mask);
    struct sigaction previous[2];
    const int signals[2] = {SIGINT, SIGTERM};
    for (int i = 0; i < 2; ++i)
        ::sigaction(signals[i], &restore, &previous[i]);

    // Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
    settings.c_lflag &= tcflag_t(~(ECHO | ECHOE | ECHOK | ECHONL));
    ::tcsetattr(inputFd, TCSAFLUSH, &settings);
    const String prompt = String("Password for ") + (login ? login : "") + ": ";
    if (::write(promptFd, prompt.data(), prompt.size()) < 0) {
        // Nothing to do: the password is read all the same.
    }
    const bool read = readLine(inputFd, password);
    ::tcsetattr(inputFd, TCSAFLUSH, &g_saved);
    g_terminal = -1;
    for (int i = 0; i < 2; ++i)
        ::sigaction(signals[i], &previous[i], nullptr);
    if (::write(promptFd, "\n", 1) < 0) {
        // The line end only tidies the terminal.
    }
    return read;
}

bool readLinuxPasswordLine(int inputFd, String& password) {
    return readLine(inputFd, password);
}

} // namespace qen
