// qen::TaskQueue: runs qen::Task objects off the caller's thread, on the main-loop step (flags 0)
// or on the global worker pools, one at a time (serial) or side by side (concurrent, 0x400).
// Barriers cut a queue into segments that run one after another. The pools that start the runners
// are qen::ThreadPool and qen::MainPool, found through the system singleton.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace qen {

class TaskQueue;

// What a run of a task knows about itself; built by the runner for each run.
struct TaskContext {
    TaskQueue* queue;
    // Which run this is: an entry pushed n times hands out n-1, n-2, ..., 0 as runners take it.
    uint32_t index;
    uint32_t workload;

    // Replaces this run's share of the queue's total workload.
    void changeWorkload(unsigned workload);
};

// A unit of work. The queue holds one reference per pending run, so a task made for the queue
// alone is deleted after its last run.
class Task : public Object {
    QEN_OBJECT(Task)
public:
    virtual void kernel(TaskContext& context) = 0;
};

class TaskQueue : public Object {
    QEN_OBJECT(TaskQueue)
public:
    // Flag bits of a worker queue; flags 0 make a main-thread queue. Other bits are only kept.
    static constexpr uint32_t Concurrent = 0x400;
    static constexpr uint32_t HighPriority = 0x800;

    // One push: the task, the runs it still asks for, and each run's workload.
    struct TaskEntry {
        Task* task;
        uint32_t remaining;
        uint32_t workload;
    };

    // A task that calls a callable taking a TaskContext&.
    template <class F>
    class LambdaTask : public Task {
        QEN_OBJECT(LambdaTask)
    public:
        explicit LambdaTask(F function)
            : m_function(std::move(function)) {}
        void kernel(TaskContext& context) override { m_function(context); }

    private:
        F m_function;
    };

    // The tag is kept for the owner to tell its queues apart; nothing here reads it.
    TaskQueue(uint32_t flags, int32_t tag);
    // Disables the queue (waiting for a running worker task) before it is freed.
    ~TaskQueue() override;
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Queues task to run count times, each run with workload; true when it is queued. False when
    // none of its runs will happen: no task, count 0 or no System to run the queue (each with an
    // error line), or a disabled queue (without one: its owner switched it off). A task that is
    // not queued is deleted when nobody else holds it, so a caller that wants to run the work
    // itself keeps a reference across the push.
    [[nodiscard]] bool pushN(unsigned count, Task* task, unsigned workload);
    [[nodiscard]] bool push(Task* task, unsigned workload = 0) { return pushN(1, task, workload); }
    template <class F>
    [[nodiscard]] bool pushLambda(F&& function, unsigned workload = 0) {
        return pushN(1, new LambdaTask<std::decay_t<F>>(std::forward<F>(function)), workload);
    }
    // Runs the task count times on the calling thread, with the indexes count-1 down to 0 that the
    // queue would hand out: what a caller does with work that must not be lost when its push was
    // refused. The caller holds the task; nothing else of the queue is touched.
    void runHere(unsigned count, Task* task, unsigned workload);
    // What is pushed after this starts only when everything pushed before it has finished.
    void pushBarrier();
    // Returns when no runner is active. Worker queues only: a main-thread queue runs only in the
    // main-loop step, so waiting for it on the main thread could never end.
    void wait();
    // Drops what is pending (releasing the tasks without running them) and refuses later pushes.
    // On a worker queue it returns only after the running tasks have returned, so it must not be
    // called from a task of the same queue. A main-thread queue is disabled (and destroyed) on the
    // main thread, where its own tasks may call it. A second call does nothing until the queue is
    // enabled again.
    void disable();
    bool isDisabled() const { return m_disabled.load(); }
    // The owner may enable a disabled queue again; a later disable() then works again.
    void setDisabled(bool disabled) { m_disabled.store(disabled); }

    // The runner's loop; called by qen::ThreadPool and qen::MainPool only.
    void processTasks();

    uint32_t getFlags() const { return m_flags; }
    int32_t getTag() const { return m_tag; }
    bool isMainThreadQueue() const { return m_flags == 0; }
    // The sum of the workloads of the pending and running runs.
    uint32_t getTotalWorkload() const { return m_totalWorkload.load(); }

private:
    friend struct TaskContext;

    bool isConcurrent() const { return (m_flags & Concurrent) != 0; }
    // The thread pool's worker queue for this queue: 0 high priority, 1 default.
    unsigned which() const { return (m_flags & HighPriority) ? 0 : 1; }
    // How many more runners a concurrent queue starts for `runs` newly pending runs; under the lock.
    unsigned runnersFor(uint64_t runs, unsigned threadCount) const;
    // Drops what is pending; a worker queue also waits for its runners. Entered with the flag set.
    void shutDown();
    void releaseEntries(Deque<TaskEntry>& entries);

    const uint32_t m_flags;
    const int32_t m_tag;
    // Worker queue: runners started and not yet finished. Main-thread queue: 1 while it stands in
    // the main pool's list or runs there, 0 otherwise.
    int32_t m_activeRunners = 0;
    std::atomic<uint32_t> m_totalWorkload{0};
    Deque<TaskEntry> m_entries;
    Deque<Deque<TaskEntry>> m_segments;
    std::condition_variable m_runnerEnded;
    std::mutex m_mutex;
    std::atomic<bool> m_disabled{false};
};

} // namespace qen
