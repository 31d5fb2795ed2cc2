// qen::test::FrameClockTest: a system singleton whose frame clock reads an injected time of day,
// so tests of alarms and the main-loop step set the milliseconds themselves and never sleep.
// The time of day it reads is atomic: links read the clock on their worker threads while the
// test moves it on the main thread. setUTC switches the System's calendar time (getUTCDateTime)
// to an injected value as well; until then it reads the wall clock.
#pragma once

#include "core/system/qenClock.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "support/qenSystemFixture.h"

#include <atomic>
#include <cstdint>

namespace qen::test {

class FrameClockTest : public SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        s_microseconds = 0;
        system().internals->frameClock = Clock(fakeTimeOfDay);
        system().internals->frameClock.reset();
    }

    // The frame clock reads ms at its next reading (it never goes back, so ms only grows).
    static void setClock(uint64_t ms) { s_microseconds = int64_t(ms) * 1000; }
    static void advanceClock(uint64_t ms) { s_microseconds += int64_t(ms) * 1000; }
    // Sets the clock and reads it into frameTime, as the start of a step does.
    uint32_t readClock(uint64_t ms) {
        setClock(ms);
        return system().getTime();
    }
    // Reads the clock at ms as the start of a main-loop step: frame time and step time.
    uint32_t beginStep(uint64_t ms) {
        system().stepStartTime = readClock(ms);
        return system().stepStartTime;
    }
    // getUTCDateTime answers ticks (100 ns since 1601-01-01 UTC) from now on.
    void setUTC(int64_t ticks) {
        s_utcTicks = ticks;
        system().internals->utcSource = fakeUTC;
    }
    // Moves the injected calendar time on by ticks (100 ns each); setUTC must have run.
    static void advanceUTC(int64_t ticks) { s_utcTicks += ticks; }

private:
    static Clock::TimeOfDay fakeTimeOfDay() {
        const int64_t microseconds = s_microseconds.load(std::memory_order_relaxed);
        return {microseconds / 1000000, microseconds % 1000000};
    }
    static int64_t fakeUTC() { return s_utcTicks.load(std::memory_order_relaxed); }

    static inline std::atomic<int64_t> s_microseconds{0};
    static inline std::atomic<int64_t> s_utcTicks{0};
};

} // namespace qen::test
