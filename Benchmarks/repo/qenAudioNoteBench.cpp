// Audio notes: a minute of 16 kHz microphone samples through the recorder into a note's file
// (encoding, enciphered appends and the counters), beside libopus encoding the same samples; and
// the player's refill of 8 s of queue from a note's file (read, decipher, decode), beside libopus
// decoding the same frames from memory.
#include "core/media/qenAudioInput.h"
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenGadgetDatumAudioPlayer.h"
#include "repo/qenGadgetDatumAudioRecorder.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using qen::SmartPointer;
using qen::bench::ensureSystem;
using qen::bench::ScratchFolder;

constexpr int Rate = 16000;
// At 16 kHz, 320 samples are 20 ms, so a minute is 960000 / 320 = 3000 frames, and a callback
// block of 1600 samples is exactly 5 frames.
constexpr unsigned FrameSamples = 320;
constexpr unsigned MinuteSamples = 60 * Rate;
// The block a device callback hands over at a time (100 ms).
constexpr unsigned BlockSamples = 1600;

// A minute of speech-like sound: two tones whose loudness changes.
const std::vector<int16_t>& minuteOfSamples() {
    // Built once on the first call and shared from then on, so the recorder and libopus encode
    // identical samples.
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(MinuteSamples);
        for (unsigned i = 0; i < MinuteSamples; ++i) {
            const double t = double(i) / Rate;
            // The envelope swings between 0 and 1 three times a second. With both tones at their
            // peak the sum stays within 8000 + 3000 = 11000, so the cast to int16_t cannot
            // overflow.
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
            s[i] = int16_t(envelope *
                           (8000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 1330 * t)));
        }
        return s;
    }();
    return samples;
}

// An input without a device: start and stop do nothing, and samples arrive only when the benchmark
// sends signalSamples itself. That lets a minute of sound pass as fast as the recorder can take
// it.
class BenchInput : public qen::AudioInput {
public:
    explicit BenchInput(const qen::AudioInputParameters& parameters)
        : AudioInput(parameters) {}
    void start() override {}
    void stop() override {}
    // The benchmark's way to the input, which is made behind the delegate; the weak pointer does
    // not own it.
    static inline qen::WeakPointer<BenchInput> last;
};

qen::AudioInput* createBenchInput(const qen::AudioInputParameters& parameters) {
    BenchInput* input = new BenchInput(parameters);
    BenchInput::last = input;
    return input;
}

void BM_RecordMinute(benchmark::State& state) {
    ensureSystem();
    qen::System& system = *qen::internal::g_system;
    // The delegate has to be connected before the microphone opens, since the loop takes its input
    // from BenchInput::last, which only createBenchInput sets.
    system.delegateCreateAudioInput.connect(createBenchInput);
    ScratchFolder folder;
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::AudioNotes));
    repository->cacheDirectory = folder.cache();
    SmartPointer<qen::GadgetDatumAudioRecorder> recorder(new qen::GadgetDatumAudioRecorder(repository.get()));
    const std::vector<int16_t>& samples = minuteOfSamples();
    for (auto _ : state) {
        recorder->slotOpenMicrophone();
        // Fetched again after each opening, because an input created for this round replaces the
        // one of the round before.
        BenchInput* input = BenchInput::last.get();
        for (unsigned at = 0; at < MinuteSamples; at += BlockSamples) {
            // The pointer is to bytes but the last argument counts samples: 1600 for a block of
            // 3200 bytes. A minute takes 960000 / 1600 = 600 rounds.
            input->signalSamples.send(103, reinterpret_cast<const unsigned char*>(samples.data() + at),
                                      BlockSamples);
            // The main-loop step after each callback encodes what arrived.
            system.deferredMainThreadCall.run();
        }
        // Checked while the microphone is still open: all 3000 frames must have been appended by
        // the main-loop steps alone, otherwise the timing would cover less than a minute of sound.
        qen::Datum* note = recorder->getRecording();
        if (!note || note->ext->audioData->totalFrames != MinuteSamples / FrameSamples)
            state.SkipWithError("frames missing");
        recorder->slotCloseMicrophone();
        // Clean-up stays off the clock. The file is deleted through note before the datums are
        // cleared, because note is a plain pointer; the index is rebuilt last, from the emptied
        // list.
        state.PauseTiming();
        note->ext->audioData->deleteFile();
        repository->datums.clear();
        repository->reindex();
        state.ResumeTiming();
    }
    // The inverted rate gives seconds of processor time per second of sound: at 30 ms a minute it
    // shows 0.03 / 60 = 0.0005.
    state.counters["realtime"] = benchmark::Counter(
        double(state.iterations()) * 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * MinuteSamples);
}
BENCHMARK(BM_RecordMinute)->Unit(benchmark::kMillisecond);

