// A loaded machine for the benchmarks that compare how two sides degrade under load: one thread
// per logical processor spinning on arithmetic, started by the benchmark and ended by it (or, at
// the latest, after a bounded time, so a benchmark that fails cannot leave them spinning on).
// Also the CPU time a side spends, apart from the spinning threads, so a loaded figure still
// pairs the side's own CPU time with its wall time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <thread>
#include <vector>

namespace qen::bench {

class BusyMachine {
public:
    // Starts nothing when `busy` is false; otherwise one spinning thread per logical processor,
    // each ending by itself after `limit`.
    explicit BusyMachine(bool busy, std::chrono::seconds limit = std::chrono::seconds(120)) {
        if (!busy)
            return;
        const unsigned count = std::max(1u, std::thread::hardware_concurrency());
        const auto deadline = std::chrono::steady_clock::now() + limit;
        m_clocks.assign(count, clockid_t());
        std::atomic<unsigned> started{0};
        for (unsigned i = 0; i < count; ++i) {
            m_threads.emplace_back([this, deadline, i, &started] {
                pthread_getcpuclockid(pthread_self(), &m_clocks[i]);
                started.fetch_add(1);
                volatile uint64_t sink = 0;
                while (!m_stop.load(std::memory_order_relaxed) &&
                       std::chrono::steady_clock::now() < deadline) {
                    for (int spin = 0; spin < 4096; ++spin)
                        sink = sink * 6364136223846793005ull + 1442695040888963407ull;
                }
            });
        }
        while (started.load() != count)
            std::this_thread::yield();
    }
    ~BusyMachine() {
        m_stop.store(true);
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

    // The process's CPU seconds so far, less those of the spinning threads.
    double workCpuSeconds() const {
        double seconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        for (clockid_t clock : m_clocks)
            seconds -= cpuSeconds(clock);
        return seconds;
    }

private:
    static double cpuSeconds(clockid_t clock) {
        timespec time{};
        clock_gettime(clock, &time);
        return double(time.tv_sec) + 1e-9 * double(time.tv_nsec);
    }

    std::atomic<bool> m_stop{false};
    std::vector<clockid_t> m_clocks;
    std::vector<std::thread> m_threads;
};

} // namespace qen::bench
