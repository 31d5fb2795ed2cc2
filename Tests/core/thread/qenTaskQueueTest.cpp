// qen::TaskQueue: order and exclusion of serial queues, run indexes, barriers, task ownership,
// disabling, workloads, main-thread queues through the main pool, misuse, and many producers.
#include "core/thread/qenTaskQueue.h"

#include "core/system/qenSystem.h"
#include "core/thread/qenMainPool.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenGate.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qen::Task;
using qen::TaskContext;
using qen::TaskQueue;
using qen::test::Counter;
using qen::test::Gate;

// Flag words for the TaskQueue constructor. Many tests loop over several of them with the same
// body, so that a rule is checked for each kind of queue and SCOPED_TRACE names the one that
// failed.
constexpr uint32_t MainThread = 0;
constexpr uint32_t SerialWorker = 1;
constexpr uint32_t ConcurrentWorker = 0x402;
constexpr uint32_t HighPrioritySerialWorker = 0xA07;

// A task that runs a body and counts its destruction.
class TrackedTask : public Task {
public:
    // The counter belongs to the test and must outlive the task, since the destructor writes to
    // it. The body may be left out, and a run then does nothing.
    explicit TrackedTask(std::atomic<int>* destroyed, std::function<void(TaskContext&)> body = {})
        : m_destroyed(destroyed)
        , m_body(std::move(body)) {}
    ~TrackedTask() override {
        // The hook runs before the counter rises, so a thread that sees the new count knows the
        // hook has finished.
        if (onDestroy)
            onDestroy();
        m_destroyed->fetch_add(1);
    }
    void kernel(TaskContext& context) override {
        if (m_body)
            m_body(context);
    }

    std::function<void()> onDestroy;

private:
    std::atomic<int>* m_destroyed;
    std::function<void(TaskContext&)> m_body;
};

// Tracks how many runs are inside at once.
struct Overlap {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    void enter() {
        // fetch_add returns the value from before the add, so the extra 1 counts this run itself.
        int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        // Raises most to now unless a higher value is already there. A failed exchange reloads
        // seen: with now 2 and seen 1, if another thread stores 3 meanwhile, the exchange fails,
        // seen becomes 3 and the loop ends with 3 kept.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { inside.fetch_sub(1); }
};

class TaskQueueTest : public qen::test::SystemTest {
protected:
    // Runs a queue to its end: the main pool for a main-thread queue, wait() for a worker queue.
    void finish(TaskQueue& queue) {
        // wait() does not run a main-thread queue, it only prints an error and returns, so such a
        // queue is driven by stepping the main pool on the calling thread.
        if (queue.isMainThreadQueue())
            system().mainPool->processEvents();
        else
            queue.wait();
    }
};

std::string captureErrors(const std::function<void()>& action) {
    // googletest allows one stdout capture at a time, so calls of this helper must not be nested.
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

TEST_F(TaskQueueTest, SerialQueueRunsTasksInPushOrderOneAtATime) {
    for (uint32_t flags : {MainThread, SerialWorker, HighPrioritySerialWorker}) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << flags);
        TaskQueue queue(flags, 0);
        std::string order;
        Overlap overlap;
        for (char name = 'A'; name <= 'Z'; ++name) {
            // name is captured by value because the loop has moved on by the time the task runs.
            EXPECT_TRUE(queue.pushLambda([&, name](TaskContext&) {
                overlap.enter();
                // A plain string without a lock: the append relies on the very exclusion under
                // test.
                order += name;
                // Giving up the processor between enter() and leave() gives a second runner a
                // chance to come in, so broken exclusion would show as a most of 2.
                std::this_thread::yield();
                overlap.leave();
            }));
        }
        finish(queue);
        EXPECT_EQ(order, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        EXPECT_EQ(overlap.most.load(), 1);
    }
}

TEST_F(TaskQueueTest, EntryPushedNTimesHandsOutIndexesFromNMinusOneDown) {
    for (uint32_t flags : {MainThread, SerialWorker, ConcurrentWorker}) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << flags);
        TaskQueue queue(flags, 0);
        std::mutex mutex;
        std::vector<uint32_t> indexes;
        std::atomic<TaskQueue*> seenQueue{nullptr};
        EXPECT_TRUE(queue.pushN(4, new TaskQueue::LambdaTask([&](TaskContext& context) {
                                    seenQueue = context.queue;
                                    // Runs of the concurrent queue may overlap, and push_back on a
                                    // shared vector needs the lock.
                                    std::lock_guard<std::mutex> lock(mutex);
                                    indexes.push_back(context.index);
                                }),
                                0));
        finish(queue);
        EXPECT_EQ(seenQueue.load(), &queue);
        // Sorting through reverse iterators gives descending order. The other two queues are not
        // sorted, so for them the comparison also proves the order in which the indexes were
        // handed out.
        if (flags == ConcurrentWorker)
            std::sort(indexes.rbegin(), indexes.rend()); // runs overlap; each index still once
        EXPECT_EQ(indexes, (std::vector<uint32_t>{3, 2, 1, 0}));
    }
}

