// The desktop's microphone and speakers over SDL2's queued audio, run on SDL's disk driver: the
// input reads a sine file generated here, the output writes a file read back here. Buffers of
// 1/40 s, the signals on the main thread between steps, the microphone open only while
// recording, silence primed before playback, route changes, failures and an Opus round trip.
#include "glue-linux/qenLinuxAudio.h"

#include "core/media/qenAudioBuffers.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-linux/qenLinuxAdapter.h"
#include "glue-opus/qenOpusAudioDecoder.h"
#include "glue-opus/qenOpusAudioEncoder.h"
#include "support/qenLogLines.h"
#include "support/qenProcessEnvironment.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace linuxAudioTest {

using qen::test::EnvironmentValue;

// The input file holds SineRate samples, one second of tone at this rate, and the expected values
// in the recording tests are generated from the same constants, so changing one here changes both
// sides together.
constexpr int SineRate = 8000;
constexpr int SineFrequency = 440;
constexpr double SineAmplitude = 10000.0;
// In the layout test below this format makes one channel of two bytes a frame, and Stereo two
// channels of four bytes a frame.
constexpr qen::FormatID Mono = 103;
constexpr qen::FormatID Stereo = 123;

std::vector<int16_t> sine(int samples) {
    std::vector<int16_t> values(samples);
    for (int i = 0; i < samples; ++i)
        values[i] = int16_t(std::lround(SineAmplitude * std::sin(2.0 * M_PI * SineFrequency * i / SineRate)));
    return values;
}

// The bytes are in the host's own order, and samplesOf reads them back the same way, so both must
// run on one machine.
std::string bytesOf(const std::vector<int16_t>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
}

// The division rounds down, so an odd last byte is left out; copying by the vector's size and not
// the string's keeps memcpy inside the vector.
std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

// The samples without the runs of at least `run` zeros: the silence SDL's disk thread writes
// whenever its queue is empty, between the buffers the output queued.
std::vector<int16_t> withoutSilence(const std::vector<int16_t>& samples, size_t run = 1) {
    // With the default run of 1 each zero goes, so the exact comparisons need receivers that write
    // no zeros. With run 4, {5, 0, 0, 7} comes back whole and {5, 0, 0, 0, 0, 7} becomes {5, 7}.
    std::vector<int16_t> kept;
    for (size_t i = 0; i < samples.size();) {
        if (samples[i] != 0) {
            kept.push_back(samples[i++]);
            continue;
        }
        // Measures the whole run of zeros before deciding: whether a zero stays depends on the
        // length of its run, which is not known at its first sample.
        size_t end = i;
        while (end < samples.size() && samples[end] == 0)
            ++end;
        // A run shorter than the limit counts as part of the signal and goes back in at full
        // length.
        if (end - i < run)
            kept.insert(kept.end(), end - i, int16_t(0));
        i = end;
    }
    return kept;
}

// How many of this process's descriptors name the file: the disk driver's capture device holds
// its input file open.
int openDescriptorsOf(const std::string& path) {
    // Returns -1 if the descriptor directory can not be read, so a test expecting 0 open
    // descriptors fails instead of passing by accident.
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return -1;
    while (dirent* entry = readdir(directory)) {
        // readlink writes no terminating zero. The zeroed array and the one byte held back from
        // the size supply it, which the comparison with a C string below needs.
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        // The entries "." and ".." are no links, so readlink gives -1 for them and they add
        // nothing. A descriptor counts only if its link target equals the path character for
        // character, so the path must be absolute and without symbolic links.
        count += length > 0 && path == target;
    }
    closedir(directory);
    return count;
}

