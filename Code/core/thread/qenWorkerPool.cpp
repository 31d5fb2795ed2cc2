// The worker pools: one locked job list per pool, threads that watch it awake for a while after
// a job (as long as the pool's recent gaps between jobs advise) and then sleep on a futex each,
// and the shared index counter of the parallel-for. A pool inherited through fork is abandoned in
// the child: its threads exist only in the parent.
#include "core/thread/qenWorkerPool.h"

#include "core/thread/qenWorkerWatch.h"
#include "core/types/qenContainers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qen {

namespace {

struct Job {
    WorkerPool::Function function;
    void* argument;
};

// The pool whose job the current thread runs, so a pool can tell its own threads apart.
thread_local const WorkerPool* t_currentPool = nullptr;

// Counts the forks this process descends from: the child handler bumps it, so a pool made under
// an earlier count was inherited from a parent. Its threads do not exist here, and its mutex may
// have been held by one of them at the fork, so such a pool takes no lock and joins nothing.
// A counter instead of a process id: post compares it on every call, and getpid is a system call.
std::atomic<unsigned> s_forkGeneration{0};

extern "C" void onForkChild() {
    s_forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

unsigned currentForkGeneration() {
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, &onForkChild);
        return true;
    }();
    (void)registered;
    return s_forkGeneration.load(std::memory_order_relaxed);
}

// One parallel-for. It lives on the heap because helper jobs may start only after the caller
// has returned (every index already taken); the last participant to let go frees it.
struct ParallelRun {
    ParallelRun(unsigned count, WorkerPool::IndexFunction function, void* argument, unsigned references)
        : count(count)
        , function(function)
        , argument(argument)
        , references(references) {}

    const unsigned count;
    const WorkerPool::IndexFunction function;
    void* const argument;
    // 64 bits: every participant draws once past the end, which must not wrap around.
    std::atomic<uint64_t> next{0};
    std::atomic<unsigned> finished{0};
    std::atomic<unsigned> references;
    std::mutex mutex;
    std::condition_variable allFinished;
    bool complete = false;

    void participate() {
        unsigned ran = 0;
        for (uint64_t index; (index = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            function(argument, unsigned(index));
            ++ran;
        }
        if (ran && finished.fetch_add(ran, std::memory_order_acq_rel) + ran == count) {
            std::lock_guard<std::mutex> lock(mutex);
            complete = true;
            allFinished.notify_all();
        }
    }

    void release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    static void help(void* run) {
        static_cast<ParallelRun*>(run)->participate();
        static_cast<ParallelRun*>(run)->release();
    }

    // The caller's share: it draws indexes like a helper, then waits until the helpers have
    // finished theirs before it lets go of the run.
    void runOnCaller() {
        participate();
        if (finished.load(std::memory_order_acquire) != count) {
            std::unique_lock<std::mutex> lock(mutex);
            allFinished.wait(lock, [this] { return complete; });
        }
        release();
    }
};

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Takes the lock, trying it for a few microseconds before blocking. A thread that has just seen
// a job arrive or been woken for one meets the poster still holding the lock for a moment; a
// blocking lock would put it back to sleep until the poster lets go, a second wakeup that costs
// tens of microseconds on a busy machine.
void lockSoon(std::unique_lock<std::mutex>& lock) {
    for (unsigned spin = 0; spin < 2048; ++spin) {
        if (lock.try_lock())
            return;
        relax();
    }
    lock.lock();
}

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A thread sleeps on a word of its own with the kernel's futex: a post that wakes it sets the word
// and makes one system call, and the woken thread needs no lock to return from its wait (a
// condition variable would take the pool's lock again while the poster still holds it).
void futexWait(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// One per thread: a post wakes the thread that went idle last. Its core is the likeliest to be
// awake still, which makes a wakeup several times cheaper than rousing whichever thread has slept
// longest.
struct Sleeper {
    std::atomic<uint32_t> woken{0};
    int64_t idleSince = 0; // under the pool's lock: when its last job ended
    int64_t wokenAt = 0;   // set before woken, read after it
};

} // namespace

struct WorkerPool::State {
    std::mutex mutex;
    Deque<Job> jobs;
    Vector<std::thread> threads;
    Vector<std::unique_ptr<Sleeper>> sleepers;
    Vector<Sleeper*> idle; // asleep, the most recently idle last
    // Jobs in the list, and threads watching it without the lock; changed under the lock, read
    // without it by the watchers and by getIdleThreadCount's callers.
    std::atomic<size_t> queued{0};
    std::atomic<unsigned> watching{0};
    unsigned threadCount = 0;
    unsigned running = 0; // threads that have not left their loop
    bool stopping = false;
    unsigned forkGeneration = currentForkGeneration();
    State* nextAbandoned = nullptr;
    Clock clock = &steadyNanoseconds;
    WorkerWatch watch;
    // The recent time from a post to the thread it woke running (a moving average, weight 1/4).
    std::atomic<int64_t> wakeupCost{0};
    std::atomic<uint64_t> watched{0};
    std::atomic<uint64_t> caught{0};
    std::atomic<uint64_t> slept{0};
    std::atomic<uint64_t> wokenCount{0};