TEST_F(TaskQueueTest, ConcurrentQueueRunsPendingRunsSideBySide) {
    // Each run waits until both have started: this ends only with two runners at once, both for
    // a fresh push and for a segment that a barrier held back.
    TaskQueue queue(ConcurrentWorker, 0);
    Gate gate;
    // Keeps the queue busy while the barrier is pushed. On an idle queue a barrier has no effect,
    // and the next entry would not be held back.
    EXPECT_TRUE(queue.pushLambda([&](TaskContext&) { gate.wait(); }));
    queue.pushBarrier();
    Counter started;
    auto meetBoth = [&](TaskContext&) {
        started.add();
        // A single runner would block here for good, as the second run could never start to raise
        // the counter to 2.
        started.waitFor(2);
    };
    EXPECT_TRUE(queue.pushN(2, new TaskQueue::LambdaTask(meetBoth), 0));
    gate.open();
    queue.wait();
    EXPECT_EQ(started.value(), 2);

    EXPECT_TRUE(queue.pushN(2, new TaskQueue::LambdaTask(meetBoth), 0));
    queue.wait();
    EXPECT_EQ(started.value(), 4);
}

TEST_F(TaskQueueTest, BarrierHoldsLaterRunsUntilEveryEarlierRunHasReturned) {
    TaskQueue queue(ConcurrentWorker, 0);
    Gate gate;
    std::atomic<int> earlierFinished{0};
    std::atomic<int> laterRuns{0};
    std::atomic<int> laterStartedEarly{0};
    EXPECT_TRUE(queue.pushN(4, new TaskQueue::LambdaTask([&](TaskContext&) {
                                // Holds all four earlier runs until the barrier and the later
                                // entry are in place, so the later runs meet a barrier that still
                                // has work in front of it.
                                gate.wait();
                                // Widens the gap between passing the gate and being counted, in
                                // which a barrier released too early would let a later run in.
                                std::this_thread::yield();
                                earlierFinished.fetch_add(1);
                            }),
                            0));
    queue.pushBarrier();
    EXPECT_TRUE(queue.pushN(3, new TaskQueue::LambdaTask([&](TaskContext&) {
                                // Anything below 4 means that a run from behind the barrier began
                                // while an earlier one was still going.
                                if (earlierFinished.load() != 4)
                                    laterStartedEarly.fetch_add(1);
                                laterRuns.fetch_add(1);
                            }),
                            0));
    gate.open();
    queue.wait();
    EXPECT_EQ(earlierFinished.load(), 4);
    EXPECT_EQ(laterRuns.load(), 3);
    EXPECT_EQ(laterStartedEarly.load(), 0);
}

TEST_F(TaskQueueTest, BarrierOnIdleQueueHasNoEffect) {
    for (uint32_t flags : {MainThread, SerialWorker, ConcurrentWorker}) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << flags);
        TaskQueue queue(flags, 0);
        // Two in a row on an empty queue: there is no earlier run to wait for, so neither may hold
        // up the task pushed next.
        queue.pushBarrier();
        queue.pushBarrier();
        std::atomic<int> runs{0};
        EXPECT_TRUE(queue.pushLambda([&](TaskContext&) { runs.fetch_add(1); }));
        finish(queue);
        EXPECT_EQ(runs.load(), 1);
    }
}

