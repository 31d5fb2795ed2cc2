// qen::MessagingLogic: the non-visual half of the secure messenger. It owns the contacts
// repository, runs the contact list ("contactlist") and messaging sync ("SyncEventLog") clients
// of the current connection, writes composed messages and read acknowledgements into the device
// outbox (qenSyncClientHandler.h), holds the outbox upload while attachments wait for their meta
// upload, and hands received events to the inbox through its signals.
//
// The application logic sets m_userGUID, m_deviceGUID and m_userItem at local sign-in and clears
// them at sign-out; this class only reads them. Store keys: the contacts repository lies under
// rootKey + "contactsRepository", the users' event logs under userTableKey (see the handler).
// No title, body, contact or group name reaches a log line: GUIDs and counts only. Main thread
// only.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenRootClient.h"
#include "sync-repo/qenContactlistClient.h"
#include "sync-repo/qenSyncClient.h"

#include <cstdint>

namespace qen {

class Datum;
class NotificationManager;
class Packet;
class Peer;
class Repository;
class SyncEvent;
class SyncMessage;

class MessagingLogic : public Object {
    QEN_OBJECT(MessagingLogic)

public:
    // Bits of a message's "flags" as the messaging logic, the notifications and the inbox read
    // them; the wire carries them unchanged.
    enum MessageFlags : int32_t {
        // The notification shows the generic label, never the body.
        FlagGenericNotification = 0x01,
        // An audio message: the attached item is an audio note.
        FlagAudio = 0x02,
        // Hidden announcement of an audio note whose recording has just started: never shown or
        // notified; the receiver starts downloading the attached item at once.
        FlagHiddenAnnouncement = 0x04,
        // A shared data item is attached.
        FlagAttachment = 0x08,
        FlagForwarded = 0x10,
        FlagPhoto = 0x20,
        FlagCallNotice = 0x100,
    };

    // Copies both keys and creates the contacts repository (usage 4) under rootKey +
    // "contactsRepository" with cache directory "/contacts/".
    MessagingLogic(const Item& rootKey, const Item& userTableKey);
    ~MessagingLogic() override;

    // Connection life: the two clients on connect; on ready (when the server named both the
    // user and the device) the change subscription, the contact list request and the two sync
    // queries; on disconnect every query and client ends.
    void onConnect(Peer* peer);
    void onReady(Peer* peer);
    void onDisconnect();
    // The per-tick step: releases the held outbox once every pending attachment is uploaded and
    // reports the outbox end.
    void processEvents();

    // The inbox's compose request. Without a signed-in user nothing happens.
    void slotComposeSendMessage(const char* text, const GUID& attachedDatumGUID, Datum* attachedDatum,
                                bool toGroup, const GUID& partnerGUID, int flags);
    // Appends a create event for the message at the end of the device outbox. False, with a
    // warning and nothing queued or signalled, without a signed-in user's record or when the
    // outbox cannot be written.
    bool sendMessage(SyncMessage* message);
    // Marks a shown incoming message read and queues the status updates for the server; nothing
    // for a message already read, without a user record, or for a null event.
    void slotSendMessageReadACK(SyncEvent* event);
    // The incoming query's event: hidden announcements start their download, the rest go to
    // signalEventReceived.
    void slotEventReceived(const GUID& userGUID, const GUID& deviceGUID, SyncEvent* event);

    // Sends the contact list request on a ready connection that knows its user and device,
    // re-sending on the open query when there is one.
    void retrieveContactlist();
    // The "pellix.contacts_changed" notification; the packet is not read.
    void slotServerContactRepositoryChanged(Packet* packet);
    // Merges a received contact list into the contacts repository.
    void slotContactlistRetrieved(Repository* received);
    // The server named a user the device did not know: creates that user's event logs.
    void slotInitializeClientUserItem(Peer* peer);

    // The contact's "userName", or the translation of "unknown-contact".
    String getContactNameByGUID(const GUID& guid);
    // The same lookup in any contacts repository (null or a zero GUID: unknown).
    static String contactName(const Repository* contacts, const GUID& guid);

    // Set by the application logic; not used here.
    SmartPointer<NotificationManager> m_notificationManager;
    SmartPointer<SyncClient> m_syncClient;
    SmartPointer<SyncClient::SyncIncomingEventsQuery> m_incomingQuery;
    SmartPointer<SyncClient::SyncOutgoingEventsQuery> m_outgoingQuery;
    // The incoming query has reset the local inbox: the server holds an older inbox.
    Signal<void()> signalInboxReset;
    // Every received event that is not a hidden announcement: (server user, device, event).
    Signal<void(const GUID&, const GUID&, SyncEvent*)> signalEventReceived;
    // A composed message was appended to the outbox (not for hidden announcements).
    Signal<void(SyncEvent*)> signalOutboxMessage;
    // A hidden announcement arrived: (attached item, signed-in user).
    Signal<void(const GUID&, const GUID&)> signalStartDownload;
    // True while the outbox upload waits for attachments' meta uploads.
    bool m_holdOutgoing = false;
    SmartPointer<ContactlistClient> m_contactlistClient;
    SmartPointer<ContactlistClient::ContactlistQuery> m_contactlistQuery;
    SmartPointer<Repository> m_contactsRepository;
    SmartPointer<RootClient::NotificationQuery> m_contactsChangedQuery;
    Item m_rootKey;
    Item m_userTableKey;
    GUID m_userGUID;
    GUID m_deviceGUID;
    Item m_userItem;
    // Attached items whose meta data the server does not have yet, in order of addition.
    List<SmartPointer<Datum>> m_pendingAttachments;

private:
    // A new outgoing query on the sync client, replacing any previous one.
    void startOutgoingQuery();
    // Ends the outgoing query (no error) and drops it.
    void stopOutgoingQuery();
};

} // namespace qen
