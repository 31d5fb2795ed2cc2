// qen::SyncClient: the client of the server's messaging sync service. While the connection is
// ready two long-lived queries run on it: the incoming-events query downloads the user's global
// inbox and hands each event to the local inbox, the outgoing-events query reports the device's
// outbox and sends the events the server asks for. Every position they compare is read from the
// local logs (qenSyncClientHandler.h); they keep no message data of their own.
#pragma once

#include "core/system/qenAlarm.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenClient.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"

#include <cstdint>

namespace qen {

class SyncClient : public Client {
    QEN_OBJECT(SyncClient)

public:
    class SyncIncomingEventsQuery : public Client::Query {
        QEN_OBJECT(SyncIncomingEventsQuery)

    public:
        // Opens session 9910; asks for nothing until the server announces its inbox.
        explicit SyncIncomingEventsQuery(SyncClient* client);
        // Commits the events applied since the last commit.
        ~SyncIncomingEventsQuery() override;

        // Consumes the event, message and inbox-position packets (misfits too) and, while the
        // peer lacks either server GUID, every packet without effect.
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;
        // Asks for the inbox events beyond what is held and what was already asked for; resets
        // the local inbox when the server's is shorter.
        void manageEventsDownloads();

        // After each applied event: the server user, the server device and the event.
        Signal<void(const GUID&, const GUID&, SyncEvent*)> signalEventReceived;
        // After the local inbox was reset because the server's inbox is behind it.
        Signal<void()> signalInboxReset;

        const SyncClientHandler& getHandler() const { return handler; }
        int64_t getServerPosition() const { return m_serverPos; }
        int64_t getRequestedPosition() const { return m_requestedPos; }

        // Commits the transaction that holds the events applied since the last commit, if open.
        void slotCommitEvents();

    private:
        void handleMessagePacket(Packet* packet);

        SyncClientHandler handler;
        // The events of one burst share a transaction: each event's own transaction nests in
        // it, so a lost burst leaves the inbox, its end position and the outbox as before it.
        // It is committed once the inbox caught up with the server, else at the next main-loop
        // step (the alarm), so a burst costs one commit instead of one per event.
        Item m_base;
        SmartPointer<Alarm> m_commitAlarm;
        bool m_eventsOpen = false;
        SmartPointer<SyncEvent> m_pendingEvent;
        int64_t m_serverPos = -1;
        int64_t m_requestedPos = -1;
    };

    class SyncOutgoingEventsQuery : public Client::Query {
        QEN_OBJECT(SyncOutgoingEventsQuery)

    public:
        // Opens session 9920 and reports the outbox end at once.
        explicit SyncOutgoingEventsQuery(SyncClient* client);

        // Reports the outbox end when it changed since the last report.
        void sendOutgoingPos();
        // Consumes the server's WantRecentEvents (misfits too): confirms what lies before its
        // start and sends the asked events, each as its event and message packets.
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        const SyncClientHandler& getHandler() const { return handler; }

    private:
        SyncClientHandler handler;
        int64_t m_lastSentOutboxEnd = -1;
    };

    SyncClient(Peer* peer, const Item& base, const char* serviceName);

    const Item& getBase() const { return m_base; }

private:
    Item m_base;
};

} // namespace qen
