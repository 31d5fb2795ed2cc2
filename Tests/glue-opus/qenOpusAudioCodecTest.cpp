// qen::OpusAudioEncoder and qen::OpusAudioDecoder: frame cutting on the main queue, packet
// sizes at every rate and duration, decoding into a queue, rejected packets (queue untouched,
// warning at most once a second with the count since), codecs that could not be made, agreement
// with libopus called directly in both directions, a tone's level and pitch through the round
// trip, the longest packets at every rate, random bytes of every length, and log lines that never
// carry audio content.
#include "glue-opus/qenOpusAudioDecoder.h"
#include "glue-opus/qenOpusAudioEncoder.h"

#include "core/media/qenAudioBuffers.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using qen::AudioBuffers;
using qen::AudioDecoderParameters;
using qen::AudioEncoderParameters;
using qen::OpusAudioDecoder;
using qen::OpusAudioEncoder;
using qen::SmartPointer;

constexpr qen::FormatID Mono16 = 103;
constexpr qen::FormatID Stereo16 = 123;
constexpr int WarningLevel = qen::logging::Warning;
constexpr int ErrorLevel = qen::logging::Error;

// A 440 Hz tone of count frames and the given channels.
std::vector<int16_t> tone(int sampleRate, int count, int channels = 1) {
    std::vector<int16_t> samples(size_t(count * channels));
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / sampleRate));
    return samples;
}

const unsigned char* bytesOf(const std::vector<int16_t>& samples) {
    return reinterpret_cast<const unsigned char*>(samples.data());
}

struct Packets {
    std::vector<std::vector<unsigned char>> bytes;
    std::vector<unsigned> frameLengths;
    void slot(const qen::ConstByteSpan& packet, unsigned samples) {
        bytes.emplace_back(packet.data, packet.data + packet.length);
        frameLengths.push_back(samples);
    }
};

class OpusAudioCodecTest : public qen::test::FrameClockTest {
protected:
    // Runs what the encoders posted to the main queue.
    void drainMainQueue() { system().processEvents(0); }

    SmartPointer<OpusAudioEncoder> makeEncoder(int rate, qen::FormatID format, int code,
                                               int bitrate = 16000) {
        AudioEncoderParameters parameters;
        parameters.sampleRate = rate;
        parameters.format = format;
        parameters.frameDuration = code;
        parameters.bitrate = bitrate;
        SmartPointer<OpusAudioEncoder> encoder(new OpusAudioEncoder(parameters));
        encoder->signalFrameEncoded.connect(
            [this](const qen::ConstByteSpan& packet, unsigned samples) { packets.slot(packet, samples); });
        return encoder;
    }
    static SmartPointer<OpusAudioDecoder> makeDecoder(int rate, qen::FormatID format) {
        AudioDecoderParameters parameters;
        parameters.sampleRate = rate;
        parameters.format = format;
        return SmartPointer<OpusAudioDecoder>(new OpusAudioDecoder(parameters));
    }

    Packets packets;
};

TEST_F(OpusAudioCodecTest, EncoderCutsFramesOnTheMainQueueAndKeepsTheRemainder) {
    SmartPointer<OpusAudioEncoder> encoder = makeEncoder(16000, Mono16, 1);
    ASSERT_TRUE(encoder->isValid());
    EXPECT_EQ(encoder->getFrameLength(), 320u);
    const std::vector<int16_t> samples = tone(16000, 400);
    for (int call = 0; call < 3; ++call) {
        encoder->encode(Mono16, bytesOf(samples) + call * 200, 100);
        // Nothing is encoded on the calling thread's stack, only in the main-loop step.
        EXPECT_TRUE(packets.bytes.empty());
        drainMainQueue();
        EXPECT_TRUE(packets.bytes.empty()) << "call " << call;
    }
    encoder->encode(Mono16, bytesOf(samples) + 600, 100);
    drainMainQueue();
    ASSERT_EQ(packets.bytes.size(), 1u);
    EXPECT_EQ(packets.frameLengths[0], 320u);
    EXPECT_EQ(encoder->getQueuedBytes(), 80u * 2);

    // A count of 0 queues an empty block and posts a call that does nothing.
    encoder->encode(Mono16, bytesOf(samples), 0);
    drainMainQueue();
    EXPECT_EQ(packets.bytes.size(), 1u);
}

