// qen::Notification: the record of one user notification.
//
// Whoever raises a notification fills one and hands it to the System's notification delegates;
// the platform turns it into an operating-system notification, the shell into a banner.
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

namespace qen {

class Notification : public Object {
    QEN_OBJECT(Notification)
public:
    Notification() = default;
    ~Notification() override;

    // The text of an operating-system alert: the title, then ": " and the message when the
    // message is not empty.
    String getAlertText() const;

    String title;         // first line (for an incoming call, the translated "incoming-call" text)
    String message;       // second part (for an incoming call, the caller)
    String secondTitle;   // copy of the title in the notifications this system builds
    String secondMessage; // copy of the message in the notifications this system builds
    Item extraData;       // what the receiver needs to act on the notification when it is opened
};

} // namespace qen
