// The desktop audio objects over SDL's queued audio on the disk driver, beside SDL's own queue
// used bare: one 48 kHz stereo buffer (1200 frames) played through LinuxAudioOutput (request
// signal, then SDL_QueueAudio) against SDL_QueueAudio of the same bytes after a plain call; one
// buffer captured through LinuxAudioInput (SDL_DequeueAudio, then signalSamples) against a bare
// SDL_DequeueAudio; the step with an input and an output open and nothing due; and the time from a
// captured buffer reaching SDL's queue to its signal with steps at 60 Hz.
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-linux/qenLinuxAudio.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace linuxAudioBench {

using Clock = std::chrono::steady_clock;

constexpr qen::FormatID Stereo = 123;
constexpr int Rate = 48000;
constexpr unsigned Frames = 1200;
constexpr unsigned Bytes = Frames * 4;
// Buffers captured before each measured pump.
constexpr unsigned CapturedPerRound = 256;

// SDL's disk driver with its files in a fresh directory; `delay` is SDL_DISKAUDIODELAY in ms, or
// negative for the driver's own real-time pace. Set before SDL's audio starts, undone after.
class DiskAudio {
public:
    explicit DiskAudio(int delay) {
        char pattern[] = "/tmp/qen-audio-bench-XXXXXX";
        if (mkdtemp(pattern))
            m_directory = pattern;
        const std::string input = m_directory + "/in.raw";
        // A second of stereo ramp; SDL reads silence after its end.
        std::vector<int16_t> samples(size_t(Rate) * 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(i % 20000 + 1);
        if (FILE* file = std::fopen(input.c_str(), "wb")) {
            std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file);
            std::fclose(file);
        }
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (m_directory + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
        if (delay >= 0)
            setenv("SDL_DISKAUDIODELAY", std::to_string(delay).c_str(), 1);
        else
            unsetenv("SDL_DISKAUDIODELAY");
    }
    ~DiskAudio() {
        unlink((m_directory + "/in.raw").c_str());
        unlink((m_directory + "/out.raw").c_str());
        rmdir(m_directory.c_str());
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIOFILEIN");
        unsetenv("SDL_DISKAUDIODELAY");
    }

private:
    std::string m_directory;
};

// The System for the application tick, for one benchmark.
struct SystemScope {
    SystemScope() { qen::System::initialize(); }
    ~SystemScope() { qen::System::deinitialize(); }
};

// The receivers' work in both columns: a plain call that touches the buffer.
__attribute__((noinline)) void fillBuffer(unsigned char* buffer, unsigned frames) {
    buffer[0] = static_cast<unsigned char>(frames);
    benchmark::DoNotOptimize(buffer);
}

__attribute__((noinline)) void readBuffer(const unsigned char* samples, unsigned frames) {
    benchmark::DoNotOptimize(samples[frames]);
}

SDL_AudioSpec stereoSpec() {
    SDL_AudioSpec spec;
    std::memset(&spec, 0, sizeof spec);
    spec.freq = Rate;
    spec.format = AUDIO_S16SYS;
    spec.channels = 2;
    spec.samples = Frames;
    return spec;
}

qen::AudioInputParameters inputParameters() {
    qen::AudioInputParameters parameters;
    parameters.format = Stereo;
    parameters.sampleRate = Rate;
    return parameters;
}

qen::AudioOutputParameters outputParameters() {
    qen::AudioOutputParameters parameters;
    parameters.format = Stereo;
    parameters.sampleRate = Rate;
    return parameters;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lets the capture device run until SDL's queue holds `buffers`, then pauses it.
void capture(SDL_AudioDeviceID device, unsigned buffers) {
    SDL_PauseAudioDevice(device, 0);
    while (SDL_GetQueuedAudioSize(device) < buffers * Bytes)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    SDL_PauseAudioDevice(device, 1);
}

// ---- playback: three buffers per round, SDL's device paused so nothing drains ----

void BM_LinuxAudioOutputBuffer(benchmark::State& state) {
    DiskAudio disk(1);
    qen::SmartPointer<qen::LinuxAudioOutput> output(new qen::LinuxAudioOutput(outputParameters()));
    if (!output->isReady()) {
        state.SkipWithError("no output");
        return;
    }
    output->signalAudioRequest.connect(
        [](unsigned char* buffer, qen::FormatID, unsigned frames) { fillBuffer(buffer, frames); });
    output->start();
    const SDL_AudioDeviceID device = output->getDevice();
    SDL_PauseAudioDevice(device, 1);
    int64_t buffers = 0;
    for (auto _ : state) {
        SDL_ClearQueuedAudio(device);
        const Clock::time_point start = Clock::now();
        output->slotApplicationTick();
        state.SetIterationTime(secondsSince(start));
        buffers += qen::LinuxAudioOutput::BufferCount;
    }
    state.SetItemsProcessed(buffers);
}
BENCHMARK(BM_LinuxAudioOutputBuffer)->UseManualTime();

void BM_SdlQueueAudioBare(benchmark::State& state) {
    DiskAudio disk(1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    const SDL_AudioSpec spec = stereoSpec();
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    std::vector<unsigned char> buffer(Bytes);
    int64_t buffers = 0;
    for (auto _ : state) {
        SDL_ClearQueuedAudio(device);
        const Clock::time_point start = Clock::now();
        for (unsigned i = 0; i < qen::LinuxAudioOutput::BufferCount; ++i) {
            fillBuffer(buffer.data(), Frames);
            SDL_QueueAudio(device, buffer.data(), Bytes);
        }
        state.SetIterationTime(secondsSince(start));
        buffers += qen::LinuxAudioOutput::BufferCount;
    }
    state.SetItemsProcessed(buffers);
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
BENCHMARK(BM_SdlQueueAudioBare)->UseManualTime();

// ---- capture: a round of buffers captured (untimed), then handed over (timed) ----

void BM_LinuxAudioInputBuffer(benchmark::State& state) {
    DiskAudio disk(0);
    qen::SmartPointer<qen::LinuxAudioInput> input(new qen::LinuxAudioInput(inputParameters()));
    if (!input->isReady()) {
        state.SkipWithError("no input");
        return;
    }
    int64_t buffers = 0;
    input->signalSamples.connect([&](qen::FormatID, const unsigned char* samples, unsigned frames) {
        readBuffer(samples, frames);
        ++buffers;
    });
    input->start();
    for (auto _ : state) {
        capture(input->getDevice(), CapturedPerRound);
        const Clock::time_point start = Clock::now();
        input->slotApplicationTick();
        state.SetIterationTime(secondsSince(start));
    }
    state.SetItemsProcessed(buffers);
    input->stop();
}
BENCHMARK(BM_LinuxAudioInputBuffer)->UseManualTime()->Iterations(40);

void BM_SdlDequeueAudioBare(benchmark::State& state) {
    DiskAudio disk(0);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    const SDL_AudioSpec spec = stereoSpec();
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 1, &spec, nullptr, 0);
    std::vector<unsigned char> buffer(Bytes);
    int64_t buffers = 0;
    for (auto _ : state) {
        capture(device, CapturedPerRound);
        const Clock::time_point start = Clock::now();
        while (SDL_DequeueAudio(device, buffer.data(), Bytes) == Bytes) {
            readBuffer(buffer.data(), Frames);
            ++buffers;
        }
        state.SetIterationTime(secondsSince(start));
    }
    state.SetItemsProcessed(buffers);
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
BENCHMARK(BM_SdlDequeueAudioBare)->UseManualTime()->Iterations(40);

// ---- the step ----

// An input recording and an output playing, both devices paused with nothing due: the
// application tick then only looks.
void BM_LinuxAudioStepNothingDue(benchmark::State& state) {
    DiskAudio disk(1);
    SystemScope system;
    qen::SmartPointer<qen::LinuxAudioInput> input(new qen::LinuxAudioInput(inputParameters()));
    qen::SmartPointer<qen::LinuxAudioOutput> output(new qen::LinuxAudioOutput(outputParameters()));
    if (!input->isReady() || !output->isReady()) {
        state.SkipWithError("no audio");
        return;
    }
    output->signalAudioRequest.connect(
        [](unsigned char* buffer, qen::FormatID, unsigned frames) { fillBuffer(buffer, frames); });
    input->start();
    output->start();
    SDL_PauseAudioDevice(input->getDevice(), 1);
    SDL_PauseAudioDevice(output->getDevice(), 1);
    SDL_ClearQueuedAudio(input->getDevice());
    qen::System& tick = *qen::internal::g_system;
    tick.signalApplicationTick.send(); // the first step, and the output topped up
    for (auto _ : state)
        tick.signalApplicationTick.send();
}
BENCHMARK(BM_LinuxAudioStepNothingDue);

// ---- latency: the driver at its real-time pace, steps at 60 Hz for two seconds ----

void BM_LinuxAudioCaptureLatency(benchmark::State& state) {
    DiskAudio disk(-1);
    qen::SmartPointer<qen::LinuxAudioInput> input(new qen::LinuxAudioInput(inputParameters()));
    if (!input->isReady()) {
        state.SkipWithError("no input");
        return;
    }
    Clock::time_point signalled;
    int received = 0;
    input->signalSamples.connect([&](qen::FormatID, const unsigned char*, unsigned) {
        signalled = Clock::now();
        ++received;
    });
    const std::chrono::microseconds stepInterval(16667);
    double sum = 0, worst = 0;
    int measured = 0;
    for (auto _ : state) {
        input->start();
        const SDL_AudioDeviceID device = input->getDevice();
        const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
        Clock::time_point nextStep = Clock::now() + stepInterval;
        Clock::time_point available{};
        while (Clock::now() < end) {
            // Between steps: when did a whole buffer reach SDL's queue?
            while (Clock::now() < nextStep) {
                if (available == Clock::time_point{} && SDL_GetQueuedAudioSize(device) >= Bytes)
                    available = Clock::now();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            nextStep += stepInterval;
            const int before = received;
            input->slotApplicationTick();
            if (received > before && available != Clock::time_point{}) {
                const double ms = std::chrono::duration<double, std::milli>(signalled - available).count();
                sum += ms;
                worst = std::max(worst, ms);
                ++measured;
            }
            available = Clock::time_point{};
        }
        input->stop();
    }
    // A captured frame waits in SDL's device buffer (one buffer, 25 ms) before the queue has it.
    const double bufferMs = 1000.0 * Frames / Rate;
    state.counters["queue_to_signal_mean_ms"] = measured ? sum / measured : 0;
    state.counters["queue_to_signal_max_ms"] = worst;
    state.counters["capture_to_signal_max_ms"] = bufferMs + worst;
    state.counters["signals"] = received;
}
BENCHMARK(BM_LinuxAudioCaptureLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace linuxAudioBench
