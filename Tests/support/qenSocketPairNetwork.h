// qen::test::SocketPairNetwork: a serial link transport over socket pairs, for tests and
// benchmarks of the link. Two networks, each added to its own host, are cross-wired: connecting
// on one makes a socket pair with a link peer at each end, and the carriers come up in the next
// pump. A test may instead hold one end as a raw socket to write hostile bytes into a link.
// Header-only, so the test support library stays free of the network layer.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenSerialNetwork.h"
#include "net-serial/qenSerialNetworkPeer.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qen::test {

// A link peer whose carrier is one end of a socket pair, non-blocking.
class SocketPairPeer : public SerialNetworkPeer {
    QEN_OBJECT(SocketPairPeer)

public:
    SocketPairPeer(Network* network, int socket)
        : SerialNetworkPeer(network)
        , m_socket(socket) {}
    ~SocketPairPeer() override {
        shutDownLink();
        closeCarrier();
    }

    int carrierReceive(ByteSpan buffer) override {
        if (m_socket < 0)
            return -1;
        const ssize_t received = ::recv(m_socket, buffer.data, buffer.length, MSG_DONTWAIT);
        if (received > 0)
            return int(received);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return 0;
        return -1; // the other end closed, or an error
    }
    int carrierSend(const unsigned char* bytes, int length) override {
        if (refuseBytes.load())
            return 0;
        if (failSends.load())
            return -1;
        const ssize_t sent = ::send(m_socket, bytes, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return int(sent);
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    }
    void waitForCarrierSend(unsigned milliseconds) override {
        waits.fetch_add(1);
        pollfd entry{m_socket, POLLOUT, 0};
        ::poll(&entry, 1, int(milliseconds));
    }
    // The workers are stopped by the base class before the socket closes.
    void freeNetworkResources(bool closing) override {
        SerialNetworkPeer::freeNetworkResources(closing);
        closeCarrier();
    }

    int socket() const { return m_socket; }

    bool carrierPending = true;
    // While set, the carrier stays down (the peer's introduction is not sent).
    bool carrierHeld = false;
    // The carrier takes nothing (as a full socket would), or fails every write.
    std::atomic<bool> refuseBytes{false};
    std::atomic<bool> failSends{false};
    std::atomic<int> waits{0};

private:
    void closeCarrier() {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }

    int m_socket;
};

class SocketPairNetwork : public SerialNetwork {
    QEN_OBJECT(SocketPairNetwork)

public:
    // Makes both ends: the outgoing Peer on this host, the incoming one on the remote's.
    Peer* connectTo(const char*, int) override {
        int sockets[2];
        if (!host || !remote || !remote->host || ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
            return nullptr;
        SmartPointer<SocketPairPeer> local(new SocketPairPeer(this, sockets[0]));
        local->address = "socketpair:client";
        Peer* peer = host->createPeer(local.get(), true);
        SmartPointer<SocketPairPeer> other(new SocketPairPeer(remote, sockets[1]));
        other->address = "socketpair:server";
        remote->host->createPeer(other.get(), false);
        return peer;
    }
    // Makes one link end on this host; the test holds the other end as a raw, blocking socket.
    Peer* connectRaw(int& rawEnd, bool outgoing = true) {
        int sockets[2];
        if (!host || ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
            return nullptr;
        SmartPointer<SocketPairPeer> local(new SocketPairPeer(this, sockets[0]));
        local->address = "socketpair:raw";
        rawEnd = sockets[1];
        return host->createPeer(local.get(), outgoing);
    }

    // Brings pending carriers up and reads what arrived.
    void processEvents() override {
        const List<SmartPointer<NetworkPeer>> list = peers;
        for (const SmartPointer<NetworkPeer>& entry : list) {
            auto* connection = static_cast<SocketPairPeer*>(entry.get());
            if (connection->carrierPending && !connection->carrierHeld && connection->peer) {
                connection->carrierPending = false;
                connection->onCarrierConnected();
            }
            if (connection->peer)
                connection->processIncomingData();
        }
    }
    void fillSelectSet(SocketSelectSet*) override {}
    void flush() override {
        const List<SmartPointer<NetworkPeer>> list = peers;
        for (const SmartPointer<NetworkPeer>& entry : list)
            static_cast<SocketPairPeer*>(entry.get())->flushPackets();
    }
    void freeNetworkResources() override {}

    SocketPairPeer* connection(size_t index) {
        auto it = peers.begin();
        for (size_t i = 0; i < index && it != peers.end(); ++i)
            ++it;
        return it == peers.end() ? nullptr : static_cast<SocketPairPeer*>(it->get());
    }

    SocketPairNetwork* remote = nullptr;
};

} // namespace qen::test
