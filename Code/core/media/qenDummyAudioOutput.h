// qen::DummyAudioOutput: the silent speaker that the System's default factory makes when the
// platform binds no audio output; starting and stopping it have no effect.
#pragma once

#include "core/media/qenAudioOutput.h"

namespace qen {

class DummyAudioOutput : public AudioOutput {
    QEN_OBJECT(DummyAudioOutput)
public:
    explicit DummyAudioOutput(const AudioOutputParameters& parameters)
        : AudioOutput(parameters) {}
    ~DummyAudioOutput() override = default;

    void start() override {}
    void stop() override {}
};

} // namespace qen
