// Reading a sign-in's password: the file is refused unless only its owner may read it (judged on
// the file that was opened), one line and no more is taken from a pipe, and on a terminal (a
// pseudo-terminal here) nothing typed is echoed while the prompt waits, and echo comes back after.
#include "glue-linux/qenLinuxPassword.h"

#include "core/types/qenWipe.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using qen::String;

class LinuxPasswordTest : public qen::test::TemporaryDirectoryTest {};

TEST_F(LinuxPasswordTest, FileOnlyItsOwnerMayReadGivesItsFirstLine) {
    struct Row {
        const char* name;
        mode_t mode;
        bool accepted;
    };
    const Row rows[] = {
        {"owner only", 0600, true},
        {"owner read only", 0400, true},
        {"group may write but not read", 0620, true},
        {"group may read", 0640, false},
        {"others may read", 0604, false},
        {"everyone may read", 0644, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        temp.write("pw", "wonder land\r\nsecond line\n");
        ASSERT_EQ(::chmod((temp / "pw").c_str(), row.mode), 0);
        String password = "old";
        String error;
        EXPECT_EQ(qen::readLinuxPasswordFile((temp / "pw").c_str(), password, error), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(password, "wonder land");
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error, temp / "pw" + " must be readable only by its owner (chmod 600)");
            EXPECT_EQ(password, "old") << "nothing is read from a refused file";
        }
        ::chmod((temp / "pw").c_str(), 0600);
    }
}

TEST_F(LinuxPasswordTest, OnlyARegularFileServes) {
    temp.write("open.txt", "secret\n");
    ::chmod((temp / "open.txt").c_str(), 0644);
    ASSERT_EQ(::symlink((temp / "open.txt").c_str(), (temp / "link").c_str()), 0);
    temp.makeDirectory("directory");
    ::chmod((temp / "directory").c_str(), 0700);
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    // The link is judged by the file it leads to; the FIFO is refused without waiting for a writer.
    for (const char* name : {"link", "directory", "fifo"}) {
        SCOPED_TRACE(name);
        String password;
        String error;
        EXPECT_FALSE(qen::readLinuxPasswordFile((temp / name).c_str(), password, error));
        EXPECT_EQ(error, temp / name + " must be readable only by its owner (chmod 600)");
    }
    String password;
    String error;
    EXPECT_FALSE(qen::readLinuxPasswordFile((temp / "missing").c_str(), password, error));
    EXPECT_EQ(error, "can not read " + temp / "missing" + ": No such file or directory");
}

TEST_F(LinuxPasswordTest, PipeGivesOneLineAndLeavesTheRest) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const std::string input = "first secret\r\nsecond\nlast";
    ASSERT_EQ(::write(pipe[1], input.data(), input.size()), ssize_t(input.size()));
    ::close(pipe[1]);
    String password;
    EXPECT_TRUE(qen::readLinuxPasswordLine(pipe[0], password));
    EXPECT_EQ(password, "first secret");
    EXPECT_TRUE(qen::readLinuxPasswordLine(pipe[0], password));
    EXPECT_EQ(password, "second");
    EXPECT_TRUE(qen::readLinuxPasswordLine(pipe[0], password));
    EXPECT_EQ(password, "last");
    EXPECT_FALSE(qen::readLinuxPasswordLine(pipe[0], password));
    EXPECT_EQ(password, "");
    // A pipe is no terminal: nothing is prompted or read there.
    int prompt[2];
    ASSERT_EQ(::pipe(prompt), 0);
    EXPECT_FALSE(qen::readLinuxPasswordFromTerminal(pipe[0], prompt[1], "x", password));
    ::close(prompt[1]);
    char byte;
    EXPECT_EQ(::read(prompt[0], &byte, 1), 0);
    ::close(prompt[0]);
    ::close(pipe[0]);
}

// Reads what the terminal's other end shows until `text` has come; false after the bound.
bool readUntil(int master, std::string& shown, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd entry{master, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = ::read(master, chunk, sizeof chunk);
        if (got > 0)
            shown.append(chunk, size_t(got));
    }
    return true;
}

TEST_F(LinuxPasswordTest, TerminalDoesNotEchoThePasswordAndGetsItsEchoBack) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);

    String password;
    bool read = false;
    std::thread reader(
        [&] { read = qen::readLinuxPasswordFromTerminal(terminal, terminal, "alice", password); });
    std::string shown;
    // The prompt shows only once echo is off: what is typed from now on is not shown.
    ASSERT_TRUE(readUntil(master, shown, "Password for alice: "));
    const std::string typed = "t0p secret\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), ssize_t(typed.size()));
    reader.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(password, "t0p secret");
    // The prompt's line is ended, and the password never appeared.
    ASSERT_TRUE(readUntil(master, shown, "\n"));
    EXPECT_EQ(shown.find("t0p"), std::string::npos) << shown;
    termios settings;
    ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
    EXPECT_NE(settings.c_lflag & ECHO, 0u) << "echo is back";
    ::close(terminal);
    ::close(master);
}

} // namespace

namespace wipe {

std::string g_seen;
void recordWipe(const char* storage, size_t capacity) {
    g_seen.assign(storage, capacity);
}

// A password shortened in place keeps its old tail beyond the new size; the wipe must reach it.
TEST(LinuxPasswordWipeTest, TheWholeStorageIsZeroedNotOnlyTheText) {
    String password = "correct horse battery staple";
    password.resize(3);
    g_seen.clear();
    qen::internal::setWipeObserver(recordWipe);
    qen::wipeLinuxPassword(password);
    qen::internal::setWipeObserver(nullptr);
    EXPECT_TRUE(password.empty());
    ASSERT_GE(g_seen.size(), std::string("correct horse battery staple").size());
    EXPECT_EQ(g_seen.find_first_not_of('\0'), std::string::npos);
}

} // namespace wipe
