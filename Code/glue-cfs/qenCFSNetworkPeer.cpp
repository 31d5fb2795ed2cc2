// qen::CFSNetworkPeer: name resolution on a worker, the non-blocking connect over the resolved
// addresses, the socket's events polled on the main thread, and the carrier operations.
#include "glue-cfs/qenCFSNetworkPeer.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenReachabilitySource.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenNetCode.h"
#include "net/qenPeer.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qen {

// The result of one resolution, shared by the worker that fills it and the peer that reads it:
// the worker writes the addresses, then the main queue marks it complete, so the peer reads them
// on the main thread only after the worker is done.
class CFSNetworkPeer::Resolution : public Object {
    QEN_OBJECT(Resolution)

public:
    struct Address {
        sockaddr_storage address;
        socklen_t length;
        int family;
        int protocol;
    };

    Resolution(const char* host, int port)
        : host(host ? host : "")
        , service(std::to_string(port)) {}

    void run() {
        addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        for (addrinfo* entry = list; entry; entry = entry->ai_next) {
            if (entry->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            Address address;
            std::memset(&address.address, 0, sizeof address.address);
            std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
            address.length = entry->ai_addrlen;
            address.family = entry->ai_family;
            address.protocol = entry->ai_protocol;
            addresses.push_back(address);
        }
        if (list)
            ::freeaddrinfo(list);
    }

    const std::string host;
    const std::string service;
    std::vector<Address> addresses;
    int error = 0;
    std::atomic<bool> complete{false};
};

namespace {

const char* const Tag = "[NETWORK.CFS] ";

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

CFSNetworkPeer::CFSNetworkPeer(CFSNetwork* network, const char* host, int port)
    : SerialNetworkPeer(network) {
    address = String("qsp://") + (host ? host : "") + ":" + std::to_string(port);
    if (network && network->getReachabilitySource()) {
        m_reachability = network->getReachabilitySource();
        m_reachability->watch(this, host ? host : "");
    }
    startResolution(host, port);
}

CFSNetworkPeer::CFSNetworkPeer(CFSNetwork* network, int connectedSocket, const char* remoteAddress)
    : SerialNetworkPeer(network) {
    address = remoteAddress ? remoteAddress : "unknown";
    m_socket.store(connectedSocket);
    m_state = connectedSocket >= 0 ? AcceptedPending : Closed;
}

CFSNetworkPeer::~CFSNetworkPeer() {
    // Workers call the carrier: they stop before the socket goes.
    shutDownLink();
    closeSocket();
    if (m_reachability) {
        m_reachability->unwatch(this);
        m_reachability = nullptr;
    }
}

void CFSNetworkPeer::startResolution(const char* host, int port) {
    m_state = Resolving;
    m_resolution = new Resolution(host, port);
    SmartPointer<Resolution> resolution = m_resolution;
    auto* owner = dynamic_cast<CFSNetwork*>(network);
    auto job = [resolution] {
        resolution->run();
        // The result reaches the main thread through its queue of deferred calls.
        if (System* system = internal::g_system)
            system->deferredMainThreadCall.add([resolution] { resolution->complete.store(true); });
        else
            resolution->complete.store(true);
    };
    // Without a worker to take it the resolution runs here, so the connection still goes on.
    if (!owner || !owner->runInBackground(job))
        job();
}

void CFSNetworkPeer::processEvents() {
    if (!network || !peer || peer->isClosed())
        return;
    switch (m_state) {
    case Resolving:
        if (m_resolution && m_resolution->complete.load())
            finishResolution();
        return;
    case Connecting:
        checkConnect();
        return;
    case AcceptedPending:
        carrierOpen();
        return;
    case Open: {
        const int socket = m_socket.load();
        if (socket < 0)
            return;
        // A link that reads nothing now only asks whether bytes wait, which is a sign of life.
        if (receiveBacklogged()) {
            pollfd entry{socket, POLLIN, 0};
            if (::poll(&entry, 1, 0) > 0)
                peer->updateLastLifeSign();
            return;
        }
        // Bytes, the end, or an error: the read tells which (an end or error closes with 9),
        // without a readiness poll before it, which would cost a second system call each step.
        m_drained = false;
        processIncomingData();
        return;
    }
    case Closed:
        return;
    }
}

void CFSNetworkPeer::fillSelectSet(SocketSelectSet* set) const {
    if (!set)
        return;
    switch (m_state) {
    case Connecting:
        set->add(m_socket.load(), false, true);
        break;
    case Open:
        set->add(m_socket.load(), true, false);
        break;
    default:
        break;
    }
}

void CFSNetworkPeer::finishResolution() {
    SmartPointer<Resolution> resolution = std::move(m_resolution);
    if (resolution->error != 0 || resolution->addresses.empty()) {
        failBeforeCarrier("can not resolve host: ",
                          resolution->error ? ::gai_strerror(resolution->error) : "no address");
        return;
    }
    m_resolution = resolution;
    m_nextAddress = 0;
    m_state = Connecting;
    connectNext();
}

void CFSNetworkPeer::connectNext() {
    closeSocket();
    while (m_resolution && m_nextAddress < m_resolution->addresses.size()) {
        const Resolution::Address& target = m_resolution->addresses[m_nextAddress++];
        const int socket =
            ::socket(target.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, target.protocol);
        if (socket < 0) {
            m_lastConnectError = errno;
            continue;
        }
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0) {
            m_socket.store(socket);
            carrierOpen();
            return;
        }
        if (errno == EINPROGRESS || errno == EINTR) {
            m_socket.store(socket);
            m_state = Connecting;
            return;
        }
        m_lastConnectError = errno;
        ::close(socket);
    }
    failBeforeCarrier("can not connect: ",
                      m_lastConnectError ? std::strerror(m_lastConnectError) : "no address left");
}

void CFSNetworkPeer::checkConnect() {
    const int socket = m_socket.load();
    pollfd entry{socket, POLLOUT, 0};
    if (socket < 0 || ::poll(&entry, 1, 0) <= 0)
        return;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0) {
        carrierOpen();
        return;
    }
    m_lastConnectError = error;
    connectNext();
}

