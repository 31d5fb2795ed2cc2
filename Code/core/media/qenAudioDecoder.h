// qen::AudioDecoder: the abstract audio decoder. It turns one packet into samples appended to a
// qen::AudioBuffers; qen::OpusAudioDecoder (Code/glue-opus) implements it.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenFormat.h"
#include "core/types/qenObject.h"

#include <cstdint>

namespace qen {

class AudioBuffers;

struct AudioDecoderParameters {
    int32_t sampleRate = 0; // Hz
    FormatID format = 0;    // 123: two channels; any other value one
};

class AudioDecoder : public Object {
    QEN_OBJECT(AudioDecoder)
public:
    explicit AudioDecoder(const AudioDecoderParameters& parameters)
        : m_parameters(parameters) {}

    // Appends the packet's samples to output; true when samples were produced, else output is
    // left as it was.
    virtual bool decode(const ConstByteSpan& packet, AudioBuffers& output) = 0;

    AudioDecoderParameters m_parameters;
};

} // namespace qen
