// qen::OpusAudioEncoder and qen::OpusAudioDecoder: frame cutting on the main queue, packet
// sizes, decoding into a queue, rejected packets (queue untouched, warning at most once a second
// with the count since), codecs that could not be made, and agreement with libopus called
// directly in both directions.
#include "glue-opus/qenOpusAudioDecoder.h"
#include "glue-opus/qenOpusAudioEncoder.h"

#include "core/media/qenAudioBuffers.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
    struct Case {
        int rate;
        qen::FormatID format;
        int code;
        unsigned frameLength;
        unsigned framesToFeed; // frames that make exactly one packet
    };
    const Case cases[] = {
        {8000, Mono16, 1, 160, 160},  {16000, Mono16, 1, 320, 320},  {8000, Mono16, 0, 480, 480},
        {48000, Mono16, 2, 240, 240}, {8000, Stereo16, 1, 160, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz code " + std::to_string(c.code) + " format " +
                     std::to_string(c.format));
        packets = Packets();
        SmartPointer<OpusAudioEncoder> encoder = makeEncoder(c.rate, c.format, c.code);
        EXPECT_EQ(encoder->getFrameLength(), c.frameLength);
        const int channels = c.format == Stereo16 ? 2 : 1;
        const std::vector<int16_t> samples = tone(c.rate, int(c.framesToFeed), channels);
        encoder->encode(c.format, bytesOf(samples), c.framesToFeed);
        drainMainQueue();
        EXPECT_EQ(packets.bytes.size(), 1u);
        EXPECT_EQ(encoder->getQueuedBytes(), 0u);
        // A two-channel frame of 20 ms at 8000 Hz is 640 bytes of input.
        if (c.format == Stereo16) {
            EXPECT_EQ(samples.size() * 2, 640u);
        }
    }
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

} // namespace
