// qen::LinuxAudioInput and qen::LinuxAudioOutput: the microphone and the speakers of the desktop
// client, over SDL2's queued audio (which reaches the sound server or ALSA).
//
// Both move sound in buffers of 1/40 s of 16-bit samples (two channels for format 123, one for
// any other). There is no audio thread of ours: SDL's device thread fills or drains SDL's queue,
// and every main-loop step (the System's application tick) hands the whole buffers captured to
// signalSamples and asks signalAudioRequest for the buffers the output has room for, so both
// signals arrive on the main thread between steps.
//
// Each object starts SDL's audio subsystem itself (SDL counts the starts), so no window is
// needed. While one lives, SDL's device additions and removals after the first step are sent as
// the System's signalAudioEvent(AudioEventRouteChanged), once per event.
//
// An object whose set-up failed is still made: isReady() answers false and start does nothing
// (the System's factories, bindLinuxAudio, give none instead).
// Receivers copy or consume what they are handed during the send; a receiver that throws is
// caught there with one error line, and the pump goes on. As with every signal, an object is not
// destroyed from inside its own signal's send.
#pragma once

#include "core/media/qenAudioInput.h"
#include "core/media/qenAudioOutput.h"

#include <cstdint>
#include <vector>

namespace qen {

class System;

// The sizes of one buffer of 1/40 s: frames = rate / 40 (truncated); the buffer holds that many
// frames of the format's own size, handed over as 16-bit frames of its channels.
struct LinuxAudioLayout {
    int channels = 0;           // 2 for format 123, else 1
    unsigned bytesPerFrame = 0; // of the 16-bit stream: 2 per channel
    unsigned bufferBytes = 0;   // format's bytes per frame x (rate / 40)
    unsigned bufferFrames = 0;  // bufferBytes / bytesPerFrame: the frames of one signal
};
LinuxAudioLayout linuxAudioLayout(FormatID format, int sampleRate);

// The highest sample rate the objects accept; rates at or below 0 are refused too.
inline constexpr int LinuxAudioMaxRate = 384000;

class LinuxAudioInput : public AudioInput {
    QEN_OBJECT(LinuxAudioInput)
public:
    // Probes the capture device with the parameters' format and closes it again, so the
    // microphone is open only while recording. Failing: the error line "can not create audio
    // queue" with SDL's reason (", sdl=") or ours (", reason="), and not ready.
    explicit LinuxAudioInput(const AudioInputParameters& parameters);
    // Stops recording and ends this object's start of SDL's audio.
    ~LinuxAudioInput() override;

    // Opens the capture device and records; nothing while recording or not ready.
    void start() override;
    // Closes the capture device at once; what it captured and no step handed over is dropped.
    // Nothing while not recording.
    void stop() override;

    bool isReady() const { return m_ready; }
    bool isRecording() const { return m_recording; }
    const LinuxAudioLayout& getLayout() const { return m_layout; }
    // SDL's device while recording, else 0 (benchmarks pause it).
    uint32_t getDevice() const { return m_device; }

    // One step: every whole buffer SDL has captured goes to signalSamples, in order.
    void slotApplicationTick();
    // The capture device went away while recording: one error line, recording stops.
    void deviceLost();

private:
    bool openDevice(uint32_t& device, const char*& failure);

    LinuxAudioLayout m_layout;
    std::vector<unsigned char> m_buffer;
    uint32_t m_device = 0;
    bool m_sdlStarted = false;
    bool m_ready = false;
    bool m_recording = false;
};

class LinuxAudioOutput : public AudioOutput {
    QEN_OBJECT(LinuxAudioOutput)
public:
    // Opens the playback device, paused, with three buffers. Failing: the error line "can not
    // create audio queue, status=-1" with SDL's reason (", sdl=") or ours (", reason="), and not
    // ready.
    explicit LinuxAudioOutput(const AudioOutputParameters& parameters);
    // Closes the device (what is still queued is dropped) and ends this object's start of SDL's
    // audio.
    ~LinuxAudioOutput() override;

    // Queues the three buffers zeroed (75 ms of silence) and plays; from then on each step asks
    // signalAudioRequest for every buffer SDL has played. Nothing while playing or not ready.
    void start() override;
    // Asks for nothing more; what is queued still plays out.
    void stop() override;

    bool isReady() const { return m_ready; }
    bool isPlaying() const { return m_playing; }
    const LinuxAudioLayout& getLayout() const { return m_layout; }
    // SDL's device, 0 when not ready (tests and benchmarks lock or pause it).
    uint32_t getDevice() const { return m_device; }

    // One step: while playing, tops SDL's queue up to three buffers, each filled by the request
    // signal. A receiver that writes nothing leaves the buffer's earlier contents.
    void slotApplicationTick();

    static constexpr unsigned BufferCount = 3;

private:
    bool queueBuffer(const unsigned char* buffer, const char* failure);

    LinuxAudioLayout m_layout;
    std::vector<unsigned char> m_buffers[BufferCount];
    unsigned m_nextBuffer = 0;
    uint32_t m_device = 0;
    bool m_sdlStarted = false;
    bool m_ready = false;
    bool m_playing = false;
};

// Binds the System's audio factories to the two classes, each giving none for a device that
// could not be set up (there is no microphone or speaker then, as the callers tell the user), and
// delegateHasAudioInputEnabled to linuxAudioInputPermitted.
void bindLinuxAudio(System& system);

// Always true: a desktop asks no record permission. Whether a microphone is there is the input
// factory's answer; asking it here would make a missing microphone read as a refused one.
bool linuxAudioInputPermitted();

} // namespace qen
