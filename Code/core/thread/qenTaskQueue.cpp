// Task queues: pushing, the runner loop, barriers, waiting and disabling. One mutex per queue
// guards the runner count, the entries and the segments; it is never held while a task runs
// or is released.
#include "core/thread/qenTaskQueue.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenMainPool.h"
#include "core/thread/qenThreadPool.h"
#include "core/thread/qenWorkerPool.h"

#include <algorithm>
#include <chrono>

namespace qen {

namespace {

// Each sleep of wait() and disable() is bounded; the loop around it is not.
constexpr std::chrono::milliseconds WaitSlice{4000};

// Deletes a task that nobody holds; leaves an owned one alone.
void releaseUnowned(Task* task) {
    task->increaseReferenceCount();
    task->decreaseReferenceCount();
}

void releaseRuns(Task* task, unsigned runs) {
    for (unsigned i = 0; i < runs; ++i)
        task->decreaseReferenceCount();
}

} // namespace

void TaskContext::changeWorkload(unsigned newWorkload) {
    if (newWorkload == workload)
        return;
    // Unsigned arithmetic: adding the difference modulo 2^32 works both ways.
    queue->m_totalWorkload.fetch_add(newWorkload - workload);
    workload = newWorkload;
}

TaskQueue::TaskQueue(uint32_t flags, int32_t tag)
    : m_flags(flags)
    , m_tag(tag) {}

TaskQueue::~TaskQueue() {
    // Shut down even when the flag is already set: a queue switched off through setDisabled(true)
    // may still have runners, and they must be gone before the memory is.
    m_disabled.store(true);
    shutDown();
}

bool TaskQueue::pushN(unsigned count, Task* task, unsigned workload) {
    if (!task) {
        QEN_LOG_ERROR << "TaskQueue::pushN: no task given, nothing queued";
        return false;
    }
    if (count == 0) {
        QEN_LOG_ERROR << "TaskQueue::pushN: run count 0, nothing queued";
        releaseUnowned(task);
        return false;
    }
    if (m_disabled.load()) {
        releaseUnowned(task);
        return false;
    }
    System* system = internal::g_system;
    ThreadPool* threadPool = system ? system->threadPool : nullptr;
    MainPool* mainPool = system ? system->mainPool : nullptr;
    if (isMainThreadQueue() ? !mainPool : !threadPool) {
        QEN_LOG_ERROR << "TaskQueue::pushN: no qen::System to run the queue, task dropped";
        releaseUnowned(task);
        return false;
    }

    for (unsigned i = 0; i < count; ++i)
        task->increaseReferenceCount();
    std::unique_lock<std::mutex> lock(m_mutex);
    // Checked again under the lock: a disable() that has drained the queue must not see a new
    // entry or runner appear behind it.
    if (m_disabled.load()) {
        lock.unlock();
        releaseRuns(task, count);
        return false;
    }
    m_totalWorkload.fetch_add(count * workload);
    const TaskEntry entry{task, count, workload};
    if (!m_segments.empty()) {
        m_segments.back().push_back(entry);
        return true;
    }
    m_entries.push_back(entry);

    if (isConcurrent()) {
        unsigned runners = runnersFor(count, threadPool->getWorkerPool(which()).getThreadCount());
        m_activeRunners += int32_t(runners);
        lock.unlock();
        threadPool->pushQueue(runners, this, which());
        return true;
    }
    if (m_activeRunners != 0)
        return true; // the running runner takes the entry
    m_activeRunners = 1;
    lock.unlock();
    if (isMainThreadQueue())
        mainPool->pushMainQueue(this);
    else
        threadPool->pushQueue(1, this, which());
    return true;
}

void TaskQueue::runHere(unsigned count, Task* task, unsigned workload) {
    if (!task)
        return;
    for (unsigned index = count; index-- > 0;) {
        // Counted in the total while it runs, as a queued run is, so changeWorkload balances.
        m_totalWorkload.fetch_add(workload);
        TaskContext context{this, index, workload};
        task->kernel(context);
        m_totalWorkload.fetch_sub(context.workload);
    }
}

unsigned TaskQueue::runnersFor(uint64_t runs, unsigned threadCount) const {
    // More runners than the pool has threads cannot run at once; the ones there are loop until
    // the entries are empty. The cap also keeps the runner count far from overflowing.
    int64_t room = int64_t(threadCount) - m_activeRunners;
    if (room <= 0)
        return 0;
    return unsigned(std::min<uint64_t>(runs, uint64_t(room)));
}

void TaskQueue::pushBarrier() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With no runner active nothing pushed earlier can still be pending.
    if (m_activeRunners != 0)
        m_segments.emplace_back();
}

