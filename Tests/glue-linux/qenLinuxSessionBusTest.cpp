// qen::LinuxSessionBus against a fake notification server on the private session bus the test
// runs in (dbus-run-session): what one Notify carries, the escaping of its texts, the payload
// coming back when the user opens the notification, the refusal of signals from anyone but the
// service, the log line when there is no service or it hangs, and OpenURL on the client's name.
#include "glue-linux/qenLinuxSessionBus.h"

#include "core/system/qenNotification.h"
#include "core/system/qenSystem.h"
#include "glue-linux/qenLinuxLaunchURL.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenLogLines.h"
#include "support/qenProcessEnvironment.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qen::SmartPointer;
using qen::String;

// Generous: only a broken server or client ever waits this long.
constexpr auto Limit = 10s;
// The texts are withheld here too, so tests can look for this line and still demand that no title
// or message shows up in the log.
constexpr const char* FallbackLine = "[LINUX] local notification not shown (title and text withheld)";

// One call as the fake server recorded it, with the fields in the order GetCalls sends them, which
// calls() relies on when it decodes the reply. For a CloseNotification the tests look at method
// and id only, the id being that of the notification to close.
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

// The environment a child on this bus needs: the bus and the sanitizers' settings.
std::vector<std::string> busEnvironment() {
    std::vector<std::string> result;
    // A variable that is not set is left out rather than handed on empty.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PATH"}) {
        if (const char* value = std::getenv(name))
            result.push_back(std::string(name) + "=" + value);
    }
    qen::test::addSanitizerOptions(result);
    return result;
}

