// qen::Clock: a millisecond stopwatch over the time of day that never runs backwards.
//
// The system's frame clock and the log's line time are such clocks. When the wall clock is
// set back, the clock stands still (and says so once per reading) instead of going back.
#pragma once

#include <cstdint>

namespace qen {

class Clock {
public:
    // The operating system's time of day; tests inject their own source.
    struct TimeOfDay {
        int64_t seconds = 0;
        int64_t microseconds = 0;
    };
    using TimeSource = TimeOfDay (*)();
    static TimeOfDay systemTimeOfDay();

    explicit Clock(TimeSource source = systemTimeOfDay);

    // Starts counting from zero at the current time of day.
    void reset();

    // Whole milliseconds since the last reset. Not locked: an owner that shares a clock
    // between threads guards it itself.
    uint32_t getTime();

private:
    uint32_t m_milliseconds = 0;
    double m_fraction = 0.0; // counted but not yet whole milliseconds, in [0, 1) after each read
    TimeOfDay m_lastReading;
    TimeSource m_source;
};

} // namespace qen
