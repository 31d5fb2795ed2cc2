// The main function of every test executable: GoogleTest's and GoogleMock's, with death tests that
// start a fresh process instead of forking the running one, and the runs of each test alone.
#include "core/types/qenTranslation.h"
#include "support/qenAloneRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Takes "--<name>=<value>" out of the arguments, so that GoogleTest, and the death tests' children
// it starts with the same arguments, never see it; empty when it is not there.
std::string takeFlag(int& argc, char** argv, const std::string& name) {
    const std::string prefix = "--" + name + "=";
    std::string value;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            value = argv[i] + prefix.size();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return value;
}

// Notes the tests after which the process runs more threads than the one it started with.
class ThreadWatch : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo& test) override {
        if (const unsigned threads = qen::test::threadCount(); threads > 1)
            m_offenders += std::string(" ") + test.test_suite_name() + "." + test.name() + " (" +
                           std::to_string(threads) + " threads)";
    }
    const std::string& offenders() const { return m_offenders; }

private:
    std::string m_offenders;
};

// Prints the seed of a shuffled order, which GoogleTest's brief output leaves out: the same seed
// runs the same order again.
class ShuffleSeed : public testing::EmptyTestEventListener {
public:
    void OnTestIterationStart(const testing::UnitTest& unitTest, int) override {
        std::printf("Tests in shuffled order, seed %d: --gtest_random_seed=%d runs this order again\n",
                    unitTest.random_seed(), unitTest.random_seed());
        std::fflush(stdout);
    }
};

// Puts the shipped texts back after every test: a test that replaces one (Object::setTr) would
// otherwise hand it to whichever test the shuffled order runs next in the same process.
class ShippedTexts : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo&) override { qen::forgetReplacedTranslations(); }
};

} // namespace

int main(int argc, char** argv) {
    // A death test's child in GoogleTest's "fast" style is a bare fork of this process, which by
    // then runs the threads that earlier tests left (worker pools, the link, the sanitizers'): a
    // lock one of them held at the fork stays held in the child, and the run hangs at random. The
    // "threadsafe" child executes this program anew and runs only its test, up to the statement,
    // in a process whose other threads are the ones that test starts itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // That child is started from argv[0], which need not name this program (a program found on the
    // PATH, or started under another name); /proc/self/exe does. When it cannot be read the child
    // fails to start, and GoogleTest fails the test with its reason.
    static char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0 && argc > 0) {
        self[length] = '\0';
        argv[0] = self;
    }
    // --qen_alone=K/N: every K-th of N tests the filter selects, each in a process of its own
    // (support/qenAloneRunner.h); --qen_alone_limit=S: seconds after which one counts as hung.
    const std::string shard = argc > 0 ? takeFlag(argc, argv, "qen_alone") : std::string();
    const std::string limit = argc > 0 ? takeFlag(argc, argv, "qen_alone_limit") : std::string();
    // --qen_no_threads=1: the executable is marked as starting no thread (NO_THREADS in
    // cmake/QenBuild.cmake), so ThreadSanitizer never runs it; a test that leaves one running
    // fails the run instead of going unchecked.
    const bool noThreads = argc > 0 && takeFlag(argc, argv, "qen_no_threads") == "1";
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ShippedTexts);
    // Once per run: a death test's child runs the same program with the same flags.
    if (GTEST_FLAG_GET(shuffle) && GTEST_FLAG_GET(brief) && GTEST_FLAG_GET(internal_run_death_test).empty())
        testing::UnitTest::GetInstance()->listeners().Append(new ShuffleSeed);
    if (noThreads) {
        auto* watch = new ThreadWatch;
        testing::UnitTest::GetInstance()->listeners().Append(watch);
        const int result = RUN_ALL_TESTS();
        if (watch->offenders().empty())
            return result;
        std::printf("threads left running after:%s; this executable is marked NO_THREADS, so ThreadSanitizer "
                    "never checks it: take the mark away (Tests/CMakeLists.txt)\n",
                    watch->offenders().c_str());
        return 1;
    }
    if (shard.empty())
        return RUN_ALL_TESTS();
    qen::test::AloneOptions options;
    if (!qen::test::parseAloneShard(shard, options)) {
        std::fprintf(stderr, "--qen_alone=%s: expected K/N with K below N\n", shard.c_str());
        return 2;
    }
    if (!limit.empty())
        options.limit = std::chrono::seconds(std::strtol(limit.c_str(), nullptr, 10));
    return qen::test::runEachAlone(options);
}
