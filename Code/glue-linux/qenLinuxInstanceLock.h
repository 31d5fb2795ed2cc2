// qen::LinuxInstanceLock: the lock file that keeps one client per data folder.
//
// The client holds an exclusive flock on "pellix.lock" in its data folder for the life of the
// process, taken before the local database is opened. A flock belongs to the open file, not to
// the process's other descriptors of the file, and it ends with the process however the process
// ends, so a client that was killed never blocks the next start. The holder writes its process
// ID into the file, so a second start can tell which client holds the folder.
#pragma once

#include "core/types/qenString.h"

#include <sys/types.h>

namespace qen {

inline constexpr const char* LinuxInstanceLockName = "pellix.lock";

class LinuxInstanceLock {
public:
    enum class Result {
        // This process holds the folder now.
        Taken,
        // Another running client holds it.
        Busy,
        // The lock file is not ours to use (or cannot be made): nobody should start on the folder.
        Refused,
    };

    LinuxInstanceLock() = default;
    // Releases the lock.
    ~LinuxInstanceLock();
    LinuxInstanceLock(const LinuxInstanceLock&) = delete;
    LinuxInstanceLock& operator=(const LinuxInstanceLock&) = delete;

    // Opens (creating it owner-only) the lock file in the directory and tries to lock it without
    // waiting. The file must be a regular file of this user with one name, no symbolic link and
    // no access for group or others; otherwise it is left as it is, never followed, and the
    // result is Refused with the reason in `error`. With Busy, `holder` is the process ID the
    // running client wrote (0 when it cannot be read yet).
    Result acquire(const String& directory, String& error, pid_t& holder);

    bool isHeld() const { return m_descriptor >= 0; }
    const String& getPath() const { return m_path; }

private:
    int m_descriptor = -1;
    String m_path;
};

} // namespace qen
