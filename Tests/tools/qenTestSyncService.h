// qen::test::TestSyncService: the messaging sync service of the serving host for tests, kept in
// memory. Each user has a global inbox (events in the server's order), each device of a user an
// outbox count (how many of its outbox events the server holds). It keeps the contract the sync
// client relies on: InboxPosition at the start of an incoming session and whenever the user's
// inbox grows; WantRecentEvents answered with event and message packets in order; OutboxPosition
// answered with WantRecentEvents from the first position not yet held; a delivered Create carries
// the message's positions in both the sender's and the receiver's inbox and goes to every device
// of both; status updates go to the sender's or the receiver's inbox. A delivered message that
// names an attached data item tells signalAttachment (item, sender, receivers), so the server's
// repositories share the item with the receivers. The inboxes and outbox counts live in memory;
// keepIn() also keeps them in a store (the server's state folder), read back at once, so a
// restarted server continues where it stopped. Header-only, so the test server and the tests
// share it without a library of their own.
#pragma once

#include "core/system/qenLogging.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncEventDB.h"
#include "sync-repo/qenSyncMessage.h"
#include "sync-repo/qenSyncProtocol.h"
#include "tools/qenTestStateKeys.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace qen::test {

class TestSyncService : public Service {
    QEN_OBJECT(TestSyncService)

public:
    explicit TestSyncService(const char* name = "SyncEventLog")
        : Service(name) {
        registerSessionFactory(SyncProtocol::SyncIncomingEventsSession::SessionID,
                               new SessionFactory<IncomingSession>);
        registerSessionFactory(SyncProtocol::SyncOutgoingEventsSession::SessionID,
                               new SessionFactory<OutgoingSession>);
    }
    // Its sessions end while it is still a TestSyncService: their end() reaches back into it, and
    // the base class would end the sessions of a device that had not hung up yet only after this
    // part of the object is gone.
    ~TestSyncService() override { endSessions(); }

    // The user's global inbox, in order.
    const std::vector<SmartPointer<SyncEvent>>& inboxOf(const GUID& user) { return m_inboxes[user]; }
    // How many outbox events of the device the server holds.
    int64_t heldOf(const GUID& user, const GUID& device) { return m_held[{user, device}]; }
    // Create events taken from outboxes, duplicates included (none should arrive twice).
    int64_t createsTaken = 0;
    // Called for each delivered message with an attached item: the item, its sender and the
    // users it went to besides the sender.
    std::function<void(const GUID& item, const GUID& sender, const std::vector<GUID>& receivers)>
        signalAttachment;

    // Reads the inboxes and outbox counts kept under root, and keeps them there from now on.
    void keepIn(const Item& root) {
        m_root = root;
        Item user;
        for (bool more = keys::childKey(m_root, "inbox").child(user); more; more = user.next()) {
            std::vector<SmartPointer<SyncEvent>>& inbox = m_inboxes[keys::trailGUID(user)];
            const SyncEventDB log(user);
            SyncEventList events;
            log.getEventsRange(0, log.end(), events);
            for (const SmartPointer<SyncEvent>& event : events)
                if (event->position == int64_t(inbox.size()))
                    inbox.push_back(event);
        }
        Item device;
        for (bool users = keys::childKey(m_root, "held").child(user); users; users = user.next())
            for (bool devices = user.child(device); devices; devices = device.next()) {
                const Item* value = device.fetch();
                int64_t held = 0;
                int pos = 0;
                if (value && value->decodeElementAsInteger(pos, held))
                    m_held[{keys::trailGUID(user), keys::trailGUID(device)}] = held;
            }
    }

private:
    // Sends from the service to the remote query of a session.
    static void send(Session* session, Packet* packet) {
        packet->setDestinationPort(session->remotePort);
        packet->setSourcePort(session->service->getPort());
        session->peer->sendPacket(packet, false);
    }
    static int64_t rangeValue(Packet* packet, const char* name) { return packet->getInteger(name); }

    class IncomingSession : public Session {
        QEN_OBJECT(IncomingSession)

    public:
        void begin() override {
            owner()->m_incoming.push_back(this);
            announce();
        }
        void end() override {
            auto& list = owner()->m_incoming;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        bool packetReceived(Packet* packet) override {
            namespace Incoming = SyncProtocol::SyncIncomingEventsSession;
            if (packet->getID() != Incoming::WantRecentEvents->getID() ||
                !packet->fit(Incoming::WantRecentEvents))
                return true;
            const std::vector<SmartPointer<SyncEvent>>& inbox = owner()->m_inboxes[peer->serverUserGUID];
            const int64_t start = std::max<int64_t>(0, rangeValue(packet, "startPosition"));
            const int64_t end =
                std::min<int64_t>(int64_t(inbox.size()), rangeValue(packet, "endPositionExclusive"));
            for (int64_t position = start; position < end; ++position) {
                const SmartPointer<SyncEvent::PacketSequence> sequence =
                    inbox[size_t(position)]->asPacketSequence();
                for (const SmartPointer<Packet>& sent : sequence->packets)
                    send(this, sent.get());
            }
            return true;
        }
        void announce() {
            SmartPointer<Packet> packet(
                new Packet(SyncProtocol::SyncIncomingEventsSession::InboxPosition, -1));
            packet->setInteger("startPosition", 0);
            packet->setInteger("endPosition", int64_t(owner()->m_inboxes[peer->serverUserGUID].size()));
            send(this, packet.get());
        }
        TestSyncService* owner() const { return static_cast<TestSyncService*>(service); }
    };

