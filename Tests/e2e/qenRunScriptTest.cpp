// scripts/run as a new user runs it, with the client and the test server of this build tree
// (QEN_RUN_BUILD) in a home of the test's own, headless: the first run starts the demo hospital
// and signs the client in as the sample's first user without showing the password, names the
// hospital to the client as its demo server and stops it when the client ends; a later run finds
// the same hospital on the same port, where the client resumes its session; the hospital stops
// when the client fails too; a server on the command line or a kept sign-in to another server
// starts no hospital; and a hospital that another run started is used and left running, a start
// while its client runs handed to that client in words.
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenTemporaryDirectory.h"

#include "e2e/qenDemoHospitalFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace run_script_test {
namespace {

using namespace std::chrono_literals;
using qen::test::ChildProcess;

// The sample's first user and password.
constexpr const char* DemoUser = "alice";
constexpr const char* DemoPassword = "wonderland-7";
constexpr auto RunLimit = 180s;
// Eight seconds at 60 frames a second: long enough for the sign-in over loopback, even in the
// sanitizer build.
constexpr const char* Frames = "480";

// Whether something accepts connections on the loopback port.
bool listening(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

class RunScriptTest : public qen::test::DemoHospitalTest {
protected:
    void SetUp() override {
        DemoHospitalTest::SetUp();
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the script runs the program, which the other trees check";
#endif
        data = temp / "data/pellix";
    }

    std::vector<std::string> runEnvironment() const {
        std::vector<std::string> result = {"HOME=" + (temp / "home"),
                                           "XDG_DATA_HOME=" + (temp / "data"),
                                           "XDG_CACHE_HOME=" + (temp / "cache"),
                                           "LANG=en_US.UTF-8",
                                           "PATH=/usr/bin:/bin",
                                           "QEN_RUN_BUILD=" + qen::test::buildPath(QEN_BUILD_TREE)};
        qen::test::addSanitizerOptions(result);
        return result;
    }
    // Runs the script to its end; its exit status, or -1 when it did not exit.
    int run(ChildProcess& script, const std::vector<std::string>& arguments) {
        if (!script.start(qen::test::buildPath(QEN_RUN_SCRIPT), arguments, runEnvironment(), temp.path()))
            return -1;
        const int status = script.finish(RunLimit);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string read(const std::string& path) const {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The demo hospital's port, as the script named it to the client.
    int demoPort() const {
        const std::string url = read(data + "/resources/res-demo/tr-demoserver-url.txt");
        const std::string prefix = "qsp://127.0.0.1:";
        return url.rfind(prefix, 0) == 0 ? std::atoi(url.c_str() + prefix.size()) : 0;
    }
    // Whether the hospital's folder is free of a server.
    bool hospitalFree() const {
        return lockFree(data + "/demo-hospital/lock");
    }
    // Whether no client holds the data folder yet.
    bool clientFree() const {
        return lockFree(data + "/pellix.lock");
    }
    static bool lockFree(const std::string& path) {
        const int lock = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (lock < 0)
            return true;
        const bool free = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        ::close(lock);
        return free;
    }
    static void expectNoPassword(const ChildProcess& script) {
        EXPECT_EQ(script.output().find(DemoPassword), std::string::npos);
        EXPECT_EQ(script.errors().find(DemoPassword), std::string::npos);
    }

    std::string data;
};

TEST_F(RunScriptTest, TheFirstRunSignsInToTheDemoHospitalAndALaterOneResumesThere) {
    ChildProcess first;
    ASSERT_EQ(run(first, {"--exit-after-frames", Frames}), 0) << first.output() << first.errors();
    const int port = demoPort();
    ASSERT_GT(port, 0);
    EXPECT_NE(first.output().find(std::string("signed in as ") + DemoUser +
                                  " to 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos)
        << first.output();
    expectNoPassword(first);
    EXPECT_EQ(read(data + "/resources/res-demo/resources.ini"), "[general]\npriority = 10\n");
    struct stat status;
    for (const char* folder : {"/resources", "/resources/res-demo", "/demo-hospital"}) {
        ASSERT_EQ(::stat((data + folder).c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 077, 0u) << folder << " is the user's alone";
    }
    ASSERT_EQ(::stat((data + "/demo-hospital/server.qen").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The password file went with the client, and the hospital with the script.
    for (const auto& entry : std::filesystem::directory_iterator(data + "/demo-hospital"))
        EXPECT_EQ(entry.path().filename().string().find("password"), std::string::npos) << entry.path();
    EXPECT_FALSE(listening(port));
    EXPECT_TRUE(hospitalFree());
    const std::string log = read(data + "/demo-hospital/server.log");
    EXPECT_NE(log.find("stopping on signal 15"), std::string::npos) << log;
    EXPECT_EQ(log.find(DemoPassword), std::string::npos);

    // The same hospital on the same port, where the client resumes its session with the device
    // identity the hospital kept.
    ChildProcess later;
    ASSERT_EQ(run(later, {"--exit-after-frames", Frames}), 0) << later.output() << later.errors();
    EXPECT_EQ(demoPort(), port);
    EXPECT_EQ(later.output().find("signed in as"), std::string::npos) << "no new sign-in";
    EXPECT_NE(later.output().find("[AUTH.SUCCESS] authenticated"), std::string::npos) << later.output();
    EXPECT_FALSE(listening(port));
}

// On a busy machine the background start of the hospital's server (which opens its log) may come
// well after the script's first look at the log. The script's shell is made to start it a second
// late: a debug trap read at the shell's start (BASH_ENV) skips the server's command and runs it
// in the background itself after a pause, so `$!` still names the server.
TEST_F(RunScriptTest, TheFirstRunWaitsForAHospitalThatStartsLate) {
    temp.write("late-hospital.sh", "trap 'shopt -s extdebug\n"
                                   "if [[ $BASH_COMMAND == *\" --state \"* ]]; then\n"
                                   "    late=$BASH_COMMAND\n"
                                   "    (trap - DEBUG; sleep 1; eval \"exec $late\") &\n"
                                   "    ! true\n"
                                   "else\n"
                                   "    true\n"
                                   "fi' DEBUG\n");
    ChildProcess script;
    std::vector<std::string> environment = runEnvironment();
    environment.push_back("BASH_ENV=" + (temp / "late-hospital.sh"));
    ASSERT_TRUE(script.start(qen::test::buildPath(QEN_RUN_SCRIPT), {"--exit-after-frames", Frames},
                             environment, temp.path()));
    const int status = script.finish(RunLimit);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << script.output() << script.errors();
    const int port = demoPort();
    ASSERT_GT(port, 0);
    EXPECT_NE(script.output().find(std::string("signed in as ") + DemoUser +
                                   " to 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos)
        << script.output();
    EXPECT_FALSE(listening(port));
    EXPECT_TRUE(hospitalFree());
}

TEST_F(RunScriptTest, TheHospitalStopsWhenTheClientFails) {
    // The client refuses this command line and ends at once with status 2.
    ChildProcess script;
    EXPECT_EQ(run(script, {"--screenshot", temp / "shot.png"}), 2) << script.output() << script.errors();
    const int port = demoPort();
    ASSERT_GT(port, 0);
    EXPECT_FALSE(listening(port));
    EXPECT_TRUE(hospitalFree());
}

TEST_F(RunScriptTest, AServerOfTheUsersOwnStartsNoHospital) {
    ASSERT_NO_FATAL_FAILURE(startServer("[server]\ntokenLogin = yes\n[users]\nbob = bob-on-his-own-9\n"));
    temp.write("pw", "bob-on-his-own-9\n");
    ASSERT_EQ(::chmod((temp / "pw").c_str(), 0600), 0);
    // Named on the command line, the sign-in is kept in the client's configuration.
    ChildProcess named;
    EXPECT_EQ(run(named, {"--server", serverURI(), "--user", "bob", "--password-file", temp / "pw",
                          "--exit-after-frames", Frames}),
              0)
        << named.output() << named.errors();
    EXPECT_NE(named.output().find("signed in as bob to"), std::string::npos) << named.output();
    // Kept, it is resumed, and no hospital starts either.
    ChildProcess kept;
    EXPECT_EQ(run(kept, {"--exit-after-frames", Frames}), 0) << kept.output() << kept.errors();
    EXPECT_NE(kept.output().find("[AUTH.SUCCESS] authenticated"), std::string::npos) << kept.output();
    EXPECT_FALSE(temp.exists("data/pellix/demo-hospital"));
    EXPECT_FALSE(temp.exists("data/pellix/resources/res-demo"));
}

TEST_F(RunScriptTest, AHospitalAnotherRunStartedIsUsedAndLeftRunning) {
    ChildProcess first;
    ASSERT_TRUE(first.start(qen::test::buildPath(QEN_RUN_SCRIPT), {"--exit-after-frames", "1000000"},
                            runEnvironment(), temp.path()));
    const auto deadline = std::chrono::steady_clock::now() + RunLimit;
    // Until the first client holds its data folder too: a second start before that would take the
    // folder first and leave the first client to end, and its hospital with it.
    while ((demoPort() == 0 || !listening(demoPort()) || hospitalFree() || clientFree()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    const int port = demoPort();
    ASSERT_TRUE(port > 0 && listening(port));
    ASSERT_FALSE(clientFree());

    // The first client holds its database: the second start is handed to it, and said so.
    ChildProcess second;
    const int status = run(second, {"--exit-after-frames", "5"});
    EXPECT_TRUE(status == 0 || status == 1) << status << second.output() << second.errors();
    EXPECT_NE(second.errors().find("run: the client is running already: this start is handed to it\n"),
              std::string::npos)
        << second.errors();
    EXPECT_EQ(second.errors().find("cannot be read"), std::string::npos) << second.errors();
    EXPECT_TRUE(listening(port)) << "the first run's hospital keeps running";
    EXPECT_FALSE(hospitalFree());

    // The first run ends with its client; its hospital with it.
    const std::string children =
        read("/proc/" + std::to_string(first.pid()) + "/task/" + std::to_string(first.pid()) + "/children");
    for (size_t at = 0; at < children.size();) {
        const size_t next = children.find(' ', at);
        const pid_t child = pid_t(std::atoi(children.substr(at, next - at).c_str()));
        if (child > 0 && read("/proc/" + std::to_string(child) + "/comm").rfind("pellix", 0) == 0)
            ::kill(child, SIGTERM);
        at = next == std::string::npos ? children.size() : next + 1;
    }
    const int firstStatus = first.finish(RunLimit);
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus << first.errors();
    EXPECT_FALSE(listening(port));
}

} // namespace
} // namespace run_script_test
