// The Opus pair against libopus called directly, at the call's settings: 20 ms frames (160
// samples) at 8000 Hz, one channel, 8000 bit/s. Our encoder runs its real road (queue, deferred
// call on the main queue, frame cut, signal); our decoder decodes into a playback queue that is
// drained. Frames per second count 20 ms frames.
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
constexpr int Frame = 160;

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
    for (int f = 0; f < 50; ++f) {
        std::vector<unsigned char> packet(1500);
        const int n = opus_encode(encoder, samples.data() + f * Frame, Frame, packet.data(), 1500);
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
            encoder->encode(103, reinterpret_cast<const unsigned char*>(samples.data() + f * Frame), Frame);
            qen::internal::g_system->deferredMainThreadCall.run();
            f = (f + 1) % 50;
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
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
        benchmark::DoNotOptimize(
            opus_decode(decoder, input[f].data(), opus_int32(input[f].size()), out, 4096, 0));
        f = (f + 1) % input.size();
    }
    opus_decoder_destroy(decoder);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OpusDecodeLibopus);

} // namespace
