// The data folder's lock file: opened without following links, checked on its own descriptor,
// locked with flock and kept open until the process ends.
#include "glue-linux/qenLinuxInstanceLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qen {

namespace {

// Why the file at the descriptor is not a lock file of ours; null when it is.
const char* foreignReason(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return "it cannot be examined";
    if (!S_ISREG(status.st_mode))
        return "it is not a regular file";
    if (status.st_uid != geteuid())
        return "it belongs to another user";
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return "group or others may access it";
    // Another name of the same file could be anything of ours; the holder writes into it.
    if (status.st_nlink != 1)
        return "it has more than one name";
    return nullptr;
}

pid_t readHolder(int descriptor) {
    char text[24] = {};
    ssize_t length;
    do
        length = pread(descriptor, text, sizeof text - 1, 0);
    while (length < 0 && errno == EINTR);
    pid_t holder = 0;
    for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        holder = holder * 10 + (text[i] - '0');
        if (holder > 99999999)
            return 0;
    }
    return holder;
}

void writeHolder(int descriptor) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%ld\n", long(getpid()));
    // Only a hint for a second start: a file that cannot be written leaves the lock held.
    if (ftruncate(descriptor, 0) == 0 && pwrite(descriptor, text, size_t(length), 0) != length)
        (void)ftruncate(descriptor, 0);
}

} // namespace

LinuxInstanceLock::~LinuxInstanceLock() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

LinuxInstanceLock::Result LinuxInstanceLock::acquire(const String& directory, String& error, pid_t& holder) {
    holder = 0;
    if (m_descriptor >= 0)
        return Result::Taken;
    m_path = directory + "/" + LinuxInstanceLockName;
    // Non-blocking, so that a FIFO planted at the path cannot hang the start; close-on-exec, so
    // that no program the client starts keeps the lock past the client's end.
    int descriptor;
    do
        descriptor =
            ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int reason = errno;
        const char* why = reason == ELOOP                       ? "it is a symbolic link"
                          : reason == EISDIR || reason == ENXIO ? "it is not a regular file"
                                                                : std::strerror(reason);
        error = "refusing the lock file '" + m_path + "': " + why;
        return Result::Refused;
    }
    if (const char* reason = foreignReason(descriptor)) {
        ::close(descriptor);
        error = "refusing the lock file '" + m_path + "': " + reason;
        return Result::Refused;
    }
    int locked;
    do
        locked = flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int reason = errno;
        if (reason == EWOULDBLOCK)
            holder = readHolder(descriptor);
        // Closing this descriptor leaves the holder's lock alone: a flock belongs to the holder's
        // own open file.
        ::close(descriptor);
        if (reason == EWOULDBLOCK)
            return Result::Busy;
        error = "cannot lock '" + m_path + "': " + std::strerror(reason);
        return Result::Refused;
    }
    writeHolder(descriptor);
    m_descriptor = descriptor;
    return Result::Taken;
}

} // namespace qen
