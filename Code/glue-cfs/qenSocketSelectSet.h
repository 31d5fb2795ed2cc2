// qen::SocketSelectSet: the sockets a serving loop waits on. Each transport adds its descriptors
// with the events it waits for (qen::Network::fillSelectSet); the loop then blocks in poll until
// one of them is ready or its time is up, and pumps its host again. A client's frame loop never
// blocks here: it polls its sockets without waiting in every step.
#pragma once

#include <cstddef>
#include <poll.h>
#include <vector>

namespace qen {

class SocketSelectSet {
public:
    void clear();
    // Waits for the socket to become readable and, with `writable`, writable. A negative
    // descriptor is ignored.
    void add(int socket, bool readable, bool writable);
    std::size_t size() const;

    // Blocks at most timeoutMs (negative: without limit) until a socket is ready. The number of
    // ready sockets, 0 when the time ran out or a signal came, -1 (with an error line) when the
    // wait failed.
    int wait(int timeoutMs);
    // Whether the last wait found the socket ready, hung up or failed.
    bool isReady(int socket) const;

private:
    std::vector<pollfd> m_entries;
};

} // namespace qen