// The fixture for tests that open devices. Its members point SDL at the disk driver while the
// fixture is constructed, SetUp writes the input file, and the test bodies then drive everything
// through step: the signals under test are expected from those calls, on the thread that SetUp
// noted. A test that wants another driver or input file sets its own EnvironmentValue on top.
class LinuxAudioTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        // The input file must exist before a test starts an input: the disk driver opens it when
        // the capture device opens, and a missing file makes that fail, which the table of
        // failures below uses on purpose.
        temp.write("in.raw", bytesOf(sine(SineRate)));
        mainThread = std::this_thread::get_id();
    }

    // The defaults match the generated file, one channel at 8000 Hz, so a recording with them can
    // be compared sample by sample with sine(SineRate).
    qen::AudioInputParameters inputParameters(qen::FormatID format = Mono, int rate = SineRate) const {
        qen::AudioInputParameters parameters;
        parameters.format = format;
        parameters.sampleRate = rate;
        return parameters;
    }
    qen::AudioOutputParameters outputParameters(qen::FormatID format = Mono, int rate = SineRate) const {
        qen::AudioOutputParameters parameters;
        parameters.format = format;
        parameters.sampleRate = rate;
        return parameters;
    }

    // One turn of the system's event processing. Between two calls the test can look at its
    // variables without locks, as the receivers are expected to run inside this call.
    void step() { system().processEvents(0); }
    // Steps, a millisecond apart, until done answers true; false after ten seconds.
    bool stepUntil(const std::function<bool()>& done) {
        // A steady clock, so setting the system time during a run neither cuts the wait short nor
        // stretches it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            step();
            // The condition is checked after the step, so at least one step runs even if it
            // already held. The sleep afterwards gives SDL's device thread time to work.
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // For showing that something does not happen: a fixed number of turns, after which the
    // counters must be unchanged.
    void steps(int count) {
        for (int i = 0; i < count; ++i) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Waits until SDL has played all the output holds.
    bool drain(const qen::LinuxAudioOutput& output) {
        // An empty queue means the device thread has taken the last bytes, not that they have
        // reached the file. The tests that read out.raw therefore release the output first.
        return stepUntil([&] { return SDL_GetQueuedAudioSize(output.getDevice()) == 0; });
    }
    // Holds the silence of the device as well as the queued buffers, so what is compared usually
    // goes through withoutSilence.
    std::vector<int16_t> written() const { return samplesOf(temp.read("out.raw")); }

    // The disk driver, with files in the temporary directory, set before SDL's audio starts, and
    // without its real-time pace: its thread reads and writes a buffer whenever it runs. The
    // output file then holds silence wherever SDL's queue ran dry between two steps.
    qen::test::TemporaryDirectory temp;
    // These values use temp, so temp has to stay declared above them: members are constructed in
    // the order of their declaration.
    EnvironmentValue driver{"SDL_AUDIODRIVER", "disk"};
    EnvironmentValue outputFile{"SDL_DISKAUDIOFILE", temp / "out.raw"};
    EnvironmentValue inputFile{"SDL_DISKAUDIOFILEIN", temp / "in.raw"};
    EnvironmentValue delay{"SDL_DISKAUDIODELAY", "0"};
    // The thread that runs SetUp and the test body; receivers compare their own thread with it.
    std::thread::id mainThread;
};

TEST(LinuxAudioLayoutTest, ABufferHoldsAFortiethOfASecond) {
    struct LayoutCase {
        qen::FormatID format;
        int rate;
        int channels;
        unsigned frames;
        unsigned bytes;
    };
    // A buffer is a fortieth of the rate in frames, rounded down to whole ones: 48000 / 40 = 1200
    // frames of 4 bytes give 4800 bytes, and 44100 / 40 = 1102.5 gives 1102 frames of 2 bytes,
    // 2204 bytes.
    const LayoutCase cases[] = {
        {Stereo, 48000, 2, 1200, 4800},
        {Mono, 8000, 1, 200, 400},
        {Mono, 44100, 1, 1102, 2204},
        // A format of another size still makes a one-channel 16-bit stream; the buffer follows the
        // format's own size, so eight bits give half the frames.
        {102, 8000, 1, 100, 200},
    };
    for (const LayoutCase& row : cases) {
        SCOPED_TRACE(testing::Message() << row.format << " at " << row.rate);
        const qen::LinuxAudioLayout layout = qen::linuxAudioLayout(row.format, row.rate);
        EXPECT_EQ(layout.channels, row.channels);
        EXPECT_EQ(layout.bufferFrames, row.frames);
        EXPECT_EQ(layout.bufferBytes, row.bytes);
    }
}

TEST_F(LinuxAudioTest, RecordsTheFileInOrderOnTheMainThreadWithTheMicrophoneOpenOnlyMeanwhile) {
    // Created before the input, so that a line logged during its construction would be caught too.
    qen::test::LogLines log;
    qen::SmartPointer<qen::LinuxAudioInput> input(new qen::LinuxAudioInput(inputParameters()));
    ASSERT_TRUE(input->isReady());
    const std::string file = temp / "in.raw";
    // Being ready does not mean holding the microphone: the constructor leaves no capture device
    // open.
    EXPECT_EQ(openDescriptorsOf(file), 0);

    std::vector<int16_t> recorded;
    int signals = 0;
    bool elsewhere = false;
    input->signalSamples.connect([&](qen::FormatID format, const unsigned char* samples, unsigned frames) {
        ++signals;
        // Gathers over all signals with |=, so a single call from another thread is enough to fail
        // the check after the loop.
        elsewhere |= std::this_thread::get_id() != mainThread;
        EXPECT_EQ(format, Mono);
        EXPECT_EQ(frames, 200u);
        const auto* values = reinterpret_cast<const int16_t*>(samples);
        recorded.insert(recorded.end(), values, values + frames);
    });
    input->stop(); // idle: nothing
    input->start();
    // A second start while recording must not open a second device, which the count of exactly one
    // descriptor shows.
    input->start();
    EXPECT_EQ(openDescriptorsOf(file), 1);
    EXPECT_EQ(signals, 0) << "samples arrive on steps only";
    // One second is 8000 / 200 = 40 signals. Recording may go on past the end of the file, so more
    // samples than that can arrive.
    ASSERT_TRUE(stepUntil([&] { return recorded.size() >= size_t(SineRate); }));
    EXPECT_FALSE(elsewhere);

    // One second of the file, in order, nothing lost or doubled.
    const std::vector<int16_t> expected = sine(SineRate);
    // Must come before the comparison: std::equal takes its length from the expected samples and
    // would read past the end of a shorter recording.
    ASSERT_GE(recorded.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorded.begin()));

    input->stop();
    // Stop gives the microphone back at once, with no further step needed.
    EXPECT_EQ(openDescriptorsOf(file), 0);
    const int stopped = signals;
    // Twenty more turns show that no buffer captured before the stop is still delivered late.
    steps(20);
    EXPECT_EQ(signals, stopped);
    input->stop();
    // Normal recording logs nothing: no sample can reach a line.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
}

