// qen::AudioBuffers: the speaker's 20 ms read (160 frames of 16-bit mono) from a short queue,
// copied plainly, and from a queue held long enough that every read thins it. Frames per second
// count the frames delivered.
#include "core/media/qenAudioBuffers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr unsigned Frames = 160;

void BM_AudioBuffersSmartSamplesPlain(benchmark::State& state) {
    qen::AudioBuffers queue(103, 8000);
    std::vector<int16_t> block(Frames, 1);
    std::vector<int16_t> out(Frames);
    for (auto _ : state) {
        queue.pushBuffer({reinterpret_cast<const unsigned char*>(block.data()), Frames * 2});
        queue.getSmartSamples(reinterpret_cast<unsigned char*>(out.data()), Frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Frames);
}
BENCHMARK(BM_AudioBuffersSmartSamplesPlain);

void BM_AudioBuffersSmartSamplesThinning(benchmark::State& state) {
    qen::AudioBuffers queue(103, 8000);
    // Each thinning read of 160 frames takes 170 from blocks of 170: the queue stays as long.
    constexpr unsigned Block = 170;
    std::vector<int16_t> block(Block, 1);
    for (int i = 0; i < 60; ++i)
        queue.pushBuffer({reinterpret_cast<const unsigned char*>(block.data()), Block * 2});
    std::vector<int16_t> out(Frames);
    for (auto _ : state) {
        queue.pushBuffer({reinterpret_cast<const unsigned char*>(block.data()), Block * 2});
        queue.getSmartSamples(reinterpret_cast<unsigned char*>(out.data()), Frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Frames);
    state.counters["queued_frames"] = double(queue.getSizeInBytes() / 2);
}
BENCHMARK(BM_AudioBuffersSmartSamplesThinning);

} // namespace
