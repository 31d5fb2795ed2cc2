// Cost of task queues: a main-thread push run by the main pool, a serial worker's round trip,
// bulk throughput of one serial worker, and an empty data-parallel kernel over every processor.
#include "core/system/qenSystem.h"
#include "core/thread/qenMainPool.h"
#include "core/thread/qenParallel.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenSmartPointer.h"

#include "support/qenAllocationCounter.h"

#include <benchmark/benchmark.h>

namespace {

// Times how long it takes to get a task run when the task does nothing but bump a counter, so the
// figures show hand-over cost, not work. The queue benchmarks push one shared task object again
// and again; the main-thread one then pumps the main pool itself, while the worker ones block in
// wait(). The last benchmark uses no queue and executes an empty kernel directly.
class CountingTask : public qen::Task {
public:
    // Atomic because a worker may run the task while another thread owns the count; relaxed order
    // is enough, since no other data is published through it.
    void kernel(qen::TaskContext&) override { runs.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<uint64_t> runs{0};
};

// The system singleton for the length of one benchmark run.
struct ScopedSystem {
    ScopedSystem() { qen::System::initialize(); }
    ~ScopedSystem() { qen::System::deinitialize(); }
    qen::System& operator*() const { return *qen::internal::g_system; }
};

void BM_MainQueuePushRun(benchmark::State& state) {
    // Declared first so that it is destroyed last: the queue and task go away before
    // deinitialize(), on the early error return too.
    ScopedSystem system;
    qen::TaskQueue queue(0, 0);
    qen::SmartPointer<CountingTask> task(new CountingTask);
    qen::MainPool& pool = *(*system).mainPool;

    qen::test::AllocationCounter counter;
    for (auto _ : state) {
        if (!queue.push(task.get()))
            return state.SkipWithError("the queue refused the task");
        pool.processEvents();
    }
    // kAvgIterations divides by the iteration count, so 2000 allocations over 1000 iterations show
    // as 2.
    state.counters["allocs/task"] =
        benchmark::Counter(static_cast<double>(counter.allocations()), benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(task->runs.load());
}
BENCHMARK(BM_MainQueuePushRun);

void BM_SerialWorkerRoundTrip(benchmark::State& state) {
    ScopedSystem system;
    qen::TaskQueue queue(1, 0);
    qen::SmartPointer<CountingTask> task(new CountingTask);
    for (auto _ : state) {
        if (!queue.push(task.get()))
            return state.SkipWithError("the queue refused the task");
        queue.wait();
    }
    benchmark::DoNotOptimize(task->runs.load());
}
// Wall time is needed because the default, the calling thread's CPU time, leaves out what the
// worker does while this thread blocks.
BENCHMARK(BM_SerialWorkerRoundTrip)->UseRealTime();

void BM_SerialWorkerBulk(benchmark::State& state) {
    ScopedSystem system;
    qen::TaskQueue queue(1, 0);
    qen::SmartPointer<CountingTask> task(new CountingTask);
    const int64_t batch = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) {
            if (!queue.push(task.get()))
                return state.SkipWithError("the queue refused the task");
        }
        // One wait for the whole batch, so its cost is spread over all the pushes, unlike the
        // round trip above.
        queue.wait();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    benchmark::DoNotOptimize(task->runs.load());
}
BENCHMARK(BM_SerialWorkerBulk)->Arg(10000)->UseRealTime();

class EmptyKernel : public qen::Parallel::Kernel {
public:
    void prolog(unsigned&) override {}
    void kernel(unsigned) override {}
};

void BM_ParallelExecuteEmpty(benchmark::State& state) {
    ScopedSystem system;
    EmptyKernel kernel;
    for (auto _ : state) {
        if (!kernel.execute())
            return state.SkipWithError("no System ran the kernel");
    }
    state.counters["processors"] = (*system).logicalProcessorCount;
}
BENCHMARK(BM_ParallelExecuteEmpty)->UseRealTime();

} // namespace