    class OutgoingSession : public Session {
        QEN_OBJECT(OutgoingSession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace Outgoing = SyncProtocol::SyncOutgoingEventsSession;
            const int16_t id = packet->getID();
            if (id == Outgoing::OutboxPosition->getID()) {
                if (packet->fit(Outgoing::OutboxPosition)) {
                    m_reportedEnd = rangeValue(packet, "endPosition");
                    // One request at a time: while one is under way the device would only send
                    // the same events again; the next request follows once it is taken.
                    if (held() >= m_askedEnd)
                        askForMissing();
                }
            } else if (id == SyncProtocol::SyncEvent->getID()) {
                m_pending = SyncEvent::createFromPacket(packet);
            } else if (id == SyncProtocol::SyncMessage->getID() && m_pending) {
                SmartPointer<SyncEvent> event = std::move(m_pending);
                event->message = SyncMessage::createFromPacket(packet);
                if (event->message)
                    take(event.get());
            }
            return true;
        }

    private:
        int64_t& held() { return owner()->m_held[{peer->serverUserGUID, peer->serverDeviceGUID}]; }
        void advanceHeld() {
            ++held();
            owner()->storeHeld(peer->serverUserGUID, peer->serverDeviceGUID, held());
        }
        void askForMissing() {
            SmartPointer<Packet> packet(
                new Packet(SyncProtocol::SyncOutgoingEventsSession::WantRecentEvents, -1));
            packet->setInteger("startPosition", held());
            m_askedEnd = std::max(held(), m_reportedEnd);
            packet->setInteger("endPositionExclusive", m_askedEnd);
            send(this, packet.get());
        }
        // One outbox event of this device: only the next one the server lacks is taken, so an
        // event sent again after a reconnect is never delivered twice.
        void take(SyncEvent* event) {
            if (event->position != held())
                return;
            advanceHeld();
            owner()->deliver(peer->serverUserGUID, peer->serverDeviceGUID, event);
            // Once the request is taken, what was taken is confirmed (the device drops it from its
            // outbox) and what was reported since is asked for.
            if (held() == m_askedEnd)
                askForMissing();
        }
        TestSyncService* owner() const { return static_cast<TestSyncService*>(service); }

        SmartPointer<SyncEvent> m_pending;
        int64_t m_reportedEnd = 0;
        int64_t m_askedEnd = 0;
    };

    // Routes one outbox event of (user, device) into the inboxes it concerns.
    void deliver(const GUID& user, const GUID& device, SyncEvent* event) {
        const SyncMessage& message = *event->message;
        std::vector<GUID> targets;
        switch (event->type) {
        case SyncEvent::Create: {
            ++createsTaken;
            // Only the signed-in user may write as sender.
            if (message.senderGUID != user) {
                QEN_LOG_WARNING << "[SYNC.SERVER] create from another sender refused";
                return;
            }
            targets.push_back(message.senderGUID);
            if (message.receiverGUID != GUID() && message.receiverGUID != message.senderGUID)
                targets.push_back(message.receiverGUID);
            event->updateSenderInboxEventIndex = int64_t(m_inboxes[message.senderGUID].size());
            event->updateReceiverInboxEventIndex =
                message.receiverGUID == GUID() ? -1 : int64_t(m_inboxes[message.receiverGUID].size());
            event->outboxDeviceGUID = device;
            event->outboxEventIndex = event->position;
            break;
        }
        case SyncEvent::UpdateSenderInbox:
        case SyncEvent::UpdateReceiverInbox:
            if (user != message.senderGUID && user != message.receiverGUID) {
                QEN_LOG_WARNING << "[SYNC.SERVER] update from a stranger refused";
                return;
            }
            targets.push_back(event->type == SyncEvent::UpdateSenderInbox ? message.senderGUID
                                                                          : message.receiverGUID);
            break;
        default:
            return;
        }
        for (const GUID& target : targets) {
            std::vector<SmartPointer<SyncEvent>>& inbox = m_inboxes[target];
            SmartPointer<SyncEvent> copy(new SyncEvent(event->type, event->message.get()));
            copy->updateSenderInboxEventIndex = event->updateSenderInboxEventIndex;
            copy->updateReceiverInboxEventIndex = event->updateReceiverInboxEventIndex;
            copy->outboxDeviceGUID = event->outboxDeviceGUID;
            copy->outboxEventIndex = event->outboxEventIndex;
            copy->position = int64_t(inbox.size());
            inbox.push_back(copy);
            storeEvent(target, copy.get());
            for (IncomingSession* session : m_incoming)
                if (session->peer->serverUserGUID == target)
                    session->announce();
        }
        if (event->type == SyncEvent::Create && message.attachedDatumGUID != GUID() && signalAttachment) {
            std::vector<GUID> receivers(targets.begin() + 1, targets.end());
            signalAttachment(message.attachedDatumGUID, message.senderGUID, receivers);
        }
    }

    void storeEvent(const GUID& user, SyncEvent* event) {
        if (!m_root.getStore())
            return;
        Item key = keys::childKey(m_root, "inbox");
        key.addGUID(user);
        const SyncEventDB log(key);
        if (!key.exists())
            log.initialize();
        log.appendEvent(event);
    }
    void storeHeld(const GUID& user, const GUID& device, int64_t held) {
        if (!m_root.getStore())
            return;
        Item key = keys::childKey(m_root, "held");
        key.addGUID(user);
        key.addGUID(device);
        Item value;
        value.addInteger(held);
        key.store(value);
    }

    std::map<GUID, std::vector<SmartPointer<SyncEvent>>> m_inboxes;
    std::map<std::pair<GUID, GUID>, int64_t> m_held;
    std::vector<IncomingSession*> m_incoming;
    // Where the state is kept besides memory; unbound: nowhere.
    Item m_root;
};

} // namespace qen::test
