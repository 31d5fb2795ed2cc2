// qen::LinuxLaunchSocket: the socket file is made owner-only and removed with its listener (but
// not when something else took its place); a socket that a killed client left is replaced, and
// anything else at its path is refused by both ends and left alone; a caller waits, within its
// time, for a client still starting; what the command line refuses is refused here too, a request
// over 8 KiB without being read to its end; a caller that never finishes is dropped after a
// second without holding up a step; a URL whose caller gave up waiting is dropped, not acted on.
#include "glue-linux/qenLinuxLaunchSocket.h"

#include "glue-linux/qenLinuxLaunchURL.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace linux_launch_socket_test {

using namespace std::chrono_literals;
using qen::LinuxLaunchSocket;
using qen::SmartPointer;
using qen::String;

constexpr auto Limit = 20s;

std::vector<std::string> g_urls;
void recordURL(const String& url) {
    g_urls.push_back(url);
}

// A socket file at the path with nobody listening, as a killed client leaves it.
void leaveStaleSocket(const std::string& path, mode_t mode = 0600) {
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    close(descriptor);
}

// A connected stream to the path, or -1.
int connectTo(const std::string& path) {
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

class LinuxLaunchSocketTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        g_urls.clear();
        system().delegateHandleURL.connect(&recordURL);
        listener = new LinuxLaunchSocket();
    }
    void TearDown() override {
        listener = nullptr;
        SystemTest::TearDown();
    }

    std::string socketPath() const { return temp / qen::LinuxLaunchSocketName; }

    // The listener on the folder, read in every step.
    void listen() {
        ASSERT_TRUE(listener->listen(String(temp.path())));
        listener->attachToSystem(system());
    }

    void step() { system().processEvents(0); }

    // A second start's hand-over on a thread while this client steps; `meanwhile` runs once the
    // caller has started.
    LinuxLaunchSocket::HandOver handOver(const std::string& url, String& error,
                                         const std::function<void()>& meanwhile = {}) {
        std::atomic<bool> done{false};
        LinuxLaunchSocket::HandOver result = LinuxLaunchSocket::HandOver::Refused;
        std::thread caller([&] {
            result = LinuxLaunchSocket::handOver(String(temp.path()), String(url), error);
            done = true;
        });
        if (meanwhile)
            meanwhile();
        const auto until = std::chrono::steady_clock::now() + Limit;
        while (!done && std::chrono::steady_clock::now() < until) {
            step();
            std::this_thread::sleep_for(1ms);
        }
        caller.join();
        step();
        return result;
    }

    qen::test::TemporaryDirectory temp;
    SmartPointer<LinuxLaunchSocket> listener;
};