void CFSNetworkPeer::failBeforeCarrier(const char* what, const char* why) {
    // A client redials once a second while its server is away: the first failure of a run is
    // written, then one line a minute that counts the attempts it stands for.
    auto* owner = dynamic_cast<CFSNetwork*>(network);
    System* system = internal::g_system;
    const uint64_t failures = owner ? owner->countFailureBeforeCarrier(system ? system->getTime() : 0) : 1;
    if (failures == 1)
        QEN_LOG_WARNING << peer->asLogTag() << Tag << what << why;
    else if (failures > 1)
        QEN_LOG_WARNING << peer->asLogTag() << Tag << what << why << " (" << failures
                        << " failed attempts since the last line)";
    closeSocket();
    m_resolution = nullptr;
    m_state = Closed;
    peer->close(NetCode::CarrierFailedBeforeConnect);
}

void CFSNetworkPeer::carrierOpen() {
    m_resolution = nullptr;
    if (auto* owner = dynamic_cast<CFSNetwork*>(network))
        if (const uint64_t unlogged = owner->carrierCameUp())
            QEN_LOG_INFO << peer->asLogTag() << Tag << "carrier up after " << unlogged
                         << " more failed attempts";
    // Packets are small and answered at once: Nagle's delay would hold each one back.
    const int noDelay = 1;
    const int socket = m_socket.load();
    if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0)
        QEN_LOG_WARNING << peer->asLogTag() << Tag
                        << "can not switch off the send delay: " << std::strerror(errno);
    m_state = Open;
    // The introduction goes out and the Peer starts authenticating.
    onCarrierConnected();
    if (peer && !peer->isClosed()) {
        peer->updateLastLifeSign();
        m_drained = false;
        processIncomingData();
    }
}

int CFSNetworkPeer::carrierReceive(ByteSpan buffer) {
    const int socket = m_socket.load();
    if (socket < 0)
        return -1;
    // A stream socket that filled less than the buffer had nothing more at that moment; asking
    // again at once would only return "would block". Later bytes are read in the next pass.
    if (m_drained) {
        m_drained = false;
        return 0;
    }
    const ssize_t received = ::recv(socket, buffer.data, buffer.length, MSG_DONTWAIT);
    if (received > 0) {
        m_drained = size_t(received) < buffer.length;
        if (peer)
            peer->updateLastLifeSign();
        return int(received);
    }
    if (received < 0 && wouldBlock(errno))
        return 0;
    // The remote side closed its end, or the connection failed.
    return -1;
}

int CFSNetworkPeer::carrierSend(const unsigned char* bytes, int length) {
    const int socket = m_socket.load();
    if (socket < 0)
        return -1;
    // MSG_NOSIGNAL: a closed connection is an error to report, not a signal that ends the process.
    const ssize_t sent = ::send(socket, bytes, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0)
        return int(sent);
    return wouldBlock(errno) ? 0 : -1;
}

void CFSNetworkPeer::waitForCarrierSend(unsigned milliseconds) {
    const int socket = m_socket.load();
    if (socket < 0)
        return;
    pollfd entry{socket, POLLOUT, 0};
    ::poll(&entry, 1, int(milliseconds));
}

bool CFSNetworkPeer::isMobileConnectionLine() {
    return m_onMobileLine;
}

void CFSNetworkPeer::reachabilityChanged(bool reachable, bool mobile) {
    if (!network || !peer || peer->isClosed())
        return;
    if (m_firstReport) {
        m_firstReport = false;
        m_onMobileLine = mobile;
        return;
    }
    // Started on a mobile line and Wi-Fi is here: the application reconnects over Wi-Fi.
    if (reachable && !mobile && m_onMobileLine) {
        peer->close(NetCode::NetworkChanged);
        return;
    }
    m_onMobileLine = mobile;
}

void CFSNetworkPeer::freeNetworkResources(bool closing) {
    // The queues are shut first: a send job still running finishes before the socket goes.
    SerialNetworkPeer::freeNetworkResources(closing);
    closeSocket();
    m_resolution = nullptr;
    m_state = Closed;
    if (m_reachability) {
        m_reachability->unwatch(this);
        m_reachability = nullptr;
    }
}

void CFSNetworkPeer::closeSocket() {
    const int socket = m_socket.exchange(-1);
    if (socket >= 0)
        ::close(socket);
}

} // namespace qen
