// A stand-in for the desktop's notification service on a private session bus: it owns
// org.freedesktop.Notifications, answers Notify with ids 1, 2, 3, … and records every Notify and
// CloseNotification. Tests drive it over the same bus through org.pellix.test.FakeNotifications:
// GetCalls lists the recorded calls, EmitActionInvoked and EmitNotificationClosed send the
// service's signals, SetSilent makes Notify go unanswered (a server that hangs).
// Prints "ready" once it owns the name; ends on SIGTERM or when the bus goes.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

namespace {

// One recorded call of either kind. For Notify the id is the one handed out, or 0 if the call went
// unanswered; for CloseNotification it is the id the caller asked to close, and the fields after
// it stay empty.
struct Call {
    std::string method;
    uint32_t id = 0;
    std::string appName;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::string desktopEntry;
    int32_t timeout = 0;
};

// In order of arrival and not cleared while the server runs. The handlers run inside
// sd_bus_process on the main thread, so this shared state needs no lock.
std::vector<Call> g_calls;
// Starts at 1 because the notification protocol does not use 0 as the id of a notification.
uint32_t g_nextId = 1;
bool g_silent = false;
// Unanswered Notify calls are kept so that their callers see no error until they give up.
std::vector<sd_bus_message*> g_unanswered;
// Written by the signal handler and read by the main loop, which is what volatile sig_atomic_t is
// meant for.
volatile sig_atomic_t g_stop = 0;

void onStop(int) {
    g_stop = 1;
}

// Expects the message to stand at the a{sv} argument and leaves it just behind, ready for the
// timeout. Only a desktop-entry hint that holds a string is kept.
int readHints(sd_bus_message* message, Call& call) {
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0)
        return r;
    // Entering gives a positive number for an entry, 0 at the end of the array and a negative one
    // on error, so the loop ends on both of the latter and the check behind it tells them apart.
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(message, "s", &key)) < 0)
            return r;
        const char* type = nullptr;
        // For a variant this gives the signature of what is inside, so the type is known before a
        // read that would fail on another one.
        sd_bus_message_peek_type(message, nullptr, &type);
        if (std::strcmp(key, "desktop-entry") == 0 && type && std::strcmp(type, "s") == 0) {
            const char* value = nullptr;
            if ((r = sd_bus_message_read(message, "v", "s", &value)) < 0)
                return r;
            // Copied into the record, as the pointer refers to memory of the message.
            call.desktopEntry = value;
        } else if ((r = sd_bus_message_skip(message, "v")) < 0) {
            // Other hints still have to be stepped over, because a container can't be left while
            // it has unread contents.
            return r;
        }
        if ((r = sd_bus_message_exit_container(message)) < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(message);
}

// The arguments have to be read in the order of the signature susssasa{sv}i. The replaced id and
// the icon are read to get past them and are not recorded.
int notify(sd_bus_message* message, void*, sd_bus_error*) {
    Call call;
    call.method = "Notify";
    const char* app = nullptr;
    uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    int r = sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body);
    if (r < 0)
        return r;
    call.appName = app;
    call.summary = summary;
    call.body = body;
    char** actions = nullptr;
    if ((r = sd_bus_message_read_strv(message, &actions)) < 0)
        return r;
    // The array and its strings belong to the caller after the read, so each string is freed once
    // it is copied and the array after them. The pointer may be null when there are no actions.
    for (char** action = actions; action && *action; ++action) {
        call.actions.push_back(*action);
        free(*action);
    }
    free(actions);
    if ((r = readHints(message, call)) < 0)
        return r;
    if ((r = sd_bus_message_read(message, "i", &call.timeout)) < 0)
        return r;
    // The call is recorded with id 0 and takes no number, so the ids go on without a gap once
    // answering resumes. Returning 1 marks the call as handled without a reply, and the extra
    // reference keeps the message until the server ends.
    if (g_silent) {
        g_calls.push_back(call);
        g_unanswered.push_back(sd_bus_message_ref(message));
        return 1;
    }
    call.id = g_nextId++;
    g_calls.push_back(call);
    return sd_bus_reply_method_return(message, "u", call.id);
}

// Any id is recorded and confirmed, known or not. No NotificationClosed signal follows by itself:
// a test that wants one asks for it through EmitNotificationClosed.
int closeNotification(sd_bus_message* message, void*, sd_bus_error*) {
    Call call;
    call.method = "CloseNotification";
    int r = sd_bus_message_read(message, "u", &call.id);
    if (r < 0)
        return r;
    g_calls.push_back(call);
    return sd_bus_reply_method_return(message, "");
}

int getCapabilities(sd_bus_message* message, void*, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(message, &reply);
    // In the arguments for "as" the number of strings comes before the strings.
    if (r >= 0)
        r = sd_bus_message_append(reply, "as", 2, "actions", "body-markup");
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    // Reached on failure too, where reply may still be null, which the unref accepts.
    sd_bus_message_unref(reply);
    return r;
}

