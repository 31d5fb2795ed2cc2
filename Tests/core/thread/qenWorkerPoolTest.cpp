// qen::WorkerPool: every posted job runs once, the parallel-for hands out every index once and
// cannot deadlock inside its own pool, shutdown finishes queued work, the process exits cleanly
// with the global pools running, and a child forked while they run works and exits without them.
#include "core/thread/qenWorkerPool.h"
#include "core/thread/qenWorkerWatch.h"

#include "support/qenGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using qen::WorkerPool;
using qen::test::Counter;
using qen::test::Gate;

// A job that counts its start and then holds its thread until the gate opens.
struct BlockedJob {
    Gate* release;
    Counter* started;
    static void run(void* argument) {
        auto* job = static_cast<BlockedJob*>(argument);
        job->started->add();
        job->release->wait();
    }
};

TEST(WorkerPoolTest, RunsEveryJobPostedByManyThreadsOnce) {
    constexpr int Producers = 6;
    constexpr int PostsPerProducer = 1500;
    constexpr unsigned CallsPerPost = 3;
    WorkerPool pool(3);
    struct Slot {
        std::atomic<int> calls{0};
        Counter* done;
    };
    std::vector<Slot> slots(Producers * PostsPerProducer);
    Counter done;
    for (Slot& slot : slots)
        slot.done = &done;

    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < PostsPerProducer; ++i) {
                pool.post(
                    [](void* slot) {
                        static_cast<Slot*>(slot)->calls.fetch_add(1);
                        static_cast<Slot*>(slot)->done->add();
                    },
                    &slots[p * PostsPerProducer + i], CallsPerPost);
            }
        });
    }
    for (std::thread& producer : producers)
        producer.join();
    done.waitFor(int(slots.size() * CallsPerPost));

    for (size_t i = 0; i < slots.size(); ++i)
        ASSERT_EQ(slots[i].calls.load(), int(CallsPerPost)) << "slot " << i;
}

