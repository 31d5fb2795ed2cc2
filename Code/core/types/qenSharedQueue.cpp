// qen::SharedQueue<void()>: the locked list operations and run of the deferred-call queue.
#include "core/types/qenSharedQueue.h"

namespace qen {

// A call taken out of the list (to run or to delete) carries m_executing; from then on whoever
// took it deletes it, and the death of its receiver no longer touches it.

SharedQueue<void()>::~SharedQueue() {
    clear();
}

void SharedQueue<void()>::enqueue(Conn* connection) {
    {
        MutexLock lock(m_mutex);
        if (!m_runAtOnce) {
            m_list.append(connection);
            return;
        }
        connection->m_executing = true;
    }
    connection->Execute();
    delete connection;
}

SharedQueue<void()>::Conn* SharedQueue<void()>::takeFirst() {
    MutexLock lock(m_mutex);
    Conn* connection = m_list.first();
    if (connection) {
        m_list.unlink(connection);
        connection->m_executing = true;
    }
    return connection;
}

void SharedQueue<void()>::clear() {
    // Deleted one at a time outside the lock: a call's destructor may release objects whose
    // destructors reach this queue.
    while (Conn* connection = takeFirst())
        delete connection;
}

bool SharedQueue<void()>::isConnected() const {
    MutexLock lock(m_mutex);
    return !m_list.isEmpty();
}

void SharedQueue<void()>::run() {
    while (Conn* connection = takeFirst()) {
        connection->Execute();
        delete connection;
    }
}

void SharedQueue<void()>::setRunAtOnce(bool runAtOnce) {
    MutexLock lock(m_mutex);
    m_runAtOnce = runAtOnce;
}

bool SharedQueue<void()>::getRunAtOnce() const {
    MutexLock lock(m_mutex);
    return m_runAtOnce;
}

void SharedQueue<void()>::pointedObjectGotDeleted(void* userData) {
    Conn* connection = static_cast<Conn*>(userData);
    {
        MutexLock lock(m_mutex);
        if (connection->m_executing)
            return;
        m_list.unlink(connection);
    }
    delete connection;
}

} // namespace qen
