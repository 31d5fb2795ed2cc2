// qen::OpusAudioDecoder: the audio decoder over libopus. One packet, up to the longest Opus
// allows at any rate, becomes samples appended to the caller's queue. A packet libopus rejects leaves the
// queue alone; the warning for such packets is written at most once a second, with the count rejected since
// the last one, so a stream of bad frames cannot flood the log.
#pragma once

#include "core/media/qenAudioDecoder.h"

#include <cstdint>
#include <memory>

namespace qen {

class OpusAudioDecoder : public AudioDecoder {
    QEN_OBJECT(OpusAudioDecoder)
public:
    // The least bytes of decoded samples one packet may yield: 4096 samples of one channel, 2048
    // of two. At higher rates the buffer grows to the longest packet Opus makes (120 ms).
    static constexpr unsigned SampleBufferBytes = 8192;
    static constexpr unsigned LongestPacketMs = 120;
    // The least time between two warnings about rejected packets.
    static constexpr uint32_t WarningIntervalMs = 1000;

    explicit OpusAudioDecoder(const AudioDecoderParameters& parameters);
    ~OpusAudioDecoder() override;

    bool decode(const ConstByteSpan& packet, AudioBuffers& output) override;

    // False when no Opus decoder exists.
    bool isValid() const;
    // Bytes of samples one packet may decode to: 120 ms at the rate and channels, at least
    // SampleBufferBytes; 0 when no Opus decoder exists.
    unsigned getSampleBufferBytes() const;
    // Packets rejected since the decoder was made.
    uint64_t getRejectedCount() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qen
