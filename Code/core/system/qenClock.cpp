// The millisecond stopwatch: elapsed time of day accumulated as a double, handed out whole.
#include "core/system/qenClock.h"

#include <sys/time.h>

#include <cstdio>

namespace qen {

Clock::TimeOfDay Clock::systemTimeOfDay() {
    timeval now;
    gettimeofday(&now, nullptr);
    return {now.tv_sec, now.tv_usec};
}

Clock::Clock(TimeSource source)
    : m_source(source) {
    reset();
}

void Clock::reset() {
    m_lastReading = m_source();
    m_milliseconds = 0;
    m_fraction = 0.0;
}

uint32_t Clock::getTime() {
    const TimeOfDay now = m_source();
    const double elapsed = double(now.seconds - m_lastReading.seconds) * 1000.0 +
                           double(now.microseconds - m_lastReading.microseconds) * 0.001;
    m_lastReading = now;
    if (elapsed >= 0.0) {
        m_fraction += elapsed;
    } else {
        // Straight to standard output: the log itself reads a clock.
        std::printf("[WARNING] system clock skewed by %.0fms\n", elapsed);
        std::fflush(stdout);
    }
    const double whole = double(uint64_t(m_fraction));
    m_milliseconds += uint32_t(uint64_t(whole));
    m_fraction -= whole;
    return m_milliseconds;
}

} // namespace qen