TEST(WorkerPoolTest, ParallelForHandsOutEveryIndexOnce) {
    struct Case {
        unsigned threads;
        unsigned count;
    };
    const Case cases[] = {{1, 0}, {1, 1}, {1, 7}, {2, 2}, {2, 1000}, {4, 3}, {4, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, count " << c.count);
        WorkerPool pool(c.threads);
        std::vector<std::atomic<int>> seen(c.count);
        auto body = [&](unsigned index) { seen.at(index).fetch_add(1); };
        pool.parallelFor(c.count, body);
        // Every call has returned once parallelFor returns: no waiting here.
        for (unsigned i = 0; i < c.count; ++i)
            ASSERT_EQ(seen[i].load(), 1) << "index " << i;
    }
}

// The helper bound: none keeps every index on the caller, one lets at most one pool thread in.
TEST(WorkerPoolTest, ParallelForKeepsToItsHelperBound) {
    WorkerPool pool(4);
    for (unsigned helpers : {0u, 1u, 3u}) {
        SCOPED_TRACE(helpers);
        std::mutex mutex;
        std::vector<std::thread::id> threads;
        std::vector<std::atomic<int>> seen(64);
        auto body = [&](unsigned index) {
            seen.at(index).fetch_add(1);
            std::lock_guard<std::mutex> lock(mutex);
            if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
                threads.push_back(std::this_thread::get_id());
        };
        pool.parallelFor(
            64, [](void* callable, unsigned index) { (*static_cast<decltype(body)*>(callable))(index); },
            &body, helpers);
        for (unsigned i = 0; i < 64; ++i)
            ASSERT_EQ(seen[i].load(), 1) << "index " << i;
        EXPECT_LE(threads.size(), helpers + 1);
        if (helpers == 0) {
            EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

// Idle threads are those without a job, asleep or watching for the next one.
TEST(WorkerPoolTest, CountsItsIdleThreads) {
    WorkerPool pool(3);
    const auto waitForIdle = [&pool](unsigned count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pool.getIdleThreadCount() != count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pool.getIdleThreadCount();
    };
    EXPECT_EQ(waitForIdle(3), 3u);
    Gate release;
    Counter started;
    BlockedJob blocked{&release, &started};
    pool.post(BlockedJob::run, &blocked, 2);
    started.waitFor(2);
    EXPECT_EQ(waitForIdle(1), 1u);
    release.open();
    EXPECT_EQ(waitForIdle(3), 3u);
}

TEST(WorkerPoolTest, ParallelForInsideEveryJobOfTheSamePoolFinishes) {
    // Each thread of the pool is busy in a job that runs a parallel-for: nobody is left to help,
    // so each caller must take its indexes itself.
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        WorkerPool pool(threads);
        constexpr unsigned Count = 64;
        struct Job {
            WorkerPool* pool;
            std::atomic<unsigned> sum{0};
            Counter* finished;
        };
        Counter finished;
        std::vector<std::unique_ptr<Job>> jobs;
        for (unsigned j = 0; j < threads + 1; ++j) {
            jobs.push_back(std::make_unique<Job>());
            jobs.back()->pool = &pool;
            jobs.back()->finished = &finished;
            pool.post(
                [](void* argument) {
                    Job& job = *static_cast<Job*>(argument);
                    auto body = [&](unsigned index) {
                        // Nested in the pool's own parallel-for as well.
                        auto inner = [&](unsigned) { job.sum.fetch_add(index); };
                        job.pool->parallelFor(2, inner);
                    };
                    job.pool->parallelFor(Count, body);
                    job.finished->add();
                },
                jobs.back().get());
        }
        finished.waitFor(int(jobs.size()));
        for (const auto& job : jobs)
            EXPECT_EQ(job->sum.load(), 2 * (Count * (Count - 1) / 2));
    }
}

TEST(WorkerPoolTest, ShutdownFinishesQueuedJobsAndThoseTheyPost) {
    Gate gate;
    std::atomic<int> ran{0};
    struct Context {
        Gate* gate;
        std::atomic<int>* ran;
        WorkerPool* pool;
    };
    {
        WorkerPool pool(1);
        Context context{&gate, &ran, &pool};
        pool.post([](void* c) { static_cast<Context*>(c)->gate->wait(); }, &context);
        pool.post(
            [](void* c) {
                Context& context = *static_cast<Context*>(c);
                context.ran->fetch_add(1);
                // Posted while the pool may already be stopping: still runs.
                context.pool->post([](void* r) { static_cast<std::atomic<int>*>(r)->fetch_add(10); },
                                   context.ran);
            },
            &context, 5);
        std::thread opener([&] { gate.open(); });
        opener.join();
    }
    EXPECT_EQ(ran.load(), 55);
}

TEST(WorkerPoolTest, TellsItsOwnThreadsApart) {
    WorkerPool first(1);
    WorkerPool second(1);
    struct Seen {
        WorkerPool* first;
        WorkerPool* second;
        bool inFirst = false;
        bool inSecond = true;
        Gate done;
    } seen;
    seen.first = &first;
    seen.second = &second;
    first.post(
        [](void* s) {
            Seen& seen = *static_cast<Seen*>(s);
            seen.inFirst = seen.first->isWorkerThread();
            seen.inSecond = seen.second->isWorkerThread();
            seen.done.open();
        },
        &seen);
    seen.done.wait();
    EXPECT_TRUE(seen.inFirst);
    EXPECT_FALSE(seen.inSecond);
    EXPECT_FALSE(first.isWorkerThread());
}

TEST(WorkerPoolTest, GlobalPoolsAreDistinctAndHaveAtLeastTwoThreads) {
    WorkerPool& high = WorkerPool::global(WorkerPool::HighPriority);
    WorkerPool& normal = WorkerPool::global(WorkerPool::DefaultPriority);
    EXPECT_NE(&high, &normal);
    EXPECT_EQ(&high, &WorkerPool::global(WorkerPool::HighPriority));
    EXPECT_GE(high.getThreadCount(), 2u);
    EXPECT_EQ(normal.getThreadCount(), WorkerPool::defaultThreadCount());
}

// A clock the test moves by hand, so the pool's watch sees exactly the gaps the test makes.
std::atomic<int64_t> g_handClock{0};
int64_t handClock() {
    return g_handClock.load();
}

// Polls until the pool's activity meets the condition; false after ten seconds (a fault, not a
// slow machine).
template <class Condition>
bool waitForActivity(const WorkerPool& pool, Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition(pool.getActivity())) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The pool's one thread against a reference watch fed the same gaps: after each job it watches
// exactly when the reference says so, for as long (the hand clock stands still, so a watch lasts
// until the test moves the clock past its end or posts), a watch catches a job posted while it
// lasts without a wakeup, and frames after a burst make the thread sleep at once again.
TEST(WorkerPoolTest, WatchesForWorkOnlyWhileRecentGapsWereShort) {
    g_handClock = 0;
    WorkerPool pool(1, &handClock);
    ASSERT_TRUE(waitForActivity(pool, [](const WorkerPool::Activity& a) { return a.slept == 1; }));
    const auto noop = [](void*) {};
    qen::WorkerWatch reference;
    WorkerPool::Activity expected = pool.getActivity();
    const auto same = [&expected](const WorkerPool::Activity& a) {
        return a.watched == expected.watched && a.caught == expected.caught && a.slept == expected.slept &&
               a.woken == expected.woken;
    };
    // The thread sleeps; gap later a post wakes it. After the job it watches (then the clock runs
    // past the watch, and the thread sleeps) or sleeps at once, as the reference says. Returns
    // whether it watched.
    int64_t idleSince = 0;
    const auto step = [&](int64_t gap) {
        g_handClock += gap;
        pool.post(noop, nullptr);
        reference.record(g_handClock - idleSince);
        ++expected.woken;
        const int64_t watch = reference.watchTime();
        if (watch > 0)
            ++expected.watched;
        ++expected.slept;
        if (watch > 0) {
            EXPECT_TRUE(waitForActivity(pool, [&](const WorkerPool::Activity& a) {
                return a.watched == expected.watched && a.slept == expected.slept - 1;
            }));
            // Not a nanosecond before the watch's end.
            idleSince = g_handClock;
            g_handClock += watch - 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(pool.getActivity().slept, expected.slept - 1);
            g_handClock += 1;
        } else {
            idleSince = g_handClock;
        }
        EXPECT_TRUE(waitForActivity(pool, same));
        return watch > 0;
    };

    // Short gaps turn the watch on within a few jobs.
    int jobs = 1;
    while (!step(3'000)) {
        ASSERT_LT(jobs, 8);
        ++jobs;
    }
    // Another short gap wakes the thread, and after its job it watches; a job posted during that
    // watch (the clock standing still: a gap of 0) is caught without a wakeup, and it watches again.
    g_handClock += 3'000;
    pool.post(noop, nullptr);
    reference.record(g_handClock - idleSince);
    ASSERT_GT(reference.watchTime(), 0);
    ++expected.woken;
    ++expected.watched;
    ASSERT_TRUE(waitForActivity(pool, same));
    pool.post(noop, nullptr);
    reference.record(0);
    ASSERT_GT(reference.watchTime(), 0);
    ++expected.watched;
    ++expected.caught;
    ASSERT_TRUE(waitForActivity(pool, same));
    idleSince = g_handClock;
    g_handClock += reference.watchTime();
    ++expected.slept;
    ASSERT_TRUE(waitForActivity(pool, same));
    // Frames 16 ms apart turn it off within a few, and it sleeps right after each job then.
    jobs = 1;
    while (step(16'000'000)) {
        ASSERT_LT(jobs, 8);
        ++jobs;
    }
    EXPECT_FALSE(step(16'000'000));
}

// A post wakes one sleeper per job and leaves the rest asleep.
TEST(WorkerPoolTest, WakesOneSleeperPerJob) {
    g_handClock = 0;
    WorkerPool pool(4, &handClock);
    ASSERT_TRUE(waitForActivity(pool, [](const WorkerPool::Activity& a) { return a.slept == 4; }));
    Gate release;
    Counter started;
    BlockedJob blocked{&release, &started};
    pool.post(BlockedJob::run, &blocked);
    started.waitFor(1);
    EXPECT_EQ(pool.getActivity().woken, 1u);
    pool.post(BlockedJob::run, &blocked, 2);
    started.waitFor(3);
    EXPECT_EQ(pool.getActivity().woken, 3u);
    EXPECT_EQ(pool.getIdleThreadCount(), 1u);
    release.open();
    // Long gaps so far: every thread goes back to sleep without watching.
    ASSERT_TRUE(waitForActivity(pool, [](const WorkerPool::Activity& a) { return a.slept == 7; }));
    EXPECT_EQ(pool.getActivity().watched, 0u);
    EXPECT_EQ(pool.getActivity().woken, 3u);
}

// The parallel-for that wants only awake threads: with every thread asleep it runs on the caller
// and wakes none; with threads watching for work (the hand clock stands still, so their watch
// never ends) it shares the indexes with them, still waking none, and never with more than asked.
TEST(WorkerPoolTest, ParallelForAwakeWakesNoSleepingThread) {
    g_handClock = 0;
    WorkerPool pool(3, &handClock);
    ASSERT_TRUE(waitForActivity(pool, [](const WorkerPool::Activity& a) { return a.slept == 3; }));
    EXPECT_EQ(pool.getAwakeThreadCount(), 0u);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn(16);
    auto record = [&ranOn](unsigned index) { ranOn[index] = std::this_thread::get_id(); };
    auto recordCall = [](void* f, unsigned index) { (*static_cast<decltype(record)*>(f))(index); };
    pool.parallelForAwake(16, recordCall, &record, 3);
    EXPECT_EQ(std::count(ranOn.begin(), ranOn.end(), caller), 16);
    EXPECT_EQ(pool.getActivity().woken, 0u);

    // Jobs with no gap turn the watch on; then two threads end a job each and both watch.
    const auto noop = [](void*) {};
    for (int jobs = 0; pool.getActivity().watched == 0; ++jobs) {
        ASSERT_LT(jobs, 16);
        const uint64_t ended = pool.getActivity().slept + pool.getActivity().watched;
        pool.post(noop, nullptr);
        ASSERT_TRUE(waitForActivity(
            pool, [ended](const WorkerPool::Activity& a) { return a.slept + a.watched > ended; }));
    }
    // Two jobs that hold their threads until both run: one for the watcher, one for a woken thread.
    Gate release;
    Counter started;
    BlockedJob blocked{&release, &started};
    pool.post(BlockedJob::run, &blocked, 2);
    started.waitFor(2);
    release.open();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.getAwakeThreadCount() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_EQ(pool.getAwakeThreadCount(), 2u);
    const uint64_t woken = pool.getActivity().woken;

    // Four indexes, the first `meet` of which wait until that many run at once. Asked for three
    // helpers, the caller and both watchers meet and the sleeping thread stays asleep; asked for
    // one, two threads meet and no third takes part.
    const struct {
        unsigned helpers;
        unsigned meet;
    } cases[] = {{3, 3}, {1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.helpers);
        struct Meeting {
            unsigned expected;
            std::atomic<unsigned> arrivals{0};
            std::atomic<unsigned> met{0};
            std::mutex mutex;
            std::set<std::thread::id> threads;
        } meeting;
        meeting.expected = c.meet;
        pool.parallelForAwake(
            4,
            [](void* argument, unsigned) {
                auto* m = static_cast<Meeting*>(argument);
                {
                    std::lock_guard<std::mutex> lock(m->mutex);
                    m->threads.insert(std::this_thread::get_id());
                }
                if (m->arrivals.fetch_add(1) + 1 > m->expected)
                    return;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (m->arrivals.load() < m->expected && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                if (m->arrivals.load() >= m->expected)
                    m->met.fetch_add(1);
            },
            &meeting, c.helpers);
        EXPECT_EQ(meeting.met.load(), c.meet);
        EXPECT_EQ(meeting.threads.size(), size_t(c.meet));
        EXPECT_EQ(pool.getActivity().woken, woken);
        while (pool.getAwakeThreadCount() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The watches end; the pool can stop.
    g_handClock += 1'000'000'000;
}

// A clock that moves on every reading: watches end after a few dozen looks at the list, so the
// threads keep passing between watching and sleeping while jobs arrive.
std::atomic<int64_t> g_racingClock{0};
int64_t racingClock() {
    return g_racingClock.fetch_add(700);
}

// Jobs posted at every moment of a thread's passage from its watch to its sleep: each runs once,
// none is lost (a lost one would leave its round unfinished).
TEST(WorkerPoolTest, NoJobLostOrRunTwiceAsThreadsGoToSleep) {
    for (WorkerPool::Clock clock : {WorkerPool::Clock(&racingClock), WorkerPool::Clock(nullptr)}) {
        SCOPED_TRACE(clock ? "racing clock" : "steady clock");
        constexpr int Rounds = 4000;
        std::vector<std::atomic<int>> runs(Rounds);
        std::atomic<int> finished{0};
        struct Slot {
            std::atomic<int>* runs;
            std::atomic<int>* finished;
        };
        std::vector<Slot> slots(runs.size());
        {
            WorkerPool pool(3, clock);
            int posted = 0;
            for (int round = 0; round < Rounds; ++round) {
                const unsigned count = 1 + unsigned(round % 3);
                slots[round] = {&runs[round], &finished};
                pool.post(
                    [](void* argument) {
                        auto* slot = static_cast<Slot*>(argument);
                        slot->runs->fetch_add(1);
                        slot->finished->fetch_add(1, std::memory_order_release);
                    },
                    &slots[round], count);
                posted += int(count);
                // Wait for the round, then wait a varying while, so the next post meets the threads
                // at any point of their watch or their way to sleep.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (finished.load(std::memory_order_acquire) != posted)
                    ASSERT_LT(std::chrono::steady_clock::now(), until) << "round " << round << " lost a job";
                for (int spin = round % 97 * 13; spin > 0; --spin)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
            }
        }
        for (int round = 0; round < Rounds; ++round)
            ASSERT_EQ(runs[round].load(), 1 + round % 3) << "round " << round;
    }
}

// The process ends with work queued on the global pools, and from inside a worker job: both
// exits join the pools without hanging.
TEST(WorkerPoolDeathTest, ProcessExitsWithGlobalPoolsBusy) {
    EXPECT_EXIT(
        {
            for (WorkerPool::Priority priority : {WorkerPool::HighPriority, WorkerPool::DefaultPriority}) {
                WorkerPool::global(priority).post([](void*) { std::this_thread::yield(); }, nullptr, 1000);
            }
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
}

TEST(WorkerPoolDeathTest, ProcessExitsFromInsideAWorkerJob) {
    EXPECT_EXIT(
        {
            WorkerPool::global(WorkerPool::HighPriority)
                .post([](void*) { std::this_thread::yield(); }, nullptr, 100);
            WorkerPool::global(WorkerPool::DefaultPriority).post([](void*) { std::exit(4); }, nullptr);
            Gate never;
            never.wait();
        },
        testing::ExitedWithCode(4), "");
}

// A child forked (without exec) while the global pools run, every one of their threads inside a
// job, has none of those threads: what it posts runs on the caller, a parallel-for completes, and
// its exit neither joins nor touches the parent's threads. The fork is made in the fresh process
// of a death test, where the pools' threads are the only others and each is parked on a gate:
// none can hold a lock of the allocator or the sanitizers that the child would then wait on.
TEST(WorkerPoolDeathTest, ForkedChildWorksAndExitsWithoutTheParentsThreads) {
    auto forkWhileBusy = [] {
        Counter busy;
        Gate release;
        Counter finished;
        struct Hold {
            Counter* busy;
            Gate* release;
            Counter* finished;
        } hold{&busy, &release, &finished};
        unsigned threads = 0;
        for (WorkerPool::Priority priority : {WorkerPool::HighPriority, WorkerPool::DefaultPriority}) {
            WorkerPool& pool = WorkerPool::global(priority);
            pool.post(
                [](void* h) {
                    static_cast<Hold*>(h)->busy->add();
                    static_cast<Hold*>(h)->release->wait();
                    static_cast<Hold*>(h)->finished->add();
                },
                &hold, pool.getThreadCount());
            threads += pool.getThreadCount();
        }
        busy.waitFor(int(threads));

        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            std::atomic<int> posted{0};
            for (WorkerPool::Priority priority : {WorkerPool::HighPriority, WorkerPool::DefaultPriority}) {
                WorkerPool::global(priority).post(
                    [](void* count) { static_cast<std::atomic<int>*>(count)->fetch_add(1); }, &posted, 3);
            }
            std::atomic<unsigned> sum{0};
            auto body = [&](unsigned index) { sum.fetch_add(index); };
            WorkerPool::global(WorkerPool::DefaultPriority).parallelFor(100, body);
            std::fprintf(stderr, "child ran %d jobs, index sum %u\n", posted.load(), sum.load());
            std::exit(0);
        }
        int status = -1;
        const bool reaped = child > 0 && waitpid(child, &status, 0) == child;
        release.open();
        finished.waitFor(int(threads));
        std::exit(reaped && WIFEXITED(status) ? WEXITSTATUS(status) : 100);
    };
    EXPECT_EXIT(forkWhileBusy(), testing::ExitedWithCode(0), "child ran 6 jobs, index sum 4950");
}

} // namespace
