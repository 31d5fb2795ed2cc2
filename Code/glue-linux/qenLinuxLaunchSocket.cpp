// The data folder's launch socket: the running client listens and reads without blocking in its
// main-loop step; a second start connects, sends and waits for one byte.
#include "glue-linux/qenLinuxLaunchSocket.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenWipe.h"
#include "glue-linux/qenLinuxLaunchURL.h"
#include "glue-linux/qenLinuxLifecycle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qen {

namespace {

using Clock = std::chrono::steady_clock;

// Connections served at once; more wait in the listener's backlog, and past that the caller
// gives up and says so.
constexpr size_t MaxPending = 4;
constexpr int Backlog = 8;
// A caller that has not finished its request by then is dropped unanswered.
constexpr auto ServeLimit = std::chrono::milliseconds(1000);
// A second start waits this long for the answer: a client busy starting may take a while to
// come to its socket.
constexpr auto HandOverLimit = std::chrono::milliseconds(5000);
// Between two tries to reach a client that does not listen yet.
constexpr auto RetryPause = std::chrono::milliseconds(50);

bool socketAddress(const String& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

bool peerIsThisUser(int descriptor) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == geteuid();
}

// True when the byte went out: false when the caller has closed its end.
bool answer(int descriptor, bool taken) {
    const char byte = taken ? 'y' : 'n';
    ssize_t written;
    do
        written = send(descriptor, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (written < 0 && errno == EINTR);
    return written == 1;
}

// Waits for the events on the descriptor until the deadline; false when they did not come.
bool waitFor(int descriptor, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{descriptor, events, 0};
        const int ready = poll(&entry, 1, int(left.count()));
        if (ready > 0)
            return (entry.revents & events) != 0 || (entry.revents & (POLLHUP | POLLERR)) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

String socketPath(const String& directory) {
    return directory + "/" + LinuxLaunchSocketName;
}

} // namespace

LinuxLaunchSocket::FileState LinuxLaunchSocket::examine(const String& path, String& reason) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return FileState::Absent;
        reason = std::strerror(errno);
        return FileState::Foreign;
    }
    if (S_ISLNK(status.st_mode))
        reason = "it is a symbolic link";
    else if (!S_ISSOCK(status.st_mode))
        reason = "it is not a socket";
    else if (status.st_uid != geteuid())
        reason = "it belongs to another user";
    else if (status.st_mode & (S_IRWXG | S_IRWXO))
        reason = "group or others may access it";
    else
        return FileState::Ours;
    return FileState::Foreign;
}

