// Cost of the main-loop step with nothing to do and with 100 deferred calls posted, and of one
// frame-clock reading.
#include "core/system/qenSystem.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SystemStepEmpty(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    for (auto _ : state)
        system->processEvents(0);
    qen::System::deinitialize();
}
BENCHMARK(BM_SystemStepEmpty);

int g_calls = 0;
void deferredCall() {
    ++g_calls;
}

void BM_SystemStepWith100DeferredCalls(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    for (auto _ : state) {
        // Posting is part of the cost: every call is a queued connection the step drains.
        for (int i = 0; i < 100; ++i)
            system->deferredMainThreadCall.add(deferredCall);
        system->processEvents(0);
    }
    benchmark::DoNotOptimize(g_calls);
    qen::System::deinitialize();
}
BENCHMARK(BM_SystemStepWith100DeferredCalls);

void BM_SystemGetTime(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    for (auto _ : state)
        benchmark::DoNotOptimize(system->getTime());
    qen::System::deinitialize();
}
BENCHMARK(BM_SystemGetTime);

} // namespace
