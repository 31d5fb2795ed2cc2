// The session bus of the Linux client: notifications through org.freedesktop.Notifications and
// the org.pellix.Client name that takes launch URLs from a second start of the program.
#include "glue-linux/qenLinuxSessionBus.h"

#include "core/system/qenLogging.h"
#include "core/system/qenNotification.h"
#include "core/system/qenSystem.h"
#include "core/types/qenWipe.h"
#include "glue-linux/qenLinuxLaunchURL.h"
#include "glue-linux/qenLinuxLifecycle.h"

#include <cstring>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace qen {

namespace {

constexpr const char* NotificationsName = "org.freedesktop.Notifications";
constexpr const char* NotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* ClientInterface = "org.pellix.Client";
// A server that does not answer within this time gets the log line instead; no step waits.
constexpr uint64_t CallTimeoutMicroseconds = 1000000;
// Messages read in one step at most: a flood of signals is worked off over several steps.
constexpr int MessagesPerStep = 64;
// A second start waits this long for the running client to take its URL: a client busy
// starting may take a while to read the bus.
constexpr uint64_t HandOverTimeoutMicroseconds = 5000000;

constexpr const char* FallbackLine = "[LINUX] local notification not shown (title and text withheld)";

// Notification servers read summary and body as a small markup language.
String escapeForServer(const String& text) {
    const String repaired = text.utf8_fix();
    String escaped;
    escaped.reserve(repaired.size());
    for (char c : repaired) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

void logNotShown() {
    QEN_LOG_INFO << FallbackLine;
}

// The System's delegate while no bus serves it, and the bus's own fallback.
void notificationWithoutBus(Notification*) {
    logNotShown();
}

} // namespace

// The sd-bus handlers; sd_bus_error is an unnamed struct, so they live here rather than in the
// header.
struct LinuxSessionBusCallbacks {
    static int notifyReply(sd_bus_message* reply, void* userData, sd_bus_error*) {
        auto* pending = static_cast<LinuxSessionBus::PendingNotify*>(userData);
        pending->owner->finishNotify(pending, reply);
        return 0;
    }

    static int nameOwner(sd_bus_message* reply, void* userData, sd_bus_error*) {
        auto* bus = static_cast<LinuxSessionBus*>(userData);
        const char* owner = nullptr;
        // An owner change seen meanwhile is newer than this answer.
        if (!sd_bus_message_is_method_error(reply, nullptr) && bus->m_service.empty() &&
            sd_bus_message_read(reply, "s", &owner) > 0 && owner)
            bus->m_service = owner;
        return 0;
    }

    static int ownerChanged(sd_bus_message* message, void* userData, sd_bus_error*) {
        auto* bus = static_cast<LinuxSessionBus*>(userData);
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || !name ||
            std::strcmp(name, NotificationsName) != 0)
            return 0;
        // The ids of an earlier server mean nothing to the next one.
        bus->m_service = after ? after : "";
        bus->m_open.clear();
        return 0;
    }

    static int actionInvoked(sd_bus_message* message, void* userData, sd_bus_error*) {
        auto* bus = static_cast<LinuxSessionBus*>(userData);
        uint32_t id = 0;
        const char* action = nullptr;
        if (!bus->fromService(message) || sd_bus_message_read(message, "us", &id, &action) < 0 || !action ||
            std::strcmp(action, "default") != 0)
            return 0;
        auto found = bus->m_open.find(id);
        // After a restart the payload is gone: the notifications only close.
        const bool known = found != bus->m_open.end();
        Item extraData;
        if (known)
            extraData = found->second;
        bus->closeAllNotifications();
        if (known) {
            if (System* system = internal::g_system) {
                system->deferredMainThreadCall.add([extraData]() {
                    if (System* current = internal::g_system)
                        current->signalNotificationExtraData.send(extraData);
                });
            }
        }
        return 0;
    }

    static int notificationClosed(sd_bus_message* message, void* userData, sd_bus_error*) {
        auto* bus = static_cast<LinuxSessionBus*>(userData);
        uint32_t id = 0;
        uint32_t reason = 0;
        if (bus->fromService(message) && sd_bus_message_read(message, "uu", &id, &reason) >= 0)
            bus->m_open.erase(id);
        return 0;
    }

    // Only the user's own programs reach the client: a URL may sign in with a password.
    static bool fromThisUser(sd_bus_message* message) {
        sd_bus_creds* creds = nullptr;
        uid_t caller = uid_t(-1);
        const int credsResult =
            sd_bus_query_sender_creds(message, SD_BUS_CREDS_EUID | SD_BUS_CREDS_AUGMENT, &creds);
        if (credsResult >= 0)
            sd_bus_creds_get_euid(creds, &caller);
        sd_bus_creds_unref(creds);
        return caller == geteuid();
    }