TEST_F(OpusAudioCodecTest, FrameLengthsFollowRateAndDurationCode) {
    // Samples per channel of 60, 20 and 5 ms frames at every rate Opus takes.
    struct Rate {
        int rate;
        unsigned frameLengths[3];
    };
    const Rate rates[] = {
        {8000, {480, 160, 40}},    {12000, {720, 240, 60}},   {16000, {960, 320, 80}},
        {24000, {1440, 480, 120}}, {48000, {2880, 960, 240}},
    };
    for (const Rate& r : rates)
        for (int code = 0; code < 3; ++code)
            for (qen::FormatID format : {Mono16, Stereo16}) {
                SCOPED_TRACE(std::to_string(r.rate) + " Hz code " + std::to_string(code) + " format " +
                             std::to_string(format));
                const unsigned frameLength = r.frameLengths[code];
                packets = Packets();
                SmartPointer<OpusAudioEncoder> encoder = makeEncoder(r.rate, format, code);
                ASSERT_TRUE(encoder->isValid());
                EXPECT_EQ(encoder->getFrameLength(), frameLength);
                const int channels = format == Stereo16 ? 2 : 1;
                // One frame and one sample frame short of the next: one packet.
                const std::vector<int16_t> samples = tone(r.rate, int(2 * frameLength - 1), channels);
                encoder->encode(format, bytesOf(samples), 2 * frameLength - 1);
                drainMainQueue();
                ASSERT_EQ(packets.bytes.size(), 1u);
                EXPECT_EQ(packets.frameLengths[0], frameLength);
                EXPECT_EQ(encoder->getQueuedBytes(), (frameLength - 1) * unsigned(channels) * 2);
                // libopus's own parser reads the same duration from the packet.
                const std::vector<unsigned char>& packet = packets.bytes[0];
                EXPECT_EQ(opus_packet_get_nb_samples(packet.data(), opus_int32(packet.size()), r.rate),
                          int(frameLength));
            }
    // A two-channel frame of 20 ms at 8000 Hz is 640 bytes of input.
    EXPECT_EQ(tone(8000, 160, 2).size() * 2, 640u);
}