TEST_F(LinuxAudioTest, PlaysThreeBuffersOfSilenceThenTheReceiversSamplesAndLetsTheQueuePlayOut) {
    qen::test::LogLines log;
    qen::SmartPointer<qen::LinuxAudioOutput> output(new qen::LinuxAudioOutput(outputParameters()));
    ASSERT_TRUE(output->isReady());
    int requests = 0;
    bool elsewhere = false;
    // Numbers the samples through: request 1 writes 1 to 200, request 2 writes 201 to 400. Lost,
    // doubled or swapped buffers show in the file, and no sample is 0, so removing silence takes
    // none of them, as long as fewer than 65536 samples are asked for, where the 16-bit value
    // would wrap to 0.
    output->signalAudioRequest.connect([&](unsigned char* buffer, qen::FormatID format, unsigned frames) {
        ++requests;
        elsewhere |= std::this_thread::get_id() != mainThread;
        EXPECT_EQ(format, Mono);
        EXPECT_EQ(frames, 200u);
        auto* values = reinterpret_cast<int16_t*>(buffer);
        for (unsigned i = 0; i < frames; ++i)
            values[i] = int16_t((requests - 1) * 200 + i + 1);
    });

    // The device thread waits while the test holds its lock: what start queued stays to be seen.
    SDL_LockAudioDevice(output->getDevice());
    // SDL lets the thread that holds the device lock take it again, so start, the size queries and
    // stop can run inside the locked stretch.
    output->start();
    // Three buffers of 200 frames at 2 bytes each, 1200 bytes in all.
    EXPECT_EQ(SDL_GetQueuedAudioSize(output->getDevice()), 3u * 400u);
    output->start(); // while playing: nothing, no second priming
    EXPECT_EQ(SDL_GetQueuedAudioSize(output->getDevice()), 3u * 400u);
    // The priming is silence of the output's own; the receiver is first asked on a later step.
    EXPECT_EQ(requests, 0);
    // Without this the device thread could take nothing from the queue, no room would appear and
    // the wait below would time out.
    SDL_UnlockAudioDevice(output->getDevice());

    ASSERT_TRUE(stepUntil([&] { return requests >= 12; }));
    EXPECT_FALSE(elsewhere);
    SDL_LockAudioDevice(output->getDevice());
    // Read under the lock, so that the device thread can not shrink the queue between this value
    // and the one after the stop.
    const Uint32 queued = SDL_GetQueuedAudioSize(output->getDevice());
    output->stop();
    // Stopping drops nothing queued.
    EXPECT_EQ(SDL_GetQueuedAudioSize(output->getDevice()), queued);
    SDL_UnlockAudioDevice(output->getDevice());
    // Taken after the stop, this is the number of buffers that must be in the file, and the number
    // that must not grow while the queue plays out.
    const int stopped = requests;
    ASSERT_TRUE(drain(*output));
    steps(10);
    EXPECT_EQ(requests, stopped);

    // A start after the stop primes silence again.
    SDL_LockAudioDevice(output->getDevice());
    output->start();
    EXPECT_EQ(SDL_GetQueuedAudioSize(output->getDevice()), 3u * 400u);
    // No step ran since the start, so this round adds three silent buffers and no request.
    output->stop();
    SDL_UnlockAudioDevice(output->getDevice());
    ASSERT_TRUE(drain(*output));
    // Releases the output before its file is read, so that the end of the file is there too.
    output = nullptr;

    const std::vector<int16_t> file = written();
    // 600 samples are the three primed buffers of 200; the check also keeps the range below inside
    // the file.
    ASSERT_GE(file.size(), 600u);
    EXPECT_TRUE(std::all_of(file.begin(), file.begin() + 600, [](int16_t value) { return value == 0; }));
    // Every sample the receiver wrote, in order, each once.
    std::vector<int16_t> expected(size_t(stopped) * 200);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = int16_t(i + 1);
    // The zeros removed are both primings and the gaps the device filled itself; what is left must
    // be the numbered samples alone.
    EXPECT_EQ(withoutSilence(file), expected);
    // The streamed text is evaluated only if the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
}