TEST_F(TaskQueueTest, TaskHeldOnlyByTheQueueIsDeletedRightAfterItsLastRun) {
    for (uint32_t flags : {MainThread, SerialWorker, ConcurrentWorker}) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << flags);
        TaskQueue queue(flags, 0);
        std::atomic<int> destroyed{0};
        std::atomic<int> runs{0};
        // Starts at -1 to tell a hook that was never called from one called before any run.
        std::atomic<int> runsWhenDestroyed{-1};
        TrackedTask* task = new TrackedTask(&destroyed, [&](TaskContext&) { runs.fetch_add(1); });
        // The hook must be set before the push. Afterwards a worker may run and delete the task at
        // any moment, so the raw pointer is not used again.
        task->onDestroy = [&] { runsWhenDestroyed = runs.load(); };
        EXPECT_TRUE(queue.pushN(3, task, 0));
        finish(queue);
        EXPECT_EQ(runs.load(), 3);
        // One entry of three runs shares one task object, so there is a single deletion, and the
        // hook saw all 3 runs done.
        EXPECT_EQ(destroyed.load(), 1);
        EXPECT_EQ(runsWhenDestroyed.load(), 3);
    }
}

TEST_F(TaskQueueTest, QueueHoldsOneReferencePerPendingRun) {
    TaskQueue queue(MainThread, 0);
    std::atomic<int> destroyed{0};
    qen::SmartPointer<TrackedTask> task(new TrackedTask(&destroyed));
    EXPECT_TRUE(queue.pushN(3, task.get(), 0));
    EXPECT_TRUE(queue.push(task.get()));
    // One reference for the smart pointer, three for the runs of pushN and one for the single push
    // make 5. Nothing runs on a main-thread queue until the pool is stepped, so the count holds
    // still here; after the step only the smart pointer's reference is left.
    EXPECT_EQ(task->getReferenceCount(), 5);
    system().mainPool->processEvents();
    EXPECT_EQ(task->getReferenceCount(), 1);
    EXPECT_EQ(destroyed.load(), 0);
}

TEST_F(TaskQueueTest, DisableWaitsForTheRunningTaskAndReleasesPendingOnesUnrun) {
    struct Case {
        uint32_t flags;
        bool barrier; // pending entries behind a barrier: the runner drops them after its task
    };
    // There is no concurrent case without a barrier: its pending entries could run beside the
    // blocked task instead of staying pending.
    const Case cases[] = {{SerialWorker, false}, {SerialWorker, true}, {ConcurrentWorker, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags << " barrier " << c.barrier);
        TaskQueue queue(c.flags, 0);
        Gate started, gate;
        std::atomic<bool> runningReturned{false};
        EXPECT_TRUE(queue.pushLambda([&](TaskContext&) {
            started.open();
            gate.wait();
            runningReturned = true;
        }));
        // started is opened from inside the task, so from here on it is certainly running and not
        // just pending.
        started.wait();
        if (c.barrier)
            queue.pushBarrier();
        std::atomic<int> destroyed{0};
        std::atomic<int> pendingRuns{0};
        Counter pendingReleased;
        for (int i = 0; i < 2; ++i) {
            auto* pending = new TrackedTask(&destroyed, [&](TaskContext&) { pendingRuns.fetch_add(1); });
            pending->onDestroy = [&] { pendingReleased.add(); };
            // Two tasks of two runs each are left pending. Dropped unrun, they give two deletions
            // and no runs.
            EXPECT_TRUE(queue.pushN(2, pending, 6));
        }

        std::atomic<bool> returnedBeforeRunningTask{false};
        std::atomic<bool> disableReturned{false};
        // disable() blocks until the running task returns, and that task waits for a gate which
        // this thread opens further down. Calling it here directly would never return.
        std::thread disabler([&] {
            queue.disable();
            // Read right after disable() returns: if the running task had not finished by then,
            // the wait was cut short.
            returnedBeforeRunningTask = !runningReturned.load();
            disableReturned = true;
        });
        if (!c.barrier) {
            // The pending entries stand in the current segment: disable() drops them at once,
            // then keeps waiting for the running task.
            pendingReleased.waitFor(2);
            // The gate is still shut, so the running task cannot have returned and disable() must
            // still be waiting although the pending entries are gone.
            EXPECT_FALSE(disableReturned.load());
        } else {
            // The flag is the first thing disable() sets; the running task may only end after.
            while (!queue.isDisabled())
                std::this_thread::yield();
        }
        gate.open();
        disabler.join();
        EXPECT_FALSE(returnedBeforeRunningTask.load());
        EXPECT_EQ(pendingReleased.value(), 2);
        EXPECT_EQ(pendingRuns.load(), 0);
        EXPECT_EQ(queue.getTotalWorkload(), 0u);
    }
}

