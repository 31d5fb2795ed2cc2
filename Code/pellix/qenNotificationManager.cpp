// qen::NotificationManager: offers and their counts, the quiet interval, summaries, the message
// and call notifications, and the copy that goes to the operating system.
#include "pellix/qenNotificationManager.h"

#include "core/system/qenLogging.h"
#include "core/system/qenNotification.h"
#include "core/system/qenSystem.h"
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

namespace qen {

namespace {

// Reads the live clock, as an offer's time stamp.
uint32_t clockNow() {
    return internal::g_system ? internal::g_system->getTime() : 0;
}

// The time taken at the start of the main-loop step.
uint32_t frameTimeNow() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

// Without a system this reads as foreground, so a caller must test g_system itself before it uses
// a delegate.
bool inBackground() {
    return internal::g_system && internal::g_system->backgroundMode;
}

} // namespace

// Reads in the order makePayload writes: the kind, then the conversation, with pos carried from
// one read to the next. Callers test hasKind before they rely on kind.
NotificationManager::Payload NotificationManager::readPayload(const Item& extraData) {
    Payload payload;
    int pos = 0;
    payload.hasKind = extraData.decodeElementAsInteger(pos, payload.kind);
    payload.hasConversation = extraData.decodeElementAsGUID(pos, payload.conversation);
    // A payload without a conversation yields the zero GUID, which showNotification takes as
    // "names nobody".
    if (!payload.hasConversation)
        payload.conversation = GUID();
    return payload;
}

Item NotificationManager::makePayload(int kind, const GUID* conversation) {
    Item payload;
    payload.addInteger(kind);
    if (conversation)
        payload.addGUID(*conversation);
    return payload;
}

NotificationManager::NotificationManager()
    : m_lastChangeTime(clockNow()) {}

NotificationManager::~NotificationManager() = default;

void NotificationManager::setNotificationsEnabled(int level) {
    // Through this setter data is never on while messages are off. An offer carrying both kind
    // bits therefore cannot be counted as data below and then be dropped by the message switch.
    m_messagesEnabled = level >= 1;
    m_dataEnabled = level >= 2;
}

void NotificationManager::showNotification(Notification* notification, int count) {
    if (!notification)
        return;
    const Payload payload = readPayload(notification->extraData);
    // An offer without a kind passes both switches and raises neither count, yet it can still
    // become the pending notification.
    if (payload.hasKind) {
        if (payload.kind & KindData) {
            if (!m_dataEnabled)
                return;
            m_newDataSets += count;
        }
        if (payload.kind & KindMessages) {
            if (!m_messagesEnabled)
                return;
            m_newMessages += count;
        }
    }
    // Stands behind the switch checks, so an offer that was dropped does not restart the wait.
    m_lastChangeTime = clockNow();
    // The first offer's object itself is kept and shown later. Of the following ones only the
    // counts and the conversation survive; their texts are discarded.
    if (!m_pendingNotification) {
        m_pendingNotification = notification;
        return;
    }
    // Only later offers compare conversations: the first one is never recorded.
    if (!m_singlePartner || payload.conversation == GUID())
        return;
    if (m_partnerGUID == GUID())
        m_partnerGUID = payload.conversation;
    if (payload.conversation != m_partnerGUID)
        m_singlePartner = false;
}

// Needs a pending notification, which processEvents has checked. It rewrites that object in place,
// so the first offer's own texts and payload are gone afterwards.
void NotificationManager::summarize() {
    Notification& summary = *m_pendingNotification;
    summary.title = tr("new");
    summary.message.clear();
    int kind = 0;
    // With 1 data item and 3 messages the text lists the data part first, then ", " and the
    // message part, and kind becomes 0x1 | 0x2 = 0x3. A zero count leaves out its part and its
    // bit.
    if (m_newDataSets != 0) {
        summary.message = String::format("%d %s", m_newDataSets, tr("new-data-sets"));
        kind = KindData;
    }
    if (m_newMessages != 0) {
        summary.message.append_separator(", ",
                                         String::format("%d %s", m_newMessages, tr("new-messages")).c_str());
        kind |= KindMessages;
    }
    const bool named = m_singlePartner && m_partnerGUID != GUID();
    summary.extraData = makePayload(kind, named ? &m_partnerGUID : nullptr);
    summary.secondTitle = summary.title;
    summary.secondMessage = summary.message;
}

// The second texts are taken from the first ones on purpose: createMessageNotification puts the
// message body into secondMessage, and this copy must not carry it. The payload is rebuilt from
// its decoded fields, so further elements in extraData stay behind.
SmartPointer<Notification> NotificationManager::operatingSystemCopy(const Notification& notification) {
    SmartPointer<Notification> copy(new Notification);
    copy->title = notification.title;
    copy->message = notification.message;
    copy->secondTitle = notification.title;
    copy->secondMessage = notification.message;
    const Payload payload = readPayload(notification.extraData);
    if (payload.hasKind)
        copy->extraData =
            makePayload(payload.kind, payload.hasConversation ? &payload.conversation : nullptr);
    return copy;
}

void NotificationManager::withdrawMessagesOf(const GUID& conversation) {
    if (!m_pendingNotification || m_newDataSets != 0 || !m_singlePartner)
        return;
    // The first offer's conversation is in its payload, the later ones' in m_partnerGUID.
    const Payload first = readPayload(m_pendingNotification->extraData);
    // If the first offer came from A and a later one from B, m_partnerGUID is B: withdrawing A
    // fails on the last test, withdrawing B on the first payload, and the notification stays.
    if (!first.hasKind || first.kind != KindMessages || first.conversation != conversation ||
        (m_partnerGUID != GUID() && m_partnerGUID != conversation))
        return;
    // Resets the same collecting state as a showing does, but sends no signal. The next offer
    // counts as a first one again.
    m_pendingNotification = nullptr;
    m_newMessages = 0;
    m_partnerGUID = GUID();
    m_singlePartner = true;
}

void NotificationManager::processEvents() {
    if (!m_pendingNotification)
        return;
    const uint32_t now = frameTimeNow();
    if (uint32_t(now - m_lastChangeTime) < QuietIntervalMs)
        return;
    // The sum counts things, not offers: one message keeps its own title and text, while a single
    // offer standing for 5 data items is already summarized.
    if (m_newMessages + m_newDataSets >= 2)
        summarize();

    // The state is idle again before anyone hears of the showing, so a receiver may offer anew.
    const SmartPointer<Notification> shown = std::move(m_pendingNotification);
    // The signal at the end needs the counts, but the members are zeroed before any receiver runs.
    const int32_t dataSets = m_newDataSets;
    const int32_t messages = m_newMessages;
    m_lastChangeTime = now;
    m_newDataSets = 0;
    m_newMessages = 0;
    m_partnerGUID = GUID();
    m_singlePartner = true;

    QEN_LOG_INFO << "[NOTIFICATION] showing"
                 << ", newDataSets=" << dataSets << ", newMessages=" << messages
                 << ", background=" << inBackground();
    if (internal::g_system) {
        // The temporary copy lives until send returns. The in-app branch instead hands over the
        // pending object with its full second texts.
        if (inBackground())
            internal::g_system->delegateLocalOSNotification.send(operatingSystemCopy(*shown).get());
        else {
            // The banner draws its texts as markup: names and bodies written by other users
            // must show as typed, not restyle it. The operating system takes plain text.
            for (String* field : {&shown->title, &shown->message, &shown->secondTitle, &shown->secondMessage})
                *field = field->utf8_escape_controlcode();
            internal::g_system->delegateInAppNotification.send(shown.get());
        }
    }
    // Goes out even when no system exists to show anything; an offer without a kind reports 0 and
    // 0.
    signalNotificationShown.send(dataSets, messages);
}

void NotificationManager::createMessageNotification(const GUID&, Repository* contacts, SyncEvent* event) {
    if (!m_messagesEnabled || !contacts || !event || !event->message)
        return;
    const SyncMessage& message = *event->message;
    // A zero group GUID marks a direct message.
    const bool inGroup = message.groupGUID != GUID();

    String title = MessagingLogic::contactName(contacts, message.senderGUID);
    if (inGroup) {
        // This fallback stays when the group is not in the repository or when the entry found
        // there is not a group.
        String groupName = "unknown group";
        const Datum* group = contacts->getDatumByContact(message.groupGUID);
        if (group && group->getContact()->isGroup())
            groupName = group->getContact()->userName;
        title += " in ";
        title += groupName;
    }

    SmartPointer<Notification> notification(new Notification);
    notification->title = title;
    notification->secondTitle = title;
    // The flags are tested in order and the first match wins. Photo and attachment also need an
    // attached item: flags 0x08 with a zero attachedDatumGUID fall through to the plain
    // new-message text.
    const bool attached = message.attachedDatumGUID != GUID();
    bool showsBody = false;
    if (message.flags & MessagingLogic::FlagAudio)
        notification->message = tr("audiomessage");
    else if ((message.flags & MessagingLogic::FlagPhoto) && attached)
        notification->message = tr("photo");
    else if ((message.flags & MessagingLogic::FlagAttachment) && attached)
        notification->message = tr("attachment");
    else {
        notification->message = tr("new-message");
        showsBody = !(message.flags & MessagingLogic::FlagGenericNotification);
    }
    // The body is placed in secondMessage alone; message keeps the generic text, which
    // operatingSystemCopy relies on.
    notification->secondMessage = showsBody ? message.body : notification->message;
    // Group messages are filed under the group, so several senders in one group still count as one
    // conversation.
    notification->extraData = makePayload(KindMessages, inGroup ? &message.groupGUID : &message.senderGUID);
    showNotification(notification.get(), 1);
}

void NotificationManager::notifyCall(const GUID& partnerGUID, String callerName) {
    if (!internal::g_system)
        return;
    SmartPointer<Notification> notification(new Notification);
    notification->title = tr("incoming-call");
    notification->secondTitle = notification->title;
    notification->message = std::move(callerName);
    // Copies from the notification because callerName was moved away on the line before.
    notification->secondMessage = notification->message;
    notification->extraData = makePayload(KindMessages, &partnerGUID);
    QEN_LOG_INFO << "[NOTIFICATION] incoming call"
                 << ", partnerGUID=" << partnerGUID.toString() << ", background=" << inBackground();
    // In the foreground the notification built above is not sent; the alert carries no data.
    if (inBackground())
        internal::g_system->delegateLocalOSNotification.send(operatingSystemCopy(*notification).get());
    else
        internal::g_system->delegateNotificationAlert.send();
}

} // namespace qen