LinuxLaunchSocket::~LinuxLaunchSocket() {
    for (Pending& pending : m_pending)
        release(pending);
    m_pending.clear();
    if (m_listener < 0)
        return;
    ::close(m_listener);
    m_listener = -1;
    // Only the file this client made: after its end the next holder of the lock replaces it.
    struct stat status;
    if (lstat(m_path.c_str(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode)
        unlink(m_path.c_str());
}

bool LinuxLaunchSocket::listen(const String& directory) {
    if (m_listener >= 0)
        return true;
    m_path = socketPath(directory);
    sockaddr_un address;
    if (!socketAddress(m_path, address)) {
        QEN_LOG_WARNING << "[LINUX] no launch socket: the path '" << m_path << "' is too long";
        return false;
    }
    String reason;
    switch (examine(m_path, reason)) {
    case FileState::Foreign:
        QEN_LOG_WARNING << "[LINUX] no launch socket: refusing '" << m_path << "': " << reason;
        return false;
    case FileState::Ours:
        // Left by a client that was killed: the lock is ours, so nobody listens there.
        if (unlink(m_path.c_str()) != 0 && errno != ENOENT) {
            QEN_LOG_WARNING << "[LINUX] no launch socket: cannot remove '" << m_path
                            << "': " << std::strerror(errno);
            return false;
        }
        break;
    case FileState::Absent:
        break;
    }
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct stat status;
    // The folder keeps others out until the mode is narrowed; each connection's peer is checked.
    const bool made = listener >= 0 &&
                      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      chmod(m_path.c_str(), 0600) == 0 && lstat(m_path.c_str(), &status) == 0 &&
                      ::listen(listener, Backlog) == 0;
    if (!made) {
        QEN_LOG_WARNING << "[LINUX] no launch socket: " << std::strerror(errno);
        if (listener >= 0)
            ::close(listener);
        return false;
    }
    m_listener = listener;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    return true;
}

void LinuxLaunchSocket::attachToSystem(System& system) {
    system.signalApplicationTick.connect(this, &LinuxLaunchSocket::processEvents);
    LinuxLifecycle::get().signalSuspendedPoll.connect(this, &LinuxLaunchSocket::processEvents);
}

void LinuxLaunchSocket::processEvents() {
    if (m_listener < 0)
        return;
    acceptWaiting();
    for (size_t i = 0; i < m_pending.size();) {
        if (serve(m_pending[i])) {
            release(m_pending[i]);
            m_pending.erase(m_pending.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

void LinuxLaunchSocket::acceptWaiting() {
    while (m_pending.size() < MaxPending) {
        const int descriptor = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0)
            return;
        if (!peerIsThisUser(descriptor)) {
            QEN_LOG_WARNING << "[LINUX] launch socket: refused a caller of another user";
            ::close(descriptor);
            continue;
        }
        Pending pending;
        pending.descriptor = descriptor;
        pending.bytes.resize(LinuxMaxLaunchURLBytes + 1);
        pending.deadline = Clock::now() + ServeLimit;
        m_pending.push_back(std::move(pending));
    }
}

bool LinuxLaunchSocket::serve(Pending& pending) {
    for (;;) {
        const size_t room = pending.bytes.size() - pending.length;
        const ssize_t got =
            recv(pending.descriptor, pending.bytes.data() + pending.length, room, MSG_DONTWAIT);
        if (got > 0) {
            pending.length += size_t(got);
            if (pending.length > LinuxMaxLaunchURLBytes) {
                QEN_LOG_WARNING << "[LINUX] launch URL refused: the launch URL is longer than 8 KiB";
                answer(pending.descriptor, false);
                return true;
            }
            continue;
        }
        if (got == 0) {
            finish(pending);
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return true;
        // Nothing yet: the caller has until its deadline.
        return Clock::now() >= pending.deadline;
    }
}

void LinuxLaunchSocket::finish(Pending& pending) {
    if (pending.length == 0) {
        deliverLinuxRaiseWindow();
        answer(pending.descriptor, true);
        return;
    }
    String url(pending.bytes.data(), pending.length);
    const String refusal = checkLinuxLaunchURL(url);
    if (!refusal.empty()) {
        wipeString(url);
        QEN_LOG_WARNING << "[LINUX] launch URL refused: " << refusal;
        answer(pending.descriptor, false);
        return;
    }
    // The caller hears that the URL was taken before it acts. One that gave up waiting (a client
    // held up for longer than the second start waits) has told its user that nobody took the
    // link, so the link must not act later either.
    if (!answer(pending.descriptor, true)) {
        wipeString(url);
        QEN_LOG_WARNING << "[LINUX] launch URL dropped: the second start stopped waiting for it";
        return;
    }
    deliverLinuxLaunchURL(url);
}

void LinuxLaunchSocket::release(Pending& pending) {
    if (pending.descriptor >= 0)
        ::close(pending.descriptor);
    pending.descriptor = -1;
    wipeString(pending.bytes);
    pending.length = 0;
}

LinuxLaunchSocket::HandOver LinuxLaunchSocket::handOver(const String& directory, const String& url,
                                                        String& error) {
    const String path = socketPath(directory);
    sockaddr_un address;
    if (!socketAddress(path, address))
        return HandOver::NotReached;
    const auto deadline = Clock::now() + HandOverLimit;
    // A client that took the lock a moment ago listens only once it has started: until then its
    // socket is missing, or a killed client's is still there with nobody behind it.
    int descriptor = -1;
    for (;;) {
        String reason;
        const FileState state = examine(path, reason);
        if (state == FileState::Foreign) {
            error = "refusing the socket '" + path + "': " + reason;
            return HandOver::Refused;
        }
        if (state == FileState::Ours) {
            descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (descriptor < 0)
                return HandOver::NotReached;
            if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                break;
            ::close(descriptor);
            descriptor = -1;
        }
        if (Clock::now() + RetryPause >= deadline)
            return HandOver::NotReached;
        std::this_thread::sleep_for(RetryPause);
    }
    bool taken = false;
    if (peerIsThisUser(descriptor)) {
        size_t sent = 0;
        while (sent < url.size() && waitFor(descriptor, POLLOUT, deadline)) {
            const ssize_t written = send(descriptor, url.data() + sent, url.size() - sent, MSG_NOSIGNAL);
            if (written > 0)
                sent += size_t(written);
            else if (written < 0 && errno != EINTR && errno != EAGAIN)
                break;
        }
        char byte = 0;
        if (sent == url.size() && shutdown(descriptor, SHUT_WR) == 0 &&
            waitFor(descriptor, POLLIN, deadline)) {
            ssize_t got;
            do
                got = recv(descriptor, &byte, 1, 0);
            while (got < 0 && errno == EINTR);
            taken = got == 1 && byte == 'y';
        }
    }
    ::close(descriptor);
    return taken ? HandOver::Taken : HandOver::NotReached;
}

} // namespace qen
