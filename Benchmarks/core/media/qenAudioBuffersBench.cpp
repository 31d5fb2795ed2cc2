// qen::AudioBuffers: the speaker's 20 ms read (160 frames of 16-bit mono) from a short queue,
// copied plainly, and from a queue held long enough that every read thins it. Frames per second
// count the frames delivered. Then a second of 48 kHz stereo pushed in 10 ms blocks and read in
// 256-frame requests, beside a std::deque of bytes under a std::mutex doing the same plain reads;
// "realtime" counts seconds of audio per second.
#include "core/media/qenAudioBuffers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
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

constexpr unsigned Rate48k = 48000;
constexpr unsigned StereoBytes = 4;
constexpr unsigned PushFrames = Rate48k / 100;
constexpr unsigned ReadFrames = 256;

// The peer: a byte deque behind a mutex, read plainly by the same requests.
class DequeQueue {
public:
    void push(const unsigned char* bytes, size_t count) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes.size();
    }
    size_t read(unsigned char* destination, size_t count) {
        std::lock_guard<std::mutex> lock(m_mutex);
        count = std::min(count, m_bytes.size());
        std::copy_n(m_bytes.begin(), count, destination);
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + long(count));
        return count;
    }

private:
    std::mutex m_mutex;
    std::deque<uint8_t> m_bytes;
};

// One second of audio per iteration: a 10 ms push, then every whole 256-frame read it allows.
template <typename Push, typename Size, typename Read>
void playSecond(Push push, Size size, Read read, std::vector<unsigned char>& block,
                std::vector<unsigned char>& out) {
    for (unsigned p = 0; p < 100; ++p) {
        push(block.data(), block.size());
        while (size() >= ReadFrames * StereoBytes) {
            read(out.data(), ReadFrames);
            benchmark::DoNotOptimize(out.data());
        }
    }
}

void reportRealTime(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * Rate48k);
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AudioBuffers48kStereoPlayback(benchmark::State& state) {
    qen::AudioBuffers queue(123, Rate48k);
    std::vector<unsigned char> block(PushFrames * StereoBytes, 7);
    std::vector<unsigned char> out(ReadFrames * StereoBytes);
    for (auto _ : state)
        playSecond(
            [&](const unsigned char* bytes, size_t count) {
                queue.pushBuffer({bytes, uint32_t(count)});
            },
            [&] { return queue.getSizeInBytes(); },
            [&](unsigned char* destination, unsigned frames) { queue.getSmartSamples(destination, frames); },
            block, out);
    reportRealTime(state);
}
BENCHMARK(BM_AudioBuffers48kStereoPlayback);

void BM_DequeMutex48kStereoPlayback(benchmark::State& state) {
    DequeQueue queue;
    std::vector<unsigned char> block(PushFrames * StereoBytes, 7);
    std::vector<unsigned char> out(ReadFrames * StereoBytes);
    for (auto _ : state)
        playSecond([&](const unsigned char* bytes, size_t count) { queue.push(bytes, count); },
                   [&] { return queue.size(); },
                   [&](unsigned char* destination, unsigned frames) {
                       queue.read(destination, size_t(frames) * StereoBytes);
                   },
                   block, out);
    reportRealTime(state);
}
BENCHMARK(BM_DequeMutex48kStereoPlayback);

} // namespace