TEST_F(TaskQueueTest, DisabledQueueDropsPushesUntilItsOwnerEnablesItAgain) {
    for (uint32_t flags : {MainThread, SerialWorker, ConcurrentWorker}) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << flags);
        TaskQueue queue(flags, 0);
        queue.disable();
        EXPECT_TRUE(queue.isDisabled());

        std::atomic<int> destroyed{0};
        std::atomic<int> runs{0};
        auto count = [&](TaskContext&) { runs.fetch_add(1); };
        EXPECT_FALSE(queue.push(new TrackedTask(&destroyed, count), 5));
        EXPECT_EQ(destroyed.load(), 1); // nobody held it: deleted at once

        qen::SmartPointer<TrackedTask> owned(new TrackedTask(&destroyed, count));
        // The refused push must leave the caller's own reference alone: the count is back at 1,
        // the task is not deleted, and none of the workload stays in the total.
        EXPECT_FALSE(queue.pushN(2, owned.get(), 5));
        EXPECT_EQ(owned->getReferenceCount(), 1);
        EXPECT_EQ(destroyed.load(), 1);
        EXPECT_EQ(queue.getTotalWorkload(), 0u);

        // Enabling does not bring back what was dropped. The 2 runs counted below come from the
        // next push alone.
        queue.setDisabled(false);
        EXPECT_TRUE(queue.pushN(2, owned.get(), 5));
        finish(queue);
        EXPECT_EQ(runs.load(), 2);

        // Disabling works again after the owner enabled the queue.
        queue.disable();
        EXPECT_FALSE(queue.push(owned.get()));
        finish(queue);
        EXPECT_EQ(runs.load(), 2);
        EXPECT_EQ(owned->getReferenceCount(), 1);
    }
}

TEST_F(TaskQueueTest, ChangedWorkloadCountsDuringTheRunAndLeavesWithIt) {
    TaskQueue queue(SerialWorker, 0);
    Gate started, gate;
    // Occupies the serial queue so that the second task stays pending with its 100 and the total
    // can be read at rest as 7 + 100 = 107.
    EXPECT_TRUE(queue.pushLambda(
        [&](TaskContext&) {
            started.open();
            gate.wait();
        },
        7));
    started.wait();
    std::atomic<uint32_t> totalAfterChange{0};
    std::atomic<uint32_t> contextWorkload{0};
    EXPECT_TRUE(queue.pushLambda(
        [&](TaskContext& context) {
            context.changeWorkload(40);
            // The new workload replaces the old one and is not added to it. By now the first
            // task's 7 has left the total, so 100 becomes 40, and setting 40 again leaves it at 40
            // rather than 80.
            context.changeWorkload(40);
            totalAfterChange = queue.getTotalWorkload();
            contextWorkload = context.workload;
        },
        100));
    EXPECT_EQ(queue.getTotalWorkload(), 107u);
    gate.open();
    queue.wait();
    EXPECT_EQ(totalAfterChange.load(), 40u);
    EXPECT_EQ(contextWorkload.load(), 40u);
    // The amount taken off at the end has to be the changed 40. Taking off the 100 given at the
    // push would wrap the unsigned total.
    EXPECT_EQ(queue.getTotalWorkload(), 0u);
}