void BM_RecordMinuteOpusEncode(benchmark::State& state) {
    const std::vector<int16_t>& samples = minuteOfSamples();
    std::vector<unsigned char> packet(4000);
    for (auto _ : state) {
        int error = 0;
        // A new encoder for each minute, so every iteration starts from the same state and pays
        // for the set-up, as a new note would.
        OpusEncoder* encoder = opus_encoder_create(Rate, 1, OPUS_APPLICATION_AUDIO, &error);
        // 20000 bits a second come to about 50 bytes for a frame of 20 ms.
        opus_encoder_ctl(encoder, OPUS_SET_BITRATE(20000));
        for (unsigned at = 0; at < MinuteSamples; at += FrameSamples) {
            const int n = opus_encode(encoder, samples.data() + at, int(FrameSamples), packet.data(),
                                      int(packet.size()));
            benchmark::DoNotOptimize(n);
        }
        opus_encoder_destroy(encoder);
    }
    state.counters["realtime"] = benchmark::Counter(
        double(state.iterations()) * 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * MinuteSamples);
}
BENCHMARK(BM_RecordMinuteOpusEncode)->Unit(benchmark::kMillisecond);

// A 10 s note of the minute's first frames, encoded by libopus, in a note's file.
struct PlayerFixture {
    PlayerFixture() {
        ensureSystem();
        repository = new qen::Repository(qen::Repository::Usage::AudioNotes);
        repository->cacheDirectory = folder.cache();
        note = repository->createDatum();
        note->ext->audioInfo = new qen::DatumExtAudioInfo();
        note->ext->audioInfo->sampleRate = Rate;
        note->ext->audioInfo->compressionFormat = 407;
        note->ext->audioData = new qen::DatumExtAudioData(note);
        int error = 0;
        OpusEncoder* encoder = opus_encoder_create(Rate, 1, OPUS_APPLICATION_AUDIO, &error);
        opus_encoder_ctl(encoder, OPUS_SET_BITRATE(20000));
        unsigned char packet[4000];
        // 160000 samples make 500 frames, more than the 400 that a refill of 8 s takes.
        for (unsigned at = 0; at < 10 * Rate; at += FrameSamples) {
            const int n =
                opus_encode(encoder, minuteOfSamples().data() + at, int(FrameSamples), packet, sizeof packet);
            // The same packet is kept in memory and appended to the note's file, so the player and
            // the libopus peer decode equal frames.
            frames.emplace_back(packet, packet + n);
            note->ext->audioData->appendFrame({packet, uint32_t(n)});
        }
        opus_encoder_destroy(encoder);
        // The totals are copied only after the last append, since audioData counts the frames and
        // bytes as they come in.
        note->ext->audioInfo->totalFrames = note->ext->audioData->totalFrames;
        note->ext->audioInfo->totalBytes = note->ext->audioData->totalBytes;
        note->ext->audioInfo->totalSamples = 10 * Rate;
        note->finalVersion = true;
    }
    ~PlayerFixture() { note->ext->audioData->deleteFile(); }

    // Declared first and so destroyed last: the directory outlives the repository that uses it.
    ScratchFolder folder;
    SmartPointer<qen::Repository> repository;
    qen::Datum* note = nullptr;
    std::vector<std::vector<unsigned char>> frames;
};

void BM_PlayerRefill(benchmark::State& state) {
    PlayerFixture fixture;
    SmartPointer<qen::GadgetDatumAudioPlayer> player(
        new qen::GadgetDatumAudioPlayer(fixture.note->datumGUID, fixture.repository.get(), qen::GUID()));
    for (auto _ : state) {
        // Playing from the start fills the queue 8 s ahead; stopping drops it again.
        player->startOutput();
        // A read position still at 0 would mean that no frame was taken from the file, and the
        // time would measure nothing.
        if (!player->isPlaying() || player->getReadPosition() == 0)
            state.SkipWithError("not playing");
        player->stopOutput();
    }
    // 8 s / 20 ms = 400 frames. The number is assumed, not counted from the player, and matches
    // the peer's so that the item rates compare.
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_PlayerRefill)->Unit(benchmark::kMicrosecond);

void BM_PlayerRefillOpusDecode(benchmark::State& state) {
    PlayerFixture fixture;
    std::vector<int16_t> pcm(5760);
    for (auto _ : state) {
        int error = 0;
        // The decoder carries state from frame to frame, so each pass starts a new one at frame 0.
        OpusDecoder* decoder = opus_decoder_create(Rate, 1, &error);
        // 8 s: 400 frames of 20 ms.
        for (unsigned i = 0; i < 400; ++i) {
            // The output capacity is given in samples, not bytes; a frame here needs 320 of the
            // 5760.
            const int n = opus_decode(decoder, fixture.frames[i].data(), int(fixture.frames[i].size()),
                                      pcm.data(), int(pcm.size()), 0);
            benchmark::DoNotOptimize(n);
        }
        opus_decoder_destroy(decoder);
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_PlayerRefillOpusDecode)->Unit(benchmark::kMicrosecond);

} // namespace