// Three parties share the private bus: the fake server in a child process, the client under test,
// and the control connection through which the test questions and commands the server. The client
// reads replies and signals during step(), so a test that expects a reaction has to keep stepping,
// while a request over control waits for its own answer and needs no step.
class LinuxSessionBusTest : public qen::test::SystemTest {
protected:
    // The client is created but not opened, so a test chooses whether it ever connects and whether
    // a server is there first. A failed assertion here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        SystemTest::SetUp();
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "the session bus tests run on a private bus: dbus-run-session -- qen_glue_linux_tests";
        ASSERT_GE(sd_bus_open_user(&control), 0);
        client = new qen::LinuxSessionBus();
    }
    void TearDown() override {
        // The client was attached to the System, so it is let go while that still exists;
        // SystemTest::TearDown comes last.
        client = nullptr;
        sd_bus_flush_close_unref(control);
        // Tests that never called startServer have no child to end.
        if (server.pid() > 0) {
            server.sendSignal(SIGTERM);
            server.finish(Limit);
        }
        SystemTest::TearDown();
    }

    void startServer() {
        ASSERT_TRUE(server.start(qen::test::buildPath(QEN_FAKE_NOTIFICATION_SERVER), {}, busEnvironment(),
                                 temp.path()));
        // Starting the process is not enough: a notification sent before the server is ready would
        // take the path for a missing service. The server's error output goes into the failure
        // message.
        ASSERT_TRUE(server.waitForOutput("ready", Limit)) << server.errors();
    }

    void openClient() {
        // The assertion leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop as well. The same holds for startServer() and post().
        ASSERT_TRUE(client->open());
        client->attachToSystem(system());
    }

    void step() { system().processEvents(0); }

    // Asks the server for everything it has recorded since it started, oldest first, so a count
    // includes the Notify calls made earlier in the test. A failed request is reported as a test
    // failure and gives an empty list.
    std::vector<Call> calls() {
        std::vector<Call> result;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call_method(control, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                   "org.pellix.test.FakeNotifications", "GetCalls", &error, &reply, "");
        EXPECT_GE(r, 0) << (error.message ? error.message : "");
        sd_bus_error_free(&error);
        if (r >= 0)
            r = sd_bus_message_enter_container(reply, 'a', "(susssassi)");
        // Entering a struct gives a positive value, zero at the end of the array and a negative
        // value on error, so the loop ends in both of the latter cases. If the request or the
        // array failed before, r is negative and the loop is not entered.
        while (r >= 0 && sd_bus_message_enter_container(reply, 'r', "susssassi") > 0) {
            Call call;
            const char* method = nullptr;
            const char* app = nullptr;
            const char* summary = nullptr;
            const char* body = nullptr;
            sd_bus_message_read(reply, "susss", &method, &call.id, &app, &summary, &body);
            // The strings just read belong to the reply, so they are copied before it is released
            // below.
            call.method = method;
            call.appName = app;
            call.summary = summary;
            call.body = body;
            char** actions = nullptr;
            sd_bus_message_read_strv(reply, &actions);
            // sd-bus allocates both the list and each string in it for the caller, so each string
            // is freed once copied and the list after the loop. The list may be null when there
            // are no actions.
            for (char** action = actions; action && *action; ++action) {
                call.actions.push_back(*action);
                free(*action);
            }
            free(actions);
            const char* entry = nullptr;
            sd_bus_message_read(reply, "si", &entry, &call.timeout);
            call.desktopEntry = entry;
            // The struct has to be left before the next one in the array can be entered.
            sd_bus_message_exit_container(reply);
            result.push_back(call);
        }
        sd_bus_message_unref(reply);
        return result;
    }

    // Steps the client until the server recorded `count` calls.
    std::vector<Call> stepUntilCalls(size_t count) {
        // When the limit passes, the shorter list is returned without a failure, so callers assert
        // the size before they index into it.
        const auto until = std::chrono::steady_clock::now() + Limit;
        std::vector<Call> recorded = calls();
        while (recorded.size() < count && std::chrono::steady_clock::now() < until) {
            step();
            std::this_thread::sleep_for(2ms);
            recorded = calls();
        }
        return recorded;
    }

    // Steps until the condition holds; false when the limit passed first.
    template <class Condition>
    bool stepUntil(Condition condition) {
        // The condition is tested before the first step, so one that already holds costs none. It
        // runs on the test's own thread, as the steps do; only values that another thread writes
        // need to be atomic.
        const auto until = std::chrono::steady_clock::now() + Limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            step();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Sends a command with an id and a key to the fake server and waits for its reply. The types
    // must describe exactly these two arguments, "us" here, because sd-bus reads them as variadic
    // arguments. The signal the server then emits reaches the client only in later steps.
    void control0(const char* method, const char* types, uint32_t id, const char* key) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_GE(sd_bus_call_method(control, "org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications", "org.pellix.test.FakeNotifications",
                                     method, &error, nullptr, types, id, key),
                  0)
            << (error.message ? error.message : "");
        sd_bus_error_free(&error);
    }
    // The default key is the one the client offers in its Notify, so a plain call stands for the
    // user opening the notification.
    void invokeAction(uint32_t id, const char* key = "default") {
        control0("EmitActionInvoked", "us", id, key);
    }
    void closeByServer(uint32_t id) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Two numbers instead of an id and a key, so control0 does not fit. The cast gives the
        // variadic argument the 32-bit unsigned type that "u" asks for.
        EXPECT_GE(sd_bus_call_method(control, "org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications", "org.pellix.test.FakeNotifications",
                                     "EmitNotificationClosed", &error, nullptr, "uu", id, uint32_t(2)),
                  0);
        sd_bus_error_free(&error);
    }

    // Posts a notification with this payload and steps until the server's id is known.
    void post(const char* title, const char* message, const qen::Item& extraData) {
        SmartPointer<qen::Notification> notification(new qen::Notification());
        notification->title = title;
        notification->message = message;
        notification->extraData = extraData;
        // Taken before the send, so that the wait is for one more than were open already. The id
        // comes with the server's reply, and a test that invoked the action before the client had
        // read it would be using an id the client does not know yet.
        const size_t before = client->getOpenNotificationCount();
        system().delegateLocalOSNotification.send(notification.get());
        ASSERT_TRUE(stepUntil([&] { return client->getOpenNotificationCount() > before; }));
    }

    qen::test::TemporaryDirectory temp;
    qen::test::ChildProcess server;
    // A connection of its own, so signals sent over it carry another sender than the service's.
    sd_bus* control = nullptr;
    SmartPointer<qen::LinuxSessionBus> client;
};