    // True in the child of a fork made after the pool started.
    bool isInherited() const { return forkGeneration != s_forkGeneration.load(std::memory_order_relaxed); }

    // Keeps an inherited pool's state reachable for the rest of the process: destroying it would
    // destroy std::thread objects that are still joinable, which ends the process.
    void abandon() {
        static std::atomic<State*> abandoned{nullptr};
        nextAbandoned = abandoned.load(std::memory_order_relaxed);
        while (!abandoned.compare_exchange_weak(nextAbandoned, this, std::memory_order_release,
                                                std::memory_order_relaxed)) {
        }
    }

    void run(const WorkerPool* pool, Sleeper& self) {
        t_currentPool = pool;
        std::unique_lock<std::mutex> lock(mutex);
        int64_t idleSince = clock();
        for (;;) {
            if (!jobs.empty()) {
                Job job = jobs.front();
                jobs.pop_front();
                queued.store(jobs.size(), std::memory_order_relaxed);
                lock.unlock();
                job.function(job.argument);
                idleSince = clock();
                lockSoon(lock);
                // Right after a job the next one of a burst is likeliest: watch for it awake, if
                // the pool's recent gaps say it comes soon.
                if (jobs.empty() && !stopping)
                    watchFor(lock, idleSince);
                continue;
            }
            if (stopping)
                break;
            sleep(lock, self, idleSince);
        }
        --running;
    }

    // Under the lock, with the job list empty: lets go of the lock and watches the list for as
    // long as the pool's recent gaps advise, then takes the lock again; the caller looks at the
    // list anew. A post counts the watchers and wakes that many fewer sleepers.
    void watchFor(std::unique_lock<std::mutex>& lock, int64_t idleSince) {
        const int64_t span = watch.watchTime();
        if (span <= 0)
            return;
        watching.fetch_add(1, std::memory_order_relaxed);
        watched.fetch_add(1, std::memory_order_relaxed);
        lock.unlock();
        const int64_t until = idleSince + span;
        bool seen = false;
        for (unsigned spin = 0;; ++spin) {
            seen = queued.load(std::memory_order_relaxed) != 0;
            if (seen || ((spin & 15) == 15 && clock() >= until))
                break;
            relax();
        }
        if (seen) {
            caught.fetch_add(1, std::memory_order_relaxed);
            watch.record(clock() - idleSince);
        }
        lockSoon(lock);
        watching.fetch_sub(1, std::memory_order_relaxed);
    }

    // Under the lock, with the job list empty: sleeps until a post or the pool's end wakes it,
    // and returns under the lock.
    void sleep(std::unique_lock<std::mutex>& lock, Sleeper& self, int64_t idleSince) {
        self.idleSince = idleSince;
        self.woken.store(0, std::memory_order_relaxed);
        idle.push_back(&self);
        slept.fetch_add(1, std::memory_order_relaxed);
        lock.unlock();
        while (self.woken.load(std::memory_order_acquire) == 0)
            futexWait(self.woken, 0);
        if (self.wokenAt) {
            const int64_t cost = clock() - self.wokenAt;
            const int64_t recent = wakeupCost.load(std::memory_order_relaxed);
            wakeupCost.store(recent + (cost - recent) / 4, std::memory_order_relaxed);
        }
        lockSoon(lock);
    }