TEST_F(TaskQueueTest, RejectsRunCountZeroAndNullTaskWithAnErrorLine) {
    TaskQueue queue(SerialWorker, 0);
    std::atomic<int> destroyed{0};
    std::atomic<int> runs{0};
    auto count = [&](TaskContext&) { runs.fetch_add(1); };

    std::string line =
        captureErrors([&] { EXPECT_FALSE(queue.pushN(0, new TrackedTask(&destroyed, count), 9)); });
    EXPECT_NE(line.find("[ERROR] TaskQueue::pushN"), std::string::npos) << line;
    // A rejected push still releases a task that nobody else holds, so the caller has nothing to
    // delete.
    EXPECT_EQ(destroyed.load(), 1);

    qen::SmartPointer<TrackedTask> owned(new TrackedTask(&destroyed, count));
    captureErrors([&] { EXPECT_FALSE(queue.pushN(0, owned.get(), 9)); });
    EXPECT_EQ(owned->getReferenceCount(), 1);

    line = captureErrors([&] { EXPECT_FALSE(queue.pushN(3, nullptr, 9)); });
    EXPECT_NE(line.find("[ERROR] TaskQueue::pushN"), std::string::npos) << line;

    queue.wait();
    EXPECT_EQ(runs.load(), 0);
    // Still 1 from the first rejected task: the owned one lives on through its smart pointer until
    // the test ends.
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(queue.getTotalWorkload(), 0u);
}

TEST_F(TaskQueueTest, WaitOnMainThreadQueueReturnsAtOnceWithAnErrorLine) {
    TaskQueue queue(MainThread, 0);
    std::atomic<int> runs{0};
    EXPECT_TRUE(queue.pushLambda([&](TaskContext&) { runs.fetch_add(1); }));
    std::string line = captureErrors([&] { queue.wait(); });
    EXPECT_NE(line.find("[ERROR] TaskQueue::wait"), std::string::npos) << line;
    // The failed wait neither ran nor dropped the task. It is still pending and runs in the next
    // step of the main pool.
    EXPECT_EQ(runs.load(), 0);
    system().mainPool->processEvents();
    EXPECT_EQ(runs.load(), 1);
}

// Nothing can run the queue: the push says so to its caller, with one error line, and releases
// the task; a caller that keeps its task can still run it itself.
TEST(TaskQueueWithoutSystemTest, PushReportsTheFailureWithOneErrorLineAndReleasesTheTask) {
    ASSERT_EQ(qen::internal::g_system, nullptr);
    for (uint32_t flags : {MainThread, SerialWorker, ConcurrentWorker}) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << flags);
        TaskQueue queue(flags, 0);
        std::atomic<int> destroyed{0};
        std::atomic<int> runs{0};
        std::string lines = captureErrors([&] {
            EXPECT_FALSE(
                queue.pushN(2, new TrackedTask(&destroyed, [&](TaskContext&) { runs.fetch_add(1); }), 1));
        });
        // The first match of the full message is also the last "[ERROR]" in the output, so no
        // second error line follows it. With no output both searches give npos and would compare
        // equal, which is what the next check rules out.
        EXPECT_EQ(lines.find("[ERROR] TaskQueue::pushN: no qen::System"), lines.rfind("[ERROR]")) << lines;
        EXPECT_NE(lines.find("[ERROR] TaskQueue::pushN: no qen::System"), std::string::npos) << lines;
        EXPECT_EQ(destroyed.load(), 1);
        EXPECT_EQ(runs.load(), 0);
        EXPECT_EQ(queue.getTotalWorkload(), 0u);

        std::vector<uint32_t> indexes;
        qen::SmartPointer<TrackedTask> kept(new TrackedTask(&destroyed, [&](TaskContext& context) {
            EXPECT_EQ(context.queue, &queue);
            // runHere counts its runs one at a time: each of the three sees a total of 4, not 12,
            // and the change to 1 made in one run is gone when the next begins.
            EXPECT_EQ(queue.getTotalWorkload(), 4u);
            context.changeWorkload(1);
            indexes.push_back(context.index);
        }));
        captureErrors([&] { EXPECT_FALSE(queue.pushN(3, kept.get(), 4)); });
        // The smart pointer kept the task alive through the refused push, which is what makes it
        // possible to run it by hand on the next line.
        EXPECT_EQ(kept->getReferenceCount(), 1);
        // Needs no system, since the runs take place inside this call. They get the same
        // descending indexes as pushed runs, and the total is 0 again afterwards.
        queue.runHere(3, kept.get(), 4);
        EXPECT_EQ(indexes, (std::vector<uint32_t>{2, 1, 0}));
        EXPECT_EQ(queue.getTotalWorkload(), 0u);
    }
}

