// Cost of 32 random bytes (a key's or a nonce's size) from the system's predictable generator
// and from the operating system's secure source.
#include "core/system/qenSystem.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SystemRandomBytes32(benchmark::State& state) {
    qen::System::initialize();
    qen::System& system = *qen::internal::g_system;
    unsigned char buffer[32];
    for (auto _ : state) {
        system.randomBytes(buffer, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof buffer));
    qen::System::deinitialize();
}
BENCHMARK(BM_SystemRandomBytes32);

void BM_SystemSecureRandomBytes32(benchmark::State& state) {
    qen::System::initialize();
    qen::System& system = *qen::internal::g_system;
    unsigned char buffer[32];
    for (auto _ : state) {
        system.secureRandomBytes(buffer, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof buffer));
    qen::System::deinitialize();
}
BENCHMARK(BM_SystemSecureRandomBytes32);

} // namespace
