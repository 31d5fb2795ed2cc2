// qen::SyncClientHandler: applying the server's events to the local conversations and the
// outbox, and queuing this device's messages and status updates.
#include "sync-repo/qenSyncClientHandler.h"

#include "core/db/qenStore.h"
#include "core/system/qenLogging.h"

#include <limits>

namespace qen {

namespace {

bool isZero(const GUID& guid) {
    return guid == GUID();
}

// Commits the transaction it began when it goes out of scope, whichever way the caller leaves.
class Transaction {
public:
    explicit Transaction(const Item& key)
        : m_key(key) {
        m_key.begin();
    }
    ~Transaction() { m_key.commit(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    const Item& m_key;
};

} // namespace

SyncClientHandler::SyncClientHandler(const Item& base, const GUID& userGUID, const GUID& deviceGUID)
    : m_inboxKey(base)
    , m_userGUID(userGUID)
    , m_deviceGUID(deviceGUID) {
    m_inboxKey.addString("list");
    m_inboxKey.addGUID(userGUID);
    m_outboxKey = m_inboxKey;
    m_inboxKey.addString("inbox");
    m_outboxKey.addString("outbox");
}

SyncEventDB SyncClientHandler::getConversation(const GUID& partner) const {
    Item key = m_inboxKey;
    key.addGUID(partner);
    return SyncEventDB(key);
}

void SyncClientHandler::initializeDB() const {
    getOutbox().initialize();
    getGlobalInbox().initialize();
}

bool SyncClientHandler::hasLogs() const {
    Item outboxEnd = m_outboxKey;
    outboxEnd.addString("endPosition");
    Item inboxEnd = m_inboxKey;
    inboxEnd.addString("endPosition");
    return outboxEnd.exists() || inboxEnd.exists();
}

int64_t SyncClientHandler::getOutboxStartPosition() const {
    return getOutbox().begin();
}

int64_t SyncClientHandler::getOutboxEndPosition() const {
    return getOutbox().end();
}

int64_t SyncClientHandler::getGlobalInboxEndPosition() const {
    return getGlobalInbox().end();
}

void SyncClientHandler::setOutboxStartPosition(int64_t position) const {
    const SyncEventDB outbox = getOutbox();
    if (outbox.begin() > position)
        QEN_LOG_WARNING << "peer tries to reverse startpos";
    outbox.removeEventsBefore(position);
}

void SyncClientHandler::getOutboxEventsRange(int64_t from, int64_t to, SyncEventList& list) const {
    getOutbox().getEventsRange(from, to, list);
}

void SyncClientHandler::resetGlobalInbox() const {
    Transaction transaction(m_inboxKey);
    m_inboxKey.remove();
    getGlobalInbox().initialize();
}

int64_t SyncClientHandler::handleEvent(SyncEvent* event) const {
    Transaction transaction(m_inboxKey);
    return handleEventInTransaction(event);
}

int64_t SyncClientHandler::handleEventInTransaction(SyncEvent* event) const {
    if (!event)
        return -1;
    if (event->position < 0 || event->position == std::numeric_limits<int64_t>::max()) {
        QEN_LOG_WARNING << "invalid event position: " << event->position;
        return -1;
    }
    if (!event->message) {
        QEN_LOG_WARNING << "event without message at position " << event->position;
        return -1;
    }
    const SyncMessage& message = *event->message;
    bool inboxStored = false;
    switch (event->type) {
    case SyncEvent::Create:
        inboxStored = applyCreateEvent(event);
        break;
    case SyncEvent::UpdateSenderInbox:
        raiseStatus(message.receiverGUID, event->updateSenderInboxEventIndex, message.status,
                    &message.messageGUID);
        break;
    case SyncEvent::UpdateReceiverInbox:
        raiseStatus(isZero(message.groupGUID) ? message.senderGUID : message.groupGUID,
                    event->updateReceiverInboxEventIndex, message.status, &message.messageGUID);
        break;
    default:
        QEN_LOG_WARNING << "unknown event type: " << int32_t(event->type);
        break;
    }
    // An event stored in a conversation stored the inbox's key too, the conversation's ancestor.
    if (inboxStored)
        getGlobalInbox().overwriteEndPositionOfStoredLog(event->position + 1);
    else
        getGlobalInbox().overwriteEndPosition(event->position + 1);
    return event->position + 1;
}

void SyncClientHandler::handleCreateEvent(SyncEvent* event) const {
    Transaction transaction(m_inboxKey);
    applyCreateEvent(event);
}

bool SyncClientHandler::applyCreateEvent(SyncEvent* event) const {
    SyncMessage& message = *event->message;
    const bool fromMe = message.senderGUID == m_userGUID;
    const bool toMe = message.receiverGUID == m_userGUID;
    const bool group = !isZero(message.groupGUID);

    if (fromMe && event->outboxDeviceGUID == m_deviceGUID) {
        // The server holds this device's own message. The index comes from the server, so it
        // removes only the outbox event that queued this very message.
        // An echo of an event the server already confirmed finds nothing left to remove.
        const SyncEventDB outbox = getOutbox();
        const SmartPointer<SyncEvent> queued = outbox.getEventAt(event->outboxEventIndex);
        if (queued && queued->message && queued->message->messageGUID == message.messageGUID)
            outbox.removeEventAt(event->outboxEventIndex);
        else if (queued || event->outboxEventIndex >= outbox.begin())
            QEN_LOG_WARNING << "outbox echo does not match, outbox position " << event->outboxEventIndex;
    }
    if (!group && !fromMe && !toMe) {
        QEN_LOG_WARNING << "message for other users ignored at position " << event->position;
        return false;
    }

    const GUID& conversation = group ? message.groupGUID : fromMe ? message.receiverGUID : message.senderGUID;
    const bool stored = getConversation(conversation).storeEventInTransaction(event);

    if (toMe && !group && message.status <= SyncMessage::StatusSent) {
        message.status = SyncMessage::StatusDelivered;
        // The second update starts at the end the first one wrote.
        SyncEventDB::KnownEnd outboxEnd;
        appendToOutbox(SyncEvent::UpdateSenderInbox, event, true, &outboxEnd);
        appendToOutbox(SyncEvent::UpdateReceiverInbox, event, true, &outboxEnd);
    }
    return stored;
}

void SyncClientHandler::updateStatusOfEventAt(const GUID& conversation, int64_t position, int status) const {
    raiseStatus(conversation, position, status, nullptr);
}

void SyncClientHandler::updateStatusOfEventAt(const GUID& conversation, int64_t position, int status,
                                              const GUID& messageGUID) const {
    raiseStatus(conversation, position, status, &messageGUID);
}

void SyncClientHandler::raiseStatus(const GUID& conversation, int64_t position, int status,
                                    const GUID* messageGUID) const {
    const SyncEventDB log = getConversation(conversation);
    const SmartPointer<SyncEvent> stored = log.getEventAt(position);
    if (!stored || !stored->message || (messageGUID && stored->message->messageGUID != *messageGUID)) {
        QEN_LOG_WARNING << "invalid update event, original event does not exist";
        return;
    }
    if (stored->message->status >= status)
        return;
    // Only the status differs from what is stored: its row alone is written again, one row
    // instead of removing and rewriting the event's and message's seventeen.
    log.storeMessageStatus(position, status);
}

void SyncClientHandler::insertInboxUpdateInOutbox(SyncEvent::EventType type, SyncEvent* event) const {
    appendToOutbox(type, event, false);
}

void SyncClientHandler::appendToOutbox(SyncEvent::EventType type, SyncEvent* event, bool inTransaction,
                                       SyncEventDB::KnownEnd* known) const {
    const SyncEvent::EventType oldType = event->type;
    const int64_t oldPosition = event->position;
    event->type = type;
    if (inTransaction)
        getOutbox().appendEventInTransaction(event, known);
    else
        getOutbox().appendEvent(event);
    event->type = oldType;
    event->position = oldPosition;
}

void SyncClientHandler::getInboxEventsBefore(int64_t before, int64_t count, const GUID& conversation,
                                             SyncEventList& list) const {
    getConversation(conversation).getRecentEvents(before, count, list);
}

SmartPointer<SyncEvent> SyncClientHandler::sendMessage(SyncMessage* message) const {
    SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::Create, message));
    const SyncEventDB outbox = getOutbox();
    Transaction transaction(m_outboxKey);
    SyncEventDB::KnownEnd end;
    end.position = outbox.end();
    end.read = end.position >= 0;
    event->outboxEventIndex = end.position;
    event->outboxDeviceGUID = m_deviceGUID;
    // The compose's one transaction is the one above: the append takes no savepoint inside it,
    // starts at the end read just now and writes the new end without looking for its parent.
    if (event->outboxEventIndex < 0 || !outbox.appendEventInTransaction(event.get(), &end))
        return nullptr;
    return event;
}

} // namespace qen
