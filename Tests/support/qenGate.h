// qen::test::Gate and qen::test::Counter: let test threads wait for each other on a condition
// instead of sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qen::test {

// Closed until open(); wait() blocks until then.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Whether it opened within the limit.
    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }
    bool isOpen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A count that threads raise and others wait on.
class Counter {
public:
    void add(int amount = 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value += amount;
        m_changed.notify_all();
    }
    // Blocks until the count has reached at least target.
    void waitFor(int target) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_value >= target; });
    }
    int value() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_value = 0;
};

} // namespace qen::test
