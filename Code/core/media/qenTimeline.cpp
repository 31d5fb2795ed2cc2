// qen::Timeline: building the frame start times of a constant frame duration and the two
// look-ups between frames and times.
#include "core/media/qenTimeline.h"

#include "core/system/qenLogging.h"

#include <algorithm>
#include <climits>

namespace qen {

namespace {

// Products of frame count and duration may leave int: they saturate at its ends.
int32_t clampedProduct(int64_t a, int64_t b) {
    return int32_t(std::clamp<int64_t>(a * b, INT_MIN, INT_MAX));
}

} // namespace

void Timeline::initializeWithConstantTimeFrames(int count, int duration) {
    if (m_kind == ConstantDuration && count == m_setUpCount && duration == m_setUpDuration)
        return;
    if (count <= 0 || count > MaxFrames) {
        if (count > MaxFrames)
            QEN_LOG_ERROR << "Timeline: " << count << " frames refused, at most " << MaxFrames;
        *this = Timeline();
        return;
    }
    m_kind = ConstantDuration;
    m_setUpCount = count;
    m_setUpDuration = duration;
    m_frameCount = count;
    m_frameStartTimes.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        m_frameStartTimes[size_t(i)] = clampedProduct(i, duration);
    m_totalTime = clampedProduct(count, duration);
}

int Timeline::frameFromTime(int time) const {
    if (m_frameCount <= 1)
        return m_frameCount - 1;
    for (int i = 1; i < m_frameCount; ++i) {
        const int32_t start = m_frameStartTimes[size_t(i)];
        if (start > time)
            return i - 1;
        if (start == time)
            return i;
    }
    return m_frameCount - 1;
}

int Timeline::timeFromFrame(int frame) const {
    if (frame < 1)
        return 0;
    if (frame < m_frameCount)
        return m_frameStartTimes[size_t(frame)];
    return m_totalTime;
}

} // namespace qen