// The URLs the System's URL delegate got (Delegate binds functions, not closures).
std::vector<std::string> g_handledURLs;
// Being global, the list outlives a test, so the test that uses it clears it first.
void recordURL(const String& url) {
    g_handledURLs.push_back(url);
}

// The length is passed along because the payloads hold zero bytes, which would cut a C string
// short.
qen::Item payload(const char* bytes, size_t length) {
    qen::Item item;
    item.setData(bytes, uint32_t(length));
    return item;
}

TEST_F(LinuxSessionBusTest, SendsOneNotifyWithinTheCallWithEscapedTextsAndNothingInTheLog) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(openClient());
    SmartPointer<qen::Notification> notification(new qen::Notification());
    notification->title = "Jane <Doe> & co";
    notification->message = "thorax a<b>c & <i>x</i>";
    qen::test::LogLines log;
    system().delegateLocalOSNotification.send(notification.get());
    // No step: the call itself wrote it to the bus.
    std::vector<Call> recorded;
    const auto until = std::chrono::steady_clock::now() + Limit;
    // Polls the server without stepping the client. If the client only queued the message for its
    // next step, this would run into the limit and the size check would fail.
    while ((recorded = calls()).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(recorded.size(), 1u);
    const Call& call = recorded[0];
    EXPECT_EQ(call.method, "Notify");
    EXPECT_EQ(call.appName, "Pellix");
    // Title and message are both escaped: "<" becomes "&lt;", ">" becomes "&gt;" and "&" becomes
    // "&amp;", each once, so the "&" of an escape is not escaped again.
    EXPECT_EQ(call.summary, "Jane &lt;Doe&gt; &amp; co");
    EXPECT_EQ(call.body, "thorax a&lt;b&gt;c &amp; &lt;i&gt;x&lt;/i&gt;");
    // Actions travel as one flat list of pairs, the key first and then the label the user sees.
    EXPECT_EQ(call.actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_EQ(call.desktopEntry, "pellix");
    // In the notification protocol -1 leaves the time on screen to the server.
    EXPECT_EQ(call.timeout, -1);
    // The server has the call by now, but the client counts the notification as open only after
    // steps have read the reply with its id.
    ASSERT_TRUE(stepUntil([&] { return client->getOpenNotificationCount() == 1; }));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("Jane"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("thorax"), std::string::npos) << line.text;
    }
    EXPECT_EQ(log.count(0, FallbackLine), 0);
}

