// The browser and mail of the Linux client: fake xdg-open and xdg-email first on PATH record the
// argument vector they get. Only http and https reach the browser, only one plain address the
// mail program; the arguments arrive as given (no shell reads them), the log names the scheme and
// host alone, and every program started is collected without a zombie left behind.
#include "glue-linux/qenLinuxBrowser.h"

#include "core/system/qenSystem.h"
#include "support/qenLogLines.h"
#include "support/qenProcessEnvironment.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qen::String;

// Each fake writes "<basename of $0>" and its arguments, each ended by a NUL, into a file named
// after itself beside it, and touches nothing else.
constexpr const char* FakeProgram = "#!/bin/sh\n"
                                    "out=\"$(dirname \"$0\")/$(basename \"$0\").argv\"\n"
                                    "printf '%s\\0' \"$(basename \"$0\")\" \"$@\" > \"$out.tmp\"\n"
                                    "mv \"$out.tmp\" \"$out\"\n";

class LinuxBrowserTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        temp.makeDirectory("bin");
        for (const char* name : {"xdg-open", "xdg-email"}) {
            const std::string path = temp / (std::string("bin/") + name);
            temp.write(std::string("bin/") + name, FakeProgram);
            ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        }
        path = std::make_unique<qen::test::EnvironmentValue>("PATH", (temp / "bin") + ":/usr/bin:/bin");
        qen::bindLinuxBrowser(system());
    }
    void TearDown() override {
        // Nothing of a test stays running for the next.
        waitForChildren();
        path.reset();
        SystemTest::TearDown();
    }

    // Steps until every program started has been collected; false when one is still running
    // after the limit.
    bool waitForChildren() {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (qen::reapLinuxChildren() > 0) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The arguments the fake got, argv[0] first; empty when it did not run.
    std::vector<std::string> recorded(const char* name) {
        const std::string file = temp / (std::string("bin/") + name + ".argv");
        if (access(file.c_str(), F_OK) != 0)
            return {};
        const std::string bytes = temp.read(std::string("bin/") + name + ".argv");
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            result.push_back(bytes.substr(start, end - start));
        return result;
    }

    qen::test::TemporaryDirectory temp;
    std::unique_ptr<qen::test::EnvironmentValue> path;
};

TEST_F(LinuxBrowserTest, OpensHttpAddressesWithXdgOpenAndLogsOnlySchemeAndHost) {
    const std::string url = "https://example.org/help?token=abc";
    qen::test::LogLines log;
    ASSERT_TRUE(qen::openBrowserWithURL(String(url)));
    ASSERT_TRUE(waitForChildren());
    EXPECT_EQ(recorded("xdg-open"), (std::vector<std::string>{"xdg-open", url}));
    EXPECT_EQ(log.count(0, "opening browser, url=https://example.org"), 1);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("token"), std::string::npos) << line.text;
}

TEST_F(LinuxBrowserTest, TheBrowserDelegateGivesTheAddressAsOneArgumentNoShellReads) {
    const std::string url = "http://example.org/a?b=1;touch$IFS'x'&c=$(id)";
    system().delegateOpenBrowserWithURL.send(url.c_str());
    ASSERT_TRUE(waitForChildren());
    EXPECT_EQ(recorded("xdg-open"), (std::vector<std::string>{"xdg-open", url}));
    EXPECT_NE(access((temp / "x").c_str(), F_OK), 0);
}

TEST_F(LinuxBrowserTest, RefusesEverythingButHttpAndHttpsWithOneWarningAndStartsNothing) {
    const std::string overlong = "https://example.org/" + std::string(4096, 'a');
    for (const char* url :
         {"file:///etc/passwd", "javascript:x", "javascript:alert(1)", "mailto:a@b", "mailto:x@y", "-x",
          "--help", "not a uri", "", "ftp://example.org/", "https://", "http://exa mple.org/",
          "https://host name", "https://example.org/\nsecond", "https://example.org/a b", overlong.c_str()}) {
        SCOPED_TRACE(std::string(url).substr(0, 60));
        qen::test::LogLines log;
        EXPECT_FALSE(qen::openBrowserWithURL(url));
        EXPECT_EQ(log.count(1, "browser not opened: only http and https addresses"), 1);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(qen::reapLinuxChildren(), 0);
    }
    EXPECT_TRUE(recorded("xdg-open").empty());
}