    // The sleepers a post has chosen and marked woken under the lock, to be woken by system call
    // once it has let go of the lock: a thread woken while the poster holds the lock would find it
    // taken and sleep again (or preempt the poster on its core and wait on it).
    static constexpr unsigned WakeBatch = 16;
    struct Wakeups {
        Sleeper* sleepers[WakeBatch];
        unsigned count = 0;
    };
    // Posts between choosing sleepers and waking them: the pool's end waits for none to be left
    // before it frees the sleepers' words.
    std::atomic<unsigned> waking{0};

    // Under the lock: marks up to count sleeping threads woken, the most recently idle first,
    // noting for the watch how long each slept. The pool's end wakes them without a note. Up to
    // WakeBatch of them go into wakeups for the caller to wake after the lock (wakeOutside); any
    // more, and all when wakeups is null, are woken here.
    void wakeIdle(size_t count, bool forJobs, Wakeups* wakeups) {
        if (!count || idle.empty())
            return;
        const int64_t now = forJobs ? clock() : 0;
        for (; count && !idle.empty(); --count) {
            Sleeper* sleeper = idle.back();
            idle.pop_back();
            if (forJobs) {
                watch.record(now - sleeper->idleSince);
                wokenCount.fetch_add(1, std::memory_order_relaxed);
            }
            sleeper->wokenAt = now;
            sleeper->woken.store(1, std::memory_order_release);
            if (wakeups && wakeups->count < WakeBatch) {
                if (wakeups->count++ == 0)
                    waking.fetch_add(1, std::memory_order_relaxed);
                wakeups->sleepers[wakeups->count - 1] = sleeper;
            } else {
                futexWake(sleeper->woken);
            }
        }
    }

    // Without the lock: wakes the sleepers wakeIdle chose.
    void wakeOutside(const Wakeups& wakeups) {
        if (!wakeups.count)
            return;
        for (unsigned i = 0; i < wakeups.count; ++i)
            futexWake(wakeups.sleepers[i]->woken);
        waking.fetch_sub(1, std::memory_order_release);
    }
};

WorkerPool::WorkerPool(unsigned threadCount)
    : WorkerPool(threadCount, nullptr) {}

WorkerPool::WorkerPool(unsigned threadCount, Clock clock)
    : m_state(new State) {
    State& state = *m_state;
    if (clock)
        state.clock = clock;
    state.threadCount = std::max(threadCount, 1u);
    state.running = state.threadCount;
    state.idle.reserve(state.threadCount);
    state.threads.reserve(state.threadCount);
    for (unsigned i = 0; i < state.threadCount; ++i) {
        state.sleepers.push_back(std::make_unique<Sleeper>());
        Sleeper* sleeper = state.sleepers.back().get();
        state.threads.emplace_back([this, sleeper] { m_state->run(this, *sleeper); });
    }
}

WorkerPool::~WorkerPool() {
    if (m_state->isInherited()) {
        m_state.release()->abandon();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
        m_state->wakeIdle(m_state->idle.size(), false, nullptr);
    }
    for (std::thread& thread : m_state->threads) {
        // A thread cannot join itself: when a job ends the process, its own thread carries on.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    // A post may still be waking a thread that has since finished: let it be done with the
    // thread's word before the words go.
    while (m_state->waking.load(std::memory_order_acquire) != 0)
        relax();
}

WorkerPool& WorkerPool::global(Priority priority) {
    if (priority == HighPriority) {
        static WorkerPool high(defaultThreadCount());
        return high;
    }
    static WorkerPool normal(defaultThreadCount());
    return normal;
}

unsigned WorkerPool::defaultThreadCount() {
    return std::max(std::thread::hardware_concurrency(), 2u);
}

unsigned WorkerPool::getThreadCount() const {
    return m_state->threadCount;
}

unsigned WorkerPool::getIdleThreadCount() const {
    State& state = *m_state;
    if (state.isInherited())
        return 0;
    std::lock_guard<std::mutex> lock(state.mutex);
    const size_t waiting = state.idle.size() + state.watching.load(std::memory_order_relaxed);
    return unsigned(waiting > state.jobs.size() ? waiting - state.jobs.size() : 0);
}

unsigned WorkerPool::getAwakeThreadCount() const {
    State& state = *m_state;
    if (state.isInherited())
        return 0;
    std::lock_guard<std::mutex> lock(state.mutex);
    const size_t watching = state.watching.load(std::memory_order_relaxed);
    return unsigned(watching > state.jobs.size() ? watching - state.jobs.size() : 0);
}

int64_t WorkerPool::getWakeupCost() const {
    return m_state->wakeupCost.load(std::memory_order_relaxed);
}

WorkerPool::Activity WorkerPool::getActivity() const {
    const State& state = *m_state;
    return {state.watched.load(std::memory_order_relaxed), state.caught.load(std::memory_order_relaxed),
            state.slept.load(std::memory_order_relaxed), state.wokenCount.load(std::memory_order_relaxed)};
}

bool WorkerPool::isWorkerThread() const {
    return t_currentPool == this;
}

void WorkerPool::post(Function function, void* argument, unsigned count) {
    if (!function || count == 0)
        return;
    State& state = *m_state;
    if (!state.isInherited()) {
        State::Wakeups wakeups;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.running != 0) {
                for (unsigned i = 0; i < count; ++i)
                    state.jobs.push_back({function, argument});
                state.queued.store(state.jobs.size(), std::memory_order_relaxed);
                // A woken thread runs jobs until the list is empty, and busy threads look at the
                // list before they sleep again: one wakeup per job is the most that helps, fewer
                // by the threads that watch the list awake and take jobs without one.
                const unsigned watchers = state.watching.load(std::memory_order_relaxed);
                state.wakeIdle(count > watchers ? count - watchers : 0, true, &wakeups);
                count = 0;
            }
        }
        state.wakeOutside(wakeups);
        if (count == 0)
            return;
    }
    for (unsigned i = 0; i < count; ++i)
        function(argument);
}