TEST_F(TaskQueueTest, MainThreadQueueRunsOnlyInTheMainPoolOnTheCallingThread) {
    TaskQueue queue(MainThread, 2);
    EXPECT_EQ(queue.getTag(), 2);
    std::vector<std::thread::id> threads;
    // The pushes come from another thread to show that the running thread is the one that steps
    // the pool, not the one that pushed.
    std::thread producer([&] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(
                queue.pushLambda([&](TaskContext&) { threads.push_back(std::this_thread::get_id()); }));
    });
    producer.join();
    EXPECT_TRUE(threads.empty());
    system().mainPool->processEvents();
    // Compares with a vector of three copies of this thread's id, which checks the number of runs
    // and their thread together.
    EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    // The queue has been emptied, so a second step must not repeat any task.
    system().mainPool->processEvents();
    EXPECT_EQ(threads.size(), 3u);
}

TEST_F(TaskQueueTest, MainThreadTasksPushedWhileTheMainPoolRunsRunInTheSameCall) {
    TaskQueue first(MainThread, 0);
    TaskQueue second(MainThread, 0);
    std::string order;
    // The task 'a' puts 'b' on its own queue and 'c' on second. first is still being run, so 'b'
    // comes before 'c'; 'c' then feeds first again after it ran empty, and 'd' still belongs to
    // the same processEvents call.
    EXPECT_TRUE(first.pushLambda([&](TaskContext&) {
        order += 'a';
        EXPECT_TRUE(first.pushLambda([&](TaskContext&) { order += 'b'; }));
        EXPECT_TRUE(second.pushLambda([&](TaskContext&) {
            order += 'c';
            EXPECT_TRUE(first.pushLambda([&](TaskContext&) { order += 'd'; }));
        }));
    }));
    system().mainPool->processEvents();
    EXPECT_EQ(order, "abcd");
}

