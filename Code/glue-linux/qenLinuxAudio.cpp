// The desktop's microphone and speakers over SDL2's queued audio, pumped by the main-loop step.
#include "glue-linux/qenLinuxAudio.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenFormat.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "glue-linux/qenLinuxAudioRoutes.h"

#include <SDL.h>

#include <cstring>
#include <exception>

namespace qen {

namespace {

constexpr FormatID StereoFormat = 123;
constexpr int BuffersPerSecond = 40;

// Starts (counts up) SDL's audio for one object. Audio brings SDL's event loop along; it must not
// take the stop signals from the run loop, as the window's video does not either.
bool startSdlAudio() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// Why SDL is not even asked, or empty when the parameters can be tried.
String refusalOf(FormatID format, int sampleRate, const LinuxAudioLayout& layout) {
    if (sampleRate <= 0 || sampleRate > LinuxAudioMaxRate)
        return String::format("sample rate %d Hz is out of range (1 to %d)", sampleRate, LinuxAudioMaxRate);
    if (layout.bufferFrames == 0)
        return String::format("format %d at %d Hz holds no whole frame in a buffer", int(format), sampleRate);
    return String();
}

SDL_AudioSpec specOf(int sampleRate, const LinuxAudioLayout& layout) {
    SDL_AudioSpec spec;
    std::memset(&spec, 0, sizeof spec);
    spec.freq = sampleRate;
    spec.format = AUDIO_S16SYS;
    spec.channels = Uint8(layout.channels);
    // SDL's own device buffer is one of ours: a capture reaches the queue in 1/40 s pieces.
    spec.samples = Uint16(layout.bufferFrames);
    spec.callback = nullptr; // the queue
    return spec;
}

// One line for a receiver that threw; the send it was in has ended, the pump goes on.
void logReceiverFailure(const char* signal, const std::exception* failure) {
    if (failure)
        QEN_LOG_ERROR << signal << " receiver failed: " << failure->what();
    else
        QEN_LOG_ERROR << signal << " receiver failed";
}

// The factories give none for a device that could not be set up (its constructor logged why):
// callers then know there is no microphone or speaker and say so, where a silent object would
// pass for one.
template <class Device, class Parameters>
Device* readyDevice(const Parameters& parameters) {
    Device* device = new Device(parameters);
    if (device->isReady())
        return device;
    // Taken and released: the last reference ends it.
    SmartPointer<Device> discarded(device);
    return nullptr;
}

AudioInput* createLinuxAudioInput(const AudioInputParameters& parameters) {
    return readyDevice<LinuxAudioInput>(parameters);
}

AudioOutput* createLinuxAudioOutput(const AudioOutputParameters& parameters) {
    return readyDevice<LinuxAudioOutput>(parameters);
}

} // namespace

LinuxAudioLayout linuxAudioLayout(FormatID format, int sampleRate) {
    LinuxAudioLayout layout;
    layout.channels = format == StereoFormat ? 2 : 1;
    layout.bytesPerFrame = unsigned(layout.channels) * 2;
    const int formatBits = util::getFormatSizeBits(format);
    if (formatBits <= 0 || sampleRate <= 0 || sampleRate > LinuxAudioMaxRate)
        return layout;
    layout.bufferBytes = unsigned(formatBits / 8) * unsigned(sampleRate / BuffersPerSecond);
    layout.bufferFrames = layout.bufferBytes / layout.bytesPerFrame;
    return layout;
}

// ---- input ----

LinuxAudioInput::LinuxAudioInput(const AudioInputParameters& parameters)
    : AudioInput(parameters)
    , m_layout(linuxAudioLayout(parameters.format, parameters.sampleRate)) {
    const String refusal = refusalOf(parameters.format, parameters.sampleRate, m_layout);
    if (!refusal.empty()) {
        QEN_LOG_ERROR << "can not create audio queue, reason=" << refusal;
        return;
    }
    if (!startSdlAudio()) {
        QEN_LOG_ERROR << "can not create audio queue, sdl=" << SDL_GetError();
        return;
    }
    m_sdlStarted = true;
    // Probed and closed again: an open capture device shows the microphone in use and may keep
    // it from other programs.
    uint32_t device = 0;
    const char* failure = nullptr;
    if (!openDevice(device, failure)) {
        QEN_LOG_ERROR << "can not create audio queue, sdl=" << failure;
        return;
    }
    SDL_CloseAudioDevice(device);
    m_buffer.resize(m_layout.bufferBytes);
    m_ready = true;
    internal::LinuxAudioRoutes::acquire(this);
    if (internal::g_system)
        internal::g_system->signalApplicationTick.connect(this, &LinuxAudioInput::slotApplicationTick);
}

LinuxAudioInput::~LinuxAudioInput() {
    stop();
    if (m_ready)
        internal::LinuxAudioRoutes::release(this);
    if (m_sdlStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool LinuxAudioInput::openDevice(uint32_t& device, const char*& failure) {
    const SDL_AudioSpec wanted = specOf(m_parameters.sampleRate, m_layout);
    // No changes allowed: SDL converts whatever the device does to this format.
    device = SDL_OpenAudioDevice(nullptr, 1, &wanted, nullptr, 0);
    if (device == 0) {
        failure = SDL_GetError();
        return false;
    }
    return true;
}

void LinuxAudioInput::start() {
    if (m_recording || !m_ready)
        return;
    uint32_t device = 0;
    const char* failure = nullptr;
    if (!openDevice(device, failure)) {
        QEN_LOG_ERROR << "can not start recorder audio queue, status=-1, sdl=" << failure;
        return;
    }
    m_device = device;
    SDL_PauseAudioDevice(m_device, 0);
    m_recording = true;
}

void LinuxAudioInput::stop() {
    if (!m_recording)
        return;
    m_recording = false;
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
}

void LinuxAudioInput::deviceLost() {
    if (!m_recording)
        return;
    QEN_LOG_ERROR << "recording stopped: the capture device was removed";
    stop();
}

void LinuxAudioInput::slotApplicationTick() {
    if (!m_recording)
        return;
    if (SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED) {
        deviceLost();
        return;
    }
    const unsigned bytes = m_layout.bufferBytes;
    // What the device thread adds meanwhile waits for the next step.
    for (unsigned due = SDL_GetQueuedAudioSize(m_device) / bytes; due > 0 && m_recording; --due) {
        if (SDL_DequeueAudio(m_device, m_buffer.data(), bytes) != bytes)
            break;
        try {
            signalSamples.send(m_parameters.format, m_buffer.data(), m_layout.bufferFrames);
        } catch (const std::exception& failure) {
            logReceiverFailure("audio input", &failure);
        } catch (...) {
            logReceiverFailure("audio input", nullptr);
        }
    }
}

// ---- output ----

LinuxAudioOutput::LinuxAudioOutput(const AudioOutputParameters& parameters)
    : AudioOutput(parameters)
    , m_layout(linuxAudioLayout(parameters.format, parameters.sampleRate)) {
    const String refusal = refusalOf(parameters.format, parameters.sampleRate, m_layout);
    if (!refusal.empty()) {
        QEN_LOG_ERROR << "can not create audio queue, status=-1, reason=" << refusal;
        return;
    }
    if (!startSdlAudio()) {
        QEN_LOG_ERROR << "can not create audio queue, status=-1, sdl=" << SDL_GetError();
        return;
    }
    m_sdlStarted = true;
    const SDL_AudioSpec wanted = specOf(parameters.sampleRate, m_layout);
    // Opened paused; SDL plays silence until start.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (m_device == 0) {
        QEN_LOG_ERROR << "can not create audio queue, status=-1, sdl=" << SDL_GetError();
        return;
    }
    for (std::vector<unsigned char>& buffer : m_buffers)
        buffer.resize(m_layout.bufferBytes);
    m_ready = true;
    internal::LinuxAudioRoutes::acquire(nullptr);
    if (internal::g_system)
        internal::g_system->signalApplicationTick.connect(this, &LinuxAudioOutput::slotApplicationTick);
}

LinuxAudioOutput::~LinuxAudioOutput() {
    m_playing = false;
    if (m_device)
        SDL_CloseAudioDevice(m_device);
    if (m_ready)
        internal::LinuxAudioRoutes::release(nullptr);
    if (m_sdlStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool LinuxAudioOutput::queueBuffer(const unsigned char* buffer, const char* failure) {
    if (SDL_QueueAudio(m_device, buffer, m_layout.bufferBytes) == 0)
        return true;
    QEN_LOG_ERROR << failure << ", status=-1, sdl=" << SDL_GetError();
    return false;
}

void LinuxAudioOutput::start() {
    // A second start while playing would zero buffers the device still holds: a click.
    if (!m_ready || m_playing)
        return;
    for (std::vector<unsigned char>& buffer : m_buffers) {
        std::memset(buffer.data(), 0, buffer.size());
        queueBuffer(buffer.data(), "enqueue fail in start");
    }
    m_nextBuffer = 0;
    SDL_PauseAudioDevice(m_device, 0);
    m_playing = true;
}

void LinuxAudioOutput::stop() {
    m_playing = false;
}

void LinuxAudioOutput::slotApplicationTick() {
    if (!m_playing)
        return;
    const unsigned bytes = m_layout.bufferBytes;
    // The buffers SDL still holds, a partly played one included; the others have come back.
    const unsigned held = (SDL_GetQueuedAudioSize(m_device) + bytes - 1) / bytes;
    for (unsigned due = held < BufferCount ? BufferCount - held : 0; due > 0 && m_playing; --due) {
        unsigned char* buffer = m_buffers[m_nextBuffer].data();
        m_nextBuffer = (m_nextBuffer + 1) % BufferCount;
        try {
            signalAudioRequest.send(buffer, m_parameters.format, m_layout.bufferFrames);
        } catch (const std::exception& failure) {
            logReceiverFailure("audio output", &failure);
        } catch (...) {
            logReceiverFailure("audio output", nullptr);
        }
        // Queued even when the receiver stopped the output meanwhile: it holds the last sound.
        if (!queueBuffer(buffer, "enqueued failed"))
            break;
    }
}

// ---- bindings ----

bool linuxAudioInputPermitted() {
    return true;
}

void bindLinuxAudio(System& system) {
    system.delegateCreateAudioInput.connect(&createLinuxAudioInput);
    system.delegateCreateAudioOutput.connect(&createLinuxAudioOutput);
    system.delegateHasAudioInputEnabled.connect(&linuxAudioInputPermitted);
}

} // namespace qen
