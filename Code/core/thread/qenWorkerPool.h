// qen::WorkerPool: a fixed set of std::threads that run posted jobs first in, first out, and a
// blocking parallel-for over them. The two process-wide pools (high and default priority) carry
// the framework's worker task queues (qenThreadPool.h) and data-parallel kernels (qenParallel.h).
#pragma once

#include <cstdint>
#include <memory>

namespace qen {

class WorkerPool {
public:
    using Function = void (*)(void* argument);
    using IndexFunction = void (*)(void* argument, unsigned index);

    // Which global pool: work of the high-priority pool never waits behind default-priority work.
    enum Priority : unsigned { HighPriority = 0, DefaultPriority = 1 };

    // Nanoseconds on a clock that never goes back.
    using Clock = int64_t (*)();

    // Starts threadCount threads (at least one).
    explicit WorkerPool(unsigned threadCount);
    // The same with the clock that times the threads' watch for work (nullptr: the steady clock).
    WorkerPool(unsigned threadCount, Clock clock);
    // Lets the threads finish every job still queued (jobs those post included), then joins them.
    // Called on one of its own threads (a job that ends the process), it leaves that thread be.
    // In the child of a fork the threads are the parent's: they are neither joined nor touched,
    // and their state is left in place.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process-wide pool of a priority, started on first use with defaultThreadCount() threads
    // and joined when the process exits.
    static WorkerPool& global(Priority priority);
    // std::thread::hardware_concurrency(), at least 2.
    static unsigned defaultThreadCount();

    unsigned getThreadCount() const;
    // The threads that wait for work at this moment, asleep or still watching for it after their
    // last job: the helpers a caller can have without queueing behind running jobs.
    unsigned getIdleThreadCount() const;
    // The threads watching for work at this moment, awake after their last job, less the jobs
    // already queued for them: the helpers a caller can have without waking a sleeping thread.
    unsigned getAwakeThreadCount() const;
    // The recent time, in nanoseconds, from a post to a sleeping thread it woke running (0 before
    // any): what a helper must save to be worth waking. Threads watching for work cost none of it.
    int64_t getWakeupCost() const;

    // What the threads did while out of work, counted since the pool started: watches for the
    // next job begun, watches that saw one arrive, times a thread went to sleep, and sleepers a
    // post woke.
    struct Activity {
        uint64_t watched = 0;
        uint64_t caught = 0;
        uint64_t slept = 0;
        uint64_t woken = 0;
    };
    Activity getActivity() const;

    // True when called from one of this pool's threads.
    bool isWorkerThread() const;

    // Queues count calls of function(argument) at once. After the threads have stopped, and in
    // the child of a fork (which has none of them), the calls run on the caller instead, so
    // nothing posted is lost.
    void post(Function function, void* argument, unsigned count = 1);

    // Calls function(argument, index) once for every index below count and returns when all calls
    // have returned. The caller draws indexes too while it waits, so a job of this pool may call it
    // even when every other thread is busy: in the worst case the caller runs every index itself.
    void parallelFor(unsigned count, IndexFunction function, void* argument);
    // The same with at most maxHelpers threads of the pool beside the caller; 0 runs every index
    // on the caller.
    void parallelFor(unsigned count, IndexFunction function, void* argument, unsigned maxHelpers);
    // The same with at most maxHelpers of the threads awake at this moment (watching for work
    // after their last job) beside the caller; it wakes no sleeping thread. Work too small to pay
    // for a wakeup still spreads over threads that cost none.
    void parallelForAwake(unsigned count, IndexFunction function, void* argument, unsigned maxHelpers);
    template <class F>
    void parallelFor(unsigned count, F& function) {
        parallelFor(
            count, [](void* callable, unsigned index) { (*static_cast<F*>(callable))(index); }, &function);
    }

private:
    // Queues up to `most` calls of function(argument), no more than threads watching the list
    // can take without a wakeup; returns how many it queued.
    unsigned postToAwake(Function function, void* argument, unsigned most);

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qen
