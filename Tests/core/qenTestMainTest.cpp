// The test executables' main: a death test's child starts even when argv[0] names no file, and the
// alone runs give every test a process of its own, show what failed with its output, and kill a
// test that hangs. The probes below are disabled: only these tests run them, in a child program.
#include "support/qenAloneRunner.h"
#include "support/qenChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using qen::test::ChildProcess;
using testing::HasSubstr;
using testing::Not;

constexpr std::chrono::seconds Limit{120};

int probeRuns = 0;

TEST(DISABLED_AloneProbe, FirstFindsAFreshProcess) {
    EXPECT_EQ(probeRuns++, 0);
}

TEST(DISABLED_AloneProbe, SecondFindsAFreshProcess) {
    EXPECT_EQ(probeRuns++, 0);
}

TEST(DISABLED_AloneProbe, Fails) {
    ADD_FAILURE() << "the probe's failure";
}

TEST(DISABLED_AloneProbe, Hangs) {
    pause();
}

std::string thisProgram() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

std::vector<std::string> thisEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

struct ChildRun {
    int status;
    std::string output;
};

ChildRun runThisProgram(const std::vector<std::string>& arguments, const std::string& name = {}) {
    ChildProcess child;
    if (!name.empty())
        child.setName(name);
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder) || !child.start(thisProgram(), arguments, thisEnvironment(), folder))
        return {-1, "could not start " + thisProgram()};
    const int status = child.finish(Limit);
    return {status, child.output() + child.errors()};
}

bool exitedWith(int status, int code) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

#if defined(__SANITIZE_THREAD__)
#define QEN_SKIP_WITHOUT_FORK() GTEST_SKIP() << "ThreadSanitizer runs a thread of its own: no test is forked"
#else
#define QEN_SKIP_WITHOUT_FORK()
#endif

TEST(AloneRunnerTest, RunsEachTestInAFreshProcessAndShowsWhatDidNotPass) {
    QEN_SKIP_WITHOUT_FORK();
    // The limit leaves a probe that passes time to do so on a machine whose every processor is
    // busy, where a forked sanitized child can take more than a second.
    const ChildRun run =
        runThisProgram({"--qen_alone=0/1", "--qen_alone_limit=5", "--gtest_also_run_disabled_tests",
                        "--gtest_filter=DISABLED_AloneProbe.*"});
    EXPECT_TRUE(exitedWith(run.status, 1)) << run.output;
    // In one process the second probe would see the first one's run.
    EXPECT_THAT(run.output, HasSubstr("[ ALONE OK ] DISABLED_AloneProbe.FirstFindsAFreshProcess"));
    EXPECT_THAT(run.output, HasSubstr("[ ALONE OK ] DISABLED_AloneProbe.SecondFindsAFreshProcess"));
    EXPECT_THAT(run.output, HasSubstr("the probe's failure"));
    EXPECT_THAT(run.output, HasSubstr("[ ALONE FAILED ] DISABLED_AloneProbe.Fails"));
    EXPECT_THAT(run.output, HasSubstr("DISABLED_AloneProbe.Hangs"));
    EXPECT_THAT(run.output, HasSubstr("hung, killed after the limit"));
    EXPECT_THAT(run.output, HasSubstr("4 tests of shard 0/1, each in a process of its own; 2 did not pass"));
}

TEST(AloneRunnerTest, ShardsShareTheSelectedTestsOut) {
    QEN_SKIP_WITHOUT_FORK();
    const std::string filter = "--gtest_filter=DISABLED_AloneProbe.*Fresh*";
    const ChildRun first = runThisProgram({"--qen_alone=0/2", "--gtest_also_run_disabled_tests", filter});
    const ChildRun second = runThisProgram({"--qen_alone=1/2", "--gtest_also_run_disabled_tests", filter});
    EXPECT_TRUE(exitedWith(first.status, 0)) << first.output;
    EXPECT_TRUE(exitedWith(second.status, 0)) << second.output;
    EXPECT_THAT(first.output, HasSubstr("OK ] DISABLED_AloneProbe.FirstFindsAFreshProcess"));
    EXPECT_THAT(first.output, Not(HasSubstr("SecondFindsAFreshProcess")));
    EXPECT_THAT(second.output, HasSubstr("OK ] DISABLED_AloneProbe.SecondFindsAFreshProcess"));
    EXPECT_THAT(second.output, Not(HasSubstr("FirstFindsAFreshProcess")));
    // Disabled tests stay out unless asked for.
    const ChildRun withoutDisabled = runThisProgram({"--qen_alone=0/1", filter});
    EXPECT_TRUE(exitedWith(withoutDisabled.status, 0)) << withoutDisabled.output;
    EXPECT_THAT(withoutDisabled.output, HasSubstr("0 tests of shard 0/1"));
}

TEST(AloneRunnerTest, RefusesAShardThatIsNotKOfN) {
    for (const char* shard : {"1/1", "2/1", "0/0", "x/2", "0/2x", "-1/2", ""}) {
        qen::test::AloneOptions options;
        EXPECT_FALSE(qen::test::parseAloneShard(shard, options)) << shard;
    }
    qen::test::AloneOptions options;
    ASSERT_TRUE(qen::test::parseAloneShard("2/3", options));
    EXPECT_EQ(options.shard, 2u);
    EXPECT_EQ(options.shards, 3u);
    // The program says so and ends before running any test.
    const ChildRun run = runThisProgram({"--qen_alone=2/1"});
    EXPECT_TRUE(exitedWith(run.status, 2)) << run.output;
    EXPECT_THAT(run.output, HasSubstr("--qen_alone=2/1: expected K/N with K below N"));
}

struct FilterCase {
    const char* filter;
    const char* name;
    bool selected;
};

TEST(AloneRunnerTest, SelectsByGoogleTestFilters) {
    const FilterCase cases[] = {
        {"*", "A.b", true},           {"", "A.b", true},
        {"A.*", "A.b", true},         {"A.*", "AB.c", false},
        {"A.?", "A.b", true},         {"A.?", "A.bc", false},
        {"X.*:A.b", "A.b", true},     {"-A.b", "A.b", false},
        {"-A.b", "A.c", true},        {"A.*-A.b:A.c", "A.c", false},
        {"A.*-A.b:A.c", "A.d", true}, {"*Fresh*", "P.FirstFresh", true},
        {"a.b", "A.b", false},        {"P/S.*", "P/S.t/0", true},
    };
    for (const FilterCase& c : cases)
        EXPECT_EQ(qen::test::filterSelects(c.filter, c.name), c.selected) << c.filter << " " << c.name;
}

TEST(TestMainTest, DeathTestsStartWhenArgvZeroNamesNoFile) {
    const ChildRun run = runThisProgram({"--gtest_filter=SingletonDeathTest.*"}, "no-such-test-program");
    EXPECT_TRUE(exitedWith(run.status, 0)) << run.output;
    EXPECT_THAT(run.output, HasSubstr("[  PASSED  ] 1 test"));
}

} // namespace