TEST_F(LinuxSessionBusTest, OpeningANotificationClosesAllAndSendsItsPayloadOnTheMainThread) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(openClient());
    // Zero and high bytes check that the payload is carried as raw data, neither ended at a zero
    // nor converted as text.
    const char first[] = {'\x01', '\x00', '\xff', 'a'};
    const char second[] = {'z', '\x00', '\x7f'};
    ASSERT_NO_FATAL_FAILURE(post("A", "one", payload(first, sizeof first)));
    ASSERT_NO_FATAL_FAILURE(post("B", "two", payload(second, sizeof second)));
    std::vector<std::string> received;
    system().signalNotificationExtraData.connect([&](const qen::Item& item) {
        received.emplace_back(reinterpret_cast<const char*>(item.data()), item.length());
    });
    // The server numbered them 1 and 2; the user opens the second.
    invokeAction(2);
    ASSERT_TRUE(stepUntil([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::string(second, sizeof second));
    // Two Notify calls from the posts, then one CloseNotification for each of the two open
    // notifications, which is why the loop below starts at index 2.
    std::vector<Call> recorded = stepUntilCalls(4);
    ASSERT_EQ(recorded.size(), 4u);
    std::vector<uint32_t> closed;
    for (size_t i = 2; i < recorded.size(); ++i) {
        EXPECT_EQ(recorded[i].method, "CloseNotification");
        closed.push_back(recorded[i].id);
    }
    // The order in which the notifications are closed is no part of the contract, so the ids are
    // sorted before they are compared.
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(client->getOpenNotificationCount(), 0u);
    // A second click on one already closed brings nothing more.
    invokeAction(2);
    // An absence cannot be waited for, so a fixed number of steps gives a wrong second delivery
    // the chance to show.
    for (int i = 0; i < 20; ++i)
        step();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(LinuxSessionBusTest, AnEmptyPayloadArrivesAsAnEmptyItem) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(openClient());
    ASSERT_NO_FATAL_FAILURE(post("T", "", qen::Item()));
    int received = 0;
    // Starts at 1 so that the 0 expected below can only come from the received item.
    uint32_t length = 1;
    system().signalNotificationExtraData.connect([&](const qen::Item& item) {
        ++received;
        length = item.length();
    });
    invokeAction(1);
    ASSERT_TRUE(stepUntil([&] { return received > 0; }));
    EXPECT_EQ(received, 1);
    EXPECT_EQ(length, 0u);
}

TEST_F(LinuxSessionBusTest, SignalsCountOnlyFromTheServiceAndOnlyForItsDefaultAction) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(openClient());
    const char bytes[] = {'p', 'a', 'y'};
    ASSERT_NO_FATAL_FAILURE(post("T", "m", payload(bytes, sizeof bytes)));
    int received = 0;
    system().signalNotificationExtraData.connect([&](const qen::Item&) { ++received; });
    // Another program on the bus forges the service's signals.
    for (int i = 0; i < 200; ++i) {
        // Path, interface, member and id all match a real signal; only the sender differs, since
        // the bus itself stamps each message with the connection it came from.
        EXPECT_GE(sd_bus_emit_signal(control, "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "ActionInvoked", "us", uint32_t(1),
                                     "default"),
                  0);
        EXPECT_GE(sd_bus_emit_signal(control, "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "NotificationClosed", "uu", uint32_t(1),
                                     uint32_t(2)),
                  0);
    }
    // Emitted signals may still sit in the connection's queue, and without this the steps below
    // could pass before the client was sent any of them.
    sd_bus_flush(control);
    // Another action than the default one opens nothing.
    invokeAction(1, "dismiss");
    for (int i = 0; i < 40; ++i) {
        step();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(received, 0);
    EXPECT_EQ(client->getOpenNotificationCount(), 1u);
    // Still the one Notify: neither the forged signals nor the other action made the client close
    // anything.
    EXPECT_EQ(calls().size(), 1u);

    // The service's own NotificationClosed forgets the id: a click on it only closes.
    closeByServer(1);
    ASSERT_TRUE(stepUntil([&] { return client->getOpenNotificationCount() == 0; }));
    invokeAction(1);
    for (int i = 0; i < 40; ++i) {
        step();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(received, 0);
}

TEST_F(LinuxSessionBusTest, AnUnknownIdFromTheServiceOnlyClosesTheOpenNotifications) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(openClient());
    ASSERT_NO_FATAL_FAILURE(post("T", "m", qen::Item()));
    int received = 0;
    system().signalNotificationExtraData.connect([&](const qen::Item&) { ++received; });
    invokeAction(77);
    // The Notify and the close that follows. The id closed is 1, the notification that is really
    // open, not the 77 from the signal.
    std::vector<Call> recorded = stepUntilCalls(2);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].method, "CloseNotification");
    EXPECT_EQ(recorded[1].id, 1u);
    for (int i = 0; i < 10; ++i)
        step();
    EXPECT_EQ(received, 0);
}

