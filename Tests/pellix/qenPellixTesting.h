// Helpers of the application logic's tests: the translated texts the logic shows (set for one
// test and put back after it), a recorder bound to the System's notification delegates, contact
// items, and a received event built field by field.
#pragma once

#include "core/system/qenNotification.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"
#include "sync-repo/qenSyncTesting.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qen::test {

// Texts that cannot be mistaken for a missing translation ("NOTR:...") or for each other.
inline const std::vector<std::pair<const char*, const char*>>& pellixTexts() {
    static const std::vector<std::pair<const char*, const char*>> texts = {
        {"unknown-contact", "Unknown contact (t)"},
        {"new", "New (t)"},
        {"new-message", "New message (t)"},
        {"new-messages", "new messages (t)"},
        {"new-data", "New data (t)"},
        {"new-data-sets", "new data sets (t)"},
        {"audiomessage", "Audio message (t)"},
        {"photo", "Photo (t)"},
        {"attachment", "Attachment (t)"},
        {"incoming-call", "Incoming call (t)"},
        {"no-password", "No password (t)"},
        {"auth-fail", "Authentication failed (t)"},
        {"invalid-name", "Invalid name (t)"},
        {"invalid-url", "Invalid address (t)"},
        {"disconnected", "Disconnected (t)"},
        {"authenticating", "Authenticating at (t)"},
        {"connected-to", "Connected to (t)"},
        {"not-responding", "not responding (t)"},
        {"disk-full", "Disk full (t)"},
    };
    return texts;
}
inline const char* text(const char* key) {
    for (const auto& [name, value] : pellixTexts())
        if (std::string(name) == key)
            return value;
    return key;
}

// Sets the texts for its lifetime; afterwards they are read from the resources again.
class PellixTexts {
public:
    PellixTexts() {
        for (const auto& [name, value] : pellixTexts())
            Object::setTr(name, value);
    }
    ~PellixTexts() {
        for (const auto& [name, value] : pellixTexts())
            Object::setTr(name, nullptr);
    }
    PellixTexts(const PellixTexts&) = delete;
    PellixTexts& operator=(const PellixTexts&) = delete;
};

// What reached the System's notification delegates, in order.
class NotificationRecorder : public Object {
    QEN_OBJECT(NotificationRecorder)

public:
    struct Shown {
        std::string channel; // "in-app", "os" or "alert"
        SmartPointer<Notification> notification;
    };

    void bind(System& system) {
        system.delegateInAppNotification.connect(this, &NotificationRecorder::inApp);
        system.delegateLocalOSNotification.connect(this, &NotificationRecorder::operatingSystem);
        system.delegateNotificationAlert.connect(this, &NotificationRecorder::alert);
    }
    void inApp(Notification* notification) {
        shown.push_back({"in-app", SmartPointer<Notification>(notification)});
    }
    void operatingSystem(Notification* notification) {
        shown.push_back({"os", SmartPointer<Notification>(notification)});
    }
    void alert() { shown.push_back({"alert", nullptr}); }

    std::vector<Shown> shown;
};

// A key one name below parent.
inline Item childKey(const Item& parent, const char* name) {
    Item key = parent;
    key.addString(name);
    return key;
}
inline Item integerItem(int64_t value) {
    Item item;
    item.addInteger(value);
    return item;
}
// The integer stored under the key, if one is.
inline std::optional<int64_t> storedInteger(const Item& at) {
    const Item* value = at.fetch();
    int64_t out = 0;
    int pos = 0;
    if (!value || !value->decodeElementAsInteger(pos, out))
        return std::nullopt;
    return out;
}

// A contact item as the contact list client makes one: item GUID and contact GUID the user's.
inline Datum* addContact(Repository& contacts, const GUID& user, const char* name, bool group = false) {
    SmartPointer<Datum> datum(new Datum);
    datum->datumGUID = user;
    SmartPointer<DatumExtContact> contact(new DatumExtContact);
    contact->userGUID = user;
    contact->userName = name;
    contact->userFlags = group ? DatumExtContact::FlagGroup : 0;
    datum->setContact(contact.get());
    contacts.addDatum(datum.get());
    return datum.get();
}

// A received Create event of a message from sender to receiver (or to a group), at a position of
// the global inbox.
inline SmartPointer<SyncEvent> receivedEvent(const GUID& sender, const GUID& receiver,
                                             const std::string& body, int32_t flags = 0,
                                             int32_t status = SyncMessage::StatusSent,
                                             const GUID& group = GUID(), int64_t position = 0) {
    SmartPointer<SyncMessage> message =
        makeMessage(uint64_t(position) + 1, sender, group == GUID() ? receiver : GUID(), status, body, group);
    message->flags = flags;
    return makeEvent(SyncEvent::Create, message.get(), position);
}

} // namespace qen::test
