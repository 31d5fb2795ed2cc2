// The sanitizer trees' runtimes, with the settings every executable there is built with
// (cmake/qenSanitizerOptions.cpp) and those the test run gives (this process's environment, passed
// on whole): a probe program leaks and races on purpose, and holds blocks through thread-local
// variables of a library it opened, at least one of them at the place the runtimes once misread
// (Tests/tools/qenSanitizerProbe.cpp). A leak must be reported and fail the program, a race too;
// blocks that are held must not be, and the leak check must not crash. Built in the sanitizer
// trees only.
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct ProbeRun {
    const char* name;
    std::vector<std::string> steps;
    // The program must end with a failure (a status other than zero, or a signal).
    bool fails;
    // Texts its output must hold, and texts it must not.
    std::vector<std::string> reported;
    std::vector<std::string> absent;
};

void PrintTo(const ProbeRun& run, std::ostream* out) {
    *out << run.name;
}

// What a sanitizer's runtime prints when it failed itself rather than found a fault.
const std::vector<std::string> runtimeFailures = {"Tracer caught signal", "has encountered a fatal error",
                                                  "CHECK failed"};
const std::string unluckyBlock = "16 bytes into a page";

std::vector<ProbeRun> probeRuns() {
#if defined(__SANITIZE_ADDRESS__)
    return {
        {"ALeakIsReportedAndFailsTheProgram",
         {"leak"},
         true,
         {"ERROR: LeakSanitizer: detected memory leaks", "77 byte(s) leaked in 1 allocation(s)"},
         {}},
        {"BlocksHeldOnlyByThreadLocalVariablesAreNoLeakAndTheCheckEndsCleanly",
         {"dynamic-tls"},
         false,
         {unluckyBlock},
         {"LeakSanitizer"}},
        {"ALeakIsReportedBesideThreadLocalBlocks",
         {"dynamic-tls", "leak"},
         true,
         {unluckyBlock, "SUMMARY: AddressSanitizer: 77 byte(s) leaked in 1 allocation(s)"},
         {}},
    };
#elif defined(__SANITIZE_THREAD__)
    return {
        {"ARaceIsReportedPastAThreadLocalBlockThatCouldHideIt",
         {"race"},
         true,
         {unluckyBlock, "WARNING: ThreadSanitizer: data race"},
         {}},
    };
#else
    return {};
#endif
}

class SanitizerProbeTest : public ::testing::TestWithParam<ProbeRun> {};

TEST_P(SanitizerProbeTest, RunsAsExpected) {
    const ProbeRun& run = GetParam();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<std::string> arguments = {qen::test::buildPath(QEN_SANITIZER_PROBE_MODULE)};
    arguments.insert(arguments.end(), run.steps.begin(), run.steps.end());

    qen::test::ChildProcess probe;
    ASSERT_TRUE(probe.start(qen::test::buildPath(QEN_SANITIZER_PROBE), arguments, environment,
                            std::filesystem::current_path()));
    // Bounded only so that a hung probe cannot hang the run.
    const int status = probe.finish(std::chrono::minutes(5));
    const std::string output = probe.output() + probe.errors();
    ASSERT_NE(status, -1) << "the probe did not end\n" << output;
    // Neither a failed layout (3) nor bad arguments (2): the step ran as meant.
    ASSERT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3)) << output;

    const bool failed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failed, run.fails) << "wait status " << status << "\n" << output;
    for (const std::string& text : run.reported)
        EXPECT_NE(output.find(text), std::string::npos) << "missing \"" << text << "\"\n" << output;
    std::vector<std::string> absent = run.absent;
    absent.insert(absent.end(), runtimeFailures.begin(), runtimeFailures.end());
    for (const std::string& text : absent)
        EXPECT_EQ(output.find(text), std::string::npos) << "unexpected \"" << text << "\"\n" << output;
}

INSTANTIATE_TEST_SUITE_P(Runs, SanitizerProbeTest, ::testing::ValuesIn(probeRuns()),
                         [](const ::testing::TestParamInfo<ProbeRun>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