TEST_F(LinuxAudioTest, AReceiverThatWritesNothingPlaysTheBuffersEarlierContents) {
    qen::SmartPointer<qen::LinuxAudioOutput> output(new qen::LinuxAudioOutput(outputParameters()));
    ASSERT_TRUE(output->isReady());
    int requests = 0;
    output->signalAudioRequest.connect([&](unsigned char* buffer, qen::FormatID, unsigned frames) {
        // Requests 1 to 3 fill their buffers with their own number and the later ones leave them
        // alone, so the file tells which buffer each later request was handed.
        ++requests;
        if (requests <= 3) {
            auto* values = reinterpret_cast<int16_t*>(buffer);
            std::fill(values, values + frames, int16_t(requests));
        }
        // Stopping from inside the request still plays the buffer it fills.
        if (requests == 6)
            output->stop();
    });
    output->start();
    // The stop comes from inside a step, in the sixth request, so the test waits for the state to
    // change instead of calling stop itself.
    ASSERT_TRUE(stepUntil([&] { return !output->isPlaying(); }));
    ASSERT_TRUE(drain(*output));
    steps(5);
    // The steps after the drain would have brought a seventh request if the stop from inside the
    // receiver had not held.
    EXPECT_EQ(requests, 6);
    output = nullptr;

    // The three buffers go round: requests 4 to 6 found what requests 1 to 3 wrote.
    std::vector<int16_t> expected;
    for (int16_t value : {1, 2, 3, 1, 2, 3})
        expected.insert(expected.end(), 200, value);
    EXPECT_EQ(withoutSilence(written()), expected);
}

TEST_F(LinuxAudioTest, BothDirectionsSignalWholeBuffersOfTheirFormat) {
    struct FormatCase {
        qen::FormatID format;
        int rate;
        unsigned frames;
    };
    for (const FormatCase& row : {FormatCase{Stereo, 48000, 1200}, FormatCase{Mono, 44100, 1102}}) {
        SCOPED_TRACE(testing::Message() << row.format << " at " << row.rate);
        qen::SmartPointer<qen::LinuxAudioInput> input(
            new qen::LinuxAudioInput(inputParameters(row.format, row.rate)));
        qen::SmartPointer<qen::LinuxAudioOutput> output(
            new qen::LinuxAudioOutput(outputParameters(row.format, row.rate)));
        ASSERT_TRUE(input->isReady());
        ASSERT_TRUE(output->isReady());
        // The receivers only note format and size here; the contents are checked by the tests
        // above.
        std::vector<std::pair<qen::FormatID, unsigned>> captured, requested;
        input->signalSamples.connect([&](qen::FormatID format, const unsigned char*, unsigned frames) {
            captured.emplace_back(format, frames);
        });
        output->signalAudioRequest.connect([&](unsigned char*, qen::FormatID format, unsigned frames) {
            requested.emplace_back(format, frames);
        });
        input->start();
        output->start();
        // Input and output run at the same time, each with a device of its own, and three signals
        // from both show that neither holds up the other.
        ASSERT_TRUE(stepUntil([&] { return captured.size() >= 3 && requested.size() >= 3; }));
        input->stop();
        output->stop();
        // Each signal is compared, not just the first, so a partial buffer anywhere would fail.
        // 44100 Hz is the case where a fortieth of a second is no whole number of frames.
        for (const auto& signal : captured)
            EXPECT_EQ(signal, std::make_pair(row.format, row.frames));
        for (const auto& signal : requested)
            EXPECT_EQ(signal, std::make_pair(row.format, row.frames));
    }
}