void WorkerPool::parallelFor(unsigned count, IndexFunction function, void* argument) {
    parallelFor(count, function, argument, getThreadCount());
}

unsigned WorkerPool::postToAwake(Function function, void* argument, unsigned most) {
    State& state = *m_state;
    if (most == 0 || state.isInherited())
        return 0;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.running == 0 || state.stopping)
        return 0;
    // A thread counted as watching looks at the list under the lock before it sleeps (it leaves
    // the count only under the lock), so each job queued here finds a thread without a wakeup.
    const size_t watching = state.watching.load(std::memory_order_relaxed);
    const size_t spare = watching > state.jobs.size() ? watching - state.jobs.size() : 0;
    const unsigned posted = unsigned(std::min<size_t>(spare, most));
    for (unsigned i = 0; i < posted; ++i)
        state.jobs.push_back({function, argument});
    state.queued.store(state.jobs.size(), std::memory_order_relaxed);
    return posted;
}

void WorkerPool::parallelForAwake(unsigned count, IndexFunction function, void* argument,
                                  unsigned maxHelpers) {
    if (!function || count == 0)
        return;
    const unsigned most = std::min({count - 1, getThreadCount(), maxHelpers});
    // Without a watching thread the run stays on the caller, with no allocation and no lock.
    if (most == 0 || m_state->watching.load(std::memory_order_relaxed) == 0) {
        for (unsigned index = 0; index < count; ++index)
            function(argument, index);
        return;
    }
    ParallelRun* run = new ParallelRun(count, function, argument, most + 1);
    const unsigned posted = postToAwake(&ParallelRun::help, run, most);
    // The references of the helpers that were not posted; the caller still holds its own.
    if (posted < most)
        run->references.fetch_sub(most - posted, std::memory_order_acq_rel);
    run->runOnCaller();
}

void WorkerPool::parallelFor(unsigned count, IndexFunction function, void* argument, unsigned maxHelpers) {
    if (!function || count == 0)
        return;
    unsigned helpers = std::min({count - 1, getThreadCount(), maxHelpers});
    if (helpers == 0) {
        for (unsigned index = 0; index < count; ++index)
            function(argument, index);
        return;
    }
    ParallelRun* run = new ParallelRun(count, function, argument, helpers + 1);
    post(&ParallelRun::help, run, helpers);
    run->runOnCaller();
}

} // namespace qen