    static int openURL(sd_bus_message* message, void*, sd_bus_error* error) {
        // The bus library wipes what it read once the message goes.
        sd_bus_message_sensitive(message);
        if (!fromThisUser(message)) {
            QEN_LOG_WARNING << "[LINUX] launch URL refused: the caller is another user";
            return sd_bus_error_set_const(error, SD_BUS_ERROR_ACCESS_DENIED, "another user");
        }
        const char* text = nullptr;
        if (sd_bus_message_read(message, "s", &text) < 0 || !text)
            return sd_bus_error_set_const(error, SD_BUS_ERROR_INVALID_ARGS, "one string expected");
        String url(text, std::strlen(text));
        if (!checkLinuxLaunchURL(url).empty()) {
            wipeString(url);
            QEN_LOG_WARNING << "[LINUX] launch URL refused: not a pellix address of at most 8 KiB";
            return sd_bus_error_set_const(error, SD_BUS_ERROR_INVALID_ARGS, "not a pellix URL");
        }
        deliverLinuxLaunchURL(url);
        return sd_bus_reply_method_return(message, "");
    }

    static int activate(sd_bus_message* message, void*, sd_bus_error* error) {
        if (!fromThisUser(message)) {
            QEN_LOG_WARNING << "[LINUX] window request refused: the caller is another user";
            return sd_bus_error_set_const(error, SD_BUS_ERROR_ACCESS_DENIED, "another user");
        }
        deliverLinuxRaiseWindow();
        return sd_bus_reply_method_return(message, "");
    }
};

namespace {

const sd_bus_vtable ClientVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenURL", "s", "", &LinuxSessionBusCallbacks::openURL, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "", "", &LinuxSessionBusCallbacks::activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

LinuxSessionBus::~LinuxSessionBus() {
    close();
}

void LinuxSessionBus::close() {
    for (auto& entry : m_pending)
        sd_bus_slot_unref(entry.second->slot);
    m_pending.clear();
    for (sd_bus_slot* slot : m_slots)
        sd_bus_slot_unref(slot);
    m_slots.clear();
    m_open.clear();
    m_service.clear();
    if (m_bus) {
        sd_bus_flush_close_unref(m_bus);
        m_bus = nullptr;
    }
}

bool LinuxSessionBus::open() {
    if (m_bus)
        return true;
    sd_bus* bus = nullptr;
    int result = sd_bus_open_user(&bus);
    if (result >= 0)
        result = sd_bus_set_method_call_timeout(bus, CallTimeoutMicroseconds);
    if (result < 0) {
        QEN_LOG_INFO << "[LINUX] no session bus: " << std::strerror(-result);
        sd_bus_unref(bus);
        return false;
    }
    m_bus = bus;
    // Signals of the notification service from whoever sends them; fromService picks the owner's.
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(m_bus, &slot, nullptr, NotificationsPath, NotificationsName, "ActionInvoked",
                            &LinuxSessionBusCallbacks::actionInvoked, this) >= 0)
        m_slots.push_back(slot);
    if (sd_bus_match_signal(m_bus, &slot, nullptr, NotificationsPath, NotificationsName, "NotificationClosed",
                            &LinuxSessionBusCallbacks::notificationClosed, this) >= 0)
        m_slots.push_back(slot);
    if (sd_bus_add_match(m_bus, &slot,
                         "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                         "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                         "arg0='org.freedesktop.Notifications'",
                         &LinuxSessionBusCallbacks::ownerChanged, this) >= 0)
        m_slots.push_back(slot);
    if (sd_bus_call_method_async(m_bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetNameOwner", &LinuxSessionBusCallbacks::nameOwner,
                                 this, "s", NotificationsName) >= 0)
        m_slots.push_back(slot);
    return true;
}

void LinuxSessionBus::attachToSystem(System& system) {
    system.delegateLocalOSNotification.connect(this, &LinuxSessionBus::postNotification);
    system.signalApplicationTick.connect(this, &LinuxSessionBus::processEvents);
    // Read while the client sleeps in the background too: what arrives waits in the main queue
    // for the client's return instead of in the socket.
    LinuxLifecycle::get().signalSuspendedPoll.connect(this, &LinuxSessionBus::processEvents);
}

void LinuxSessionBus::postNotification(Notification* notification) {
    if (!m_bus || !notification) {
        logNotShown();
        return;
    }
    sd_bus_message* message = nullptr;
    int result = sd_bus_message_new_method_call(m_bus, &message, NotificationsName, NotificationsPath,
                                                NotificationsName, "Notify");
    if (result >= 0) {
        const String summary = escapeForServer(notification->title);
        const String body = escapeForServer(notification->message);
        result = sd_bus_message_append(message, "susssasa{sv}i", "Pellix", uint32_t(0), "", summary.c_str(),
                                       body.c_str(), 2, "default", "Open", 1, "desktop-entry", "s", "pellix",
                                       int32_t(-1));
    }
    auto pending = std::make_unique<PendingNotify>();
    pending->owner = this;
    pending->extraData = notification->extraData;
    if (result >= 0)
        result = sd_bus_call_async(m_bus, &pending->slot, message, &LinuxSessionBusCallbacks::notifyReply,
                                   pending.get(), CallTimeoutMicroseconds);
    sd_bus_message_unref(message);
    // Within the call: the server has the notification even if no step follows soon.
    if (result >= 0)
        result = sd_bus_flush(m_bus);
    if (result < 0 && !pending->slot) {
        logNotShown();
        return;
    }
    PendingNotify* key = pending.get();
    m_pending.emplace(key, std::move(pending));
}

