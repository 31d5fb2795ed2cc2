// Test doubles and a fixture for the audio-note recorder and player: a microphone that sends a
// 440 Hz sine (16 kHz mono, format 103) when the test says, a speaker that asks for samples when
// the test says, both bound to the System's factories; a repository of usage AudioNotes with its
// cache folder in a temporary directory; notes built from frames that libopus encodes directly;
// and the pitch of decoded samples by zero crossings.
#pragma once

#include "core/media/qenAudioInput.h"
#include "core/media/qenAudioOutput.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qen::test {

constexpr int NoteRate = 16000;
constexpr unsigned NoteFrameSamples = 320;

// Samples of a sine, continuing from phase sample `start`.
inline std::vector<int16_t> sineSamples(unsigned count, uint64_t start, double hertz = 440.0,
                                        double amplitude = 12000.0) {
    std::vector<int16_t> samples(count);
    for (unsigned i = 0; i < count; ++i)
        samples[i] =
            int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * hertz * double(start + i) / NoteRate)));
    return samples;
}

class TestAudioInput : public AudioInput {
public:
    explicit TestAudioInput(const AudioInputParameters& parameters)
        : AudioInput(parameters) {}
    void start() override { running = true; }
    void stop() override {
        running = false;
        ++stops;
    }
    // Sends count samples of the sine in blocks of 1600, as a device callback would.
    void sendSine(unsigned count) {
        while (count > 0) {
            const unsigned n = count < 1600 ? count : 1600;
            const std::vector<int16_t> block = sineSamples(n, sent);
            signalSamples.send(103, reinterpret_cast<const unsigned char*>(block.data()), n);
            sent += n;
            count -= n;
        }
    }
    bool running = false;
    uint64_t sent = 0;
    // Stops of every input made.
    static inline int stops = 0;
};

class TestAudioOutput : public AudioOutput {
public:
    explicit TestAudioOutput(const AudioOutputParameters& parameters)
        : AudioOutput(parameters) {}
    void start() override { running = true; }
    void stop() override { running = false; }
    // Asks the receiver for count samples; the bytes it wrote.
    std::vector<int16_t> request(unsigned count) {
        std::vector<int16_t> samples(count, int16_t(0x5555));
        signalAudioRequest.send(reinterpret_cast<unsigned char*>(samples.data()), 103, count);
        return samples;
    }
    bool running = false;
};

// What the factories made, and whether they make anything at all.
struct AudioDevices {
    static inline WeakPointer<TestAudioInput> lastInput;
    static inline WeakPointer<TestAudioOutput> lastOutput;
    static inline int inputsMade = 0;
    static inline int outputsMade = 0;
    static inline bool inputAvailable = true;
    static inline bool outputAvailable = true;
    static inline bool permission = true;
    static inline std::vector<bool> idleTimer;

    static AudioInput* createInput(const AudioInputParameters& parameters) {
        if (!inputAvailable)
            return nullptr;
        TestAudioInput* input = new TestAudioInput(parameters);
        lastInput = input;
        ++inputsMade;
        return input;
    }
    static AudioOutput* createOutput(const AudioOutputParameters& parameters) {
        if (!outputAvailable)
            return nullptr;
        TestAudioOutput* output = new TestAudioOutput(parameters);
        lastOutput = output;
        ++outputsMade;
        return output;
    }
    static bool hasPermission() { return permission; }
    static void setIdleTimer(bool sleepAllowed) { idleTimer.push_back(sleepAllowed); }
};

class AudioNoteTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        AudioDevices::lastInput = nullptr;
        AudioDevices::lastOutput = nullptr;
        AudioDevices::inputsMade = AudioDevices::outputsMade = 0;
        AudioDevices::inputAvailable = AudioDevices::outputAvailable = AudioDevices::permission = true;
        AudioDevices::idleTimer.clear();
        TestAudioInput::stops = 0;
        system().delegateCreateAudioInput.connect(AudioDevices::createInput);
        system().delegateCreateAudioOutput.connect(AudioDevices::createOutput);
        system().delegateHasAudioInputEnabled.connect(AudioDevices::hasPermission);
        system().delegateSetIdleTimer.connect(AudioDevices::setIdleTimer);
        temp.makeDirectory("cache");
        repository = new Repository(Repository::Usage::AudioNotes);
        repository->cacheDirectory = temp / "cache";
        now = 5000;
        readClock(now);
    }
    void TearDown() override {
        repository = nullptr;
        FrameClockTest::TearDown();
    }

    // One main-loop step 16 ms later: the main queue's deferred calls run.
    void step() {
        now += 16;
        setClock(now);
        system().processEvents(0);
    }
    TestAudioInput* input() const { return AudioDevices::lastInput.get(); }
    TestAudioOutput* output() const { return AudioDevices::lastOutput.get(); }

    // A note of `frames` copies of one 20 ms sine frame; the info claims totalFrames (frames
    // when 0), the samples of those frames, and the note is final when asked.
    Datum* makeNote(unsigned frames, unsigned totalFrames, bool final) {
        Datum* note = repository->createDatum();
        note->ext->audioInfo = new DatumExtAudioInfo();
        note->ext->audioInfo->sampleRate = NoteRate;
        note->ext->audioInfo->compressionFormat = 407;
        note->ext->audioInfo->totalFrames = totalFrames ? totalFrames : frames;
        note->ext->audioInfo->totalSamples = note->ext->audioInfo->totalFrames * NoteFrameSamples;
        note->ext->audioData = new DatumExtAudioData(note);
        appendFrames(note, frames);
        note->finalVersion = final;
        return note;
    }
    void appendFrames(Datum* note, unsigned frames) {
        const std::string& frame = sineFrame();
        for (unsigned i = 0; i < frames; ++i)
            EXPECT_TRUE(note->ext->audioData->appendFrame(
                {reinterpret_cast<const unsigned char*>(frame.data()), uint32_t(frame.size())}));
        note->ext->audioInfo->totalBytes = note->ext->audioData->totalBytes;
    }
    // One 20 ms frame of the sine, encoded by libopus itself as the recorder's settings say.
    static const std::string& sineFrame() {
        static const std::string frame = [] {
            int error = 0;
            OpusEncoder* encoder = opus_encoder_create(NoteRate, 1, OPUS_APPLICATION_AUDIO, &error);
            opus_encoder_ctl(encoder, OPUS_SET_BITRATE(20000));
            const std::vector<int16_t> samples = sineSamples(NoteFrameSamples, 0);
            unsigned char packet[1500];
            const int n = opus_encode(encoder, samples.data(), int(NoteFrameSamples), packet, sizeof packet);
            opus_encoder_destroy(encoder);
            return std::string(reinterpret_cast<const char*>(packet), n > 0 ? size_t(n) : 0);
        }();
        return frame;
    }

    TemporaryDirectory temp;
    SmartPointer<Repository> repository;
    uint64_t now = 0;
};

// Pitch in Hz of the samples from zero crossings (rising and falling), skipping the first
// `skip` samples of the decoder's start.
inline double zeroCrossingHertz(const std::vector<int16_t>& samples, size_t skip) {
    size_t crossings = 0;
    for (size_t i = skip + 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    const double seconds = double(samples.size() - skip - 1) / NoteRate;
    return double(crossings) / 2.0 / seconds;
}

} // namespace qen::test
