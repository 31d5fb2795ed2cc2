// Cost of one SHA-256 and one SHA-512 digest (object, update, final) over 64 bytes to 64 KiB.
#include "crypto/qenSHA.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void digest(benchmark::State& state, qen::SHA::Algorithm algorithm) {
    const auto length = static_cast<unsigned>(state.range(0));
    std::vector<unsigned char> data(length, 0x61);
    // Sized by MaximumHashLength so that the one buffer can take the digest of either algorithm.
    unsigned char out[qen::SHA::MaximumHashLength];
    for (auto _ : state) {
        qen::SHA sha(algorithm);
        sha.process(data.data(), length);
        sha.getHash(out);
        benchmark::DoNotOptimize(out);
    }
    // Only input bytes count, multiplied in 64 bits so long runs don't overflow.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_SHA256(benchmark::State& state) {
    digest(state, qen::SHA::SHA256);
}
// Runs 64, 512, 4096, 32768 and 65536 bytes: powers of 8, then the upper bound, so the last step
// only doubles.
BENCHMARK(BM_SHA256)->RangeMultiplier(8)->Range(64, 64 << 10);

void BM_SHA512(benchmark::State& state) {
    digest(state, qen::SHA::SHA512);
}
BENCHMARK(BM_SHA512)->RangeMultiplier(8)->Range(64, 64 << 10);

} // namespace
