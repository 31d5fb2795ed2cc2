// qen::NotificationManager: turns new messages, newly arrived data items and incoming calls into
// user notifications. What arrives within a quiet interval becomes one pending notification, a
// summary when several things arrived; it goes to the System's in-app delegate (a banner) or, in
// the background, to its operating-system delegate, and the counts go out for the badge numbers.
//
// Message bodies never leave the process: what reaches the operating-system delegate is a copy
// whose second title and message repeat the first ones (a name and a generic text) and whose
// payload holds only the kind and the conversation. Main thread only.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class Notification;
class Repository;
class SyncEvent;

class NotificationManager : public Object {
    QEN_OBJECT(NotificationManager)

public:
    // Offers are collected until this long passed without a new one (frame-clock ms).
    static constexpr uint32_t QuietIntervalMs = 2000;
    // Bits of the payload's first element, the kind.
    static constexpr int KindData = 0x1;
    static constexpr int KindMessages = 0x2;

    // What a payload (extraData) says: the kind, when its first element is an integer, and the
    // conversation, the GUID element behind it (zero when there is none).
    struct Payload {
        bool hasKind = false;
        int kind = 0;
        bool hasConversation = false;
        GUID conversation;
    };
    static Payload readPayload(const Item& extraData);
    // The payload item of a kind, followed by the conversation unless that is null.
    static Item makePayload(int kind, const GUID* conversation);

    // Everything enabled, nothing pending; the quiet interval counts from now.
    NotificationManager();
    ~NotificationManager() override;

    // The user setting "notifications": 0 none, 1 messages and calls, 2 or more also data.
    void setNotificationsEnabled(int level);
    // Offers a notification that stands for count new things of its payload's kind; a kind that
    // is switched off drops it whole. Null is ignored.
    void showNotification(Notification* notification, int count);
    // Builds and offers the notification of one incoming message, named after its sender (and
    // group) in contacts. The first argument is not read; a null repository or event, or an
    // event without message, does nothing.
    void createMessageNotification(const GUID& userGUID, Repository* contacts, SyncEvent* event);
    // An incoming call: in the background an operating-system notification at once, else only
    // the alert. Neither queued nor counted.
    void notifyCall(const GUID& partnerGUID, String callerName);
    // The user read the conversation's messages on screen before their notification showed: a
    // pending notification of that conversation's messages alone is dropped, uncounted. One that
    // also holds data items or another conversation's messages stays.
    void withdrawMessagesOf(const GUID& conversation);
    // The per-tick step: shows the pending notification once the quiet interval has passed.
    void processEvents();

    // After a notification was handed to the system: (new data items, new messages).
    Signal<void(int, int)> signalNotificationShown;

    // Frame-clock ms of the last offer or of the last showing.
    uint32_t m_lastChangeTime = 0;
    SmartPointer<Notification> m_pendingNotification;
    int32_t m_newMessages = 0;
    int32_t m_newDataSets = 0;
    // True while every offer after the first named the same conversation, m_partnerGUID.
    bool m_singlePartner = true;
    GUID m_partnerGUID;
    bool m_messagesEnabled = true;
    bool m_dataEnabled = true;

private:
    // The copy that may leave the process (see the file comment).
    static SmartPointer<Notification> operatingSystemCopy(const Notification& notification);
    // Rewrites the pending notification into the summary of the counts.
    void summarize();
};

} // namespace qen
