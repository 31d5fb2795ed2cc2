// qen::SocketSelectSet: a vector of pollfd entries and one poll.
#include "glue-cfs/qenSocketSelectSet.h"

#include "core/system/qenLogging.h"

#include <cerrno>
#include <cstring>

namespace qen {

// Gathers descriptors into one pollfd array, blocks on them in a single poll, and keeps the
// outcome in the entries for isReady until the next wait or clear.
void SocketSelectSet::clear() {
    m_entries.clear();
}

void SocketSelectSet::add(int socket, bool readable, bool writable) {
    if (socket < 0)
        return;
    const short events = short((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
    // One entry per descriptor: adding 5 for reading, then 5 for writing, leaves a single entry
    // with POLLIN | POLLOUT. isReady relies on this, as it stops at the first match.
    for (pollfd& entry : m_entries) {
        if (entry.fd == socket) {
            entry.events = short(entry.events | events);
            return;
        }
    }
    m_entries.push_back({socket, events, 0});
}

std::size_t SocketSelectSet::size() const {
    return m_entries.size();
}

int SocketSelectSet::wait(int timeoutMs) {
    for (pollfd& entry : m_entries)
        entry.revents = 0;
    const int ready = ::poll(m_entries.data(), nfds_t(m_entries.size()), timeoutMs < 0 ? -1 : timeoutMs);
    if (ready >= 0)
        return ready;
    // A signal counts as a wait with nothing ready, so the loop simply goes round again.
    if (errno == EINTR)
        return 0;
    QEN_LOG_ERROR << "[NETWORK.CFS] waiting for sockets failed: " << std::strerror(errno);
    return -1;
}

bool SocketSelectSet::isReady(int socket) const {
    for (const pollfd& entry : m_entries) {
        if (entry.fd == socket)
            return entry.revents != 0;
    }
    return false;
}

} // namespace qen
