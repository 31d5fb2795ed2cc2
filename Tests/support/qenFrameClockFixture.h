// qen::test::FrameClockTest: a system singleton whose frame clock reads an injected time of day,
// so tests of alarms and the main-loop step set the milliseconds themselves and never sleep.
#pragma once

#include "core/system/qenClock.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "support/qenSystemFixture.h"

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

private:
    static Clock::TimeOfDay fakeTimeOfDay() { return {s_microseconds / 1000000, s_microseconds % 1000000}; }

    static inline int64_t s_microseconds = 0;
};

} // namespace qen::test
