// qen::DummyAudioInput: the synthetic microphone that the System's default factory makes when
// the platform binds none. While running it sends a short stereo ramp on every main-loop step;
// its two log lines per step come at most once a second, with the count of steps they stand for.
#pragma once

#include "core/media/qenAudioInput.h"
#include "core/system/qenLogRepeatLimit.h"

#include <cstdint>

namespace qen {

class DummyAudioInput : public AudioInput {
    QEN_OBJECT(DummyAudioInput)
public:
    // Stopped, with nothing sent.
    explicit DummyAudioInput(const AudioInputParameters& parameters);
    ~DummyAudioInput() override = default;

    // Starts sending on the application tick, for two-channel 16-bit input (format 123) only.
    void start() override;
    // Stops sending.
    void stop() override;
    // While running: sends 133 stereo frames whose both channels hold the frame's index.
    void slotTick();

    bool m_running = false;
    // Bytes sent so far, for the log.
    uint32_t m_bytesSent = 0;
    // The ticks logged at most once per second of frame time.
    LogRepeatLimit m_logLimit{1000};
};

} // namespace qen
