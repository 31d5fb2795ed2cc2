// The thread pool: a runner is one posted job that runs a queue's loop.
#include "core/thread/qenThreadPool.h"

#include "core/thread/qenTaskQueue.h"
#include "core/thread/qenWorkerPool.h"

namespace qen {

namespace {
void runQueue(void* queue) {
    static_cast<TaskQueue*>(queue)->processTasks();
}
} // namespace

ThreadPool::ThreadPool()
    : ThreadPool(&WorkerPool::global(WorkerPool::HighPriority),
                 &WorkerPool::global(WorkerPool::DefaultPriority)) {}

ThreadPool::ThreadPool(WorkerPool* highPriority, WorkerPool* defaultPriority)
    : m_pools{highPriority, defaultPriority} {}

void ThreadPool::pushQueue(unsigned count, TaskQueue* queue, unsigned which) {
    if (queue && count)
        getWorkerPool(which).post(&runQueue, queue, count);
}

void ThreadPool::processEvents() {}

} // namespace qen
