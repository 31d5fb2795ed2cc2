// qen::PatientList: the chat input of an open chat (text, audio notes, calls) and the messaging
// logic's events, which update the contacts tree at once and raise message and call
// notifications. Composing, storing and sending the messages is the messaging logic's work; the
// window only names the text, the attachment, the receiver and the flags.
//
// No message body, contact name or patient text goes to a log line from here.
#include "pellix-client/inbox/qenPatientList.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/types/qenGUID.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenEventNode.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace qen {

namespace {

// The open chat: the list's active node when it is a contact row.
ContactNode* openChat(const GadgetTreeList* list) {
    return dynamic_cast<ContactNode*>(list->getActiveNode());
}

// The partner and group flag of a chat; null when its row has no contact item or the item no
// contact extension.
const DatumExtContact* partnerOf(const ContactNode* chat) {
    const Datum* item = chat ? chat->m_private->m_datum.get() : nullptr;
    return item ? item->getContact() : nullptr;
}

// Orders the direct children of the contacts root newest first. One level only: below the rows
// lie the messages of an open chat, whose order is the conversation's own.
void sortContacts(GadgetTreeListNode* root) {
    if (sortRowsOf(root))
        root->postLayout();
}

} // namespace

// ---- the chat input ----

void PatientList::updateMessageButtons() {
    const bool chat = openChat(m_treeList.get()) != nullptr;
    const bool editMode = m_treeList->m_editColor.wantsOpaque();
    const bool empty = m_messageField->m_content.empty();
    m_sendMessageButton->setActive(chat && !editMode);
    m_microphoneButton->setActive(chat && empty);
    m_cameraButton->setActive(chat && empty);
}

void PatientList::slotSendMsg() {
    if (m_messageField->m_content.empty())
        return;
    // Held: the receivers may let the window or the row go.
    SmartPointer<PatientList> self(this);
    SmartPointer<ContactNode> chat(openChat(m_treeList.get()));
    if (const DatumExtContact* partner = partnerOf(chat.get())) {
        const String text = m_messageField->m_content;
        const GUID partnerGUID = partner->userGUID;
        signalComposeMessage.send(text.c_str(), GUID(), nullptr, partner->isGroup(), partnerGUID, 0);
    }
    m_messageField->setText("");
    updateMessageButtons();
}

void PatientList::slotMessageConfirm(int code) {
    if (code == 1 && !m_messageField->m_content.empty())
        slotSendMsg();
}

void PatientList::slotSendAudioMsg(const GUID& audioGUID) {
    const DatumExtContact* partner = partnerOf(openChat(m_treeList.get()));
    if (!partner)
        return;
    const GUID note = audioGUID;
    const GUID partnerGUID = partner->userGUID;
    signalComposeMessage.send(nullptr, note, nullptr, partner->isGroup(), partnerGUID,
                              MessagingLogic::FlagAudio);
}

void PatientList::slotSendEmptyAudioMsg(const GUID& audioGUID) {
    const DatumExtContact* partner = partnerOf(openChat(m_treeList.get()));
    if (!partner)
        return;
    const GUID note = audioGUID;
    const GUID partnerGUID = partner->userGUID;
    signalComposeMessage.send(nullptr, note, nullptr, partner->isGroup(), partnerGUID,
                              MessagingLogic::FlagHiddenAnnouncement);
}

void PatientList::slotInitCall() {
    const DatumExtContact* partner = partnerOf(openChat(m_treeList.get()));
    if (!partner)
        return;
    SmartPointer<PatientList> self(this);
    const GUID partnerGUID = partner->userGUID;
    signalInitiateCall.send(partnerGUID);
    if (m_logic)
        m_logic->sendCallMessage(partnerGUID);
}

// ---- the messaging logic's events ----

void PatientList::slotEventReceived(const GUID& user, const GUID& log, SyncEvent* event) {
    if (!event || !event->message)
        return;
    // Held: the row's update and the notifications may drop the event or the window.
    SmartPointer<PatientList> self(this);
    const SmartPointer<SyncEvent> held(event);
    const SmartPointer<SyncMessage> message = event->message;
    const GUID me = user;
    const GUID conversation = message->groupGUID != GUID()  ? message->groupGUID
                              : message->receiverGUID == me ? message->senderGUID
                                                            : message->receiverGUID;

    SmartPointer<ContactNode> row(m_contactsRoot ? m_contactsRoot->findNode(conversation) : nullptr);
    if (row) {
        row->slotEventReceived(log, event);
        sortContacts(m_contactsRoot.get());
    }

    if (event->type != SyncEvent::Create || message->senderGUID == me ||
        message->status >= SyncMessage::StatusRead || !m_logic)
        return;
    MessagingLogic* messaging = m_logic->m_messagingLogic.get();
    Repository* contacts = messaging ? messaging->m_contactsRepository.get() : nullptr;
    const Datum* contact = contacts ? contacts->getDatumByContact(conversation) : nullptr;
    NotificationManager* notifications = m_logic->m_notificationManager.get();
    if (!contact || !notifications || (message->flags & MessagingLogic::FlagHiddenAnnouncement))
        return;
    if (message->flags & MessagingLogic::FlagCallNotice) {
        const DatumExtContact* ext = contact->getContact();
        notifications->notifyCall(message->senderGUID, ext ? ext->userName : String());
        return;
    }
    GadgetTreeList* list = m_treeList.get();
    const bool reading =
        row && list->getActiveNode() == row.get() && list->isActive() && m_logic->userCanAccessUI();
    if (!reading)
        notifications->createMessageNotification(me, contacts, event);
}

void PatientList::slotShowOutboxMessage(SyncEvent* event) {
    if (!event || !event->message || !m_contactsRoot)
        return;
    SmartPointer<PatientList> self(this);
    const SmartPointer<SyncEvent> held(event);
    const SyncMessage& message = *event->message;
    const GUID conversation = message.groupGUID != GUID() ? message.groupGUID : message.receiverGUID;
    SmartPointer<ContactNode> row(m_contactsRoot->findNode(conversation));
    if (!row)
        return;
    row->createOutboxMessage(event);
    sortContacts(m_contactsRoot.get());
}

void PatientList::resetMessaging() {
    GadgetTreeList* list = m_treeList.get();
    list->setEditMode(false);
    m_contactsRoot = new InboxNode(list, InboxNode::Contacts);
    if (currentTab() == ContactsTab)
        list->setRootNode(m_contactsRoot.get(), nullptr);
    m_savedActiveNodes[ContactsTab] = m_contactsRoot.get();
    list->scrollToTop();
    m_needButtonUpdate = true;
    m_contactsDirty = true;
    updateButtons();
}

} // namespace qen
