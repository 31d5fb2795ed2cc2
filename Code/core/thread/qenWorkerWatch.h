// qen::WorkerWatch: how long a worker thread whose job list ran dry keeps watching it awake
// before it sleeps. Watching pays only when the next job comes soon: a burst of jobs (the bands of
// one resize after another) then finds threads awake instead of paying a wakeup per job, but work
// that comes milliseconds apart (a slice per frame while the user scrolls) would only burn a core
// per thread for the whole watch at every job end. So a pool learns from the gaps it sees between a
// thread running dry and the next job arriving (whether the thread watched or slept meanwhile):
// it watches while most recent gaps were short enough to catch, and for a little longer than the
// longest of them lately.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace qen {

class WorkerWatch {
public:
    // The longest watch, in nanoseconds: about what a sleeping thread costs to wake on a loaded
    // machine, past which sleeping is the cheaper wait. A gap up to this long could be caught.
    static constexpr int64_t LongestWatch = 50'000;
    // Added to the watch: a little room for jobs that come a bit later than lately.
    static constexpr int64_t Slack = 2'000;
    // The share of recent gaps that were short enough, in 1/Certain: a moving average that weighs
    // each new gap 1/8, so one late job (the poster preempted on a busy machine) does not stop the
    // watch, while a few gaps as long as a frame's do.
    static constexpr int32_t Certain = 1 << 16;

    // Nanoseconds a thread that has just run out of jobs watches for the next; 0 sleeps at once.
    int64_t watchTime() const {
        if (m_shortShare.load(std::memory_order_relaxed) < Certain / 2)
            return 0;
        const int64_t reach = m_reach.load(std::memory_order_relaxed);
        return std::min(LongestWatch, reach + reach / 2 + Slack);
    }

    // Notes the time from a thread running out of jobs to the next job of its pool. Threads record
    // without a lock; an update lost to a concurrent one only weakens the averages a little.
    void record(int64_t gap) {
        gap = std::max<int64_t>(gap, 0);
        const bool isShort = gap <= LongestWatch;
        const int32_t share = m_shortShare.load(std::memory_order_relaxed);
        m_shortShare.store(share + ((isShort ? Certain : 0) - share) / 8, std::memory_order_relaxed);
        if (isShort) {
            // The longest short gap lately: it fades by 1/8 per short gap, so a burst whose jobs
            // now come sooner soon watches less.
            const int64_t reach = m_reach.load(std::memory_order_relaxed);
            m_reach.store(std::max(gap, reach - reach / 8), std::memory_order_relaxed);
        }
    }

private:
    // A new pool sleeps until its gaps say otherwise.
    std::atomic<int32_t> m_shortShare{0};
    std::atomic<int64_t> m_reach{0};
};

} // namespace qen
