// qen::SerialNetwork: the link's scheme and its job pools.
#include "net-serial/qenSerialNetwork.h"

#include "core/thread/qenTaskQueue.h"

namespace qen {

// Takes from the back of the list, so the job given back last is reused first. m_taken rises only
// when a job is handed out, not when the pool is empty.
SmartPointer<Task> SerialNetwork::JobPool::take() {
    MutexLock lock(m_mutex);
    if (m_idle.empty())
        return nullptr;
    ++m_taken;
    SmartPointer<Task> job = std::move(m_idle.back());
    m_idle.pop_back();
    return job;
}

void SerialNetwork::JobPool::give(Task* job) {
    // This reference is made outside the locked block, so a refused job is released after the
    // mutex is free. With limit 256, the 257th idle job is refused.
    SmartPointer<Task> keep(job);
    {
        MutexLock lock(m_mutex);
        if (m_idle.size() < limit) {
            m_idle.push_back(std::move(keep));
            return;
        }
    }
    // A surplus job dies here, outside the lock.
}

std::size_t SerialNetwork::JobPool::getIdleCount() const {
    MutexLock lock(m_mutex);
    return m_idle.size();
}

uint64_t SerialNetwork::JobPool::getTakenCount() const {
    MutexLock lock(m_mutex);
    return m_taken;
}

SerialNetwork::SerialNetwork()
    : incomingJobs(new JobPool)
    , outgoingJobs(new JobPool) {}

SerialNetwork::~SerialNetwork() = default;

} // namespace qen
