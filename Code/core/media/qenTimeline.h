// qen::Timeline: the map between frame numbers and playback times (ms) of a multi-frame series
// with a constant frame duration. The image view's cine playback asks it which frame is due at
// a playback time and when a frame starts.
#pragma once

#include <cstdint>
#include <vector>

namespace qen {

class Timeline {
public:
    // Frames more than this are refused: their start times alone would take gigabytes, and no
    // series has that many.
    static constexpr int MaxFrames = 1 << 20;

    // An empty timeline: no frames, nothing set up.
    Timeline() = default;

    // count frames of duration ms each; frame i starts at i × duration. Repeating the last
    // set-up changes nothing. A count of 0 or below, or above MaxFrames, leaves an empty
    // timeline. Times beyond the range of int are clamped to it.
    void initializeWithConstantTimeFrames(int count, int duration);

    // The frame due at time: -1 without frames; else the last frame whose start is at or
    // before time (frame 0 for a time before 0, the last frame from its start on).
    int frameFromTime(int time) const;
    // The start of frame: 0 before frame 1, the total time from the frame count on.
    int timeFromFrame(int frame) const;

    int getFrameCount() const { return m_frameCount; }
    int getTotalTime() const { return m_totalTime; }
    const std::vector<int32_t>& getFrameStartTimes() const { return m_frameStartTimes; }

private:
    enum Kind : int32_t { NotSetUp = -1, ConstantDuration = 1 };

    std::vector<int32_t> m_frameStartTimes;
    int32_t m_totalTime = 0;
    int32_t m_frameCount = 0;
    int32_t m_kind = NotSetUp;
    int32_t m_setUpCount = -1;
    int32_t m_setUpDuration = -1;
};

} // namespace qen
