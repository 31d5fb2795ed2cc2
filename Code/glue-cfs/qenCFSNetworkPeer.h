// qen::CFSNetworkPeer: one connection of the socket transport, the carrier of a serial link
// (qenSerialNetworkPeer.h) on a non-blocking TCP socket. An outgoing one resolves its host on a
// worker (the main thread never blocks on a name), then tries each address with a non-blocking
// connect; an incoming one takes a socket that a listening transport accepted. Its processEvents,
// called from the network's on the main thread, raises the socket's events: open (no Nagle
// delay, the introduction goes out), bytes to read, error or end (NetCode 6 before the carrier
// is up, 9 after).
//
// The link's send queue writes from a worker: sends never raise SIGPIPE, and the socket is
// closed only after the link's queues are shut, so no worker writes to a closed or reused
// descriptor. It also tells whether the connection runs over a mobile line, from an injectable
// qen::ReachabilitySource, and closes it (NetCode 16) when the device moves from a mobile line
// to Wi-Fi.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net-serial/qenSerialNetworkPeer.h"

#include <atomic>

namespace qen {

class CFSNetwork;
class ReachabilitySource;
class SocketSelectSet;

class CFSNetworkPeer : public SerialNetworkPeer {
    QEN_OBJECT(CFSNetworkPeer)

public:
    enum State { Resolving, Connecting, AcceptedPending, Open, Closed };

    // Outgoing: the address becomes "qsp://" host ":" port; resolution starts at once.
    CFSNetworkPeer(CFSNetwork* network, const char* host, int port);
    // Incoming: a connected socket, which the peer owns from now on; its carrier comes up in the
    // network's next processEvents.
    CFSNetworkPeer(CFSNetwork* network, int connectedSocket, const char* address);
    ~CFSNetworkPeer() override;

    // The carrier (see qenSerialNetworkPeer.h).
    int carrierReceive(ByteSpan buffer) override;
    int carrierSend(const unsigned char* bytes, int length) override;
    void waitForCarrierSend(unsigned milliseconds) override;
    bool isMobileConnectionLine() override;
    // The link's queues first, then the socket and the reachability watch. A second call does
    // nothing more.
    void freeNetworkResources(bool closing) override;

    // One step on the main thread, polling without waiting.
    void processEvents();
    // The socket with the event this connection waits for.
    void fillSelectSet(SocketSelectSet* set) const;

    // A reachability report. The first one records whether the line is mobile; a later one that
    // finds the host reachable without a mobile line, after one, closes with NetCode 16.
    void reachabilityChanged(bool reachable, bool mobile);

    State getState() const { return m_state; }
    int getSocket() const { return m_socket.load(); }

private:
    class Resolution;

    void startResolution(const char* host, int port);
    void finishResolution();
    // Connects to the next address; closes with NetCode 6 when none is left.
    void connectNext();
    void checkConnect();
    void carrierOpen();
    void closeSocket();
    // Closes with NetCode 6; the line, `what` followed by `why`, goes through the network's
    // repeat limit.
    void failBeforeCarrier(const char* what, const char* why);

    State m_state = Closed;
    std::atomic<int> m_socket{-1};
    SmartPointer<Resolution> m_resolution;
    size_t m_nextAddress = 0;
    int m_lastConnectError = 0;
    SmartPointer<ReachabilitySource> m_reachability;
    bool m_firstReport = true;
    bool m_onMobileLine = false;
    // The last read of this pass over the socket returned less than it asked for: the socket
    // held no more, and the next read of the pass is answered without a system call.
    bool m_drained = false;
};

} // namespace qen