void TaskQueue::processTasks() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (!m_entries.empty()) {
            TaskEntry& entry = m_entries.front();
            TaskContext context{this, --entry.remaining, entry.workload};
            Task* task = entry.task;
            if (context.index == 0)
                m_entries.pop_front();
            lock.unlock();
            if (!m_disabled.load())
                task->kernel(context);
            m_totalWorkload.fetch_sub(context.workload);
            task->decreaseReferenceCount();
            lock.lock();
        }
        if (m_activeRunners == 1 && !m_segments.empty()) {
            m_entries.swap(m_segments.front());
            m_segments.pop_front();
            if (isConcurrent()) {
                uint64_t runs = 0;
                for (const TaskEntry& pending : m_entries)
                    runs += pending.remaining;
                System* system = internal::g_system;
                ThreadPool* threadPool = system ? system->threadPool : nullptr;
                // Without a thread pool this runner takes every run itself.
                if (runs > 1 && threadPool) {
                    unsigned runners =
                        runnersFor(runs - 1, threadPool->getWorkerPool(which()).getThreadCount());
                    if (runners) {
                        m_activeRunners += int32_t(runners);
                        lock.unlock();
                        threadPool->pushQueue(runners, this, which());
                        lock.lock();
                    }
                }
            }
            continue;
        }
        --m_activeRunners;
        // Notified under the lock: a waiter may free the queue as soon as it can take the lock.
        if (!isMainThreadQueue())
            m_runnerEnded.notify_all();
        return;
    }
}

void TaskQueue::wait() {
    if (isMainThreadQueue()) {
        QEN_LOG_ERROR << "TaskQueue::wait: a main-thread queue runs only in the main-loop step, not waiting";
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_activeRunners != 0)
        m_runnerEnded.wait_for(lock, WaitSlice);
}

void TaskQueue::disable() {
    if (m_disabled.exchange(true))
        return;
    shutDown();
}

void TaskQueue::shutDown() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!isMainThreadQueue()) {
        // Runners still running finish their current task and release whatever stands in later
        // segments without running it.
        for (;;) {
            if (!m_entries.empty()) {
                Deque<TaskEntry> dropped;
                dropped.swap(m_entries);
                lock.unlock();
                releaseEntries(dropped);
                lock.lock();
                continue;
            }
            if (m_activeRunners == 0)
                return;
            m_runnerEnded.wait_for(lock, WaitSlice);
        }
    }

    if (m_activeRunners == 0)
        return;
    Deque<TaskEntry> dropped;
    dropped.swap(m_entries);
    Deque<Deque<TaskEntry>> droppedSegments;
    droppedSegments.swap(m_segments);
    System* system = internal::g_system;
    MainPool* mainPool = system ? system->mainPool : nullptr;
    // Not in the list means the queue is running right now (this is one of its tasks); the end
    // of that run drops the count.
    if (mainPool && mainPool->removeMainQueue(this))
        m_activeRunners = 0;
    lock.unlock();
    releaseEntries(dropped);
    for (Deque<TaskEntry>& segment : droppedSegments)
        releaseEntries(segment);
}

void TaskQueue::releaseEntries(Deque<TaskEntry>& entries) {
    for (const TaskEntry& entry : entries) {
        // Dropped runs leave the total workload as finished ones do.
        m_totalWorkload.fetch_sub(entry.remaining * entry.workload);
        releaseRuns(entry.task, entry.remaining);
    }
}

} // namespace qen
