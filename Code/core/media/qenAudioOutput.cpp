// qen::AudioOutput: what every speaker sink keeps of its creation and ends with it.
#include "core/media/qenAudioOutput.h"

namespace qen {

AudioOutput::AudioOutput(const AudioOutputParameters& parameters)
    : m_parameters(parameters) {}

AudioOutput::~AudioOutput() {
    signalAudioRequest.clear();
}

} // namespace qen
