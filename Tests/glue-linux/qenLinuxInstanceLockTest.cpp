// qen::LinuxInstanceLock: the data folder's lock is taken once (a second lock of the same file
// finds it busy and learns the holder's process ID), made owner-only, released with its holder,
// never handed on to a program the holder starts, and refused (never followed or changed) when
// the file at its path is not a plain lock file of ours.
#include "glue-linux/qenLinuxInstanceLock.h"

#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using qen::LinuxInstanceLock;
using Result = qen::LinuxInstanceLock::Result;

// The name of the program the process runs, as /proc shows it.
std::string commandOf(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/comm");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class LinuxInstanceLockTest : public qen::test::TemporaryDirectoryTest {
protected:
    std::string lockPath() const { return temp / qen::LinuxInstanceLockName; }

    Result acquire(LinuxInstanceLock& lock, pid_t& holder) {
        qen::String error;
        const Result result = lock.acquire(temp.path(), error, holder);
        EXPECT_EQ(error.empty(), result != Result::Refused) << error;
        return result;
    }
};

TEST_F(LinuxInstanceLockTest, TakenOnceOwnerOnlyAndBusyForASecondLockUntilReleased) {
    pid_t holder = -1;
    {
        LinuxInstanceLock first;
        ASSERT_EQ(acquire(first, holder), Result::Taken);
        EXPECT_TRUE(first.isHeld());
        EXPECT_EQ(holder, 0);
        struct stat status;
        ASSERT_EQ(lstat(lockPath().c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(temp.read(qen::LinuxInstanceLockName), std::to_string(getpid()) + "\n");

        // Another open of the file, as a second start makes it: the lock is busy, and the
        // holder's lock survives the second's closing of its own descriptor.
        for (int attempt = 0; attempt < 2; ++attempt) {
            LinuxInstanceLock second;
            EXPECT_EQ(acquire(second, holder), Result::Busy);
            EXPECT_FALSE(second.isHeld());
            EXPECT_EQ(holder, getpid());
        }
    }
    // Released with its holder; the file stays, and a stale file blocks nobody.
    EXPECT_TRUE(temp.exists(qen::LinuxInstanceLockName));
    LinuxInstanceLock next;
    EXPECT_EQ(acquire(next, holder), Result::Taken);
}

// A program the client starts (a browser, a mail program) must not keep the folder locked past
// the client's end.
TEST_F(LinuxInstanceLockTest, AProgramTheHolderStartsDoesNotKeepTheLock) {
    pid_t child = -1;
    pid_t holder = 0;
    {
        LinuxInstanceLock lock;
        ASSERT_EQ(acquire(lock, holder), Result::Taken);
        const char* arguments[] = {"sleep", "60", nullptr};
        ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(arguments), environ), 0);
        // Until the program runs, the child is a copy of this process with all its descriptors
        // (a sanitizer's spawn returns before then).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (commandOf(child) != "sleep\n" && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(commandOf(child), "sleep\n");
    }
    LinuxInstanceLock next;
    EXPECT_EQ(acquire(next, holder), Result::Taken);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

TEST_F(LinuxInstanceLockTest, RefusesAFileThatIsNotAPlainLockFileOfOursAndLeavesItAlone) {
    temp.write("target", "keep me\n");
    struct Row {
        const char* name;
        void (*plant)(const qen::test::TemporaryDirectory& temp, const std::string& path);
        const char* reason;
    };
    const Row rows[] = {
        {"symbolic link to a file of ours",
         [](const auto& temp, const std::string& path) {
             ASSERT_EQ(symlink((temp / "target").c_str(), path.c_str()), 0);
         },
         "it is a symbolic link"},
        {"dangling symbolic link",
         [](const auto& temp, const std::string& path) {
             ASSERT_EQ(symlink((temp / "nowhere").c_str(), path.c_str()), 0);
         },
         "it is a symbolic link"},
        {"FIFO", [](const auto&, const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"directory", [](const auto&, const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
         "it is not a regular file"},
        {"readable by others",
         [](const auto& temp, const std::string& path) {
             temp.write(qen::LinuxInstanceLockName, "");
             ASSERT_EQ(chmod(path.c_str(), 0644), 0);
         },
         "group or others may access it"},
        {"writable by the group",
         [](const auto& temp, const std::string& path) {
             temp.write(qen::LinuxInstanceLockName, "");
             ASSERT_EQ(chmod(path.c_str(), 0620), 0);
         },
         "group or others may access it"},
        {"a second name of another file",
         [](const auto& temp, const std::string& path) {
             ASSERT_EQ(chmod((temp / "target").c_str(), 0600), 0);
             ASSERT_EQ(link((temp / "target").c_str(), path.c_str()), 0);
         },
         "it has more than one name"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(row.plant(temp, lockPath()));
        struct stat before;
        ASSERT_EQ(lstat(lockPath().c_str(), &before), 0);
        LinuxInstanceLock lock;
        qen::String error;
        pid_t holder = -1;
        EXPECT_EQ(lock.acquire(temp.path(), error, holder), Result::Refused);
        EXPECT_FALSE(lock.isHeld());
        EXPECT_EQ(error, "refusing the lock file '" + lockPath() + "': " + row.reason);
        struct stat after;
        ASSERT_EQ(lstat(lockPath().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(temp.read("target"), "keep me\n");
        EXPECT_FALSE(temp.exists("nowhere"));
        // Cleared for the next row.
        if (S_ISDIR(after.st_mode))
            ASSERT_EQ(rmdir(lockPath().c_str()), 0);
        else
            ASSERT_EQ(unlink(lockPath().c_str()), 0);
    }
}

} // namespace