TEST_F(LinuxSessionBusTest, WithoutAServiceOrBusTheLogLineStandsInAndNothingElse) {
    SmartPointer<qen::Notification> notification(new qen::Notification());
    notification->title = "Jane";
    notification->message = "thorax";
    {
        // A bus without the service: the call fails, the line stands in.
        ASSERT_NO_FATAL_FAILURE(openClient());
        qen::test::LogLines log;
        system().delegateLocalOSNotification.send(notification.get());
        // The failure comes back as a reply, so the line appears after some steps and not within
        // the send.
        ASSERT_TRUE(stepUntil([&] { return log.count(0, FallbackLine) == 1; }));
        EXPECT_EQ(client->getOpenNotificationCount(), 0u);
    }
    {
        // No bus at all.
        qen::test::EnvironmentValue address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        // sd-bus can also look for the user's bus in this folder, so it is pointed away as well.
        qen::test::EnvironmentValue runtime("XDG_RUNTIME_DIR", "/nonexistent");
        SmartPointer<qen::LinuxSessionBus> without(new qen::LinuxSessionBus());
        qen::test::LogLines log;
        EXPECT_FALSE(without->open());
        EXPECT_EQ(log.count(0, "[LINUX] no session bus: "), 1);
        qen::bindNotificationFallback(system());
        system().delegateLocalOSNotification.send(notification.get());
        // Checked straight after the send: with the fallback bound, the line is written within the
        // call and needs no step.
        EXPECT_EQ(log.count(0, FallbackLine), 1);
        for (const auto& line : log.lines())
            EXPECT_EQ(line.text.find("Jane"), std::string::npos) << line.text;
    }
}

TEST_F(LinuxSessionBusTest, AServerThatNeverAnswersGetsTheLogLineAfterASecondAndNoStepWaits) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(openClient());
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The server still answers requests on the test interface after this, so only the client's
    // Notify is left hanging. sd-bus takes a boolean as an int.
    ASSERT_GE(sd_bus_call_method(control, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                 "org.pellix.test.FakeNotifications", "SetSilent", &error, nullptr, "b", 1),
              0);
    sd_bus_error_free(&error);
    SmartPointer<qen::Notification> notification(new qen::Notification());
    notification->title = "T";
    qen::test::LogLines log;
    const auto start = std::chrono::steady_clock::now();
    system().delegateLocalOSNotification.send(notification.get());
    auto longest = std::chrono::steady_clock::duration::zero();
    const auto until = start + Limit;
    while (log.count(0, FallbackLine) == 0 && std::chrono::steady_clock::now() < until) {
        const auto before = std::chrono::steady_clock::now();
        step();
        // Measures the step alone, without the sleep that follows, and keeps the slowest one.
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
        std::this_thread::sleep_for(1ms);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(log.count(0, FallbackLine), 1);
    // Slightly under the second the client waits, to leave room for timer inaccuracy; a line that
    // came at once would fail here.
    EXPECT_GE(waited, 900ms);
    // Generous for the sanitizer trees; a step that waited for the server would take a second.
    EXPECT_LT(longest, 500ms);
    EXPECT_EQ(client->getOpenNotificationCount(), 0u);
}

