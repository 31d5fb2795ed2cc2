// The Opus pair against libopus called directly, at the call's settings: 20 ms frames (160
// samples) at 8000 Hz, one channel, 8000 bit/s. Our encoder runs its real road (queue, deferred
// call on the main queue, frame cut, signal); our decoder decodes into a playback queue that is
// drained. Frames per second count 20 ms frames. Then music settings: 10 s of 48 kHz stereo in
// 20 ms frames at 64 kbit/s per iteration, our pair beside libopus on the same samples and
// packets.
#include "core/media/qenAudioBuffers.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-opus/qenOpusAudioDecoder.h"
#include "glue-opus/qenOpusAudioEncoder.h"

#include <opus/opus.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int Rate = 8000;
// At 8000 Hz, 20 ms is 8000 × 0.02 = 160 samples; with one 16-bit channel that makes 320 bytes,
// the size the decode buffer below is built on.
constexpr int Frame = 160;

// Returns frames × 160 samples. The two peaks add up to at most 7000, well inside int16_t. With 50
// frames the buffer lasts exactly one second, so both tones complete whole cycles and the
// benchmarks can wrap from frame 49 to frame 0 without a jump in the signal.
std::vector<int16_t> speech(int frames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames * Frame));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(5000 * std::sin(2 * M_PI * 220.0 * double(i) / Rate) +
                             2000 * std::sin(2 * M_PI * 1230.0 * double(i) / Rate));
    return samples;
}

// A second of packets made by libopus at the call's settings.
std::vector<std::vector<unsigned char>> packets() {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(Rate, 1, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(8000));
    const std::vector<int16_t> samples = speech(50);
    std::vector<std::vector<unsigned char>> out;
    // One encoder makes the 50 packets in order and carries its state from frame to frame, so
    // decoders should take them in this order too.
    for (int f = 0; f < 50; ++f) {
        std::vector<unsigned char> packet(1500);
        const int n = opus_encode(encoder, samples.data() + f * Frame, Frame, packet.data(), 1500);
        // 1500 is only the room offered; opus_encode returns the bytes written, and trimming to
        // that makes size() the packet length the decoders pass on.
        packet.resize(size_t(n));
        out.push_back(packet);
    }
    opus_encoder_destroy(encoder);
    return out;
}

void BM_OpusEncodeOurs(benchmark::State& state) {
    qen::System::initialize();
    {
        qen::AudioEncoderParameters parameters{Rate, 103, 1, 8000};
        qen::SmartPointer<qen::OpusAudioEncoder> encoder(new qen::OpusAudioEncoder(parameters));
        size_t bytes = 0;
        encoder->signalFrameEncoded.connect(
            [&bytes](const qen::ConstByteSpan& packet, unsigned) { bytes += packet.length; });
        const std::vector<int16_t> samples = speech(50);
        int f = 0;
        for (auto _ : state) {
            // The offset is added before the cast, so it counts samples: frame 1 starts 160
            // samples, or 320 bytes, in. The last argument is a sample count too, although the
            // pointer is to bytes.
            encoder->encode(103, reinterpret_cast<const unsigned char*>(samples.data() + f * Frame), Frame);
            // Runs the deferred work in every iteration, so that its cost is timed with the frame
            // that queued it and work doesn't pile up between iterations.
            qen::internal::g_system->deferredMainThreadCall.run();
            f = (f + 1) % 50;
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
        // Average packet size; 8000 bit/s over 20 ms aims at 8000 × 0.02 / 8 = 20 bytes. Comparing
        // it with the libopus figure shows whether both sides produce a similar amount of data.
        state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations());
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_OpusEncodeOurs);

void BM_OpusEncodeLibopus(benchmark::State& state) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(Rate, 1, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(8000));
    const std::vector<int16_t> samples = speech(50);
    // Room for 1280 bytes, overwritten by each frame; only the packet lengths are added up.
    unsigned char packet[4 * Frame * 2];
    size_t bytes = 0;
    int f = 0;
    for (auto _ : state) {
        bytes += size_t(opus_encode(encoder, samples.data() + f * Frame, Frame, packet, sizeof packet));
        f = (f + 1) % 50;
    }
    opus_encoder_destroy(encoder);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_OpusEncodeLibopus);

