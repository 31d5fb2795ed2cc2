// qen::OpusAudioEncoder: making the libopus encoder, queueing samples, and cutting the queue
// into frames on the main thread.
#include "glue-opus/qenOpusAudioEncoder.h"

#include "core/media/qenAudioBuffers.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"
#include "glue-opus/qenOpusSamples.h"

#include <opus/opus.h>

namespace qen {

// The encoder is non-null only if frameLength is non-zero, but not the reverse: libopus can still
// refuse the rate. inputFrame and packet are scratch space for process, kept here so that calls
// can reuse them.
struct OpusAudioEncoder::State {
    OpusEncoder* encoder = nullptr;
    unsigned frameLength = 0;
    // Format 0: read only by byte.
    AudioBuffers input{0, 0};
    Buffer inputFrame;
    Buffer packet;
};

namespace {

// Samples per channel of one frame for the duration code; 0 for an unknown code.
unsigned frameLengthFor(int32_t sampleRate, int32_t durationCode) {
    static constexpr int Milliseconds[] = {60, 20, 5};
    // This check must come before the table is indexed. The 0 it returns makes the constructor
    // stop before libopus.
    if (durationCode < 0 || durationCode > 2 || sampleRate <= 0)
        return 0;
    // At 48000 Hz the codes 0, 1 and 2 give 2880, 960 and 240 samples. The product is taken in 64
    // bits, since a large rate times 60 could overflow an int.
    return unsigned(int64_t(sampleRate) * Milliseconds[durationCode] / 1000);
}

} // namespace

OpusAudioEncoder::OpusAudioEncoder(const AudioEncoderParameters& parameters)
    : AudioEncoder(parameters)
    , m_state(std::make_unique<State>()) {
    m_state->frameLength = frameLengthFor(parameters.sampleRate, parameters.frameDuration);
    if (m_state->frameLength == 0) {
        // libopus is never asked: without a frame length nothing could be encoded anyway.
        QEN_LOG_ERROR << "FAILED TO CREATE ENCODER: frame duration code " << parameters.frameDuration
                      << " at " << parameters.sampleRate << " Hz";
        return;
    }
    int error = OPUS_OK;
    m_state->encoder = opus_encoder_create(parameters.sampleRate, opus::channelsOf(parameters.format),
                                           OPUS_APPLICATION_AUDIO, &error);
    if (error < 0 || !m_state->encoder) {
        QEN_LOG_ERROR << "FAILED TO CREATE ENCODER:" << opus_strerror(error);
        if (m_state->encoder)
            opus_encoder_destroy(m_state->encoder);
        m_state->encoder = nullptr;
        return;
    }
    opus_encoder_ctl(m_state->encoder, OPUS_SET_BITRATE(parameters.bitrate));
}

OpusAudioEncoder::~OpusAudioEncoder() {
    if (m_state->encoder)
        opus_encoder_destroy(m_state->encoder);
}

void OpusAudioEncoder::encode(FormatID format, const unsigned char* samples, unsigned int count) {
    const int bits = util::getFormatSizeBits(format);
    // Null samples or a format without a size count as zero bytes, whatever count says.
    const uint64_t bytes = samples && bits > 0 ? uint64_t(count) * unsigned(bits / 8) : 0;
    m_state->input.pushBuffer({samples, uint32_t(bytes)});
    // Without a System nothing is posted, and the samples stay queued until process is next run.
    if (System* system = internal::g_system)
        system->deferredMainThreadCall.add(this, &OpusAudioEncoder::process);
}

void OpusAudioEncoder::process() {
    State& s = *m_state;
    if (!s.encoder)
        return;
    // Stereo at 48000 Hz with code 1 gives 960 * 4 = 3840 bytes, and so a packet buffer of 15360.
    const unsigned frameBytes = s.frameLength * opus::bytesPerFrameOf(m_parameters.format);
    s.inputFrame.resize(frameBytes);
    s.packet.resize(4 * frameBytes);
    // frameBytes is never 0 here, because an encoder exists only with a non-zero frame length.
    // With 10000 bytes queued and frames of 3840, two are encoded and 2320 bytes wait.
    while (s.input.getSizeInBytes() >= frameBytes) {
        s.input.getBytes(s.inputFrame.data(), frameBytes);
        // libopus takes the length per channel, so a stereo frame of 1920 values is passed as 960.
        const opus_int32 n = opus_encode(s.encoder, reinterpret_cast<const opus_int16*>(s.inputFrame.data()),
                                         int(s.frameLength), s.packet.data(), opus_int32(s.packet.length()));
        if (n < 0) {
            QEN_LOG_WARNING << "encoding opus frame failed: " << opus_strerror(n);
            // Whole frames still queued wait for the next call of process.
            return;
        }
        // The span points into packet, which the next frame overwrites, so a receiver must copy
        // what it keeps.
        signalFrameEncoded.send(ConstByteSpan{s.packet.data(), uint32_t(n)}, s.frameLength);
    }
}

unsigned OpusAudioEncoder::getFrameLength() const {
    // This can be non-zero even when libopus refused the encoder; only isValid tells whether one
    // exists.
    return m_state->frameLength;
}

bool OpusAudioEncoder::isValid() const {
    return m_state->encoder != nullptr;
}

unsigned OpusAudioEncoder::getQueuedBytes() const {
    return m_state->input.getSizeInBytes();
}

} // namespace qen
