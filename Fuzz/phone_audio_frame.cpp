// Fuzz target for received audio: arbitrary bytes arrive as the payload of an AudioFrame packet,
// are fitted to its scheme and, as the call client does, decoded by the Opus decoder into the
// playback queue, which the speaker then drains by frames. The same bytes also go, as an audio
// note's packet would, to a 48 kHz stereo decoder, whose packets may be up to 120 ms long.
// Nothing may read or write past a buffer, and a rejected frame must leave the queue as it was.
#include "core/media/qenAudioBuffers.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "glue-opus/qenOpusAudioDecoder.h"
#include "phone/qenPhoneClient.h"
#include "phone/qenPhoneProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

qen::SmartPointer<qen::OpusAudioDecoder> makeDecoder(int rate, qen::FormatID format) {
    qen::AudioDecoderParameters parameters;
    parameters.sampleRate = rate;
    parameters.format = format;
    return qen::SmartPointer<qen::OpusAudioDecoder>(new qen::OpusAudioDecoder(parameters));
}

qen::OpusAudioDecoder* decoder() {
    static qen::SmartPointer<qen::OpusAudioDecoder> instance =
        makeDecoder(qen::PhoneClient::SampleRate, qen::PhoneClient::SampleFormat);
    return instance.get();
}

constexpr qen::FormatID Stereo16 = 123;

qen::OpusAudioDecoder* wideDecoder() {
    static qen::SmartPointer<qen::OpusAudioDecoder> instance = makeDecoder(48000, Stereo16);
    return instance.get();
}

// Decodes the bytes at 48 kHz stereo and drains the queue by 256 frames as an output would.
void decodeWide(const uint8_t* data, size_t size) {
    qen::AudioBuffers playback(Stereo16, 48000);
    const bool decoded = wideDecoder()->decode({data, uint32_t(size)}, playback);
    const unsigned queued = playback.getSizeInBytes();
    // 120 ms of 48 kHz stereo is the most one packet holds.
    if (decoded != (queued != 0) || queued > 5760 * 4 || queued % 4 != 0)
        std::abort();
    std::vector<unsigned char> out(256 * 4);
    while (playback.getSizeInBytes() > 0)
        playback.getSmartSamples(out.data(), 256);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::System::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    decodeWide(data, size);
    qen::SmartPointer<qen::Packet> packet(new qen::Packet(unsigned(size)));
    packet->setID(qen::PhoneProtocol::PhoneSession::AudioFrame->getID());
    packet->setFlags(0);
    if (size)
        std::memcpy(packet->getFixedData(), data, size);
    if (!packet->fit(qen::PhoneProtocol::PhoneSession::AudioFrame))
        return 0;
    qen::AudioBuffers playback(qen::PhoneClient::SampleFormat, qen::PhoneClient::PlaybackBound);
    const bool decoded = decoder()->decode(packet->getCargo(), playback);
    const unsigned queued = playback.getSizeInBytes();
    if (!decoded && queued != 0)
        std::abort();
    if (decoded && (queued == 0 || queued > decoder()->getSampleBufferBytes() || queued % 2 != 0))
        std::abort();
    // The speaker asks in 20 ms frames until the queue is empty, then once more for silence.
    std::vector<unsigned char> out(160 * 2);
    for (int reads = 0; reads < 64 && playback.getSizeInBytes() > 0; ++reads)
        playback.getSmartSamples(out.data(), 160);
    playback.getSmartSamples(out.data(), 160);
    for (unsigned char byte : out)
        if (byte != 0)
            std::abort();
    return 0;
}
