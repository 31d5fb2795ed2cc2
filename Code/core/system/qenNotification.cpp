// qen::Notification: the alert text the platform shows for a notification.
#include "core/system/qenNotification.h"

namespace qen {

Notification::~Notification() = default;

String Notification::getAlertText() const {
    if (message.empty())
        return title;
    String text = title;
    text += ": ";
    text += message;
    return text;
}

} // namespace qen