// Exactly one line, an error holding `text`; the log is then cleared.
void expectOneLine(qen::test::LogLines& log, const char* text) {
    // A failed count returns from this helper only, not from the test, and leaves the log
    // uncleared, so the caller's later check for an empty log fails as well.
    const std::vector<qen::test::LogLines::Line> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, qen::logging::Error);
    EXPECT_NE(lines[0].text.find(text), std::string::npos) << lines[0].text;
    log.clear();
}

TEST_F(LinuxAudioTest, ObjectsThatCanNotBeSetUpAreNotReadyAndIgnoreStart) {
    struct NotReadyCase {
        const char* name;
        bool input;
        qen::FormatID format;
        int rate;
        const char* driver;    // the SDL audio driver for the row
        bool missingInputFile; // the disk driver's capture device can not open
        const char* line;      // what the one error line holds
    };
    // The lines tell two kinds of failure apart: "reason=" where the parameters are refused,
    // "sdl=" where SDL could not open a device. At 39 Hz a fortieth of a second is less than one
    // frame, so there is no buffer to queue although the rate is positive.
    const NotReadyCase cases[] = {
        {"input rate 0", true, Mono, 0, "disk", false, "can not create audio queue, reason=sample rate 0 Hz"},
        {"input negative rate", true, Mono, -8000, "disk", false, "can not create audio queue, reason="},
        {"input rate too high", true, Stereo, 384001, "disk", false, "can not create audio queue, reason="},
        {"input format without a size", true, 0, 8000, "disk", false,
         "can not create audio queue, reason=format 0"},
        {"no capture device", true, Mono, 8000, "disk", true, "can not create audio queue, sdl="},
        {"input without a driver", true, Mono, 8000, "no-such-driver", false,
         "can not create audio queue, sdl="},
        {"output rate 0", false, Mono, 0, "disk", false, "can not create audio queue, status=-1, reason="},
        {"output rate too high", false, Mono, 400000, "disk", false,
         "can not create audio queue, status=-1, reason="},
        {"output rate too low for a frame", false, Mono, 39, "disk", false,
         "can not create audio queue, status=-1, reason=format 103 at 39 Hz"},
        {"output without a driver", false, Mono, 8000, "no-such-driver", false,
         "can not create audio queue, status=-1, sdl="},
    };
    for (const NotReadyCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Both values must be set before the object is constructed, since the failure is expected,
        // and logged, in the constructor. They live for one turn of the loop and cover the
        // fixture's own values.
        EnvironmentValue driverOfRow("SDL_AUDIODRIVER", row.driver);
        EnvironmentValue inputOfRow("SDL_DISKAUDIOFILEIN",
                                    row.missingInputFile ? temp / "missing.raw" : temp / "in.raw");
        qen::test::LogLines log;
        int signals = 0;
        if (row.input) {
            qen::SmartPointer<qen::LinuxAudioInput> input(
                new qen::LinuxAudioInput(inputParameters(row.format, row.rate)));
            EXPECT_FALSE(input->isReady());
            // Connected although the object is not ready, so that a start that wrongly went ahead
            // would show in the count.
            input->signalSamples.connect([&](qen::FormatID, const unsigned char*, unsigned) { ++signals; });
            // Checks and clears the constructor's line, which lets the check at the end of the row
            // see only what start, the steps and stop log.
            expectOneLine(log, row.line);
            input->start();
            steps(5);
            EXPECT_FALSE(input->isRecording());
            input->stop();
        } else {
            qen::SmartPointer<qen::LinuxAudioOutput> output(
                new qen::LinuxAudioOutput(outputParameters(row.format, row.rate)));
            EXPECT_FALSE(output->isReady());
            output->signalAudioRequest.connect([&](unsigned char*, qen::FormatID, unsigned) { ++signals; });
            expectOneLine(log, row.line);
            output->start();
            steps(5);
            EXPECT_FALSE(output->isPlaying());
            output->stop();
        }
        EXPECT_EQ(signals, 0);
        EXPECT_TRUE(log.lines().empty()) << "start of an object that is not ready logs nothing";
    }
}

