// qen::AudioInput: what every microphone source keeps of its creation and ends with it.
#include "core/media/qenAudioInput.h"

namespace qen {

AudioInput::AudioInput(const AudioInputParameters& parameters)
    : m_parameters(parameters) {}

AudioInput::~AudioInput() {
    signalSamples.clear();
}

} // namespace qen