TEST_F(LinuxSessionBusTest, TheClientNameTakesPellixURLsIntoTheNextStep) {
    ASSERT_NO_FATAL_FAILURE(openClient());
    ASSERT_TRUE(client->claimClientName());
    std::vector<std::string>& handled = g_handledURLs;
    handled.clear();
    system().delegateHandleURL.connect(&recordURL);
    // A second client cannot take the name.
    SmartPointer<qen::LinuxSessionBus> second(new qen::LinuxSessionBus());
    ASSERT_TRUE(second->open());
    EXPECT_FALSE(second->claimClientName());

    const std::string url = "pellix://srv.example/emrv1?u=x&pw=geheim";
    qen::test::LogLines log;
    std::atomic<bool> done{false};
    // Needs no atomic: the thread writes it before it ends, and the test reads it after the join.
    bool forwarded = false;
    std::thread caller([&] {
        // Blocks until the client has answered, and the client answers in a step on the test's
        // thread. Called from that thread it would wait for itself, hence a thread of its own.
        forwarded = qen::LinuxSessionBus::forwardURL(String(url));
        done = true;
    });
    // The caller waits for the answer, which the step that reads the call gives.
    ASSERT_TRUE(stepUntil([&] { return !handled.empty() && done.load(); }));
    caller.join();
    EXPECT_TRUE(forwarded);
    // Compared with the whole URL, so the query with its password must arrive unchanged, while the
    // log below must not contain that password.
    EXPECT_EQ(handled, std::vector<std::string>{url});
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("geheim"), std::string::npos) << line.text;

    // What is no pellix URL, or too long, is refused.
    for (const std::string& refused :
         {std::string("https://example.org"), "pellix:" + std::string(8200, 'a')}) {
        std::atomic<bool> done{false};
        // Starts as true, the opposite of what is expected, so the false must come from the call.
        std::atomic<bool> answer{true};
        std::thread other([&] {
            answer = qen::LinuxSessionBus::forwardURL(String(refused));
            done = true;
        });
        ASSERT_TRUE(stepUntil([&] { return done.load(); }));
        other.join();
        EXPECT_FALSE(answer.load());
    }
    // A few more steps, so that a refused URL which was queued all the same would turn up in the
    // count.
    for (int i = 0; i < 5; ++i)
        step();
    EXPECT_EQ(handled.size(), 1u);

    // Handed to the owner named, and only to it: a second start looks for the holder of its data
    // folder, which need not be the owner of the name.
    for (const pid_t owner : {getpid(), pid_t(0)}) {
        std::atomic<bool> done{false};
        std::atomic<bool> answer{false};
        std::thread other([&] {
            answer = qen::LinuxSessionBus::forwardURL(String("pellix://srv.example/pin?x=1"), owner);
            done = true;
        });
        ASSERT_TRUE(stepUntil([&] { return done.load(); }));
        other.join();
        EXPECT_TRUE(answer.load());
    }
    // One URL from the first call and one for each of the two owners make three.
    ASSERT_TRUE(stepUntil([&] { return handled.size() == 3; }));
    const auto start = std::chrono::steady_clock::now();
    // No second thread here: the name's owner is not the process asked for, so the call has to
    // fail without needing the client, which nobody steps meanwhile. The time limit covers both
    // calls together.
    EXPECT_FALSE(qen::LinuxSessionBus::forwardURL(String(url), getpid() + 100000));
    EXPECT_FALSE(qen::LinuxSessionBus::forwardRaiseWindow(getpid() + 100000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    for (int i = 0; i < 5; ++i)
        step();
    EXPECT_EQ(handled.size(), 3u);
}

int g_raised = 0;
void countRaise(void*) {
    ++g_raised;
}

TEST_F(LinuxSessionBusTest, TheClientNameTakesARequestForTheWindowIntoTheNextStep) {
    ASSERT_NO_FATAL_FAILURE(openClient());
    ASSERT_TRUE(client->claimClientName());
    g_raised = 0;
    // The hook is global to the process, so it is taken out again below, before the checks, and
    // cannot reach into a later test.
    qen::setLinuxRaiseWindow(&countRaise, nullptr);
    qen::test::LogLines log;
    std::atomic<bool> done{false};
    bool forwarded = false;
    std::thread caller([&] {
        forwarded = qen::LinuxSessionBus::forwardRaiseWindow(getpid());
        done = true;
    });
    ASSERT_TRUE(stepUntil([&] { return g_raised > 0 && done.load(); }));
    caller.join();
    qen::setLinuxRaiseWindow(nullptr, nullptr);
    EXPECT_TRUE(forwarded);
    // The wait above would also end on two calls, so the exact number is checked separately.
    EXPECT_EQ(g_raised, 1);
    EXPECT_EQ(log.count(0, "[LINUX] a second start asked for the window"), 1);
}

// The fixture's client exists but was neither opened nor given the name, so nobody on the bus owns
// it. The call can run on the test's own thread, since there is no answer to step for.
TEST_F(LinuxSessionBusTest, ForwardingWithoutARunningClientFailsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(qen::LinuxSessionBus::forwardURL("pellix://srv.example/emrv1"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

} // namespace