TEST_F(OpusAudioCodecTest, CodecsThatCouldNotBeMadeDoNothingAfterOneLine) {
    qen::test::LogLines log;
    struct Case {
        const char* name;
        int rate;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"rate libopus refuses", 11025, 1, "FAILED TO CREATE ENCODER:"},
        {"unknown duration code", 8000, 3, "FAILED TO CREATE ENCODER:"},
        {"negative duration code", 8000, -1, "FAILED TO CREATE ENCODER:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        packets = Packets();
        SmartPointer<OpusAudioEncoder> encoder = makeEncoder(c.rate, Mono16, c.code);
        EXPECT_FALSE(encoder->isValid());
        const std::vector<int16_t> samples = tone(8000, 2000);
        encoder->encode(Mono16, bytesOf(samples), 2000);
        drainMainQueue();
        EXPECT_TRUE(packets.bytes.empty());
        EXPECT_EQ(log.count(ErrorLevel, c.line), 1);
        EXPECT_EQ(log.lines().size(), 1u);
    }

    log.clear();
    SmartPointer<OpusAudioDecoder> decoder = makeDecoder(11025, Mono16);
    EXPECT_FALSE(decoder->isValid());
    EXPECT_EQ(log.count(ErrorLevel, "Failed to create an decoder:"), 1);
    AudioBuffers queue(Mono16, 8000);
    const unsigned char packet[] = {0x08, 0x01, 0x02};
    EXPECT_FALSE(decoder->decode({packet, 3}, queue));
    EXPECT_EQ(queue.getSizeInBytes(), 0u);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(OpusAudioCodecTest, OurPacketsDecodeWithLibopusAndTheirsWithOurs) {
    // Our encoder at the call's settings; libopus decodes each packet to one 20 ms frame.
    SmartPointer<OpusAudioEncoder> encoder = makeEncoder(8000, Mono16, 1, 8000);
    const std::vector<int16_t> samples = tone(8000, 160 * 5);
    encoder->encode(Mono16, bytesOf(samples), 160 * 5);
    drainMainQueue();
    ASSERT_EQ(packets.bytes.size(), 5u);
    int error = 0;
    OpusDecoder* reference = opus_decoder_create(8000, 1, &error);
    ASSERT_EQ(error, OPUS_OK);
    std::vector<int16_t> decoded(4096);
    for (const std::vector<unsigned char>& packet : packets.bytes)
        EXPECT_EQ(opus_decode(reference, packet.data(), opus_int32(packet.size()), decoded.data(), 4096, 0),
                  160);
    opus_decoder_destroy(reference);

    // libopus's own packets through our decoder: 320 bytes per 20 ms packet at 8000 Hz, and the
    // same samples as libopus's own decoder gives.
    OpusEncoder* theirs = opus_encoder_create(8000, 1, OPUS_APPLICATION_VOIP, &error);
    ASSERT_EQ(error, OPUS_OK);
    OpusDecoder* check = opus_decoder_create(8000, 1, &error);
    SmartPointer<OpusAudioDecoder> decoder = makeDecoder(8000, Mono16);
    AudioBuffers queue(Mono16, 8000);
    for (int frame = 0; frame < 5; ++frame) {
        unsigned char packet[1500];
        const opus_int32 n = opus_encode(theirs, samples.data() + frame * 160, 160, packet, sizeof packet);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(decoder->decode({packet, uint32_t(n)}, queue));
        EXPECT_EQ(queue.getSizeInBytes(), 320u);
        std::vector<int16_t> ours(160);
        queue.getBytes(reinterpret_cast<unsigned char*>(ours.data()), 320);
        std::vector<int16_t> expected(160);
        ASSERT_EQ(opus_decode(check, packet, n, expected.data(), 160, 0), 160);
        EXPECT_EQ(ours, expected) << "frame " << frame;
    }
    opus_encoder_destroy(theirs);
    opus_decoder_destroy(check);
}

TEST_F(OpusAudioCodecTest, RejectedPacketsLeaveTheQueueAndWarnAtMostOnceASecond) {
    qen::test::LogLines log;
    readClock(1000);
    SmartPointer<OpusAudioDecoder> decoder = makeDecoder(8000, Mono16);
    AudioBuffers queue(Mono16, 8000);
    const unsigned char held[] = {7, 7};
    queue.pushBuffer({held, 2});
    // A code-3 packet that claims more frames than it holds, an empty one, and none at all.
    const unsigned char bad[] = {0x03, 0xFF};
    const qen::ConstByteSpan rejected[] = {{bad, 2}, {bad, 0}, {nullptr, 0}};
    for (const qen::ConstByteSpan& packet : rejected)
        EXPECT_FALSE(decoder->decode(packet, queue));
    EXPECT_EQ(queue.getSizeInBytes(), 2u);
    EXPECT_EQ(log.count(WarningLevel, "decoding opus frame failed"), 1);

    // 999 ms later still quiet; at 1000 ms one warning counting the four rejected since the first.
    advanceClock(999);
    EXPECT_FALSE(decoder->decode({bad, 2}, queue));
    EXPECT_EQ(log.count(WarningLevel, "decoding opus frame failed"), 1);
    advanceClock(1);
    EXPECT_FALSE(decoder->decode({bad, 2}, queue));
    EXPECT_EQ(log.count(WarningLevel, "decoding opus frame failed"), 2);
    EXPECT_EQ(log.count(WarningLevel, "(4 rejected since the last warning)"), 1);
    EXPECT_EQ(decoder->getRejectedCount(), 5u);
}

// One channel of interleaved samples, as doubles.
std::vector<double> channelOf(const std::vector<int16_t>& samples, int channels, int channel) {
    std::vector<double> out;
    for (size_t i = size_t(channel); i < samples.size(); i += size_t(channels))
        out.push_back(samples[i]);
    return out;
}

double rms(const std::vector<double>& x, size_t from) {
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i)
        sum += x[i] * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

// The frequency of upward zero crossings from sample `from` on, each crossing placed between its
// two samples by linear interpolation.
double zeroCrossingHz(const std::vector<double>& x, size_t from, int rate) {
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = double(i - 1) + -x[i - 1] / (x[i] - x[i - 1]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

TEST_F(OpusAudioCodecTest, ToneSurvivesTheRoundTripAtEveryCodeRateAndChannelCount) {
    const int millis[] = {60, 20, 5};
    for (int rate : {8000, 16000, 48000})
        for (int code = 0; code < 3; ++code)
            for (qen::FormatID format : {Mono16, Stereo16}) {
                const int channels = format == Stereo16 ? 2 : 1;
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(millis[code]) + " ms, " +
                             std::to_string(channels) + " channels");
                packets = Packets();
                SmartPointer<OpusAudioEncoder> encoder = makeEncoder(rate, format, code, 24000 * channels);
                // One second; the right channel at half the left's level, so a swap would show.
                std::vector<int16_t> input = tone(rate, rate, channels);
                if (channels == 2)
                    for (size_t i = 1; i < input.size(); i += 2)
                        input[i] = int16_t(input[i] / 2);
                encoder->encode(format, bytesOf(input), unsigned(rate));
                drainMainQueue();
                const int frameLength = rate * millis[code] / 1000;
                ASSERT_EQ(packets.bytes.size(), size_t(rate / frameLength));

                SmartPointer<OpusAudioDecoder> decoder = makeDecoder(rate, format);
                AudioBuffers output(format, unsigned(rate));
                int error = 0;
                OpusDecoder* reference = opus_decoder_create(rate, channels, &error);
                ASSERT_EQ(error, OPUS_OK);
                std::vector<int16_t> scratch(size_t(5760 * channels));
                for (const std::vector<unsigned char>& packet : packets.bytes) {
                    ASSERT_TRUE(decoder->decode({packet.data(), uint32_t(packet.size())}, output));
                    EXPECT_EQ(opus_decode(reference, packet.data(), opus_int32(packet.size()), scratch.data(),
                                          5760, 0),
                              frameLength);
                }
                opus_decoder_destroy(reference);
                const size_t decodedFrames = packets.bytes.size() * size_t(frameLength);
                ASSERT_EQ(output.getSizeInBytes(), decodedFrames * size_t(channels) * 2);
                std::vector<int16_t> decoded(decodedFrames * size_t(channels));
                output.getBytes(reinterpret_cast<unsigned char*>(decoded.data()), output.getSizeInBytes());

                // Past the codec's delay and its first frames the tone is back at its level
                // and pitch.
                const size_t settle = size_t(rate / 10);
                for (int c = 0; c < channels; ++c) {
                    SCOPED_TRACE("channel " + std::to_string(c));
                    const std::vector<double> in = channelOf(input, channels, c);
                    const std::vector<double> out = channelOf(decoded, channels, c);
                    const double inputLevel = rms(in, 0);
                    EXPECT_NEAR(rms(out, settle), inputLevel, 0.1 * inputLevel);
                    EXPECT_NEAR(zeroCrossingHz(out, settle, rate), 440.0, 5.0);
                }
            }
}

TEST_F(OpusAudioCodecTest, DecodesTheLongestPacketsAtEveryRate) {
    struct Case {
        int rate;
        qen::FormatID format;
        int frameLength; // samples per channel of the packet libopus makes
        unsigned bufferBytes;
    };
    const Case cases[] = {
        {48000, Stereo16, 2880, 23040}, {48000, Stereo16, 5760, 23040}, {48000, Mono16, 5760, 11520},
        {24000, Stereo16, 2880, 11520}, {16000, Stereo16, 1920, 8192},  {8000, Mono16, 960, 8192},
        {12000, Mono16, 1440, 8192},
    };
    for (const Case& c : cases) {
        const int channels = c.format == Stereo16 ? 2 : 1;
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(channels) + " channels, " +
                     std::to_string(c.frameLength) + " samples");
        SmartPointer<OpusAudioDecoder> decoder = makeDecoder(c.rate, c.format);
        EXPECT_EQ(decoder->getSampleBufferBytes(), c.bufferBytes);
        int error = 0;
        OpusEncoder* theirs = opus_encoder_create(c.rate, channels, OPUS_APPLICATION_AUDIO, &error);
        ASSERT_EQ(error, OPUS_OK);
        OpusDecoder* check = opus_decoder_create(c.rate, channels, &error);
        const std::vector<int16_t> samples = tone(c.rate, c.frameLength, channels);
        std::vector<unsigned char> packet(4000);
        const opus_int32 n =
            opus_encode(theirs, samples.data(), c.frameLength, packet.data(), opus_int32(packet.size()));
        ASSERT_GT(n, 0);
        AudioBuffers queue(c.format, unsigned(c.rate));
        ASSERT_TRUE(decoder->decode({packet.data(), uint32_t(n)}, queue));
        const size_t bytes = size_t(c.frameLength) * size_t(channels) * 2;
        ASSERT_EQ(queue.getSizeInBytes(), bytes);
        std::vector<int16_t> ours(bytes / 2);
        queue.getBytes(reinterpret_cast<unsigned char*>(ours.data()), unsigned(bytes));
        std::vector<int16_t> expected(bytes / 2);
        ASSERT_EQ(opus_decode(check, packet.data(), n, expected.data(), c.frameLength, 0), c.frameLength);
        EXPECT_EQ(ours, expected);
        opus_encoder_destroy(theirs);
        opus_decoder_destroy(check);
    }
}

TEST_F(OpusAudioCodecTest, RandomBytesOfEveryLengthDecodeLikeLibopusOrAreRefused) {
    // Received frames and decrypted note files may hold anything; a fixed seed keeps the run
    // the same every time. libopus called directly, fed the same sequence, is the reference.
    std::mt19937 random(35);
    SmartPointer<OpusAudioDecoder> decoder = makeDecoder(48000, Stereo16);
    int error = 0;
    OpusDecoder* reference = opus_decoder_create(48000, 2, &error);
    ASSERT_EQ(error, OPUS_OK);
    std::vector<int16_t> expected(5760 * 2);
    std::vector<unsigned char> bytes;
    int accepted = 0;
    for (size_t length = 0; length <= 4000; ++length) {
        bytes.resize(length);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
        AudioBuffers queue(Stereo16, 48000);
        const bool decoded = decoder->decode({bytes.data(), uint32_t(length)}, queue);
        const int n = length
                          ? opus_decode(reference, bytes.data(), opus_int32(length), expected.data(), 5760, 0)
                          : OPUS_INVALID_PACKET;
        ASSERT_EQ(decoded, n > 0) << "length " << length;
        if (!decoded) {
            ASSERT_EQ(queue.getSizeInBytes(), 0u) << "length " << length;
            continue;
        }
        ++accepted;
        ASSERT_EQ(queue.getSizeInBytes(), unsigned(n) * 4) << "length " << length;
        std::vector<int16_t> ours(size_t(n) * 2);
        queue.getBytes(reinterpret_cast<unsigned char*>(ours.data()), unsigned(n) * 4);
        ASSERT_TRUE(std::equal(ours.begin(), ours.end(), expected.begin())) << "length " << length;
    }
    opus_decoder_destroy(reference);
    // Random bytes often carry a valid table of contents: both outcomes were seen.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 4001);
}

// Whether text shows bytes, raw or as hex digits in either case, with or without spaces.
bool shows(const std::string& text, const std::vector<unsigned char>& bytes) {
    static const char* digits[] = {"0123456789abcdef", "0123456789ABCDEF"};
    for (const char* d : digits) {
        std::string packed;
        std::string spaced;
        for (unsigned char b : bytes) {
            packed += {d[b >> 4], d[b & 15]};
            spaced += {d[b >> 4], d[b & 15], ' '};
        }
        spaced.pop_back();
        if (text.find(packed) != std::string::npos || text.find(spaced) != std::string::npos)
            return true;
    }
    return text.find(std::string(bytes.begin(), bytes.end())) != std::string::npos;
}

TEST_F(OpusAudioCodecTest, LogLinesCarrySizesAndCountsButNeverSamplesOrPackets) {
    qen::test::LogLines log;
    // Recognisable content on every path that logs: rejected packets, codecs that could not
    // be made, frame reads of a queue without a frame size.
    const std::vector<unsigned char> marker = {0xC3, 0x5A, 0x7E, 0x91, 0x2D, 0xB4};
    std::vector<unsigned char> bad = {0x03, 0xFF};
    bad.insert(bad.end(), marker.begin(), marker.end());
    SmartPointer<OpusAudioDecoder> decoder = makeDecoder(48000, Stereo16);
    AudioBuffers queue(Stereo16, 48000);
    EXPECT_FALSE(decoder->decode({bad.data(), uint32_t(bad.size())}, queue));
    SmartPointer<OpusAudioDecoder> broken = makeDecoder(11025, Mono16);
    EXPECT_FALSE(broken->decode({bad.data(), uint32_t(bad.size())}, queue));
    std::vector<unsigned char> samples;
    for (int i = 0; i < 200; ++i)
        samples.insert(samples.end(), marker.begin(), marker.end());
    SmartPointer<OpusAudioEncoder> refused = makeEncoder(11025, Mono16, 1);
    refused->encode(Mono16, samples.data(), unsigned(samples.size() / 2));
    drainMainQueue();
    AudioBuffers raw(0, 0);
    raw.pushBuffer({samples.data(), uint32_t(samples.size())});
    raw.getSmartSamples(samples.data(), 4);

    ASSERT_GE(log.lines().size(), 4u);
    for (const qen::test::LogLines::Line& line : log.lines()) {
        EXPECT_FALSE(shows(line.text, marker)) << line.text;
        EXPECT_FALSE(shows(line.text, bad)) << line.text;
    }
}

} // namespace