TEST_F(LinuxAudioTest, DeviceChangesAfterTheFirstStepAreRouteChangesOncePerEvent) {
    std::vector<qen::System::AudioEvent> events;
    bool elsewhere = false;
    // Connected before the devices are created, so an event caused by SDL's own start would be
    // counted and fail the check for none.
    system().signalAudioEvent.connect([&](qen::System::AudioEvent event) {
        events.push_back(event);
        elsewhere |= std::this_thread::get_id() != mainThread;
    });
    qen::SmartPointer<qen::LinuxAudioInput> input(new qen::LinuxAudioInput(inputParameters()));
    qen::SmartPointer<qen::LinuxAudioOutput> output(new qen::LinuxAudioOutput(outputParameters()));
    ASSERT_TRUE(input->isReady());
    ASSERT_TRUE(output->isReady());

    // Pushes a made-up device event into SDL's queue. The event is zeroed first, so no field holds
    // stray memory, and SDL copies it, so a local variable is enough.
    const auto push = [](Uint32 type, Uint32 which, Uint8 capture) {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = type;
        event.adevice.which = which;
        event.adevice.iscapture = capture;
        SDL_PushEvent(&event);
    };
    // What SDL reports while it starts, and anything before the first step, is no change.
    push(SDL_AUDIODEVICEADDED, 0, 0);
    // The first of these steps takes the pushed event without reporting it; the other two show
    // that it does not come later.
    steps(3);
    EXPECT_TRUE(events.empty());

    // SDL reports devices from threads of its own.
    std::thread hotplug([&] {
        push(SDL_AUDIODEVICEADDED, 1, 1);
        push(SDL_AUDIODEVICEREMOVED, 0, 0);
    });
    // Joining first puts both events of the thread in the queue ahead of the next push, and makes
    // sure they are there when the steps run.
    hotplug.join();
    push(SDL_AUDIODEVICEREMOVED, 0, 1);
    // Other events are not audio devices.
    push(SDL_USEREVENT, 0, 0);
    steps(3);
    // Three device events give three route changes: one added and two removed, from playback and
    // capture alike. The user event adds none.
    EXPECT_EQ(events, std::vector<qen::System::AudioEvent>(3, qen::System::AudioEventRouteChanged));
    EXPECT_FALSE(elsewhere);
    // The receiver refers to local variables of this test, so it is disconnected before they go
    // out of scope.
    system().signalAudioEvent.clear();
}

TEST_F(LinuxAudioTest, RemovingTheCaptureDeviceStopsTheRecordingWithOneLine) {
    int events = 0;
    system().signalAudioEvent.connect([&](qen::System::AudioEvent) { ++events; });
    qen::SmartPointer<qen::LinuxAudioInput> input(new qen::LinuxAudioInput(inputParameters()));
    int signals = 0;
    input->signalSamples.connect([&](qen::FormatID, const unsigned char*, unsigned) { ++signals; });
    input->start();
    // Two signals show that the recording really runs and that the first step, before which device
    // events are ignored, is over.
    ASSERT_TRUE(stepUntil([&] { return signals >= 2; }));

    qen::test::LogLines log;
    SDL_Event removed;
    std::memset(&removed, 0, sizeof removed);
    removed.type = SDL_AUDIODEVICEREMOVED;
    // A removal names the opened device by its ID, so this has to be read while recording, when
    // the device is open.
    removed.adevice.which = input->getDevice();
    removed.adevice.iscapture = 1;
    SDL_PushEvent(&removed);
    // A single step must do both: stop the recording with its error line, and report the route
    // change.
    steps(1);
    EXPECT_FALSE(input->isRecording());
    EXPECT_EQ(log.count(qen::logging::Error, "recording stopped: the capture device was removed"), 1);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(events, 1);
    const int stopped = signals;
    // The input stays stopped: the removal is not followed by a reopening on a later step.
    steps(10);
    EXPECT_EQ(signals, stopped);
    system().signalAudioEvent.clear();
}

TEST_F(LinuxAudioTest, AReceiverThatThrowsIsCaughtWithOneLineAndThePumpGoesOn) {
    qen::test::LogLines log;
    qen::SmartPointer<qen::LinuxAudioInput> input(new qen::LinuxAudioInput(inputParameters()));
    qen::SmartPointer<qen::LinuxAudioOutput> output(new qen::LinuxAudioOutput(outputParameters()));
    std::vector<int16_t> recorded;
    int captures = 0;
    input->signalSamples.connect([&](qen::FormatID, const unsigned char* samples, unsigned frames) {
        // The first buffer is lost to the exception before anything is stored, so the recording
        // starts at sample 200 of the file.
        if (++captures == 1)
            throw std::runtime_error("receiver failed");
        const auto* values = reinterpret_cast<const int16_t*>(samples);
        recorded.insert(recorded.end(), values, values + frames);
    });
    int requests = 0;
    output->signalAudioRequest.connect([&](unsigned char*, qen::FormatID, unsigned) {
        // A thrown int is no std::exception and carries no text, so the line expected for it below
        // ends without a reason.
        if (++requests == 1)
            throw 7;
    });
    std::vector<qen::System::AudioEvent> events;
    system().signalAudioEvent.connect([&](qen::System::AudioEvent event) {
        // Stored before the throw, so both events count and the second one shows that the receiver
        // is still connected after failing.
        events.push_back(event);
        if (events.size() == 1)
            throw std::runtime_error("receiver failed");
    });
    input->start();
    output->start();
    // This step comes first because device events ahead of the first step are not reported.
    steps(1);
    SDL_Event added;
    std::memset(&added, 0, sizeof added);
    added.type = SDL_AUDIODEVICEADDED;
    SDL_PushEvent(&added);
    SDL_PushEvent(&added);
    ASSERT_TRUE(stepUntil([&] { return recorded.size() >= size_t(SineRate - 200) && requests >= 10; }));

    // Everything after the failed buffer arrived, in order.
    const std::vector<int16_t> expected = sine(SineRate);
    // The wait above made sure of 8000 - 200 = 7800 recorded samples, exactly the length compared
    // here.
    EXPECT_TRUE(std::equal(expected.begin() + 200, expected.end(), recorded.begin()));
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(log.count(qen::logging::Error, "audio input receiver failed: receiver failed"), 1);
    EXPECT_EQ(log.count(qen::logging::Error, "audio output receiver failed"), 1);
    EXPECT_EQ(log.count(qen::logging::Error, "audio event receiver failed: receiver failed"), 1);
    // One line for each of the three failures, and nothing else from the buffers and events that
    // followed.
    EXPECT_EQ(log.lines().size(), 3u);
    system().signalAudioEvent.clear();
}

