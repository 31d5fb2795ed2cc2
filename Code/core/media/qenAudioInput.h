// qen::AudioInput: the abstract microphone source. The platform adapter implements it on a
// device; the System's default factory makes the synthetic qen::DummyAudioInput.
#pragma once

#include "core/types/qenFormat.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"

namespace qen {

struct AudioInputParameters {
    FormatID format = 0; // sample format; 123 is two interleaved 16-bit channels
    int sampleRate = 0;  // Hz
    int reserved = 0;    // copied, read by no source
};

class AudioInput : public Object {
    QEN_OBJECT(AudioInput)
public:
    explicit AudioInput(const AudioInputParameters& parameters);
    // Ends every connection of the sample signal.
    ~AudioInput() override;

    virtual void start() = 0;
    virtual void stop() = 0;

    // Sample format, samples, number of sample frames; the samples are valid during the send only.
    Signal<void(FormatID, const unsigned char*, unsigned int)> signalSamples;
    // The parameters the input was created with.
    AudioInputParameters m_parameters;
};

} // namespace qen