void BM_OpusDecodeOurs(benchmark::State& state) {
    const std::vector<std::vector<unsigned char>> input = packets();
    qen::SmartPointer<qen::OpusAudioDecoder> decoder(new qen::OpusAudioDecoder({Rate, 103}));
    qen::AudioBuffers playback(103, 8000);
    unsigned char out[Frame * 2];
    size_t f = 0;
    for (auto _ : state) {
        decoder->decode({input[f].data(), uint32_t(input[f].size())}, playback);
        // Takes out the 320 bytes of one decoded frame per packet, so the playback queue doesn't
        // grow with the iteration count.
        playback.getBytes(out, sizeof out);
        f = (f + 1) % input.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OpusDecodeOurs);

void BM_OpusDecodeLibopus(benchmark::State& state) {
    const std::vector<std::vector<unsigned char>> input = packets();
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(Rate, 1, &error);
    opus_int16 out[4096];
    size_t f = 0;
    for (auto _ : state) {
        // 4096 is the room in samples per channel, of which a packet here fills 160; the final 0
        // asks for a normal decode without forward error correction.
        benchmark::DoNotOptimize(
            opus_decode(decoder, input[f].data(), opus_int32(input[f].size()), out, 4096, 0));
        f = (f + 1) % input.size();
    }
    opus_decoder_destroy(decoder);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OpusDecodeLibopus);

constexpr int WideRate = 48000;
// Counted per channel, as libopus does: a stereo frame holds 1920 interleaved values, or 3840
// bytes. The factors 2 and 4 beside WideFrame below convert to values and to bytes.
constexpr int WideFrame = 960;  // 20 ms
constexpr int WideFrames = 500; // 10 s
constexpr int WideBitrate = 64000;

// Ten seconds of two tones, a different one in each channel.
const std::vector<int16_t>& music() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid across benchmarks.
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> out(size_t(WideFrames * WideFrame * 2));
        // i counts left/right pairs, hence half the size. Both tones complete whole cycles in ten
        // seconds, so a new iteration continues the signal smoothly for an encoder that keeps its
        // state.
        for (size_t i = 0; i < out.size() / 2; ++i) {
            out[2 * i] = int16_t(6000 * std::sin(2 * M_PI * 440.0 * double(i) / WideRate));
            out[2 * i + 1] = int16_t(5000 * std::sin(2 * M_PI * 660.0 * double(i) / WideRate));
        }
        return out;
    }();
    return samples;
}

// The caller owns the encoder and must release it with opus_encoder_destroy.
OpusEncoder* makeWideEncoder() {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(WideRate, 2, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(WideBitrate));
    return encoder;
}

// Encodes the music once and shares the 500 packets. The decode benchmarks fetch the reference
// before their timed loop, which keeps this encoding out of their figures.
const std::vector<std::vector<unsigned char>>& musicPackets() {
    static const std::vector<std::vector<unsigned char>> packets = [] {
        OpusEncoder* encoder = makeWideEncoder();
        std::vector<std::vector<unsigned char>> out;
        for (int f = 0; f < WideFrames; ++f) {
            std::vector<unsigned char> packet(4000);
            const int n =
                opus_encode(encoder, music().data() + f * WideFrame * 2, WideFrame, packet.data(), 4000);
            packet.resize(size_t(n));
            out.push_back(packet);
        }
        opus_encoder_destroy(encoder);
        return out;
    }();
    return packets;
}

