// qen::LinuxLaunchSocket: the running client's Unix socket in its data folder ("pellix.socket"),
// through which a second start on the same folder hands over its launch URL, or asks for the
// window, when no session bus carries it.
//
// Only the holder of the folder's lock listens (qenLinuxInstanceLock.h), so it may replace a
// socket that a killed client left behind. The socket file is its owner's only, in a folder only
// its owner may enter, and both ends check that the other is the same user. One exchange per
// connection: the caller sends the URL's bytes (none to ask for the window) and ends its side;
// the client answers one byte, 'y' taken or 'n' refused, and closes; a URL whose caller has gone
// by then is dropped, as that caller said nobody took it. A URL is checked exactly as
// one on the command line (checkLinuxLaunchURL), is never logged, and the bytes read are wiped.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <chrono>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace qen {

class System;

inline constexpr const char* LinuxLaunchSocketName = "pellix.socket";

class LinuxLaunchSocket : public Object {
    QEN_OBJECT(LinuxLaunchSocket)
public:
    enum class FileState {
        Absent,
        // A socket of this user that only this user may use.
        Ours,
        // Anything else: never followed, used or removed.
        Foreign,
    };
    // What is at the path; with Foreign, `reason` says why it is not ours. lstat only: a symbolic
    // link counts as what it is.
    static FileState examine(const String& path, String& reason);

    LinuxLaunchSocket() = default;
    // Stops listening and removes the socket file, when it is still the one this client made.
    ~LinuxLaunchSocket() override;
    LinuxLaunchSocket(const LinuxLaunchSocket&) = delete;
    LinuxLaunchSocket& operator=(const LinuxLaunchSocket&) = delete;

    // Listens on the directory's socket, replacing one of ours that a killed client left. False,
    // with the warning line "[LINUX] no launch socket: " and the reason, when the path is too
    // long for a socket, the file there is not ours, or the socket cannot be made.
    bool listen(const String& directory);
    bool isListening() const { return m_listener >= 0; }

    // Reads the socket in every main-loop step, and while the client sleeps in the background.
    void attachToSystem(System& system);

    // Accepts and reads what is there without waiting: a URL goes to deliverLinuxLaunchURL, an
    // empty request to deliverLinuxRaiseWindow. A connection of another user is refused with a
    // warning; at most a few are served at once, each for at most a second, and a request over
    // 8 KiB is answered 'n' without being read to its end.
    void processEvents();

    // The connections accepted and not yet answered, for tests.
    size_t getPendingCount() const { return m_pending.size(); }

    enum class HandOver {
        // The running client took the URL (or the request for its window).
        Taken,
        // No client listens there, or it did not answer in time, or it refused the URL.
        NotReached,
        // The file at the socket's path is not ours; `error` says why.
        Refused,
    };
    // A second start's side: connects to the directory's socket, checks that the listener is this
    // user, sends the URL (empty: asks for the window) and waits for the answer. A socket that is
    // missing or has nobody behind it is tried again, as the client holding the lock may still be
    // starting; all of it takes at most five seconds.
    static HandOver handOver(const String& directory, const String& url, String& error);

private:
    struct Pending {
        int descriptor = -1;
        // Read into storage reserved once, so no copy of a URL is left behind by a reallocation.
        String bytes;
        size_t length = 0;
        std::chrono::steady_clock::time_point deadline;
    };

    void acceptWaiting();
    // Reads what the connection has; true when it is done with (answered or dropped).
    bool serve(Pending& pending);
    void finish(Pending& pending);
    static void release(Pending& pending);

    int m_listener = -1;
    String m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::vector<Pending> m_pending;
};

} // namespace qen
