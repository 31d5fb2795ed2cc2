// qen::MessagingLogic: the clients and queries of a connection's life, composing into the device
// outbox, read acknowledgements, attachments that hold the outbox upload, received events and
// the contact list.
#include "pellix/qenMessagingLogic.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "net/qenPeer.h"
#include "pellix/qenNotificationManager.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

namespace qen {

namespace {

constexpr const char* ContactlistServiceName = "contactlist";
constexpr const char* SyncServiceName = "SyncEventLog";
constexpr const char* ContactsChangedNotification = "pellix.contacts_changed";

// Ends a query without error and drops it.
template <class Q>
void endAndDrop(SmartPointer<Q>& query) {
    if (!query)
        return;
    // The member is emptied before the query ends, so code reached from endQuery no longer finds
    // it there, while the local reference keeps the query alive until the call returns.
    SmartPointer<Q> ending = std::move(query);
    ending->endQuery(nullptr);
}

// The same order for clients: empty the member first, then end the client through the local
// reference.
template <class C>
void endAndDropClient(SmartPointer<C>& client) {
    if (!client)
        return;
    SmartPointer<C> ending = std::move(client);
    ending->endClient(nullptr);
}

// The peer named both the user and the device: the server's state of this user can be asked for.
bool knowsUserAndDevice(const Peer* peer) {
    return peer && peer->serverUserGUID != GUID() && peer->serverDeviceGUID != GUID();
}

} // namespace

// The contacts repository gets its own key below the root key, apart from the user table that
// holds the messages.
MessagingLogic::MessagingLogic(const Item& rootKey, const Item& userTableKey)
    : m_rootKey(rootKey)
    , m_userTableKey(userTableKey) {
    Item contactsKey = m_rootKey;
    contactsKey.addString("contactsRepository");
    m_contactsRepository = new Repository(Repository::Usage::Contacts, contactsKey, "/contacts/");
}

MessagingLogic::~MessagingLogic() = default;

// Only creates the clients. Queries wait for onReady, when the peer can be checked for its user
// and device.
void MessagingLogic::onConnect(Peer* peer) {
    m_contactlistClient = new ContactlistClient(peer, ContactlistServiceName);
    m_syncClient = new SyncClient(peer, m_userTableKey, SyncServiceName);
}

// Starts the queries of a connection. A peer without user or device gets none, and a missing sync
// client still leaves the contact list working, because that part is set up first.
void MessagingLogic::onReady(Peer* peer) {
    if (!knowsUserAndDevice(peer)) {
        QEN_LOG_INFO << "[MESSAGING] connection without user or device, nothing subscribed";
        return;
    }
    // Subscribed before the first fetch, so a change made while that fetch is under way leads to
    // another one.
    m_contactsChangedQuery =
        new RootClient::NotificationQuery(peer->getRootClient(), ContactsChangedNotification);
    m_contactsChangedQuery->signalNotification.connect(this,
                                                       &MessagingLogic::slotServerContactRepositoryChanged);
    retrieveContactlist();
    if (!m_syncClient || !m_syncClient->getPeer()) {
        QEN_LOG_WARNING << "[MESSAGING] ready without a sync client, no sync query started";
        return;
    }
    m_incomingQuery = new SyncClient::SyncIncomingEventsQuery(m_syncClient.get());
    m_incomingQuery->signalEventReceived.connect(this, &MessagingLogic::slotEventReceived);
    m_incomingQuery->signalInboxReset.connect(&signalInboxReset);
    // The hold can outlast a reconnect. The outgoing query then stays off here, and processEvents
    // starts it once the attachments are through.
    if (!m_holdOutgoing)
        startOutgoingQuery();
}

// Queries end before the clients they were built on. The pending attachments and the outbox hold
// are left as they are, so a message held before the connection was lost is still held after it.
void MessagingLogic::onDisconnect() {
    endAndDrop(m_contactsChangedQuery);
    endAndDrop(m_contactlistQuery);
    endAndDrop(m_incomingQuery);
    endAndDrop(m_outgoingQuery);
    endAndDropClient(m_contactlistClient);
    endAndDropClient(m_syncClient);
}

// Does nothing without a connected sync client; the events stay in the outbox until a later start.
void MessagingLogic::startOutgoingQuery() {
    if (!m_syncClient || !m_syncClient->getPeer())
        return;
    m_outgoingQuery = new SyncClient::SyncOutgoingEventsQuery(m_syncClient.get());
}

void MessagingLogic::stopOutgoingQuery() {
    endAndDrop(m_outgoingQuery);
}

// Polls the held attachments and releases the outbox when the last one is through, then lets a
// running outgoing query report its position. The release depends on this being called repeatedly.
void MessagingLogic::processEvents() {
    if (!m_pendingAttachments.empty()) {
        // A datum counts as waiting while its uploadMetaUserGUID is set. One waiting datum holds
        // the whole outbox: with two attachments and one uploaded, nothing is released yet.
        bool waiting = false;
        for (const SmartPointer<Datum>& datum : m_pendingAttachments)
            waiting = waiting || datum->uploadMetaUserGUID != GUID();
        if (!waiting) {
            QEN_LOG_INFO << "[MESSAGING] attachments uploaded, outbox released"
                         << ", attachments=" << m_pendingAttachments.size();
            m_pendingAttachments.clear();
            m_holdOutgoing = false;
            // The incoming query shows that onReady got as far as the sync queries. Without it
            // only the hold is lifted, and the next onReady starts the upload itself.
            if (m_incomingQuery)
                startOutgoingQuery();
        }
    }
    if (m_outgoingQuery)
        m_outgoingQuery->sendOutgoingPos();
}

// Builds a message from the signed-in user and queues it through sendMessage. The partner is taken
// as a group or as a single receiver depending on toGroup, and only that one field is filled;
// slotSendMessageReadACK later tells the two kinds apart by the group GUID.
void MessagingLogic::slotComposeSendMessage(const char* text, const GUID& attachedDatumGUID,
                                            Datum* attachedDatum, bool toGroup, const GUID& partnerGUID,
                                            int flags) {
    if (m_userGUID == GUID())
        return;
    // Checked before anything is held or queued, so a refused message leaves no trace.
    if (m_userItem.isEmpty()) {
        QEN_LOG_WARNING << "message not sent: no signed-in user record";
        return;
    }
    SmartPointer<SyncMessage> message(new SyncMessage);
    message->createTime = internal::g_system->getUTCDateTime();
    message->postTime = message->createTime;
    message->messageGUID = internal::g_system->generateGUID();
    message->senderGUID = m_userGUID;
    if (toGroup)
        message->groupGUID = partnerGUID;
    else
        message->receiverGUID = partnerGUID;
    message->status = SyncMessage::StatusSent;
    if (text)
        message->body = text;
    // Added to the flags a new message already has, not put in their place. The attachment test
    // below reads the combined value.
    message->flags |= flags;
    message->attachedDatumGUID = attachedDatumGUID;

    // The message must not reach the server before its attachment's meta data does.
    if (attachedDatum && attachedDatum->uploadMetaUserGUID != GUID() && (message->flags & FlagAttachment)) {
        // The query is stopped before sendMessage runs, so the event is written to the outbox but
        // not announced for upload. The list shares ownership of the datum, which processEvents
        // still has to inspect later. Messages composed during the hold wait as well.
        m_pendingAttachments.push_back(SmartPointer<Datum>(attachedDatum));
        stopOutgoingQuery();
        m_holdOutgoing = true;
        QEN_LOG_INFO << "[MESSAGING] outbox held for an attachment"
                     << ", datumGUID=" << attachedDatum->datumGUID.toString()
                     << ", attachments=" << m_pendingAttachments.size();
    }
    sendMessage(message.get());
}

// Writes the message to the local outbox. True means that it is queued there, not that the server
// has it, so this also works while offline or held.
bool MessagingLogic::sendMessage(SyncMessage* message) {
    if (!message)
        return false;
    if (m_userItem.isEmpty()) {
        QEN_LOG_WARNING << "message not sent: no signed-in user record";
        return false;
    }
    const SyncClientHandler handler(m_userTableKey, m_userGUID, m_deviceGUID);
    SmartPointer<SyncEvent> event = handler.sendMessage(message);
    if (!event) {
        QEN_LOG_WARNING << "message not sent: outbox not writable"
                        << ", messageGUID=" << message->messageGUID.toString();
        return false;
    }
    // Hidden announcements are queued like other messages but are not signalled as outbox
    // messages.
    if (!(message->flags & FlagHiddenAnnouncement))
        signalOutboxMessage.send(event.get());
    // Null while offline or held; the stored event then waits until an outgoing query is started.
    if (m_outgoingQuery)
        m_outgoingQuery->sendOutgoingPos();
    return true;
}

// Marks a received message as read, both locally and in updates queued for the server. Events
// without a message and calls without a signed-in user record are ignored.
void MessagingLogic::slotSendMessageReadACK(SyncEvent* event) {
    if (!event || !event->message || m_userItem.isEmpty())
        return;
    SyncMessage& message = *event->message;
    // Anything past delivered has been acknowledged already. The status is also raised in the
    // event object itself, so a second call with the same event ends here and queues no duplicate
    // updates.
    if (message.status > SyncMessage::StatusDelivered)
        return;
    message.status = SyncMessage::StatusRead;
    const SyncClientHandler handler(m_userTableKey, m_userGUID, m_deviceGUID);
    const bool inGroup = message.groupGUID != GUID();
    // One transaction: a local "read" without its queued updates would never be acknowledged
    // again, since only unread messages are.
    m_userTableKey.begin();
    // The event is addressed by its conversation and its position there: the group for a group
    // message, otherwise the sender.
    handler.updateStatusOfEventAt(inGroup ? message.groupGUID : message.senderGUID, event->position,
                                  SyncMessage::StatusRead);
    // The sender's copy is raised too, except in a group, whose messages have no single sender copy.
    if (!inGroup)
        handler.insertInboxUpdateInOutbox(SyncEvent::UpdateSenderInbox, event);
    handler.insertInboxUpdateInOutbox(SyncEvent::UpdateReceiverInbox, event);
    m_userTableKey.commit();
    // Comes after the commit, so the queued updates are already stored when the outgoing query is
    // prompted.
    if (m_outgoingQuery)
        m_outgoingQuery->sendOutgoingPos();
}

// Sorts incoming events: ordinary messages are handed on through signalEventReceived, while hidden
// announcements stop here and at most start a download of the attached item.
void MessagingLogic::slotEventReceived(const GUID& userGUID, const GUID& deviceGUID, SyncEvent* event) {
    if (!event)
        return;
    const SyncMessage* message = event->message.get();
    if (!message) {
        QEN_LOG_INFO << "[MESSAGING] event without message not handed on"
                     << ", position=" << event->position;
        return;
    }
    if (message->flags & FlagHiddenAnnouncement) {
        // Only a sent or delivered announcement triggers the download, so one that comes in again
        // after being read does not fetch the item a second time.
        const bool unread =
            message->status == SyncMessage::StatusSent || message->status == SyncMessage::StatusDelivered;
        if (!unread)
            return;
        if (message->attachedDatumGUID == GUID()) {
            QEN_LOG_INFO << "[MESSAGING] announcement without attached item"
                         << ", messageGUID=" << message->messageGUID.toString();
            return;
        }
        signalStartDownload.send(message->attachedDatumGUID, m_userGUID);
        return;
    }
    signalEventReceived.send(userGUID, deviceGUID, event);
}

// Serves both the first fetch in onReady and each change notification. A query that still has its
// client is reused; one that has lost it is ended and replaced.
void MessagingLogic::retrieveContactlist() {
    Peer* peer = m_contactlistClient ? m_contactlistClient->getPeer() : nullptr;
    if (!peer || !peer->isReady() || !knowsUserAndDevice(peer))
        return;
    if (m_contactlistQuery) {
        if (m_contactlistQuery->getClient()) {
            m_contactlistQuery->retrieveContactlist();
            return;
        }
        endAndDrop(m_contactlistQuery);
    }
    m_contactlistQuery = new ContactlistClient::ContactlistQuery(m_contactlistClient.get());
    // Connected before the request goes out, so the answer cannot come before there is a receiver.
    m_contactlistQuery->signalContactlistRetrieved.connect(this, &MessagingLogic::slotContactlistRetrieved);
    m_contactlistQuery->retrieveContactlist();
}

void MessagingLogic::slotServerContactRepositoryChanged(Packet*) {
    retrieveContactlist();
}

// Merges the received list under the user the server named. If the client, its peer or that user
// is gone by the time the answer comes, the list is dropped and the stored contacts stay as they
// were.
void MessagingLogic::slotContactlistRetrieved(Repository* received) {
    const Peer* peer = m_contactlistClient ? m_contactlistClient->getPeer() : nullptr;
    if (!received || !peer || peer->serverUserGUID == GUID())
        return;
    const size_t count = received->getDatums().size();
    const bool changed = m_contactsRepository->mergeContactRepository(peer->serverUserGUID, received);
    QEN_LOG_INFO << "[MESSAGING] contact list merged"
                 << ", contacts=" << count << ", changed=" << changed;
}

// Prepares the user table for the user the server named, taken from the peer and not from
// m_userGUID. The device GUID is left empty.
void MessagingLogic::slotInitializeClientUserItem(Peer* peer) {
    if (!peer || peer->serverUserGUID == GUID())
        return;
    SyncClientHandler(m_userTableKey, peer->serverUserGUID, GUID()).initializeDB();
}

String MessagingLogic::getContactNameByGUID(const GUID& guid) {
    return contactName(m_contactsRepository.get(), guid);
}

// A null repository, an empty GUID and a contact that is not found all give the same translated
// placeholder, so the caller has a text to show in each case.
String MessagingLogic::contactName(const Repository* contacts, const GUID& guid) {
    if (contacts && guid != GUID()) {
        if (const Datum* contact = contacts->getDatumByContact(guid))
            return contact->getContact()->userName;
    }
    return tr("unknown-contact");
}

} // namespace qen
