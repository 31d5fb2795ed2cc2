// qen::AudioEncoder: the abstract audio encoder. It takes raw samples in any amounts and sends
// each encoded packet through its signal; qen::OpusAudioEncoder (Code/glue-opus) implements it.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenFormat.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"

#include <cstdint>

namespace qen {

struct AudioEncoderParameters {
    int32_t sampleRate = 0;    // Hz
    FormatID format = 0;       // 123: two 16-bit channels; any other value one channel
    int32_t frameDuration = 0; // 0: 60 ms, 1: 20 ms, 2: 5 ms frames
    int32_t bitrate = 0;       // bits per second
};

class AudioEncoder : public Object {
    QEN_OBJECT(AudioEncoder)
public:
    explicit AudioEncoder(const AudioEncoderParameters& parameters)
        : m_parameters(parameters) {}
    // Ends every connection of the signal.
    ~AudioEncoder() override { signalFrameEncoded.clear(); }

    // Takes count sample frames of the format (the samples are copied before it returns).
    virtual void encode(FormatID format, const unsigned char* samples, unsigned int count) = 0;

    AudioEncoderParameters m_parameters;
    // One encoded packet and the frame length in samples per channel.
    Signal<void(const ConstByteSpan&, unsigned int)> signalFrameEncoded;
};

} // namespace qen