// The count must not be 0, as it is the divisor. Summing in double avoids overflow: one sample of
// 10000 squared is already 100 million. For the generated sine the result is about 10000 /
// sqrt(2), or 7071.
double rms(const int16_t* samples, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count));
}

TEST_F(LinuxAudioTest, ASecondThroughTheOpusCodecsComesOutAsTheSameTone) {
    qen::SmartPointer<qen::LinuxAudioInput> input(new qen::LinuxAudioInput(inputParameters()));
    qen::SmartPointer<qen::LinuxAudioOutput> output(new qen::LinuxAudioOutput(outputParameters()));
    qen::AudioEncoderParameters encoding;
    encoding.sampleRate = SineRate;
    encoding.format = Mono;
    // At 8000 Hz this is 160 samples a packet against 200 in a captured buffer, so packets and
    // buffers do not line up: five packets span four buffers.
    encoding.frameDuration = 1; // 20 ms
    encoding.bitrate = 24000;
    qen::SmartPointer<qen::OpusAudioEncoder> encoder(new qen::OpusAudioEncoder(encoding));
    qen::AudioDecoderParameters decoding;
    decoding.sampleRate = SineRate;
    decoding.format = Mono;
    qen::SmartPointer<qen::OpusAudioDecoder> decoder(new qen::OpusAudioDecoder(decoding));
    qen::SmartPointer<qen::AudioBuffers> decoded(new qen::AudioBuffers(Mono, SineRate));
    ASSERT_TRUE(encoder->isValid());
    ASSERT_TRUE(decoder->isValid());

    // The chain runs from here: a captured buffer goes to the encoder, each packet straight to the
    // decoder, and the decoded samples wait in the shared AudioBuffers until the output asks for
    // them.
    input->signalSamples.connect(encoder.get(), &qen::OpusAudioEncoder::encode);
    encoder->signalFrameEncoded.connect(
        [&](const qen::ConstByteSpan& packet, unsigned) { decoder->decode(packet, *decoded); });
    // The audio-note player's way: what is decoded, then silence for the shortfall.
    output->signalAudioRequest.connect([&](unsigned char* buffer, qen::FormatID, unsigned frames) {
        const unsigned bytes = frames * 2;
        // Relies on getBytes giving back at most the bytes asked for, as the rest is computed
        // unsigned. Without the fill the buffer's earlier contents would be played again.
        const unsigned got = decoded->getBytes(buffer, bytes);
        std::memset(buffer + got, 0, bytes - got);
    });
    int captured = 0;
    input->signalSamples.connect(
        [&](qen::FormatID, const unsigned char*, unsigned frames) { captured += frames; });
    input->start();
    output->start();
    // The second of sine and a little of the silence after it, all encoded, decoded and played.
    ASSERT_TRUE(stepUntil([&] { return captured >= SineRate + 1600; }));
    // The order matters: the input stops first so that nothing new is decoded, the output goes on
    // until the decoded samples are used up, and only then does it stop and play out its queue.
    input->stop();
    ASSERT_TRUE(stepUntil([&] { return decoded->getSizeInBytes() == 0; }));
    output->stop();
    ASSERT_TRUE(drain(*output));
    output = nullptr;

    // The silence between the played buffers goes; so does a codec's start-up (the first 40 ms).
    const std::vector<int16_t> played = withoutSilence(written(), 4);
    const size_t skip = 320;
    const size_t length = 6400; // 0.8 s
    // Keeps the pointer and the loops below inside the played samples.
    ASSERT_GE(played.size(), skip + length);
    const int16_t* tone = played.data() + skip;
    const std::vector<int16_t> original = sine(SineRate);
    const double originalRms = rms(original.data(), original.size());
    // Within a tenth of about 7071, so a loss in level or a longer gap inside the tone fails.
    EXPECT_NEAR(rms(tone, length), originalRms, originalRms * 0.1);
    // Two sign changes make one period. 6400 samples at 440 Hz hold 352 periods, about 704
    // changes, and 704 / 2 / 0.8 s gives 440 Hz. The 5 Hz allowed below are 8 changes.
    int crossings = 0;
    for (size_t i = 1; i < length; ++i)
        crossings += (tone[i - 1] < 0) != (tone[i] < 0);
    const double frequency = crossings / 2.0 / (double(length) / SineRate);
    EXPECT_NEAR(frequency, 440.0, 5.0);
    RecordProperty("rms_per_mille_of_input", int(std::lround(1000 * rms(tone, length) / originalRms)));
    RecordProperty("tone_centihertz", int(std::lround(100 * frequency)));
}