void LinuxSessionBus::finishNotify(PendingNotify* pending, sd_bus_message* reply) {
    uint32_t id = 0;
    const bool shown =
        !sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "u", &id) > 0;
    if (shown) {
        // The server that answered is the owner of the name now.
        if (const char* sender = sd_bus_message_get_sender(reply))
            m_service = sender;
        m_open[id] = pending->extraData;
    } else {
        logNotShown();
    }
    auto found = m_pending.find(pending);
    if (found != m_pending.end()) {
        sd_bus_slot_unref(found->second->slot);
        m_pending.erase(found);
    }
}

bool LinuxSessionBus::fromService(sd_bus_message* message) const {
    const char* sender = sd_bus_message_get_sender(message);
    return sender && !m_service.empty() && m_service == sender;
}

void LinuxSessionBus::closeAllNotifications() {
    for (const auto& entry : m_open) {
        sd_bus_message* message = nullptr;
        if (sd_bus_message_new_method_call(m_bus, &message, NotificationsName, NotificationsPath,
                                           NotificationsName, "CloseNotification") >= 0 &&
            sd_bus_message_append(message, "u", entry.first) >= 0 &&
            sd_bus_message_set_expect_reply(message, 0) >= 0)
            sd_bus_send(m_bus, message, nullptr);
        sd_bus_message_unref(message);
    }
    m_open.clear();
}

void LinuxSessionBus::processEvents() {
    if (!m_bus)
        return;
    for (int i = 0; i < MessagesPerStep; ++i) {
        const int result = sd_bus_process(m_bus, nullptr);
        if (result == 0)
            return;
        if (result < 0) {
            QEN_LOG_WARNING << "[LINUX] session bus lost: " << std::strerror(-result);
            close();
            return;
        }
    }
}

bool LinuxSessionBus::claimClientName() {
    if (!m_bus)
        return false;
    sd_bus_slot* slot = nullptr;
    int result =
        sd_bus_add_object_vtable(m_bus, &slot, LinuxClientObjectPath, ClientInterface, ClientVTable, this);
    if (result < 0) {
        QEN_LOG_WARNING << "[LINUX] cannot offer " << LinuxClientObjectPath << ": " << std::strerror(-result);
        return false;
    }
    result = sd_bus_request_name(m_bus, LinuxClientBusName, 0);
    if (result < 0) {
        sd_bus_slot_unref(slot);
        QEN_LOG_INFO << "[LINUX] " << LinuxClientBusName << " not claimed: " << std::strerror(-result);
        return false;
    }
    m_slots.push_back(slot);
    return true;
}

bool LinuxSessionBus::callRunningClient(const char* method, const String* url, pid_t owner) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        sd_bus_unref(bus);
        return false;
    }
    sd_bus_set_method_call_timeout(bus, HandOverTimeoutMicroseconds);
    // The call goes to the connection that owns the name, and only when that is the process
    // expected: a client of another data folder may own the name.
    String destination = LinuxClientBusName;
    if (owner > 0) {
        sd_bus_creds* creds = nullptr;
        pid_t pid = 0;
        const char* unique = nullptr;
        const bool found = sd_bus_get_name_creds(bus, LinuxClientBusName,
                                                 SD_BUS_CREDS_PID | SD_BUS_CREDS_UNIQUE_NAME, &creds) >= 0 &&
                           sd_bus_creds_get_pid(creds, &pid) >= 0 && pid == owner &&
                           sd_bus_creds_get_unique_name(creds, &unique) >= 0 && unique;
        if (found)
            destination = unique;
        sd_bus_creds_unref(creds);
        if (!found) {
            sd_bus_flush_close_unref(bus);
            return false;
        }
    }
    sd_bus_message* message = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int result = sd_bus_message_new_method_call(bus, &message, destination.c_str(), LinuxClientObjectPath,
                                                ClientInterface, method);
    // The bus library wipes its copy of the URL when the message goes.
    if (result >= 0)
        result = sd_bus_message_sensitive(message);
    // No activation: only a client that runs already takes the URL.
    if (result >= 0)
        result = sd_bus_message_set_auto_start(message, 0);
    if (result >= 0 && url)
        result = sd_bus_message_append(message, "s", url->c_str());
    if (result >= 0)
        result = sd_bus_call(bus, message, HandOverTimeoutMicroseconds, &error, &reply);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(message);
    sd_bus_flush_close_unref(bus);
    return result >= 0;
}

bool LinuxSessionBus::forwardURL(const String& url, pid_t owner) {
    return callRunningClient("OpenURL", &url, owner);
}

bool LinuxSessionBus::forwardRaiseWindow(pid_t owner) {
    return callRunningClient("Activate", nullptr, owner);
}

void bindNotificationFallback(System& system) {
    system.delegateLocalOSNotification.connect(&notificationWithoutBus);
}

} // namespace qen
