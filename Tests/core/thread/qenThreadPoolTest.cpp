// qen::ThreadPool: worker queues run on the pool of their priority, and the system's thread pool
// sits on the two global pools.
#include "core/thread/qenThreadPool.h"

#include "core/thread/qenTaskQueue.h"
#include "core/thread/qenWorkerPool.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using qen::TaskContext;
using qen::TaskQueue;
using qen::WorkerPool;

class ThreadPoolTest : public qen::test::ThreadPoolTest {};

TEST_F(ThreadPoolTest, SystemThreadPoolRunsOnTheGlobalPools) {
    qen::ThreadPool& pool = *system().threadPool;
    // Compares addresses: the system's thread pool has to use the global pools themselves, high
    // priority at index 0 and default priority at index 1.
    EXPECT_EQ(&pool.getWorkerPool(0), &WorkerPool::global(WorkerPool::HighPriority));
    EXPECT_EQ(&pool.getWorkerPool(1), &WorkerPool::global(WorkerPool::DefaultPriority));
    EXPECT_STREQ(pool.getDynamicClassName(), "ThreadPool");
}

TEST_F(ThreadPoolTest, WorkerQueueRunsOnThePoolOfItsPriority) {
    installPools(1, 2);
    struct Case {
        uint32_t flags;
        bool high;
    };
    const Case cases[] = {{1, false}, {0x402, false}, {0xA07, true}, {0x800, true}, {0xC00, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags);
        TaskQueue queue(c.flags, 0);
        std::atomic<int> onHigh{0}, onDefault{0};
        EXPECT_TRUE(queue.pushN(3, new TaskQueue::LambdaTask([&](TaskContext&) {
                                    // Each run adds 1 for the pool whose worker it is on and 0 for
                                    // the other. Three runs must therefore give 3 and 0; a run on
                                    // a thread of neither pool, such as the one waiting below,
                                    // would leave the sum short.
                                    onHigh.fetch_add(highPool().isWorkerThread());
                                    onDefault.fetch_add(defaultPool().isWorkerThread());
                                }),
                                0));
        queue.wait();
        EXPECT_EQ(onHigh.load(), c.high ? 3 : 0);
        EXPECT_EQ(onDefault.load(), c.high ? 0 : 3);
    }
}

TEST_F(ThreadPoolTest, ConcurrentQueueLargerThanItsPoolRunsEveryRun) {
    // A single-thread pool: one runner takes every run in turn.
    installPools(1, 1);
    TaskQueue queue(0x402, 0);
    std::atomic<int> runs{0};
    EXPECT_TRUE(queue.pushN(1000, new TaskQueue::LambdaTask([&](TaskContext&) { runs.fetch_add(1); }), 1));
    // The 500 runs behind the barrier can start only after the only worker has finished the first
    // 1000, so that same worker has to go on to the next segment by itself.
    queue.pushBarrier();
    EXPECT_TRUE(queue.pushN(500, new TaskQueue::LambdaTask([&](TaskContext&) { runs.fetch_add(1); }), 1));
    queue.wait();
    EXPECT_EQ(runs.load(), 1500);
    // Each run was pushed with a workload of 1, and all 1500 have to be taken off again.
    EXPECT_EQ(queue.getTotalWorkload(), 0u);
}

} // namespace