TEST_F(LinuxLaunchSocketTest, TheFileIsOwnerOnlyAndGoesWithItsListenerUnlessReplaced) {
    ASSERT_NO_FATAL_FAILURE(listen());
    struct stat status;
    ASSERT_EQ(lstat(socketPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    listener = nullptr;
    EXPECT_FALSE(temp.exists(qen::LinuxLaunchSocketName));

    // Another file took its place meanwhile: it stays.
    listener = new LinuxLaunchSocket();
    ASSERT_NO_FATAL_FAILURE(listen());
    ASSERT_EQ(unlink(socketPath().c_str()), 0);
    temp.write(qen::LinuxLaunchSocketName, "someone else's");
    listener = nullptr;
    EXPECT_EQ(temp.read(qen::LinuxLaunchSocketName), "someone else's");
}

TEST_F(LinuxLaunchSocketTest, ReplacesAStaleSocketAndRefusesAnythingElseAtItsPath) {
    ASSERT_NO_FATAL_FAILURE(leaveStaleSocket(socketPath()));
    // Nobody listens on the stale one yet: the caller tries again until the client that holds the
    // folder has started and replaced it.
    String error;
    const auto result = handOver("pellix://a/pin", error, [&] {
        std::this_thread::sleep_for(300ms);
        ASSERT_NO_FATAL_FAILURE(listen());
    });
    EXPECT_EQ(result, LinuxLaunchSocket::HandOver::Taken);
    EXPECT_EQ(g_urls, std::vector<std::string>{"pellix://a/pin"});
    listener = nullptr;

    // With nobody ever listening, the caller gives up within its time.
    ASSERT_NO_FATAL_FAILURE(leaveStaleSocket(socketPath()));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(LinuxLaunchSocket::handOver(String(temp.path()), "pellix://a/pin", error),
              LinuxLaunchSocket::HandOver::NotReached);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 8s);
    ASSERT_EQ(unlink(socketPath().c_str()), 0);

    temp.write("target", "keep me");
    struct Row {
        const char* name;
        void (*plant)(const qen::test::TemporaryDirectory& temp, const std::string& path);
        const char* reason;
    };
    const Row rows[] = {
        {"symbolic link to a socket of ours",
         [](const auto& temp, const std::string& path) {
             ASSERT_NO_FATAL_FAILURE(leaveStaleSocket(temp / "real.socket"));
             ASSERT_EQ(symlink((temp / "real.socket").c_str(), path.c_str()), 0);
         },
         "it is a symbolic link"},
        {"FIFO", [](const auto&, const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "it is not a socket"},
        {"regular file",
         [](const auto& temp, const std::string&) { temp.write(qen::LinuxLaunchSocketName, "x"); },
         "it is not a socket"},
        {"socket others may use",
         [](const auto&, const std::string& path) { ASSERT_NO_FATAL_FAILURE(leaveStaleSocket(path, 0666)); },
         "group or others may access it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(row.plant(temp, socketPath()));
        struct stat planted;
        ASSERT_EQ(lstat(socketPath().c_str(), &planted), 0);
        qen::test::LogLines log;
        SmartPointer<LinuxLaunchSocket> refused(new LinuxLaunchSocket());
        EXPECT_FALSE(refused->listen(String(temp.path())));
        EXPECT_EQ(log.count(1, "[LINUX] no launch socket: refusing '" + socketPath() + "': " + row.reason),
                  1);
        refused = nullptr;
        error.clear();
        EXPECT_EQ(LinuxLaunchSocket::handOver(String(temp.path()), "pellix://a/pin", error),
                  LinuxLaunchSocket::HandOver::Refused);
        EXPECT_EQ(error, "refusing the socket '" + socketPath() + "': " + row.reason);
        struct stat after;
        ASSERT_EQ(lstat(socketPath().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_mode, planted.st_mode);
        ASSERT_EQ(unlink(socketPath().c_str()), 0);
    }
    EXPECT_EQ(temp.read("target"), "keep me");
}

TEST_F(LinuxLaunchSocketTest, RefusesWhatTheCommandLineRefusesAndNeverLogsIt) {
    ASSERT_NO_FATAL_FAILURE(listen());
    struct Row {
        const char* name;
        std::string url;
        const char* reason;
    };
    const Row rows[] = {
        {"another scheme", "https://example.org/?pw=geheim", "the launch URL is not a URI"},
        {"a space", "pellix://a b/?pw=geheim", "the launch URL is not a URI"},
        {"a control character", "pellix://srv/\x01?pw=geheim", "the launch URL is not a URI"},
        {"over 8 KiB", "pellix://srv/?pw=geheim&" + std::string(8200, 'a'),
         "the launch URL is longer than 8 KiB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qen::test::LogLines log;
        String error;
        EXPECT_EQ(handOver(row.url, error), LinuxLaunchSocket::HandOver::NotReached);
        EXPECT_EQ(log.count(1, std::string("[LINUX] launch URL refused: ") + row.reason), 1);
        for (const auto& line : log.lines())
            EXPECT_EQ(line.text.find("geheim"), std::string::npos) << line.text;
    }
    EXPECT_TRUE(g_urls.empty());
    EXPECT_EQ(listener->getPendingCount(), 0u);
    // Exactly 8 KiB is taken.
    String error;
    const std::string longest = "pellix://srv/?a=" + std::string(8192 - 16, 'a');
    EXPECT_EQ(handOver(longest, error), LinuxLaunchSocket::HandOver::Taken);
    EXPECT_EQ(g_urls, std::vector<std::string>{longest});
}

TEST_F(LinuxLaunchSocketTest, ACallerThatNeverFinishesIsDroppedAfterASecondWithoutHoldingAStep) {
    ASSERT_NO_FATAL_FAILURE(listen());
    std::vector<int> callers;
    for (int i = 0; i < 6; ++i) {
        const int caller = connectTo(socketPath());
        ASSERT_GE(caller, 0);
        ASSERT_EQ(send(caller, "pellix://", 9, MSG_NOSIGNAL), 9);
        callers.push_back(caller);
    }
    step();
    // A few at a time; the rest wait in the backlog.
    EXPECT_EQ(listener->getPendingCount(), 4u);
    // Dropped unanswered: each caller reads the end of the stream, the last ones after the first
    // few made room.
    auto ended = [](int caller) {
        char byte = 0;
        return recv(caller, &byte, 1, MSG_DONTWAIT) == 0;
    };
    std::vector<bool> done(callers.size(), false);
    auto longest = std::chrono::steady_clock::duration::zero();
    const auto until = std::chrono::steady_clock::now() + Limit;
    while (std::find(done.begin(), done.end(), false) != done.end() &&
           std::chrono::steady_clock::now() < until) {
        const auto before = std::chrono::steady_clock::now();
        step();
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
        for (size_t i = 0; i < callers.size(); ++i)
            done[i] = done[i] || ended(callers[i]);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(done, std::vector<bool>(callers.size(), true));
    EXPECT_EQ(listener->getPendingCount(), 0u);
    // Generous for the sanitizer trees; a step that waited for a caller would take a second.
    EXPECT_LT(longest, 300ms);
    for (int caller : callers)
        close(caller);
    EXPECT_TRUE(g_urls.empty());
}

TEST_F(LinuxLaunchSocketTest, AURLWhoseCallerGaveUpWaitingIsDroppedUnlogged) {
    // A client held up (stopped, or stuck in a long step) for longer than a second start waits:
    // the caller has told its user that nobody took the link, and closed.
    ASSERT_NO_FATAL_FAILURE(listen());
    const std::string url = "pellix://srv/emrv1?u=alice&pw=geheim";
    const int caller = connectTo(socketPath());
    ASSERT_GE(caller, 0);
    ASSERT_EQ(send(caller, url.data(), url.size(), MSG_NOSIGNAL), ssize_t(url.size()));
    ASSERT_EQ(shutdown(caller, SHUT_WR), 0);
    close(caller);
    qen::test::LogLines log;
    step();
    step();
    EXPECT_TRUE(g_urls.empty());
    EXPECT_EQ(log.count(1, "[LINUX] launch URL dropped: the second start stopped waiting for it"), 1);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("geheim"), std::string::npos) << line.text;
    EXPECT_EQ(listener->getPendingCount(), 0u);
}

} // namespace linux_launch_socket_test
