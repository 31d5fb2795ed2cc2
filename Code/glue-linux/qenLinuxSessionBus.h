// qen::LinuxSessionBus: the client's connection to the user's desktop session bus (sd-bus).
//
// It posts local notifications to the desktop's notification service
// (org.freedesktop.Notifications) and hands the payload of one the user opens to the System's
// signalNotificationExtraData; it owns the name org.pellix.Client so that a second start of the
// program hands its launch URL to this one (OpenURL on /org/pellix/Client), or asks for its
// window (Activate). The bus is read in every main-loop step without blocking. Without a session
// bus the client runs as before: notifications fall back to a log line, and a second start
// reaches the client through its data folder's socket (qenLinuxLaunchSocket.h). The messages
// that carry a URL are marked sensitive, so the bus library wipes its copies when they go.
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <sys/types.h>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace qen {

class Notification;
class System;

// The client's bus name and object; the running client answers OpenURL(s) there.
inline constexpr const char* LinuxClientBusName = "org.pellix.Client";
inline constexpr const char* LinuxClientObjectPath = "/org/pellix/Client";

class LinuxSessionBus : public Object {
    QEN_OBJECT(LinuxSessionBus)
public:
    LinuxSessionBus() = default;
    ~LinuxSessionBus() override;
    LinuxSessionBus(const LinuxSessionBus&) = delete;
    LinuxSessionBus& operator=(const LinuxSessionBus&) = delete;

    // Connects to the session bus (DBUS_SESSION_BUS_ADDRESS, else the user's runtime directory)
    // and listens to the notification service. False with the info line "[LINUX] no session
    // bus: " and the reason when there is none.
    bool open();
    bool isOpen() const { return m_bus != nullptr; }

    // Binds the System's notification delegate to this bus and reads the bus in every step.
    void attachToSystem(System& system);

    // Sends one Notify within the call: app "Pellix", the title as summary and the message as
    // body (both with &, < and > escaped, as servers read markup), the action "default", the hint
    // desktop-entry "pellix" and the server's own timeout. The payload stays in the process,
    // kept under the id the server answers. Without a bus, or when the server does not answer
    // within a second, the log line "[LINUX] local notification not shown (title and text
    // withheld)"; neither text ever reaches the log.
    void postNotification(Notification* notification);

    // Reads what the bus has, without waiting: replies, the service's ActionInvoked and
    // NotificationClosed, and OpenURL calls. At most a bounded number of messages per call, so a
    // flood cannot hold a step.
    void processEvents();

    // Claims org.pellix.Client and answers there, for callers of this user only: OpenURL(s)
    // takes a launch URL checked as the command line's (checkLinuxLaunchURL), which goes to the
    // System's delegateHandleURL in the next step; Activate() asks for the window
    // (deliverLinuxRaiseWindow). False when the name is taken or there is no bus.
    bool claimClientName();

    // Hands the URL to the client that owns org.pellix.Client, waiting at most five seconds; with
    // an owner, only when that process owns the name. True when a running client took it. Opens
    // a connection of its own.
    static bool forwardURL(const String& url, pid_t owner = 0);
    // Asks the client that owns the name (that process, when given) for its window.
    static bool forwardRaiseWindow(pid_t owner = 0);

    // The notifications posted and not yet closed, for tests.
    size_t getOpenNotificationCount() const { return m_open.size(); }

private:
    struct PendingNotify {
        LinuxSessionBus* owner = nullptr;
        sd_bus_slot* slot = nullptr;
        Item extraData;
    };

    friend struct LinuxSessionBusCallbacks;

    // One call to the running client's object; `url` is its argument when not null.
    static bool callRunningClient(const char* method, const String* url, pid_t owner);

    void finishNotify(PendingNotify* pending, sd_bus_message* reply);
    bool fromService(sd_bus_message* message) const;
    void closeAllNotifications();
    void close();

    sd_bus* m_bus = nullptr;
    std::vector<sd_bus_slot*> m_slots;
    std::map<PendingNotify*, std::unique_ptr<PendingNotify>> m_pending;
    // Notification id -> payload, for the ids the current service gave us.
    std::map<uint32_t, Item> m_open;
    // The unique name that owns org.freedesktop.Notifications; its signals alone count.
    String m_service;
};

// Binds the System's notification delegate to the log line alone, for a client without a bus.
void bindNotificationFallback(System& system);

} // namespace qen
