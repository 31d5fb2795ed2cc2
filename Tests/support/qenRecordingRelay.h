// qen::test::RecordingRelay: a TCP relay on 127.0.0.1 between one client and a target port, for
// tests that look at what travels on the wire. It records every byte of both directions, and on
// request holds a direction's bytes back until no new byte has come for some pumps and then
// writes them as one piece, so the receiver reads many sends in one read; a cut drops the
// connection with what it held. Driven by the test's loop (pump), never blocking except on a full
// socket. One client at a time: when it goes, the next one that comes is relayed and recorded
// afresh. Header-only, plain POSIX sockets.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qen::test {

class RecordingRelay {
public:
    struct Direction {
        // Everything that went through, in order, and where each of the relay's writes ended.
        std::vector<uint8_t> bytes;
        std::vector<size_t> writeEnds;
        // With holdPumps above 0: the bytes held back and the pumps since the last one came.
        int holdPumps = 0;
        std::vector<uint8_t> held;
        int idlePumps = 0;
    };

    RecordingRelay() = default;
    ~RecordingRelay() {
        for (int socket : {m_listener, m_client, m_server})
            if (socket >= 0)
                ::close(socket);
    }
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    // Listens for the one client that it relays to the target port.
    bool start(int targetPort) {
        m_target = targetPort;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        return true;
    }
    int getPort() const { return m_port; }
    std::string uri() const { return "qsp://127.0.0.1:" + std::to_string(m_port); }
    bool isConnected() const { return m_client >= 0 && m_server >= 0; }

    // Accepts the client, then moves what arrived each way.
    void pump() {
        if (m_client < 0 && m_listener >= 0) {
            m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (m_client >= 0) {
                restart(clientToServer);
                restart(serverToClient);
                m_server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in target = loopback(m_target);
                if (::connect(m_server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                    closeBoth();
                    return;
                }
                ::fcntl(m_server, F_SETFL, ::fcntl(m_server, F_GETFL) | O_NONBLOCK);
            }
        }
        if (!isConnected())
            return;
        if (!move(m_client, m_server, clientToServer) || !move(m_server, m_client, serverToClient))
            closeBoth();
    }
    // Ends the relayed connection at once, as a lost network does: both ends are closed and
    // the bytes held back are dropped. The next client is relayed afresh.
    void cut() {
        closeBoth();
        restart(clientToServer);
        restart(serverToClient);
    }
    // The sockets a wait between pumps watches.
    std::vector<int> sockets() const {
        std::vector<int> result;
        for (int socket : {m_listener, m_client, m_server})
            if (socket >= 0)
                result.push_back(socket);
        return result;
    }

    Direction clientToServer;
    Direction serverToClient;

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static void restart(Direction& direction) {
        direction.bytes.clear();
        direction.writeEnds.clear();
        direction.held.clear();
        direction.idlePumps = 0;
    }

    // False once the connection is over.
    bool move(int from, int to, Direction& direction) {
        bool ended = false;
        bool arrived = false;
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t received = ::recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
            if (received > 0) {
                direction.bytes.insert(direction.bytes.end(), chunk, chunk + received);
                direction.held.insert(direction.held.end(), chunk, chunk + received);
                arrived = true;
                continue;
            }
            if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                ended = true;
            break;
        }
        direction.idlePumps = arrived ? 0 : direction.idlePumps + 1;
        const bool release = direction.holdPumps <= 0 || direction.idlePumps >= direction.holdPumps || ended;
        if (release && !direction.held.empty()) {
            if (!writeAll(to, direction.held))
                return false;
            const size_t before = direction.writeEnds.empty() ? 0 : direction.writeEnds.back();
            direction.writeEnds.push_back(before + direction.held.size());
            direction.held.clear();
        }
        return !ended;
    }
    static bool writeAll(int socket, const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent > 0) {
                done += size_t(sent);
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                pollfd entry{socket, POLLOUT, 0};
                ::poll(&entry, 1, 100);
                continue;
            }
            return false;
        }
        return true;
    }
    void closeBoth() {
        for (int* socket : {&m_client, &m_server}) {
            if (*socket >= 0)
                ::close(*socket);
            *socket = -1;
        }
    }

    int m_listener = -1;
    int m_client = -1;
    int m_server = -1;
    int m_target = 0;
    int m_port = 0;
};

} // namespace qen::test
