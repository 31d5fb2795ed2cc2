// qen::test::FrameClockTest: a system singleton whose frame clock reads an injected time of day,
// so tests of alarms and the main-loop step set the milliseconds themselves and never sleep.
// The time of day it reads is atomic: links read the clock on their worker threads while the
// test moves it on the main thread.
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

private:
    static Clock::TimeOfDay fakeTimeOfDay() {
        const int64_t microseconds = s_microseconds.load(std::memory_order_relaxed);
        return {microseconds / 1000000, microseconds % 1000000};
    }

    static inline std::atomic<int64_t> s_microseconds{0};
};

} // namespace qen::test
