// qen::LinuxSingleInstance in one process: a running client holds a data folder (its lock and
// socket, and on some rows the client's bus name), and a second start on a thread claims the same
// folder. The second start hands its link, or its request for the window, to the running client
// over the bus or else the socket, or ends with the line and status a user reads; a socket file
// that is not ours stops it. A link with a secret in it leaves no copy behind in this process on
// either road (the bus library's buffers included).
#include "glue-linux/qenLinuxSingleInstance.h"

#include "core/types/qenWipe.h"
#include "glue-linux/qenLinuxLaunchURL.h"
#include "glue-linux/qenLinuxSessionBus.h"
#include "support/qenLogLines.h"
#include "support/qenProcessMemory.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace linux_single_instance_test {

using namespace std::chrono_literals;
using qen::SmartPointer;
using qen::String;

// Generous: only a broken client ever waits this long.
constexpr auto Limit = 20s;

std::vector<std::string> g_handled;
int g_raised = 0;

void recordURL(const String& url) {
    g_handled.push_back(url);
}

void recordRaise(void*) {
    ++g_raised;
}

class LinuxSingleInstanceTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        g_handled.clear();
        g_raised = 0;
        system().delegateHandleURL.connect(&recordURL);
        qen::setLinuxRaiseWindow(&recordRaise, nullptr);
    }
    void TearDown() override {
        for (std::string& url : g_handled)
            qen::test::wipe(url);
        g_handled.clear();
        qen::setLinuxRaiseWindow(nullptr, nullptr);
        running.reset();
        bus = nullptr;
        SystemTest::TearDown();
    }

    // The running client on a new folder: its lock and socket, and the bus name when asked.
    void startRunning(const std::string& name, bool onTheBus) {
        folder = temp / name;
        running = std::make_unique<qen::LinuxSingleInstance>();
        String url;
        String message;
        ASSERT_EQ(running->claim(String(folder), url, message), -1) << message;
        running->listen(system());
        if (onTheBus) {
            ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
            bus = new qen::LinuxSessionBus();
            ASSERT_TRUE(bus->open());
            bus->attachToSystem(system());
            ASSERT_TRUE(bus->claimClientName());
        }
    }

    // A second start on the folder, on a thread of its own, while the running client steps.
    int secondStart(String url, std::string& message) {
        std::atomic<bool> done{false};
        int status = -2;
        String text;
        std::thread starter([&] {
            qen::LinuxSingleInstance second;
            status = second.claim(String(folder), url, text);
            done = true;
        });
        const auto until = std::chrono::steady_clock::now() + Limit;
        while (!done && std::chrono::steady_clock::now() < until) {
            system().processEvents(0);
            std::this_thread::sleep_for(1ms);
        }
        starter.join();
        // What the running client was handed reaches it in the steps after.
        for (int i = 0; i < 3; ++i)
            system().processEvents(0);
        EXPECT_TRUE(url.empty()) << "the second start wipes its URL";
        message = text;
        return status;
    }

    qen::test::TemporaryDirectory temp;
    std::string folder;
    std::unique_ptr<qen::LinuxSingleInstance> running;
    SmartPointer<qen::LinuxSessionBus> bus;
};

TEST_F(LinuxSingleInstanceTest, ASecondStartHandsOverOrEndsWithTheLineAUserReads) {
    const std::string link = "pellix://srv.example/pin?login=6a";
    const std::string stillRunning = qen::LinuxAlreadyRunningLine;
    enum class Socket { Listening, Gone, FIFO };
    struct Row {
        const char* name;
        bool onTheBus;
        Socket socket;
        std::string url;
        int status;
        std::string message;
        bool handled;
        bool raised;
    };
    const Row rows[] = {
        {"link over the bus", true, Socket::Listening, link, 0, "", true, false},
        {"window over the bus", true, Socket::Listening, "", 0, "", false, true},
        {"link over the socket", false, Socket::Listening, link, 0, "", true, false},
        {"window over the socket", false, Socket::Listening, "", 0, "", false, true},
        {"link over the bus without a socket", true, Socket::Gone, link, 0, "", true, false},
        {"link, no road", false, Socket::Gone, link, 1, stillRunning, false, false},
        {"window, no road", false, Socket::Gone, "", 0, stillRunning, false, false},
        {"link, a FIFO at the socket's path", false, Socket::FIFO, link, 1, "FIFO", false, false},
    };
    int folders = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(startRunning("folder" + std::to_string(folders++), row.onTheBus));
        const std::string socket = folder + "/" + qen::LinuxLaunchSocketName;
        if (row.socket != Socket::Listening) {
            ASSERT_EQ(unlink(socket.c_str()), 0);
        }
        if (row.socket == Socket::FIFO) {
            ASSERT_EQ(mkfifo(socket.c_str(), 0600), 0);
        }
        g_handled.clear();
        g_raised = 0;
        std::string message;
        EXPECT_EQ(secondStart(String(row.url), message), row.status);
        if (row.socket == Socket::FIFO)
            EXPECT_EQ(message, "pellix: refusing the socket '" + socket + "': it is not a socket");
        else
            EXPECT_EQ(message, row.message);
        EXPECT_EQ(g_handled, row.handled ? std::vector<std::string>{row.url} : std::vector<std::string>{});
        EXPECT_EQ(g_raised, row.raised ? 1 : 0);
        // The running client keeps its folder.
        qen::LinuxInstanceLock lock;
        String error;
        pid_t holder = 0;
        EXPECT_EQ(lock.acquire(String(folder), error, holder), qen::LinuxInstanceLock::Result::Busy);
        running.reset();
        bus = nullptr;
    }
}

TEST_F(LinuxSingleInstanceTest, ALinkLeavesNoCopyOfItsSecretBehindOnEitherRoad) {
    for (const bool onTheBus : {true, false}) {
        SCOPED_TRACE(onTheBus ? "over the bus" : "over the socket");
        ASSERT_NO_FATAL_FAILURE(startRunning(onTheBus ? "bus" : "socket", onTheBus));
        // In the fragment, which the check of the URL reads in place and copies nowhere.
        const qen::test::MaskedSecret secret(24);
        qen::test::LogLines log;
        {
            std::string plain = "pellix://srv.example/pin#" + secret.plain();
            String url(plain);
            qen::test::wipe(plain);
            // The search finds what is there.
            ASSERT_TRUE(qen::test::processMemoryHolds(secret));
            std::string message;
            EXPECT_EQ(secondStart(std::move(url), message), 0) << message;
        }
        ASSERT_EQ(g_handled.size(), 1u);
        EXPECT_TRUE(g_handled[0].starts_with("pellix://srv.example/pin#"));
        EXPECT_TRUE(secret.foundIn(g_handled[0]));
        EXPECT_EQ(g_handled[0].size(), std::string("pellix://srv.example/pin#").size() + 24);
        qen::test::wipe(g_handled[0]);
        g_handled.clear();
        for (const auto& line : log.lines())
            EXPECT_FALSE(secret.foundIn(line.text)) << line.text;
        EXPECT_FALSE(qen::test::processMemoryHolds(secret));
        running.reset();
        bus = nullptr;
    }
}

} // namespace linux_single_instance_test
