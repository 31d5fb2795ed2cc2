// The synthetic camera picture: milliseconds per 384 × 216 frame and rays per second on 1, 2, 4
// and every core. Each run limits itself to n cores by pinning its own worker pools (created by
// a thread bound to the first n processors) in place of the System's; the passes split into 7
// and 14 bands, so the speed-up stops near 7×.
#include "core/media/qenImage.h"
#include "core/thread/qenThreadPool.h"
#include "core/thread/qenWorkerPool.h"

#include "qenImageBench.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <memory>
#include <thread>

namespace {

// The System's worker pools replaced by pools whose threads run on the first n processors only,
// the calling thread pinned with them; everything put back at the end.
class CoreLimit {
public:
    explicit CoreLimit(unsigned cores) {
        qen::System* system = qen::internal::g_system;
        sched_getaffinity(0, sizeof(m_saved), &m_saved);
        cpu_set_t limited;
        CPU_ZERO(&limited);
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &limited);
                ++taken;
            }
        sched_setaffinity(0, sizeof(limited), &limited);
        // Threads inherit the affinity of the thread that starts them.
        m_high = std::make_unique<qen::WorkerPool>(cores);
        m_default = std::make_unique<qen::WorkerPool>(cores);
        m_pool = new qen::ThreadPool(m_high.get(), m_default.get());
        m_previous = system->threadPool;
        system->threadPool = m_pool.get();
        system->logicalProcessorCount = cores;
    }
    ~CoreLimit() {
        qen::internal::g_system->threadPool = m_previous;
        m_pool = nullptr;
        m_default.reset();
        m_high.reset();
        sched_setaffinity(0, sizeof(m_saved), &m_saved);
    }
    CoreLimit(const CoreLimit&) = delete;
    CoreLimit& operator=(const CoreLimit&) = delete;

private:
    cpu_set_t m_saved;
    std::unique_ptr<qen::WorkerPool> m_high;
    std::unique_ptr<qen::WorkerPool> m_default;
    qen::SmartPointer<qen::ThreadPool> m_pool;
    qen::ThreadPool* m_previous = nullptr;
};

void BM_Synthesize(benchmark::State& state) {
    qen::bench::ScopedImageSystem system(0);
    const unsigned cores = state.range(0) ? unsigned(state.range(0)) : std::thread::hardware_concurrency();
    CoreLimit limit(cores);
    qen::Image image;
    uint64_t rays = 0;
    for (auto _ : state) {
        rays += image.synthesize();
        benchmark::DoNotOptimize(image.m_buffer.data());
    }
    state.counters["cores"] = double(cores);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["rays/s"] = benchmark::Counter(double(rays), benchmark::Counter::kIsRate);
    state.counters["rays/frame"] = double(rays) / double(state.iterations());
}

BENCHMARK(BM_Synthesize)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
