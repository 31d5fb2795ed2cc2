// qen::SyncClient: the two sync queries: downloading the global inbox and uploading the outbox.
#include "sync-repo/qenSyncClient.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "net/qenPeer.h"
#include "sync-repo/qenSyncMessage.h"
#include "sync-repo/qenSyncProtocol.h"

namespace qen {

namespace Incoming = SyncProtocol::SyncIncomingEventsSession;
namespace Outgoing = SyncProtocol::SyncOutgoingEventsSession;

namespace {

// Runs both directions of the sync. Incoming, an announced inbox end makes manageEventsDownloads
// request the gap; each event packet is then parked until its message packet arrives, and
// handleMessagePacket applies the pair. Outgoing, the outbox end is reported, and a server request
// first confirms what lies before its start, then is answered with events. Each query's handler
// copies the peer's two server GUIDs at construction, so a query must be created after the peer
// has them; packetReceived checks the peer again for each packet.
SyncClientHandler handlerOf(SyncClient* client) {
    Peer* peer = client ? client->getPeer() : nullptr;
    return SyncClientHandler(client ? client->getBase() : Item(), peer ? peer->serverUserGUID : GUID(),
                             peer ? peer->serverDeviceGUID : GUID());
}

// The queries act only once the peer knows whom the server signed in on which device.
bool knowsServerIdentity(const Client* client) {
    const Peer* peer = client ? client->getPeer() : nullptr;
    return peer && peer->serverUserGUID != GUID() && peer->serverDeviceGUID != GUID();
}

} // namespace

SyncClient::SyncClient(Peer* peer, const Item& base, const char* serviceName)
    : Client(peer, serviceName)
    , m_base(base) {}

SyncClient::SyncIncomingEventsQuery::SyncIncomingEventsQuery(SyncClient* client)
    : Query(client, Incoming::SessionID)
    , handler(handlerOf(client))
    , m_base(client ? client->getBase() : Item())
    , m_commitAlarm(new Alarm) {
    // The alarm shares its slot with the catch-up path and the destructor; whichever comes first
    // commits, and the others find m_eventsOpen false.
    m_commitAlarm->signalAlarm.connect(this, &SyncIncomingEventsQuery::slotCommitEvents);
}

SyncClient::SyncIncomingEventsQuery::~SyncIncomingEventsQuery() {
    slotCommitEvents();
}

void SyncClient::SyncIncomingEventsQuery::slotCommitEvents() {
    if (!m_eventsOpen)
        return;
    // Cleared before the commit, so that each begin in handleMessagePacket is paired with exactly
    // one commit.
    m_eventsOpen = false;
    m_commitAlarm->cancel();
    m_base.commit();
}

bool SyncClient::SyncIncomingEventsQuery::packetReceived(Packet* packet) {
    if (!knowsServerIdentity(client))
        return true;
    const int16_t id = packet->getID();
    if (id == SyncProtocol::SyncEvent->getID()) {
        // An event still waiting for its message is replaced: only the newest one is applied.
        if (packet->fit(SyncProtocol::SyncEvent))
            m_pendingEvent = SyncEvent::createFromPacket(packet);
        return true;
    }
    if (id == SyncProtocol::SyncMessage->getID()) {
        if (packet->fit(SyncProtocol::SyncMessage))
            handleMessagePacket(packet);
        return true;
    }
    if (id == Incoming::InboxPosition->getID()) {
        if (packet->fit(Incoming::InboxPosition)) {
            const int64_t end = packet->getInteger("endPosition");
            // A negative end would read as a server behind the client and wipe the local inbox.
            if (end < 0) {
                QEN_LOG_WARNING << "invalid inbox position from server: " << end;
                return true;
            }
            // Stored first, because manageEventsDownloads measures the gap against this member.
            m_serverPos = end;
            manageEventsDownloads();
        }
        return true;
    }
    return false;
}

void SyncClient::SyncIncomingEventsQuery::handleMessagePacket(Packet* packet) {
    // A message is meaningful only after its event; one that arrives alone is dropped and leaves
    // expectingResponse as it was.
    if (!m_pendingEvent)
        return;
    const SmartPointer<SyncEvent> event = std::move(m_pendingEvent);
    event->message = SyncMessage::createFromPacket(packet);
    // -1 stands for an end not known yet; the handler also returns it for an event it dropped.
    int64_t inboxEnd = -1;
    if (event->message) {
        // The first event of a burst opens the transaction and later ones join it. Without a store
        // nothing is opened here, and handleEvent below brings its own transaction.
        if (!m_eventsOpen && m_base.getStore()) {
            m_base.begin();
            m_eventsOpen = true;
            // Without a system no alarm is set, and the commit waits for the inbox to catch up or
            // for the destructor.
            if (internal::g_system)
                m_commitAlarm->scheduleIn(0);
        }
        // Inside the burst's transaction, which is only ever committed, the event takes no
        // savepoint of its own.
        inboxEnd =
            m_eventsOpen ? handler.handleEventInTransaction(event.get()) : handler.handleEvent(event.get());
        Peer* peer = client ? client->getPeer() : nullptr;
        if (peer)
            signalEventReceived.send(peer->serverUserGUID, peer->serverDeviceGUID, event.get());
    }
    // The end the event just wrote is not read back; a dropped event left it unknown here.
    if (inboxEnd < 0)
        inboxEnd = handler.getGlobalInboxEndPosition();
    // With m_serverPos 12, the event at position 10 gives an end of 11, so the query keeps
    // waiting; the one at 11 gives 12, which ends the wait and commits the burst at once.
    expectingResponse = inboxEnd < m_serverPos;
    if (!expectingResponse)
        slotCommitEvents();
}

void SyncClient::SyncIncomingEventsQuery::manageEventsDownloads() {
    // -1 means the server has not announced its inbox yet, so there is nothing to compare with.
    if (m_serverPos == -1)
        return;
    int64_t current = handler.getGlobalInboxEndPosition();
    if (current > m_serverPos) {
        QEN_LOG_ERROR << "server seems to have an old state of the inbox, resetting"
                      << ", "
                      << "m_serverPos"
                      << "=" << m_serverPos << ", "
                      << "currentInboxPos"
                      << "=" << current;
        handler.resetGlobalInbox();
        signalInboxReset.send();
        current = 0;
        // What was asked for before is wiped with the inbox: ask for it again.
        m_requestedPos = -1;
    }
    // Continues after the last request, so events still on their way are not asked for twice. With
    // 5 held and 8 announced it asks for 5 up to 8; if 10 is announced when 6 are held, it asks
    // only for 8 up to 10.
    const int64_t from = m_requestedPos == -1 ? current : m_requestedPos;
    if (m_serverPos > from) {
        SmartPointer<Packet> request(new Packet(Incoming::WantRecentEvents, -1));
        request->setInteger("startPosition", from);
        request->setInteger("endPositionExclusive", m_serverPos);
        sendPacket(request.get());
        m_requestedPos = m_serverPos;
    }
    // Judged by what is applied, not by what was requested: the wait goes on until the requested
    // events are in the inbox.
    expectingResponse = current < m_serverPos;
}

SyncClient::SyncOutgoingEventsQuery::SyncOutgoingEventsQuery(SyncClient* client)
    : Query(client, Outgoing::SessionID)
    , handler(handlerOf(client)) {
    // Must follow the handler's construction, since the report reads the outbox end through it.
    // m_lastSentOutboxEnd starts at -1, so even an empty outbox with end 0 is reported.
    sendOutgoingPos();
}

void SyncClient::SyncOutgoingEventsQuery::sendOutgoingPos() {
    if (!client)
        return;
    const int64_t end = handler.getOutboxEndPosition();
    if (end == m_lastSentOutboxEnd)
        return;
    m_lastSentOutboxEnd = end;
    SmartPointer<Packet> report(new Packet(Outgoing::OutboxPosition, -1));
    report->setInteger("startPosition", 0);
    report->setInteger("endPosition", end);
    sendPacket(report.get());
}

bool SyncClient::SyncOutgoingEventsQuery::packetReceived(Packet* packet) {
    if (!knowsServerIdentity(client))
        return true;
    if (packet->getID() != Outgoing::WantRecentEvents->getID())
        return false;
    if (!packet->fit(Outgoing::WantRecentEvents))
        return true;
    int64_t start = packet->getInteger("startPosition");
    int64_t end = packet->getInteger("endPositionExclusive");
    // Refused before the outbox is touched, so a negative bound confirms and sends nothing.
    if (start < 0 || end < 0) {
        QEN_LOG_WARNING << "invalid outbox range from server ignored: " << start << " to " << end;
        return true;
    }
    // The range comes from outside: positions the outbox never reached are not waited for.
    const int64_t outboxEnd = handler.getOutboxEndPosition();
    if (start > outboxEnd) {
        QEN_LOG_WARNING << "outbox start from server beyond the outbox end: " << start << " > " << outboxEnd;
        start = outboxEnd;
    }
    // The end is exclusive, so it may equal the outbox end: with an outbox end of 7, a request for
    // 5 up to 9 becomes 5 up to 7 and sends positions 5 and 6.
    if (end > outboxEnd) {
        QEN_LOG_WARNING << "outbox end from server beyond the outbox end: " << end << " > " << outboxEnd;
        end = outboxEnd;
    }
    // Events before start are confirmed and dropped first; the range read next begins at start and
    // needs none of them.
    handler.setOutboxStartPosition(start);
    SyncEventList events;
    handler.getOutboxEventsRange(start, end, events);
    for (const SmartPointer<SyncEvent>& event : events) {
        // Only this event is passed over; the rest of the range is still sent.
        if (!event->message) {
            QEN_LOG_WARNING << "outbox event without message skipped at position " << event->position;
            continue;
        }
        // The local pointer keeps the sequence alive while the loop walks its packets.
        const SmartPointer<SyncEvent::PacketSequence> sequence = event->asPacketSequence();
        for (const SmartPointer<Packet>& sent : sequence->packets)
            sendPacket(sent.get());
    }
    return true;
}

} // namespace qen
