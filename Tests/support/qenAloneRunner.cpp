// qen::test::runEachAlone: one fork per test; the child's output goes to a memory file that the
// parent prints when the test did not pass.
#include "support/qenAloneRunner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qen::test {

namespace {

// GoogleTest's wildcards: '*' any run of characters, '?' one character.
bool matchesPattern(const char* pattern, const char* text) {
    while (*pattern) {
        if (*pattern == '*') {
            for (const char* rest = text;; ++rest) {
                if (matchesPattern(pattern + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*text || (*pattern != '?' && *pattern != *text))
            return false;
        ++pattern;
        ++text;
    }
    return !*text;
}

bool matchesAnyPattern(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    while (true) {
        const size_t end = patterns.find(':', start);
        if (matchesPattern(patterns.substr(start, end - start).c_str(), name.c_str()))
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

std::string readAll(int file) {
    std::string text;
    char buffer[65536];
    lseek(file, 0, SEEK_SET);
    ssize_t length;
    while ((length = read(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(length));
    return text;
}

// The names GoogleTest holds disabled, of suites and of tests.
const char* const DisabledPatterns = "DISABLED_*:*/DISABLED_*";

enum class Outcome { Passed, Failed, Hung, NotStarted };

// Runs one test in a forked child; its output is left in `output`.
Outcome runInChild(const std::string& name, std::chrono::seconds limit, int output, int& status) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return Outcome::NotStarted;
    if (child == 0) {
        // Its own process group, so that a hung test's own children die with it.
        setpgid(0, 0);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        GTEST_FLAG_SET(filter, name);
        const int result = RUN_ALL_TESTS();
        std::fflush(nullptr);
        // Ends without the leak check and what runs at exit, which the executable's whole run
        // checks: the leak check scans every global and block of the program, a tenth of a
        // second per test, and a sanitized program's exit unregisters every global, which
        // copies most pages of the fork.
        _exit(result);
    }
    setpgid(child, child);
    // glibc 2.36 declares pidfd_open without C linkage: the system call itself.
    const int handle = int(syscall(SYS_pidfd_open, child, 0));
    pollfd exited{handle, POLLIN, 0};
    int ready;
    do {
        ready = handle < 0 ? 1 : poll(&exited, 1, int(std::chrono::milliseconds(limit).count()));
    } while (ready < 0 && errno == EINTR);
    if (handle >= 0)
        close(handle);
    const bool hung = ready == 0;
    if (hung)
        kill(-child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (hung)
        return Outcome::Hung;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Passed : Outcome::Failed;
}

} // namespace

unsigned threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return unsigned(std::strtoul(line.c_str() + 8, nullptr, 10));
    }
    return 0;
}

bool parseAloneShard(const std::string& text, AloneOptions& options) {
    unsigned shard = 0;
    unsigned shards = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%u/%u%n", &shard, &shards, &consumed) != 2 ||
        size_t(consumed) != text.size() || shards == 0 || shard >= shards)
        return false;
    options.shard = shard;
    options.shards = shards;
    return true;
}

bool filterSelects(const std::string& filter, const std::string& name) {
    const size_t dash = filter.find('-');
    const std::string positive = filter.substr(0, dash);
    if (!matchesAnyPattern(positive.empty() ? "*" : positive, name))
        return false;
    return dash == std::string::npos || !matchesAnyPattern(filter.substr(dash + 1), name);
}

int runEachAlone(const AloneOptions& options) {
    // A thread that holds a lock at the fork leaves it held in the child for good.
    if (const unsigned threads = threadCount(); threads != 1) {
        std::printf(
            "alone: the process runs %u threads before its first test; no test can be forked from it\n",
            threads);
        return 1;
    }
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool disabledToo = GTEST_FLAG_GET(also_run_disabled_tests);
    std::vector<std::string> names;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    unsigned index = 0;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            const std::string name = std::string(suite.name()) + "." + test.name();
            const bool disabled =
                filterSelects(DisabledPatterns, suite.name()) || filterSelects(DisabledPatterns, test.name());
            if ((disabled && !disabledToo) || !filterSelects(filter, name))
                continue;
            if (index++ % options.shards == options.shard)
                names.push_back(name);
        }
    }

    std::vector<std::string> failed;
    for (const std::string& name : names) {
        const int output = memfd_create("qen-alone-output", MFD_CLOEXEC);
        if (output < 0) {
            std::printf("alone: no memory file for the output of %s\n", name.c_str());
            failed.push_back(name);
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        int status = 0;
        const Outcome outcome = runInChild(name, options.limit, output, status);
        const long long milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        if (outcome == Outcome::Passed) {
            std::printf("[ ALONE OK ] %s (%lld ms)\n", name.c_str(), milliseconds);
        } else {
            const char* why = outcome == Outcome::Hung         ? "hung, killed after the limit"
                              : outcome == Outcome::NotStarted ? "could not be started"
                              : WIFSIGNALED(status)            ? strsignal(WTERMSIG(status))
                                                               : "failed";
            const std::string text = readAll(output);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::printf("[ ALONE FAILED ] %s (%lld ms): %s\n", name.c_str(), milliseconds, why);
            failed.push_back(name);
        }
        std::fflush(stdout);
        close(output);
    }
    std::printf("alone: %zu tests of shard %u/%u, each in a process of its own; %zu did not pass\n",
                names.size(), options.shard, options.shards, failed.size());
    for (const std::string& name : failed)
        std::printf("[ ALONE FAILED ] %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}

} // namespace qen::test
