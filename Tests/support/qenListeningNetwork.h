// qen::test::ListeningNetwork: the accepting side of the socket transport, for the tests, the
// benchmarks and the test server. It listens on 127.0.0.1 (port 0 asks for an ephemeral one) and
// hands each accepted socket to a qen::CFSNetworkPeer under an incoming Peer of its host; the
// connections then run as the client's do. Header-only, like the socket-pair network, so the
// test support library stays free of the network layer.
#pragma once

#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenCFSNetworkPeer.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace qen::test {

class ListeningNetwork : public CFSNetwork {
    QEN_OBJECT(ListeningNetwork)

public:
    ~ListeningNetwork() override { stopListening(); }

    // Listens on 127.0.0.1:port; false, with the reason in `error`, when it cannot.
    bool listen(int port = 0, std::string* error = nullptr) {
        stopListening();
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket < 0 || ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
            ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket, 64) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (error)
                *error = std::strerror(errno);
            if (socket >= 0)
                ::close(socket);
            return false;
        }
        m_listener = socket;
        m_port = ntohs(address.sin_port);
        return true;
    }
    void stopListening() {
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }
    int getPort() const { return m_port; }
    int getListener() const { return m_listener; }

    // Accepts what waits, then moves every connection on.
    void processEvents() override {
        acceptPending();
        CFSNetwork::processEvents();
    }
    void fillSelectSet(SocketSelectSet* set) override {
        set->add(m_listener, true, false);
        CFSNetwork::fillSelectSet(set);
    }
    Peer* connectTo(const char*, int) override { return nullptr; }

    // Told of each incoming Peer as it is created.
    std::function<void(Peer*)> onAccepted;

private:
    void acceptPending() {
        if (m_listener < 0 || !host)
            return;
        for (;;) {
            sockaddr_in remote;
            socklen_t length = sizeof remote;
            const int socket = ::accept4(m_listener, reinterpret_cast<sockaddr*>(&remote), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (socket < 0)
                return;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &remote.sin_addr, text, sizeof text);
            const std::string name =
                std::string("qsp://") + text + ":" + std::to_string(ntohs(remote.sin_port));
            SmartPointer<CFSNetworkPeer> connection(new CFSNetworkPeer(this, socket, name.c_str()));
            Peer* peer = host->createPeer(connection.get(), false);
            if (onAccepted)
                onAccepted(peer);
        }
    }

    int m_listener = -1;
    int m_port = 0;
};

} // namespace qen::test
