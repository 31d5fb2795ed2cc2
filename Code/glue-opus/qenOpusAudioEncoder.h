// qen::OpusAudioEncoder: the audio encoder over libopus. It queues raw samples from any thread,
// cuts them into frames of a fixed duration on the main thread (a deferred call per encode) and
// sends every Opus packet through signalFrameEncoded. An encoder that could not be made (a
// rate libopus refuses, a duration code other than 0, 1 or 2) says so once and then takes
// samples without encoding anything.
#pragma once

#include "core/media/qenAudioEncoder.h"

#include <memory>

namespace qen {

class OpusAudioEncoder : public AudioEncoder {
    QEN_OBJECT(OpusAudioEncoder)
public:
    explicit OpusAudioEncoder(const AudioEncoderParameters& parameters);
    ~OpusAudioEncoder() override;

    // Queues count frames of samples (sized by the argument's format) and posts one call of
    // process to the System's main queue, holding this encoder weakly.
    void encode(FormatID format, const unsigned char* samples, unsigned int count) override;
    // Encodes every whole frame queued so far; a remainder waits for the next call.
    void process();

    // Samples per channel in one frame; 0 when the duration code is unknown.
    unsigned getFrameLength() const;
    // False when no Opus encoder exists.
    bool isValid() const;
    // Bytes queued and not yet encoded.
    unsigned getQueuedBytes() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qen
