// Throughput of every CRC-32C routine over 64 B to 1 MiB, against a plain one-stream loop of
// the crc32 instruction (8 bytes each) as the baseline the interleaved routines must beat.
#include "core/types/qenCRC32C.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Feeds one fixed byte pattern to each CRC routine and reports bytes per second. The benchmarks
// differ in the routine they hand to measure(), which owns the data and the timed loop, so their
// rows compare directly at equal sizes. Two are registered on every platform; the others exist on
// x86-64 and ask hasFeature() first, because running an instruction the CPU lacks would kill the
// process.
void sizes(benchmark::internal::Benchmark* benchmark) {
    for (const int64_t size : {64, 4 << 10, 64 << 10, 1 << 20})
        benchmark->Arg(size);
}

void measure(benchmark::State& state, qen::util::CRC32CFunction routine) {
    // Page-aligned data, as the link's and the cache's buffers mostly are.
    const size_t length = static_cast<size_t>(state.range(0));
    // The spare 4096 bytes leave room for the shift below. An address 16 past a page boundary
    // moves on by 4080; one already on a boundary moves by the full 4096, which still fits.
    std::vector<unsigned char> storage(length + 4096);
    unsigned char* data = storage.data() + (4096 - reinterpret_cast<uintptr_t>(storage.data()) % 4096);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    uint32_t crc = 0xFFFFFFFFu;
    for (auto _ : state) {
        // Each result is the next call's starting value, so the calls depend on each other and
        // none can be dropped or hoisted out of the loop.
        crc = routine(crc, data, length);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CRC32CSlicingBy8(benchmark::State& state) {
    measure(state, qen::util::crc32cSlicingBy8);
}
BENCHMARK(BM_CRC32CSlicingBy8)->Apply(sizes);

void BM_CRC32CDispatched(benchmark::State& state) {
    state.SetLabel(qen::util::crc32cName());
    measure(state, qen::util::crc32c);
}
BENCHMARK(BM_CRC32CDispatched)->Apply(sizes);

#if defined(__x86_64__)

bool hasFeature(bool pclmul) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") && (!pclmul || __builtin_cpu_supports("pclmul"));
}

// The baseline: one dependency chain of crc32 instructions, no alignment, no interleaving.
__attribute__((target("sse4.2"))) uint32_t oneStreamLoop(uint32_t crc, const void* data, size_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The 64-bit form of the instruction takes and returns a 64-bit value whose upper half is
    // zero, so narrowing it afterwards loses nothing.
    uint64_t wide = crc;
    for (; length >= 8; bytes += 8, length -= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        wide = _mm_crc32_u64(wide, word);
    }
    crc = static_cast<uint32_t>(wide);
    // Finishes the tail byte by byte: 13 bytes would take one 8-byte step and five of these. The
    // registered sizes are multiples of 8 and leave no tail.
    for (; length > 0; --length)
        crc = _mm_crc32_u8(crc, *bytes++);
    return crc;
}

void BM_CRC32COneStreamLoop(benchmark::State& state) {
    if (!hasFeature(false))
        return state.SkipWithError("no SSE4.2");
    measure(state, oneStreamLoop);
}
BENCHMARK(BM_CRC32COneStreamLoop)->Apply(sizes);

void BM_CRC32CHardware(benchmark::State& state) {
    if (!hasFeature(false))
        return state.SkipWithError("no SSE4.2");
    measure(state, qen::util::crc32cHardware);
}
BENCHMARK(BM_CRC32CHardware)->Apply(sizes);

void BM_CRC32CHardware3Way(benchmark::State& state) {
    // This variant needs PCLMULQDQ as well; the table variant below asks for SSE4.2 alone.
    if (!hasFeature(true))
        return state.SkipWithError("no SSE4.2 and PCLMULQDQ");
    measure(state, qen::util::crc32cHardware3Way);
}
BENCHMARK(BM_CRC32CHardware3Way)->Apply(sizes);

void BM_CRC32CHardware3WayTables(benchmark::State& state) {
    if (!hasFeature(false))
        return state.SkipWithError("no SSE4.2");
    measure(state, qen::util::crc32cHardware3WayTables);
}
BENCHMARK(BM_CRC32CHardware3WayTables)->Apply(sizes);

#endif

} // namespace
