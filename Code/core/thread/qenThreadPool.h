// qen::ThreadPool: starts the runners of worker task queues on the two global worker pools,
// [0] high priority and [1] default priority. The system singleton owns one.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class TaskQueue;
class WorkerPool;

class ThreadPool : public Object {
    QEN_OBJECT(ThreadPool)
public:
    // On the process-wide pools of WorkerPool::global.
    ThreadPool();
    // On the given pools, which must outlive every runner started here.
    ThreadPool(WorkerPool* highPriority, WorkerPool* defaultPriority);

    // Starts count runners of queue (each calls queue->processTasks()) on worker pool which:
    // 0 high priority, any other value default priority. The runners are posted straight onto
    // the pool, so no thread blocks to submit them.
    void pushQueue(unsigned count, TaskQueue* queue, unsigned which);
    // Does nothing: the worker pools run by themselves.
    void processEvents();

    WorkerPool& getWorkerPool(unsigned which) const { return *m_pools[which == 0 ? 0 : 1]; }

private:
    WorkerPool* m_pools[2];
};

} // namespace qen
