// qen::Mutex: the framework's plain, non-recursive mutex.
//
// It meets the standard BasicLockable requirements, so `std::lock_guard<qen::Mutex>` and
// `std::unique_lock<qen::Mutex>` scope it. Locking it twice on one thread deadlocks.
#pragma once

#include <mutex>

namespace qen {

class Mutex {
public:
    constexpr Mutex() noexcept = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool tryLock() { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

using MutexLock = std::lock_guard<Mutex>;

} // namespace qen
