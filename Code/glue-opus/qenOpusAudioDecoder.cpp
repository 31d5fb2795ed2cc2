// qen::OpusAudioDecoder: making the libopus decoder, decoding one packet into a queue, and the
// rate-limited warning about rejected packets.
#include "glue-opus/qenOpusAudioDecoder.h"

#include "core/media/qenAudioBuffers.h"
#include "core/system/qenLogRepeatLimit.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"
#include "glue-opus/qenOpusSamples.h"

#include <opus/opus.h>

#include <algorithm>
#include <climits>

namespace qen {

struct OpusAudioDecoder::State {
    OpusDecoder* decoder = nullptr;
    Buffer samples;
    uint64_t rejected = 0;
    LogRepeatLimit rejectedWarning{WarningIntervalMs};
};

OpusAudioDecoder::OpusAudioDecoder(const AudioDecoderParameters& parameters)
    : AudioDecoder(parameters)
    , m_state(std::make_unique<State>()) {
    int error = OPUS_OK;
    m_state->decoder =
        opus_decoder_create(parameters.sampleRate, opus::channelsOf(parameters.format), &error);
    if (error < 0 || !m_state->decoder) {
        QEN_LOG_ERROR << "Failed to create an decoder:" << opus_strerror(error);
        if (m_state->decoder)
            opus_decoder_destroy(m_state->decoder);
        m_state->decoder = nullptr;
        return;
    }
    // 8192 bytes hold only 42 ms of 48 kHz stereo: a valid 60 ms packet would be refused.
    const uint64_t longest =
        uint64_t(parameters.sampleRate) * LongestPacketMs / 1000 * opus::bytesPerFrameOf(parameters.format);
    m_state->samples.resize(unsigned(std::max<uint64_t>(SampleBufferBytes, longest)));
}

OpusAudioDecoder::~OpusAudioDecoder() {
    if (m_state->decoder)
        opus_decoder_destroy(m_state->decoder);
}

bool OpusAudioDecoder::decode(const ConstByteSpan& packet, AudioBuffers& output) {
    State& s = *m_state;
    if (!s.decoder)
        return false;
    const unsigned bytesPerFrame = opus::bytesPerFrameOf(m_parameters.format);
    // An empty packet asks libopus for concealment; a received frame is never that, and a
    // length beyond int would be truncated: both are rejected here.
    int n = OPUS_INVALID_PACKET;
    if (packet.data && packet.length > 0 && packet.length <= unsigned(INT_MAX))
        n = opus_decode(s.decoder, packet.data, opus_int32(packet.length),
                        reinterpret_cast<opus_int16*>(s.samples.data()),
                        int(s.samples.length() / bytesPerFrame), 0);
    if (n > 0) {
        output.pushBuffer({s.samples.data(), uint32_t(n) * bytesPerFrame});
        return true;
    }
    ++s.rejected;
    // Without a System there is no frame clock to limit by: every rejection is written.
    System* system = internal::g_system;
    if (const uint64_t since = s.rejectedWarning.occur(system ? system->getTime() : 0, !system))
        QEN_LOG_WARNING << "decoding opus frame failed: " << opus_strerror(n) << " (" << since
                        << " rejected since the last warning)";
    return false;
}

bool OpusAudioDecoder::isValid() const {
    return m_state->decoder != nullptr;
}

unsigned OpusAudioDecoder::getSampleBufferBytes() const {
    return m_state->samples.length();
}

uint64_t OpusAudioDecoder::getRejectedCount() const {
    return m_state->rejected;
}

} // namespace qen
