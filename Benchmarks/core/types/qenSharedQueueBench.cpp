// Cost of adding one member call to a shared queue and running it.
#include "core/types/qenSharedQueue.h"

#include "support/qenAllocationCounter.h"

#include <benchmark/benchmark.h>

namespace {

// Queues a call to a trivial counting member and runs it at once, so the queue holds one call at a
// time.
class Worker : public qen::Object {
public:
    void work() { ++m_runs; }
    int runs() const { return m_runs; }

private:
    int m_runs = 0;
};

void BM_SharedQueueAddRun(benchmark::State& state) {
    Worker worker;
    qen::SharedQueue<void()> queue;
    // Done before the allocation counter is created, so whatever this sets up stays out of the
    // per-call figure.
    worker.createWeakPointerExtension();

    qen::test::AllocationCounter counter;
    for (auto _ : state) {
        queue.add(&worker, &Worker::work);
        queue.run();
    }
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(counter.allocations()), benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(worker.runs());
}
BENCHMARK(BM_SharedQueueAddRun);

} // namespace
