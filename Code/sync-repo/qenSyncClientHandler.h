// qen::SyncClientHandler: the local state of messaging for one user on one device: the global
// inbox (how far the server's event stream of the user is applied), one conversation log per
// partner or group, and the device's outbox of events the server has not yet confirmed. It
// applies incoming events, queues outgoing ones and answers the inbox screens' reads; it never
// touches the network (the sync queries of qenSyncClient.h feed and drain it).
//
// Keys under the base key: "list"/userGUID/"inbox" holds the global inbox's positions and, under
// each partner's GUID, that conversation's log (events at their server inbox positions);
// "list"/userGUID/"outbox" is the outbox log.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncEventDB.h"

#include <cstdint>

namespace qen {

class SyncClientHandler {
public:
    SyncClientHandler(const Item& base, const GUID& userGUID, const GUID& deviceGUID);

    // Sets the outbox and the global inbox to positions 0; stored events stay.
    void initializeDB() const;
    // initializeDB made the logs: a user who never reached a server has none yet, which is no
    // fault, and readers skip them instead of reporting positions they cannot read.
    bool hasLogs() const;
    int64_t getOutboxStartPosition() const;
    int64_t getOutboxEndPosition() const;
    int64_t getGlobalInboxEndPosition() const;
    // The server confirms every outbox event before p: they are dropped. A p below the start
    // is warned about and moves the start back without restoring anything.
    void setOutboxStartPosition(int64_t position) const;
    void getOutboxEventsRange(int64_t from, int64_t to, SyncEventList& list) const;
    // Drops the global inbox with every conversation and starts it again at 0; the outbox stays.
    void resetGlobalInbox() const;

    // Applies one event of the server's global inbox and moves the inbox end past it, in one
    // transaction. Events at a position below 0 or at the largest one, and events without
    // message, are dropped with a warning. The inbox end it wrote, or -1 for a dropped event.
    int64_t handleEvent(SyncEvent* event) const;
    // handleEvent for a caller that holds a transaction around it and never rolls back to a level
    // between its own and this one's: the same rows in the same order, without a savepoint of its
    // own.
    int64_t handleEventInTransaction(SyncEvent* event) const;
    // The Create part of handleEvent, in one transaction.
    void handleCreateEvent(SyncEvent* event) const;
    // Raises the status of the message stored at the position of the conversation's log; an
    // equal or higher stored status stays. With a messageGUID, only a stored message of that
    // identity is raised. A missing event, or one without message, is warned about.
    void updateStatusOfEventAt(const GUID& conversation, int64_t position, int status) const;
    void updateStatusOfEventAt(const GUID& conversation, int64_t position, int status,
                               const GUID& messageGUID) const;
    // Appends the event to the outbox with the given type; its own type and position are put
    // back afterwards.
    void insertInboxUpdateInOutbox(SyncEvent::EventType type, SyncEvent* event) const;
    void getInboxEventsBefore(int64_t before, int64_t count, const GUID& conversation,
                              SyncEventList& list) const;
    // Queues a new message in the outbox; null (with the outbox's error line) when the outbox
    // cannot be read.
    SmartPointer<SyncEvent> sendMessage(SyncMessage* message) const;

    SyncEventDB getGlobalInbox() const { return SyncEventDB(m_inboxKey); }
    SyncEventDB getOutbox() const { return SyncEventDB(m_outboxKey); }
    SyncEventDB getConversation(const GUID& partner) const;
    const GUID& getUserGUID() const { return m_userGUID; }
    const GUID& getDeviceGUID() const { return m_deviceGUID; }

private:
    // The Create part of handleEvent, inside the caller's transaction: the event's rows and the
    // outbox updates it queues take no savepoint of their own. True when it stored the event in a
    // conversation.
    bool applyCreateEvent(SyncEvent* event) const;
    void appendToOutbox(SyncEvent::EventType type, SyncEvent* event, bool inTransaction,
                        SyncEventDB::KnownEnd* known = nullptr) const;
    void raiseStatus(const GUID& conversation, int64_t position, int status, const GUID* messageGUID) const;

    Item m_inboxKey;
    Item m_outboxKey;
    GUID m_userGUID;
    GUID m_deviceGUID;
};

} // namespace qen
