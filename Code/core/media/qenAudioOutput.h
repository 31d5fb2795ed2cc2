// qen::AudioOutput: the abstract speaker sink. It asks its owner for samples through the
// request signal; the platform adapter implements it, qen::DummyAudioOutput stands in without one.
#pragma once

#include "core/types/qenFormat.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"

namespace qen {

struct AudioOutputParameters {
    FormatID format = 0; // sample format
    int sampleRate = 0;  // Hz
    int reserved = 0;    // copied, read by no sink
};

class AudioOutput : public Object {
    QEN_OBJECT(AudioOutput)
public:
    explicit AudioOutput(const AudioOutputParameters& parameters);
    // Ends every connection of the request signal.
    ~AudioOutput() override;

    virtual void start() = 0;
    virtual void stop() = 0;

    // The parameters the output was created with.
    AudioOutputParameters m_parameters;
    // Asks the receiver to fill the buffer with that many sample frames of the format.
    Signal<void(unsigned char*, FormatID, unsigned int)> signalAudioRequest;
};

} // namespace qen