// The adapter's factories give the SDL objects, and none where SDL has no device to open (the
// object's error line says why), so callers can tell a missing microphone or speaker. A desktop
// asks no record permission: a missing microphone never reads as a refused one.
TEST_F(LinuxAudioTest, TheAdapterBindsFactoriesThatGiveNoneWithoutADevice) {
    // The adapter starts with its data and cache directories inside the test's temporary
    // directory, not in those of the user running the test.
    EnvironmentValue data("XDG_DATA_HOME", (temp / "data").c_str());
    EnvironmentValue cache("XDG_CACHE_HOME", (temp / "cache").c_str());
    qen::test::Arguments arguments({});
    {
        // Takes the lines the adapter logs while it starts, so they stay apart from the log
        // checked further down.
        qen::test::LogLines quiet;
        qen::initializeLinux(arguments.argc(), arguments.argv());
    }
    // Gives back the adapter's session bus, and with it the client's bus name, for later tests.
    const struct Deinitialize {
        // A destructor, so that it also runs when an ASSERT leaves the test early. As input and
        // output are declared after it, they are gone by the time it runs.
        ~Deinitialize() { qen::deinitializeLinux(); }
    } deinitialize;
    qen::SmartPointer<qen::AudioInput> input(system().delegateCreateAudioInput.send(inputParameters()));
    qen::SmartPointer<qen::AudioOutput> output(system().delegateCreateAudioOutput.send(outputParameters()));
    ASSERT_TRUE(input && output);
    EXPECT_STREQ(input->getDynamicClassName(), "LinuxAudioInput");
    EXPECT_STREQ(output->getDynamicClassName(), "LinuxAudioOutput");
    EXPECT_TRUE(system().delegateHasAudioInputEnabled.send());
    // Both objects go before the driver name changes: SDL reads the name when its audio starts,
    // and audio still running would stay on the disk driver.
    input = nullptr;
    output = nullptr;

    EnvironmentValue noDriver("SDL_AUDIODRIVER", "no-such-driver");
    qen::test::LogLines log;
    EXPECT_EQ(system().delegateCreateAudioInput.send(inputParameters()), nullptr);
    EXPECT_EQ(system().delegateCreateAudioOutput.send(outputParameters()), nullptr);
    // One line from each factory call, told apart by the output's "status=-1".
    EXPECT_EQ(log.count(qen::logging::Error, "can not create audio queue, sdl="), 1);
    EXPECT_EQ(log.count(qen::logging::Error, "can not create audio queue, status=-1, sdl="), 1);
    EXPECT_TRUE(system().delegateHasAudioInputEnabled.send());
}

TEST_F(LinuxAudioTest, StartingAudioLeavesTheStopSignalsToTheRunLoop) {
    struct sigaction before[2];
    // With a null new action sigaction only reads the current one. It must be read before the
    // output is created, because SDL's event handling, which starts along with its audio, by
    // default puts its own handlers on these two signals.
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before[0]), 0);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before[1]), 0);
    qen::SmartPointer<qen::LinuxAudioOutput> output(new qen::LinuxAudioOutput(outputParameters()));
    ASSERT_TRUE(output->isReady());
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    // Compared with what was there before and not with the default action, so the test also holds
    // where the test program has handlers of its own.
    EXPECT_EQ(now.sa_handler, before[0].sa_handler);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, before[1].sa_handler);
}

} // namespace linuxAudioTest
