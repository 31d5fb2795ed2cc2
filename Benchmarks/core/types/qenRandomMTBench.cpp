// Cost of one MT19937 draw, bare and through the system's locked source.
#include "core/system/qenSystem.h"
#include "core/types/qenRandomMT.h"

#include <benchmark/benchmark.h>

namespace {

// Draws numbers from a local generator and through the system singleton and reports draws per
// second for each, so the difference is the price of going through the system.
void BM_RandomMTProduceUInt(benchmark::State& state) {
    qen::RandomMT random;
    // A fixed seed makes each run draw the same sequence.
    random.seed(5489u);
    for (auto _ : state)
        benchmark::DoNotOptimize(random.produceUInt());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomMTProduceUInt);

void BM_SystemRandomUInt(benchmark::State& state) {
    qen::System::initialize();
    qen::System& system = *qen::internal::g_system;
    for (auto _ : state)
        benchmark::DoNotOptimize(system.randomUInt());
    state.SetItemsProcessed(state.iterations());
    qen::System::deinitialize();
}
BENCHMARK(BM_SystemRandomUInt);

} // namespace