int getServerInformation(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "ssss", "fake", "pellix tests", "1", "1.2");
}

// a(susssassi): method, id, app, summary, body, actions, desktop entry, timeout.
int getCalls(sd_bus_message* message, void*, sd_bus_error*) {
    // Every step runs only while r is not negative, so the first failure skips the rest, the reply
    // is released and the error is returned to sd-bus. With no calls recorded the reply is an
    // empty array.
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(message, &reply);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "(susssassi)");
    for (const Call& call : g_calls) {
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'r', "susssassi");
        if (r >= 0)
            r = sd_bus_message_append(reply, "susss", call.method.c_str(), call.id, call.appName.c_str(),
                                      call.summary.c_str(), call.body.c_str());
        // The actions are an array inside the struct, so it has to be closed before the desktop
        // entry and the timeout can follow.
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'a', "s");
        for (const std::string& action : call.actions)
            if (r >= 0)
                r = sd_bus_message_append(reply, "s", action.c_str());
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        if (r >= 0)
            r = sd_bus_message_append(reply, "si", call.desktopEntry.c_str(), call.timeout);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// The signal goes out under the notification service's path and interface, not the control
// interface this call came through, so listeners see it as the service's own. The id is not looked
// up in the recorded calls, and the reply is sent after the signal.
int emitActionInvoked(sd_bus_message* message, void*, sd_bus_error*) {
    uint32_t id = 0;
    const char* key = nullptr;
    int r = sd_bus_message_read(message, "us", &id, &key);
    if (r >= 0)
        r = sd_bus_emit_signal(sd_bus_message_get_bus(message), "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "ActionInvoked", "us", id, key);
    return r < 0 ? r : sd_bus_reply_method_return(message, "");
}

int emitNotificationClosed(sd_bus_message* message, void*, sd_bus_error*) {
    uint32_t id = 0;
    uint32_t reason = 0;
    int r = sd_bus_message_read(message, "uu", &id, &reason);
    if (r >= 0)
        r = sd_bus_emit_signal(sd_bus_message_get_bus(message), "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "NotificationClosed", "uu", id, reason);
    return r < 0 ? r : sd_bus_reply_method_return(message, "");
}

int setSilent(sd_bus_message* message, void*, sd_bus_error*) {
    // sd-bus stores a boolean as an int, so reading into a bool would write past it.
    int silent = 0;
    int r = sd_bus_message_read(message, "b", &silent);
    if (r < 0)
        return r;
    // Switching back affects later calls only; those already held stay unanswered.
    g_silent = silent != 0;
    return sd_bus_reply_method_return(message, "");
}

// sd-bus keeps using the table after registration, so it has to live as long as the bus. Each
// signature must match what its handler reads and replies.
const sd_bus_vtable NotificationsVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CloseNotification", "u", "", &closeNotification, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCapabilities", "", "as", &getCapabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetServerInformation", "", "ssss", &getServerInformation, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable ControlVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetCalls", "", "a(susssassi)", &getCalls, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EmitActionInvoked", "us", "", &emitActionInvoked, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EmitNotificationClosed", "uu", "", &emitNotificationClosed, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetSilent", "b", "", &setSilent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

int main() {
    // The handler just sets the flag, and all cleaning up is left to the code behind the loop.
    std::signal(SIGTERM, &onStop);
    std::signal(SIGINT, &onStop);
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        std::fprintf(stderr, "fake_notification_server: no session bus: %s\n", std::strerror(-r));
        return 1;
    }
    const char* path = "/org/freedesktop/Notifications";
    // The name is requested last, so whoever sees it on the bus finds both interfaces in place.
    // The first failing step ends the chain and leaves its error in r.
    if ((r = sd_bus_add_object_vtable(bus, nullptr, path, "org.freedesktop.Notifications",
                                      NotificationsVTable, nullptr)) < 0 ||
        (r = sd_bus_add_object_vtable(bus, nullptr, path, "org.pellix.test.FakeNotifications", ControlVTable,
                                      nullptr)) < 0 ||
        (r = sd_bus_request_name(bus, "org.freedesktop.Notifications", 0)) < 0) {
        std::fprintf(stderr, "fake_notification_server: %s\n", std::strerror(-r));
        sd_bus_unref(bus);
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a test waiting for "ready" would not see
    // it.
    std::fflush(stdout);
    while (!g_stop) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0)
            break;
        // Something was handled and more may be queued, so the loop waits only once nothing is
        // left. A signal can interrupt that wait with an error, which is no failure if the flag is
        // set.
        if (r > 0)
            continue;
        // Wakes at least every 100 ms to look at the stop flag.
        if (sd_bus_wait(bus, 100000) < 0 && !g_stop)
            break;
    }
    // The held calls are released before the bus is closed, and the closing call flushes replies
    // still in the queue. A lost bus also leads here and ends with 0.
    for (sd_bus_message* message : g_unanswered)
        sd_bus_message_unref(message);
    sd_bus_flush_close_unref(bus);
    return 0;
}
