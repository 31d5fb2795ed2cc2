// What a worker pool's job costs to start: from a post to the job running on a thread that was
// asleep (a futex wakeup and the scheduler bringing the thread in), and on a thread still
// watching for work after its last job. The first is what a helper must save to be worth asking
// for; the pool's own running estimate of it is reported beside.
#include "core/thread/qenWorkerPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using qen::WorkerPool;

struct Handoff {
    std::atomic<int64_t> ranAt{0};
};

int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void markRun(void* handoff) {
    static_cast<Handoff*>(handoff)->ranAt.store(now(), std::memory_order_release);
}

// asleep: 1 lets the thread fall asleep before each post, 0 posts right after the last job ended.
void BM_WorkerPoolStart(benchmark::State& state) {
    const bool asleep = state.range(0) != 0;
    WorkerPool pool(1);
    Handoff handoff;
    uint64_t sleptAtPost = 0;
    for (auto _ : state) {
        if (asleep) {
            // The thread sleeps once more after each job, when its watch (if any) ends.
            while (pool.getActivity().slept == sleptAtPost)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            sleptAtPost = pool.getActivity().slept;
        }
        handoff.ranAt.store(0, std::memory_order_relaxed);
        const int64_t postedAt = now();
        pool.post(&markRun, &handoff);
        int64_t ranAt;
        while ((ranAt = handoff.ranAt.load(std::memory_order_acquire)) == 0) {
        }
        state.SetIterationTime(double(ranAt - postedAt) * 1e-9);
    }
    const WorkerPool::Activity activity = pool.getActivity();
    state.counters["woken"] = benchmark::Counter(double(activity.woken), benchmark::Counter::kAvgIterations);
    state.counters["caught"] =
        benchmark::Counter(double(activity.caught), benchmark::Counter::kAvgIterations);
    state.counters["estimate_us"] = double(pool.getWakeupCost()) * 1e-3;
}

BENCHMARK(BM_WorkerPoolStart)
    ->ArgName("asleep")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
