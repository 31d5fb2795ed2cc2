// qen::DummyAudioInput: the ramp of samples sent on each application tick while running.
#include "core/media/qenDummyAudioInput.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cstdint>

namespace qen {

namespace {
constexpr FormatID StereoInt16 = 123;
constexpr unsigned RampFrames = 133;
} // namespace

DummyAudioInput::DummyAudioInput(const AudioInputParameters& parameters)
    : AudioInput(parameters) {}

void DummyAudioInput::start() {
    if (m_running || m_parameters.format != StereoInt16)
        return;
    m_running = true;
    if (internal::g_system)
        internal::g_system->signalApplicationTick.connect(this, &DummyAudioInput::slotTick);
}

void DummyAudioInput::stop() {
    if (!m_running)
        return;
    m_running = false;
    if (internal::g_system)
        internal::g_system->signalApplicationTick.disconnect(this, &DummyAudioInput::slotTick);
}

void DummyAudioInput::slotTick() {
    if (!m_running)
        return;
    // Receivers copy what they keep during the send, so the block lives on the stack.
    int16_t samples[RampFrames * 2];
    for (unsigned i = 0; i < RampFrames; ++i) {
        samples[2 * i] = int16_t(i);
        samples[2 * i + 1] = int16_t(i);
    }
    // Both lines come once a second of frame time at most, saying how many ticks they stand
    // for; the byte total counts every tick.
    const uint64_t ticks = m_logLimit.occur(internal::g_system ? internal::g_system->getTime() : 0);
    if (ticks)
        QEN_LOG_INFO << "before signal Audio in Dummy "
                     << "(ticks since the last line: " << ticks << ")";
    signalSamples.send(StereoInt16, reinterpret_cast<const unsigned char*>(samples), RampFrames);
    m_bytesSent += sizeof(samples);
    if (ticks)
        QEN_LOG_INFO << "Bytes DummyRecorder: " << m_bytesSent << " (ticks since the last line: " << ticks
                     << ")";
}

} // namespace qen
