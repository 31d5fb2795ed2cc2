// The main pool: a locked list of queues, taken one at a time and run outside the lock.
#include "core/thread/qenMainPool.h"

#include "core/thread/qenTaskQueue.h"

#include <algorithm>

namespace qen {

void MainPool::pushMainQueue(TaskQueue* queue) {
    MutexLock lock(m_mutex);
    m_queues.push_back(queue);
}

bool MainPool::removeMainQueue(TaskQueue* queue) {
    MutexLock lock(m_mutex);
    auto removed = std::remove(m_queues.begin(), m_queues.end(), queue);
    bool found = removed != m_queues.end();
    m_queues.erase(removed, m_queues.end());
    return found;
}

void MainPool::processEvents() {
    for (;;) {
        TaskQueue* queue;
        {
            MutexLock lock(m_mutex);
            if (m_queues.empty())
                return;
            queue = m_queues.front();
            m_queues.pop_front();
        }
        queue->processTasks();
    }
}

} // namespace qen
