// qen::PhoneClient: the call session's announcements, the audio path that follows the call
// window's in-call flag, and the frames that go out and come in.
#include "phone/qenPhoneClient.h"

#include "core/media/qenAudioDecoder.h"
#include "core/media/qenAudioEncoder.h"
#include "core/media/qenAudioInput.h"
#include "core/media/qenAudioOutput.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "glue-opus/qenOpusAudioDecoder.h"
#include "glue-opus/qenOpusAudioEncoder.h"
#include "net/qenPeer.h"
#include "phone/qenGadgetPhoneCall.h"
#include "phone/qenPhoneProtocol.h"

#include <cstring>
#include <typeinfo>

namespace qen {

namespace Phone = PhoneProtocol::PhoneSession;

PhoneClient::PhoneClient(Peer* peer, const char* serviceName)
    : Client(peer, serviceName) {}

PhoneClient::PhoneQuery::PhoneQuery(PhoneClient* client)
    : Query(client, SessionID) {}

PhoneClient::PhoneQuery::~PhoneQuery() {
    // A device held elsewhere can outlive the query, so its signals must be disconnected before
    // this object is gone.
    stopAudio();
}

// The same packet calls, accepts, repeats the partner after a reconnect and, with an all-zero
// GUID, hangs up. The server's announcements arrive under the same id in packetReceived().
void PhoneClient::PhoneQuery::selectPartner(const GUID& partner) {
    SmartPointer<Packet> packet(new Packet(Phone::SelectPartner, -1));
    packet->set("partnerGUID", partner.data(), 1, typeid(GUID));
    sendPacket(packet.get());
}

void PhoneClient::PhoneQuery::setGadget(GadgetPhoneCall* window) {
    gadget = window;
}

GadgetPhoneCall* PhoneClient::PhoneQuery::getGadget() const {
    return gadget.get();
}

// The window's flag is polled, so no change has to be reported. Both calls may be repeated on
// every tick: a running call returns at devicesAsked, and an idle one finds no device to stop.
// Without a window the audio stops.
void PhoneClient::PhoneQuery::processEvents() {
    GadgetPhoneCall* window = gadget.get();
    if (window && window->isInCall())
        startAudio();
    else
        stopAudio();
}

void PhoneClient::PhoneQuery::startAudio() {
    System* system = internal::g_system;
    // devicesAsked is still false here, so the next tick tries again.
    if (!system)
        return;
    // The coders are built before the devices, since the microphone is connected straight to the
    // encoder. stopAudio() keeps them for the next call, and connecting only on creation prevents
    // each frame from being sent twice.
    if (!encoder) {
        AudioEncoderParameters parameters;
        parameters.sampleRate = SampleRate;
        parameters.format = SampleFormat;
        parameters.frameDuration = FrameDurationCode;
        parameters.bitrate = Bitrate;
        encoder = new OpusAudioEncoder(parameters);
        encoder->signalFrameEncoded.connect(this, &PhoneQuery::slotEncoded);
    }
    if (!decoder) {
        AudioDecoderParameters parameters;
        parameters.sampleRate = SampleRate;
        parameters.format = SampleFormat;
        decoder = new OpusAudioDecoder(parameters);
    }
    // The devices are asked for once a call: a platform without them would otherwise be asked,
    // and fail, on every tick.
    if (devicesAsked)
        return;
    // Set before the result is known, so a failed device counts as asked. Only stopAudio() resets
    // it, which means that a missing microphone is tried again in the next call, not during this
    // one.
    devicesAsked = true;
    AudioInputParameters inputParameters;
    inputParameters.format = SampleFormat;
    inputParameters.sampleRate = SampleRate;
    audioInput = system->delegateCreateAudioInput.send(inputParameters);
    if (audioInput) {
        // Connected before the start, so the first samples are not lost. From here they run
        // through the encoder to slotEncoded() and out as packets.
        audioInput->signalSamples.connect(encoder.get(), &AudioEncoder::encode);
        audioInput->start();
    }
    AudioOutputParameters outputParameters;
    outputParameters.format = SampleFormat;
    outputParameters.sampleRate = SampleRate;
    audioOutput = system->delegateCreateAudioOutput.send(outputParameters);
    if (audioOutput) {
        // The speaker pulls: it asks slotPlayback() for samples, which come from the queue that
        // packetReceived() fills.
        audioOutput->signalAudioRequest.connect(this, &PhoneQuery::slotPlayback);
        audioOutput->start();
    }
    if (!audioInput || !audioOutput)
        QEN_LOG_WARNING << "call goes on without " << (audioInput ? "" : "microphone")
                        << (!audioInput && !audioOutput ? " and " : "") << (audioOutput ? "" : "speaker");
    // The user hears nothing and is heard by no one without them: the call window says so.
    if (GadgetPhoneCall* window = gadget.get())
        window->setSoundDevices(audioInput != nullptr, audioOutput != nullptr);
}

void PhoneClient::PhoneQuery::stopAudio() {
    devicesAsked = false;
    // A device someone else still holds must not keep feeding this call.
    if (SmartPointer<AudioInput> input = std::move(audioInput)) {
        // The device is stopped before its signal is disconnected; the encoder stays, ready for
        // the next call.
        input->stop();
        if (encoder)
            input->signalSamples.disconnect(encoder.get(), &AudioEncoder::encode);
    }
    if (SmartPointer<AudioOutput> output = std::move(audioOutput)) {
        output->stop();
        output->signalAudioRequest.disconnect(this, &PhoneQuery::slotPlayback);
    }
}

// True means that the packet belonged to this session, even when it did not fit its template and
// was dropped without effect. False is returned only for other ids.
bool PhoneClient::PhoneQuery::packetReceived(Packet* packet) {
    const int16_t id = packet->getID();
    if (id == Phone::SelectPartner->getID()) {
        if (!packet->fit(Phone::SelectPartner))
            return true;
        // Starts all zero, so without a value from the packet the window is told that the call
        // ended.
        GUID announced;
        if (const void* bytes = packet->singleGet("partnerGUID", typeid(GUID)))
            std::memcpy(announced.data(), bytes, GUID::Size);
        GadgetPhoneCall* window = gadget.get();
        if (!window) {
            QEN_LOG_WARNING << "call announcement dropped: no call window is linked";
            return true;
        }
        Peer* peer = client ? client->getPeer() : nullptr;
        window->selectPartner(announced, peer ? peer->serverUserGUID : GUID());
        return true;
    }
    if (id == Phone::AudioFrame->getID()) {
        if (!packet->fit(Phone::AudioFrame))
            return true;
        // After the first call the decoder stays, so it is the missing output that drops frames
        // arriving after a hang-up. A call without a speaker queues nothing either.
        if (decoder && audioOutput)
            decoder->decode(packet->getCargo(), playbackBuffers);
        return true;
    }
    return false;
}

void PhoneClient::PhoneQuery::slotEncoded(const ConstByteSpan& frame, unsigned int) {
    if (!client)
        return;
    // The packet holds only the encoded frame and names no partner; that was settled earlier by
    // selectPartner().
    SmartPointer<Packet> packet(new Packet(Phone::AudioFrame, -1));
    packet->setCargo(frame.data, frame.length, false);
    // The link flushes its compressor right after the frame: audio must not wait for more.
    packet->setSendImmediately(true);
    sendPacket(packet.get());
}

void PhoneClient::PhoneQuery::slotPlayback(unsigned char* buffer, FormatID format, unsigned int count) {
    if (format != playbackBuffers.getFormat()) {
        // The queue holds 16-bit mono; other layouts get silence of their own size.
        const int bits = util::getFormatSizeBits(format);
        // count is in samples, while memset needs bytes: 480 samples of a 32-bit format clear 480
        // * 4 = 1920 bytes.
        if (bits > 0)
            std::memset(buffer, 0, size_t(count) * unsigned(bits / 8));
        return;
    }
    playbackBuffers.getSmartSamples(buffer, count);
}

} // namespace qen