TEST_F(TaskQueueTest, DisabledMainThreadQueueReleasesTasksOfEverySegmentAndRegistersAgainLater) {
    TaskQueue queue(MainThread, 0);
    std::atomic<int> destroyed{0};
    std::atomic<int> runs{0};
    auto count = [&](TaskContext&) { runs.fetch_add(1); };
    EXPECT_TRUE(queue.pushN(2, new TrackedTask(&destroyed, count), 3));
    queue.pushBarrier();
    EXPECT_TRUE(queue.push(new TrackedTask(&destroyed, count), 4));
    queue.pushBarrier();
    EXPECT_TRUE(queue.push(new TrackedTask(&destroyed, count), 5));
    // Workload is counted for each run: 2 * 3 + 4 + 5 = 15.
    EXPECT_EQ(queue.getTotalWorkload(), 15u);
    queue.disable();
    // The two barriers split the entries into three segments, and all of them must be emptied.
    // Four pending runs give three deletions, because the first two runs share a task.
    EXPECT_EQ(destroyed.load(), 3);
    EXPECT_EQ(queue.getTotalWorkload(), 0u);
    system().mainPool->processEvents();
    EXPECT_EQ(runs.load(), 0);

    queue.setDisabled(false);
    // This push has to list the queue in the main pool again, or the step below would pass it by.
    EXPECT_TRUE(queue.pushLambda(count));
    system().mainPool->processEvents();
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(TaskQueueTest, MainThreadQueueDisabledByItsOwnTaskDropsTheRest) {
    TaskQueue queue(MainThread, 0);
    std::atomic<int> destroyed{0};
    std::string order;
    EXPECT_TRUE(queue.pushLambda([&](TaskContext&) {
        order += 'a';
        // The call comes from the run that is still in progress, so disable() cannot wait for that
        // run to end without blocking itself for good.
        queue.disable();
    }));
    EXPECT_TRUE(queue.push(new TrackedTask(&destroyed, [&](TaskContext&) { order += 'b'; })));
    queue.pushBarrier();
    EXPECT_TRUE(queue.push(new TrackedTask(&destroyed, [&](TaskContext&) { order += 'c'; })));
    system().mainPool->processEvents();
    EXPECT_EQ(order, "a");
    // 'b' stood in the same segment as the running task and 'c' behind the barrier, so both places
    // are cleared.
    EXPECT_EQ(destroyed.load(), 2);

    queue.setDisabled(false);
    EXPECT_TRUE(queue.pushLambda([&](TaskContext&) { order += 'd'; }));
    system().mainPool->processEvents();
    EXPECT_EQ(order, "ad");
}

TEST_F(TaskQueueTest, DestroyingAQueueReleasesItsPendingTasks) {
    std::atomic<int> destroyed{0};
    std::atomic<int> runs{0};
    {
        // The inner scope ends the queue's life before the pool is stepped. The counters are
        // declared outside it because the tasks write to them while the queue is being destroyed.
        TaskQueue queue(MainThread, 0);
        EXPECT_TRUE(queue.pushN(3, new TrackedTask(&destroyed, [&](TaskContext&) { runs.fetch_add(1); }), 0));
    }
    EXPECT_EQ(destroyed.load(), 1);
    // The destroyed queue must have left the main pool's list, or this step would reach into a
    // dead object.
    system().mainPool->processEvents();
    EXPECT_EQ(runs.load(), 0);
}

// Many threads push to one queue: every task runs exactly once, and each producer's tasks run
// in its push order, never two at once.
TEST_F(TaskQueueTest, SerialQueuesKeepEachProducersOrderUnderLoad) {
    constexpr int Producers = 8;
    constexpr int TasksPerProducer = 1000;
    for (uint32_t flags : {MainThread, SerialWorker}) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << flags);
        TaskQueue queue(flags, 0);
        Overlap overlap;
        // One plain vector for each producer, written without a lock: that is sound only as long
        // as the queue runs one task at a time.
        std::vector<std::vector<int>> seen(Producers);
        std::atomic<int> producersDone{0};
        std::vector<std::thread> producers;
        for (int p = 0; p < Producers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < TasksPerProducer; ++i) {
                    EXPECT_TRUE(queue.pushLambda([&, p, i](TaskContext&) {
                        overlap.enter();
                        seen[p].push_back(i);
                        overlap.leave();
                    }));
                }
                producersDone.fetch_add(1);
            });
        }
        if (flags == MainThread) {
            // The main loop keeps stepping while the producers push.
            for (int step = 0; step < 1000000 && producersDone.load() < Producers; ++step)
                system().mainPool->processEvents();
        }
        for (std::thread& producer : producers)
            producer.join();
        finish(queue);
        EXPECT_EQ(overlap.most.load(), 1);
        for (int p = 0; p < Producers; ++p) {
            ASSERT_EQ(seen[p].size(), size_t(TasksPerProducer)) << "producer " << p;
            // Value i at place i, together with the exact size, rules out lost, repeated and
            // reordered tasks.
            for (int i = 0; i < TasksPerProducer; ++i)
                ASSERT_EQ(seen[p][i], i) << "producer " << p;
        }
    }
}

