// qen::Parallel: the run count chosen by the prolog, every index once, prolog and epilog around
// the runs, and kernels started from worker tasks of pools too small to lend a thread.
#include "core/thread/qenParallel.h"

#include "core/system/qenSystem.h"
#include "core/thread/qenTaskQueue.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qen::TaskContext;
using qen::TaskQueue;

// Records what the runner did with it.
class RecordingKernel : public qen::Parallel::Kernel {
public:
    explicit RecordingKernel(unsigned count)
        : m_count(count) {}

    // count arrives as the number of runs on offer and leaves as the number this kernel wants.
    // seen gets its full size here, before any run, so kernel() can index it from several threads
    // without the vector ever growing.
    void prolog(unsigned& count) override {
        offered = count;
        count = m_count;
        seen = std::vector<std::atomic<int>>(count);
        ++prologs;
    }
    void kernel(unsigned index) override {
        // at() throws for an index outside the chosen count instead of touching foreign memory,
        // and the atomic add makes an index handed out twice show up as 2.
        seen.at(index).fetch_add(1);
        if (std::this_thread::get_id() == caller)
            callerRuns.fetch_add(1);
    }
    void epilog() override {
        ++epilogs;
        // Turns false for good if any index has not run exactly once when the epilog starts. A
        // check after execute() could not tell a run that finished late, during or after the
        // epilog.
        for (const std::atomic<int>& runs : seen)
            doneBeforeEpilog = doneBeforeEpilog && runs.load() == 1;
    }

    bool everyIndexOnce() const {
        for (const std::atomic<int>& runs : seen) {
            if (runs.load() != 1)
                return false;
        }
        return true;
    }

    // Defaults to the thread that builds the kernel. When another thread calls execute(), it has
    // to store its own id first, or callerRuns counts the wrong thread.
    std::thread::id caller = std::this_thread::get_id();
    unsigned offered = 0;
    std::vector<std::atomic<int>> seen;
    std::atomic<int> callerRuns{0};
    int prologs = 0;
    int epilogs = 0;
    bool doneBeforeEpilog = true;

private:
    unsigned m_count;
};

class ParallelTest : public qen::test::ThreadPoolTest {};

TEST_F(ParallelTest, RunsEveryIndexOnceBetweenPrologAndEpilog) {
    struct Case {
        unsigned count;
        bool onlyCaller; // 0 and 1 never leave the calling thread
    };
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {7, false}, {5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        RecordingKernel kernel(c.count);
        EXPECT_TRUE(kernel.execute());
        // The offer is the logical processor count in each case, whatever count the kernel then
        // asks for.
        EXPECT_EQ(kernel.offered, system().logicalProcessorCount);
        EXPECT_EQ(kernel.prologs, 1);
        EXPECT_EQ(kernel.epilogs, 1);
        EXPECT_EQ(kernel.seen.size(), c.count);
        EXPECT_TRUE(kernel.everyIndexOnce());
        EXPECT_TRUE(kernel.doneBeforeEpilog);
        if (c.onlyCaller) {
            // With count 0 no run happens and with count 1 the single run stays here, so
            // callerRuns equals the count. For larger counts the share of the caller is not fixed
            // and is left unchecked.
            EXPECT_EQ(kernel.callerRuns.load(), int(c.count));
        }
    }
}

TEST_F(ParallelTest, KernelsStartedFromWorkerTasksOfSmallPoolsFinish) {
    // Every worker thread is inside a task that waits for a kernel of its own; the kernels' runs
    // need no other thread to get done.
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        installPools(threads, threads);
        for (uint32_t flags : {1u, 0xA07u, 0x402u}) {
            SCOPED_TRACE(testing::Message() << "flags " << std::hex << flags);
            TaskQueue queue(flags, 0);
            constexpr unsigned Tasks = 3;
            std::vector<std::unique_ptr<RecordingKernel>> kernels;
            for (unsigned i = 0; i < Tasks; ++i)
                kernels.push_back(std::make_unique<RecordingKernel>(16));
            EXPECT_TRUE(queue.pushN(Tasks, new TaskQueue::LambdaTask([&](TaskContext& context) {
                                        // The three runs get indexes 2, 1 and 0, so each one
                                        // executes a kernel of its own and no kernel is started
                                        // twice.
                                        RecordingKernel& kernel = *kernels[context.index];
                                        // The kernels were built on the test's thread, but the
                                        // worker running this task is the one that calls
                                        // execute().
                                        kernel.caller = std::this_thread::get_id();
                                        EXPECT_TRUE(kernel.execute());
                                    }),
                                    0));
            // The tasks use kernels and other locals by reference, so all runs must be over before
            // the results are read and the locals go away.
            queue.wait();
            for (const auto& kernel : kernels) {
                EXPECT_EQ(kernel->epilogs, 1);
                EXPECT_TRUE(kernel->everyIndexOnce());
            }
        }
    }
}

TEST_F(ParallelTest, SystemKeepsOneRunnerCreatedOnFirstUse) {
    RecordingKernel first(3), second(3);
    EXPECT_TRUE(first.execute());
    EXPECT_TRUE(second.execute());
    EXPECT_TRUE(first.everyIndexOnce());
    EXPECT_TRUE(second.everyIndexOnce());
}

TEST(ParallelWithoutSystemTest, KernelExecuteReportsTheFailureWithAnErrorLineAndRunsNothing) {
    // A plain TEST without the fixture, because this case needs the global system pointer to be
    // null. The ASSERT ends the test if a system is still there, since execute() would then meet a
    // different situation.
    ASSERT_EQ(qen::internal::g_system, nullptr);
    RecordingKernel kernel(4);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kernel.execute());
    std::string line = testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find("[ERROR] Parallel::Kernel::execute"), std::string::npos) << line;
    // The failure is found before the prolog, so the kernel sees no call at all and its seen
    // vector stays empty.
    EXPECT_EQ(kernel.prologs, 0);
    EXPECT_EQ(kernel.epilogs, 0);
}

} // namespace
