// Cost of copying (and so releasing) a qen::SmartPointer: one atomic increment and decrement.
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SmartPointerCopy(benchmark::State& state) {
    qen::SmartPointer<qen::Object> original(new qen::Object);
    for (auto _ : state) {
        qen::SmartPointer<qen::Object> copy(original);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SmartPointerCopy);

} // namespace
