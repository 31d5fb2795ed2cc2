// qen::PhoneClient: the client of the server's call service ("phone"). Its one query names the
// partner this user wants to talk to, hands the server's partner announcements to the call
// window (qen::GadgetPhoneCall), and while the window is in a call records the microphone,
// encodes it with Opus, sends each frame, and decodes the partner's frames into a playback queue
// that the speaker drains. Main thread only, the audio callbacks included.
#pragma once

#include "core/media/qenAudioBuffers.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenFormat.h"
#include "core/types/qenGUID.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "net/qenClient.h"

namespace qen {

class AudioDecoder;
class AudioEncoder;
class AudioInput;
class AudioOutput;
class GadgetPhoneCall;

class PhoneClient : public Client {
    QEN_OBJECT(PhoneClient)

public:
    static constexpr short SessionID = 3;
    // Every audio object of a call: 8000 Hz, one channel of 16-bit samples.
    static constexpr int SampleRate = 8000;
    static constexpr FormatID SampleFormat = 103;
    // Opus frame duration code 1 (20 ms) at 8000 bit/s.
    static constexpr int FrameDurationCode = 1;
    static constexpr int Bitrate = 8000;
    // The playback queue's bound in samples: a longer queue is thinned.
    static constexpr unsigned PlaybackBound = 8000;

    class PhoneQuery : public Client::Query {
        QEN_OBJECT(PhoneQuery)

    public:
        // Opens the call session; no audio object exists yet.
        explicit PhoneQuery(PhoneClient* client);
        // Stops the devices that still run.
        ~PhoneQuery() override;

        // Tells the server whom this user wants to talk to; all zero hangs up.
        void selectPartner(const GUID& partner);
        // Once per tick: opens what is missing while the linked window is in a call, else stops
        // and releases the microphone and the speaker (codecs and queued samples stay). The
        // devices are asked for once a call; which of them the platform could not give is told
        // to the window, which shows it.
        void processEvents();
        // SelectPartner goes to the window; AudioFrame is decoded only while the call's audio
        // runs. Both are consumed even when they do not fit; any other packet is not.
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        // The encoder's output: one frame leaves at once, without its sample count.
        void slotEncoded(const ConstByteSpan& frame, unsigned int samples);
        // The speaker's request: queued samples, thinned when the queue runs long, else silence.
        void slotPlayback(unsigned char* buffer, FormatID format, unsigned int count);

        // Set by the window's linkToQuery; the window is held weakly.
        void setGadget(GadgetPhoneCall* gadget);
        GadgetPhoneCall* getGadget() const;

        AudioInput* getAudioInput() const { return audioInput.get(); }
        AudioOutput* getAudioOutput() const { return audioOutput.get(); }
        AudioEncoder* getEncoder() const { return encoder.get(); }
        AudioDecoder* getDecoder() const { return decoder.get(); }
        AudioBuffers& getPlaybackBuffers() { return playbackBuffers; }

    private:
        void startAudio();
        void stopAudio();

        SmartPointer<AudioInput> audioInput;
        SmartPointer<AudioOutput> audioOutput;
        SmartPointer<AudioEncoder> encoder;
        SmartPointer<AudioDecoder> decoder;
        AudioBuffers playbackBuffers{SampleFormat, PlaybackBound};
        WeakPointer<GadgetPhoneCall> gadget;
        // The devices were asked for in the running call (null when the platform has none).
        bool devicesAsked = false;
    };

    PhoneClient(Peer* peer, const char* serviceName);
};

} // namespace qen