// Several concurrent queues, each fed phase after phase with barriers between, run side by side:
// no run of a phase starts before every run of the phase before it has returned, and every
// (phase, index) runs exactly once.
TEST_F(TaskQueueTest, ConcurrentQueuesWithBarriersKeepPhasesApartUnderLoad) {
    constexpr int Queues = 4;
    constexpr int Phases = 40;
    // Cycles through 1 to 6 runs: phase 0 has 1, phase 5 has 6 and phase 6 has 1 again, so the
    // segments between barriers keep changing size.
    auto runsOf = [](int phase) { return unsigned(1 + phase % 6); };
    struct Fed {
        std::unique_ptr<TaskQueue> queue = std::make_unique<TaskQueue>(ConcurrentWorker, 0);
        // Atomics can be neither copied nor moved, so the vector gets its full length at once and
        // never grows.
        std::vector<std::atomic<int>> finished = std::vector<std::atomic<int>>(Phases);
        std::vector<std::vector<std::atomic<int>>> runs;
        std::atomic<int> early{0};
    };
    std::vector<Fed> fed(Queues);
    for (Fed& f : fed) {
        for (int phase = 0; phase < Phases; ++phase)
            f.runs.emplace_back(runsOf(phase));
    }
    std::vector<std::thread> producers;
    for (int q = 0; q < Queues; ++q) {
        producers.emplace_back([&, q] {
            Fed& f = fed[q];
            for (int phase = 0; phase < Phases; ++phase) {
                EXPECT_TRUE(f.queue->pushN(
                    runsOf(phase), new TaskQueue::LambdaTask([&f, phase, runsOf](TaskContext& context) {
                        // Phase 3, for example, may start only once phase 2 has its 1 + 2 % 6 = 3
                        // finished runs.
                        if (phase > 0 && f.finished[phase - 1].load() != int(runsOf(phase - 1)))
                            f.early.fetch_add(1);
                        f.runs[phase].at(context.index).fetch_add(1);
                        std::this_thread::yield();
                        // Counted as the last step of the run, after the yield, so that a barrier
                        // which opens too soon finds the number short.
                        f.finished[phase].fetch_add(1);
                    }),
                    1));
                // Also follows the last phase, where nothing comes after it; wait() must still
                // return.
                f.queue->pushBarrier();
            }
        });
    }
    for (std::thread& producer : producers)
        producer.join();
    for (int q = 0; q < Queues; ++q) {
        SCOPED_TRACE(testing::Message() << "queue " << q);
        Fed& f = fed[q];
        f.queue->wait();
        EXPECT_EQ(f.early.load(), 0);
        EXPECT_EQ(f.queue->getTotalWorkload(), 0u);
        for (int phase = 0; phase < Phases; ++phase) {
            for (unsigned index = 0; index < runsOf(phase); ++index)
                ASSERT_EQ(f.runs[phase][index].load(), 1) << "phase " << phase << " index " << index;
        }
    }
}

TEST_F(TaskQueueTest, ConcurrentQueueFedByManyThreadsRunsEveryTaskOnce) {
    constexpr int Producers = 8;
    constexpr int TasksPerProducer = 500;
    TaskQueue queue(ConcurrentWorker, 0);
    std::vector<std::atomic<int>> runs(Producers * TasksPerProducer * 2);
    std::atomic<int> destroyed{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < TasksPerProducer; ++i) {
                // Each task owns two neighbouring slots, one for each of its runs. Producer 1 with
                // i = 2 gets (500 + 2) * 2 = 1004, and indexes 1 and 0 land in 1005 and 1004.
                int slot = (p * TasksPerProducer + i) * 2;
                EXPECT_TRUE(queue.pushN(2,
                                        new TrackedTask(&destroyed,
                                                        [&, slot](TaskContext& context) {
                                                            runs[slot + context.index].fetch_add(1);
                                                        }),
                                        3));
            }
        });
    }
    for (std::thread& producer : producers)
        producer.join();
    queue.wait();
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << "slot " << i;
    // 4000 tasks give 8000 runs but only one deletion each.
    EXPECT_EQ(destroyed.load(), Producers * TasksPerProducer);
    EXPECT_EQ(queue.getTotalWorkload(), 0u);
}

} // namespace