TEST_F(LinuxBrowserTest, TheManualOpensWithoutWaitingAndItsOutputGoesNowhere) {
    // This xdg-open waits for the test's go, records where its output would have gone, then its
    // arguments.
    temp.write("bin/xdg-open",
               "#!/bin/sh\n"
               "dir=\"$(dirname \"$0\")\"\n"
               "i=0; while [ ! -e \"$dir/go\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
               "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
               "echo \"$out\" > \"$dir/stdout\"; echo \"$err\" > \"$dir/stderr\"\n"
               "echo chatter; echo more chatter >&2\n"
               "printf '%s\\0' xdg-open \"$@\" > \"$dir/xdg-open.argv.tmp\"\n"
               "mv \"$dir/xdg-open.argv.tmp\" \"$dir/xdg-open.argv\"\n");
    ASSERT_EQ(chmod((temp / "bin/xdg-open").c_str(), 0755), 0);
    const std::string url = "https://example.org/manual?a=1&b=2";
    qen::test::LogLines log;
    ASSERT_TRUE(qen::openBrowserWithURL(String(url)));
    // Returned while the browser still runs: the frame is not held up.
    EXPECT_EQ(qen::reapLinuxChildren(), 1);
    temp.write("bin/go", "");
    ASSERT_TRUE(waitForChildren());
    EXPECT_EQ(recorded("xdg-open"), (std::vector<std::string>{"xdg-open", url}));
    EXPECT_EQ(temp.read("bin/stdout"), "/dev/null\n");
    EXPECT_EQ(temp.read("bin/stderr"), "/dev/null\n");
    EXPECT_EQ(log.count(0, "opening browser, url=https://example.org"), 1);
    EXPECT_EQ(log.lines().size(), 1u);

    // Plain http likewise.
    temp.write("bin/xdg-open", FakeProgram);
    ASSERT_EQ(chmod((temp / "bin/xdg-open").c_str(), 0755), 0);
    ASSERT_TRUE(qen::openBrowserWithURL("http://example.org/help"));
    ASSERT_TRUE(waitForChildren());
    EXPECT_EQ(recorded("xdg-open"), (std::vector<std::string>{"xdg-open", "http://example.org/help"}));
}

TEST_F(LinuxBrowserTest, WithoutXdgOpenTheBrowserIsNotOpened) {
    qen::test::EnvironmentValue empty("PATH", (temp / "nowhere").c_str());
    qen::test::LogLines log;
    EXPECT_FALSE(qen::openBrowserWithURL("https://example.org/manual"));
    system().delegateOpenBrowserWithURL.send("https://example.org/manual");
    EXPECT_EQ(log.count(1, "browser not opened: xdg-open could not be started"), 2);
    EXPECT_EQ(log.count(1, ""), 2) << "one warning each";
    EXPECT_EQ(log.count(2, ""), 0);
    EXPECT_EQ(qen::reapLinuxChildren(), 0);
}

TEST_F(LinuxBrowserTest, ComposesMailWithXdgEmail) {
    ASSERT_TRUE(
        qen::composeMail("dr.who@example.org", "Study 1.2.3 & notes", "Line one\nline \"two\" $HOME"));
    ASSERT_TRUE(waitForChildren());
    EXPECT_EQ(recorded("xdg-email"),
              (std::vector<std::string>{"xdg-email", "--subject", "Study 1.2.3 & notes", "--body",
                                        "Line one\nline \"two\" $HOME", "mailto:dr.who@example.org"}));
    // The System's mail delegate is the same.
    ASSERT_TRUE(system().delegateSendMail.send("a@b.example", "s", "m"));
    ASSERT_TRUE(waitForChildren());
    EXPECT_EQ(recorded("xdg-email"),
              (std::vector<std::string>{"xdg-email", "--subject", "s", "--body", "m", "mailto:a@b.example"}));
}

TEST_F(LinuxBrowserTest, RefusesARecipientThatIsNotOnePlainAddress) {
    for (const char* recipient : {"-x@example.org", "a b@example.org", "a@example.org\n", "a\tb@example.org",
                                  "nobody", "a@example.org?cc=eve@example.org", "", "a@b,c@d"}) {
        SCOPED_TRACE(recipient);
        qen::test::LogLines log;
        EXPECT_FALSE(qen::composeMail(recipient, "s", "m"));
        EXPECT_EQ(log.count(1, "mail not composed"), 1);
    }
    EXPECT_TRUE(recorded("xdg-email").empty());
}

TEST_F(LinuxBrowserTest, WithoutXdgEmailMailIsNotComposed) {
    qen::test::EnvironmentValue empty("PATH", (temp / "nowhere").c_str());
    qen::test::LogLines log;
    EXPECT_FALSE(system().delegateSendMail.send("to@example.org", "subject", "body"));
    EXPECT_EQ(log.count(2, "[LINUX] cannot start xdg-email"), 1);
    EXPECT_EQ(qen::reapLinuxChildren(), 0);
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie); 0 when the process is gone.
char processState(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return 0;
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

TEST_F(LinuxBrowserTest, TheNextStepCollectsAProgramThatEndedSoNoZombieStays) {
    // A program that exits at once.
    ASSERT_EQ(unlink((temp / "bin/xdg-open").c_str()), 0);
    ASSERT_EQ(symlink("/bin/true", (temp / "bin/xdg-open").c_str()), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i) {
        const char* argv[] = {"xdg-open", "https://example.org", nullptr};
        const pid_t pid = qen::spawnLinuxProgram(argv);
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    // Once they ended (zombies until collected), one step collects them all.
    for (pid_t pid : pids) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (processState(pid) != 'Z' && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(processState(pid), 'Z') << pid;
    }
    system().processEvents(0);
    for (pid_t pid : pids)
        EXPECT_EQ(processState(pid), 0) << pid;
    EXPECT_EQ(qen::reapLinuxChildren(), 0);
}

} // namespace
