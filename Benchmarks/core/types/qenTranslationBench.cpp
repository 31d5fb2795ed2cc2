// Cost of tr once a key is cached: one locked hash lookup by the key's bytes.
#include "core/system/qenSystem.h"
#include "core/types/qenObject.h"

#include <benchmark/benchmark.h>

namespace {

void BM_TrCacheHit(benchmark::State& state) {
    qen::System::initialize();
    qen::Object::setTr("benchmark-greeting", "hello");
    for (auto _ : state)
        benchmark::DoNotOptimize(qen::Object::tr("benchmark-greeting"));
    qen::System::deinitialize();
}
BENCHMARK(BM_TrCacheHit);

} // namespace
