// qen::RootService: the serving side of the root protocol on port 0 of the host, for all its
// connections: name resolution, status reports, notification subscriptions, keep-alive, user
// messages, GUID domains and password changes, plus the hooks of the authentication phase.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenService.h"

#include <list>

namespace qen {

class RootService : public Service {
    QEN_OBJECT(RootService)

public:
    // One notification subscription of a connection.
    class Listener : public Object {
        QEN_OBJECT(Listener)

    public:
        Listener(const char* event, Peer* peer, short port)
            : event(String(event ? event : ""))
            , peer(peer)
            , port(port) {}

        String event;
        WeakPointer<Peer> peer;
        short port;
    };

    // Status reports are cut to this many bytes, followed by a notice.
    static constexpr size_t MaximumStatusReportBytes = 500000;

    explicit RootService(const char* name);
    ~RootService() override;

    // Port-0 packets of a ready connection; true for the IDs this service handles.
    bool packetReceived(Peer* peer, Packet* packet) override;

    // Authentication phase: every packet of a connection that is not yet ready.
    void authenticationPacketReceived(Peer* peer, Packet* packet);
    void authenticationSuccessful(Peer* peer);
    // Runs on each host pump for a Peer with a pending password check.
    void managePasswordCheck(Peer* peer);

    std::size_t getListenerCount() const { return listeners.size(); }

    std::list<SmartPointer<Listener>> listeners;
    Signal<void(AuthenticationCode, const char*)> signalUserMessage;
    Signal<void(String&)> signalFillStatusReport;
    Signal<void(Peer*)> signalDeviceCreated;
    Signal<void(Peer*)> signalLocalUserCreated;

private:
    void answerNameResolve(Peer* peer, Packet* packet);
    void answerStatusReport(Peer* peer, Packet* packet);
    void registerNotification(Peer* peer, Packet* packet);
    void unregisterNotification(Peer* peer, Packet* packet);
    void receiveUserMessage(Peer* peer, Packet* packet);
    void answerGUIDDomain(Peer* peer, Packet* packet);
    void changeUserPassword(Peer* peer, Packet* packet);
    // Stores the received salt and verifier for the Peer's user; false with an error line.
    bool storePassword(Peer* peer, Packet* packet);
};

} // namespace qen
