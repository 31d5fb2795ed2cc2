// qen::MainPool: the main-thread task queues that have work, run by the main-loop step.
// The system singleton owns one; a main-thread qen::TaskQueue registers itself when a push
// finds it idle.
#pragma once

#include "core/thread/qenMutex.h"
#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"

namespace qen {

class TaskQueue;

class MainPool : public Object {
    QEN_OBJECT(MainPool)
public:
    // Appends queue to the list. Any thread.
    void pushMainQueue(TaskQueue* queue);
    // Removes every occurrence of queue; true when it stood in the list. Any thread.
    bool removeMainQueue(TaskQueue* queue);
    // Runs the listed queues one by one, first listed first, until the list is empty, so queues
    // registered meanwhile run in the same call. The lock is never held while a queue runs.
    // Main thread only.
    void processEvents();

private:
    Mutex m_mutex;
    Deque<TaskQueue*> m_queues;
};

} // namespace qen