// Expects bytes to be the compressed total over all iterations, each of which covers ten seconds
// of audio.
void reportTenSeconds(benchmark::State& state, size_t bytes) {
    state.SetItemsProcessed(int64_t(state.iterations()) * WideFrames);
    // Seconds of audio handled per second of measured time: an iteration that takes 50 ms gives 10
    // / 0.05 = 200.
    state.counters["realtime"] =
        benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    // 80000 bytes per iteration would give 80000 × 8 / 10 / 1000 = 64, the configured bitrate.
    state.counters["kbit_per_s"] = double(bytes) * 8 / 10 / 1000 / double(state.iterations());
}

void BM_Opus48kStereoEncodeOurs(benchmark::State& state) {
    qen::System::initialize();
    {
        qen::AudioEncoderParameters parameters{WideRate, 123, 1, WideBitrate};
        qen::SmartPointer<qen::OpusAudioEncoder> encoder(new qen::OpusAudioEncoder(parameters));
        size_t bytes = 0;
        encoder->signalFrameEncoded.connect(
            [&bytes](const qen::ConstByteSpan& packet, unsigned) { bytes += packet.length; });
        const unsigned char* samples = reinterpret_cast<const unsigned char*>(music().data());
        for (auto _ : state)
            for (int f = 0; f < WideFrames; ++f) {
                // samples is a byte pointer here, so a frame step is 960 × 2 channels × 2 bytes =
                // 3840, while the length stays 960 samples per channel.
                encoder->encode(123, samples + f * WideFrame * 4, WideFrame);
                qen::internal::g_system->deferredMainThreadCall.run();
            }
        reportTenSeconds(state, bytes);
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_Opus48kStereoEncodeOurs)->Unit(benchmark::kMillisecond);

void BM_Opus48kStereoEncodeLibopus(benchmark::State& state) {
    OpusEncoder* encoder = makeWideEncoder();
    unsigned char packet[4 * WideFrame * 4];
    size_t bytes = 0;
    for (auto _ : state)
        for (int f = 0; f < WideFrames; ++f)
            bytes += size_t(
                opus_encode(encoder, music().data() + f * WideFrame * 2, WideFrame, packet, sizeof packet));
    opus_encoder_destroy(encoder);
    reportTenSeconds(state, bytes);
}
BENCHMARK(BM_Opus48kStereoEncodeLibopus)->Unit(benchmark::kMillisecond);

void BM_Opus48kStereoDecodeOurs(benchmark::State& state) {
    const std::vector<std::vector<unsigned char>>& input = musicPackets();
    qen::SmartPointer<qen::OpusAudioDecoder> decoder(new qen::OpusAudioDecoder({WideRate, 123}));
    qen::AudioBuffers playback(123, WideRate);
    std::vector<unsigned char> out(WideFrame * 4);
    size_t bytes = 0;
    for (auto _ : state)
        for (const std::vector<unsigned char>& packet : input) {
            decoder->decode({packet.data(), uint32_t(packet.size())}, playback);
            playback.getBytes(out.data(), unsigned(out.size()));
            // Counts the compressed input, not the decoded samples, so kbit_per_s reports the
            // bitrate of the packets.
            bytes += packet.size();
        }
    reportTenSeconds(state, bytes);
}
BENCHMARK(BM_Opus48kStereoDecodeOurs)->Unit(benchmark::kMillisecond);

void BM_Opus48kStereoDecodeLibopus(benchmark::State& state) {
    const std::vector<std::vector<unsigned char>>& input = musicPackets();
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(WideRate, 2, &error);
    std::vector<opus_int16> out(WideFrame * 2);
    size_t bytes = 0;
    for (auto _ : state)
        for (const std::vector<unsigned char>& packet : input) {
            // The output room is given per channel: 960, although the vector holds 1920 values.
            benchmark::DoNotOptimize(
                opus_decode(decoder, packet.data(), opus_int32(packet.size()), out.data(), WideFrame, 0));
            bytes += packet.size();
        }
    opus_decoder_destroy(decoder);
    reportTenSeconds(state, bytes);
}
BENCHMARK(BM_Opus48kStereoDecodeLibopus)->Unit(benchmark::kMillisecond);

} // namespace
