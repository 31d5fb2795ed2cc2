// Cost of qen::Buffer's growth policies when a buffer is filled by appending (the compressor's
// output, packet lists), and of consuming a buffer from the front in small pieces.
#include "core/types/qenBuffer.h"

#include "support/qenAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr uint32_t kChunk = 64;

// Appends 64-byte chunks to an empty buffer until it holds state.range(0) bytes.
template <void (qen::Buffer::*grow)(uint32_t)>
void appendChunks(benchmark::State& state) {
    const uint32_t total = uint32_t(state.range(0));
    unsigned char chunk[kChunk];
    std::memset(chunk, 0x5A, sizeof chunk);
    qen::test::AllocationCounter counter;
    for (auto _ : state) {
        qen::Buffer buffer;
        for (uint32_t length = 0; length < total; length += kChunk) {
            (buffer.*grow)(length + kChunk);
            std::memcpy(buffer.data() + length, chunk, kChunk);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
    state.counters["allocs/fill"] =
        benchmark::Counter(double(counter.allocations()), benchmark::Counter::kAvgIterations);
}

void BM_BufferAppendExtraReserve(benchmark::State& state) {
    appendChunks<&qen::Buffer::resizeExtraReserve>(state);
}
BENCHMARK(BM_BufferAppendExtraReserve)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

// The exact-length policy, for comparison: one reallocation per chunk.
void BM_BufferAppendExact(benchmark::State& state) {
    appendChunks<&qen::Buffer::resize>(state);
}
BENCHMARK(BM_BufferAppendExact)->Arg(4 << 10)->Arg(64 << 10);

// Consumes a 64 KiB buffer from the front in state.range(0)-byte pieces.
void BM_BufferEraseFront(benchmark::State& state) {
    const uint32_t total = 64 << 10;
    const uint32_t piece = uint32_t(state.range(0));
    qen::Buffer buffer;
    qen::test::AllocationCounter counter;
    for (auto _ : state) {
        buffer.resize(total);
        while (buffer.length())
            buffer.eraseFront(piece);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
    state.counters["allocs/drain"] =
        benchmark::Counter(double(counter.allocations()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BufferEraseFront)->Arg(1024)->Arg(16 << 10);

} // namespace
