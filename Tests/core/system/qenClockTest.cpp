// qen::Clock: whole milliseconds that never go back, with an injected time of day.
#include "core/system/qenClock.h"

#include <gtest/gtest.h>

namespace {

qen::Clock::TimeOfDay g_now;
qen::Clock::TimeOfDay fakeTimeOfDay() {
    return g_now;
}

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { g_now = {1000, 0}; }
    void advanceMicroseconds(int64_t us) {
        int64_t total = g_now.seconds * 1000000 + g_now.microseconds + us;
        g_now = {total / 1000000, total % 1000000};
    }
};

TEST_F(ClockTest, CountsWholeMillisecondsAndKeepsTheFraction) {
    qen::Clock clock(fakeTimeOfDay);
    EXPECT_EQ(clock.getTime(), 0u);
    advanceMicroseconds(1500);
    EXPECT_EQ(clock.getTime(), 1u);
    advanceMicroseconds(600); // 2.1 ms in all
    EXPECT_EQ(clock.getTime(), 2u);
    advanceMicroseconds(900); // 3.0 ms in all
    EXPECT_EQ(clock.getTime(), 3u);
}

TEST_F(ClockTest, CountsAcrossSecondBoundaries) {
    g_now = {1000, 999900};
    qen::Clock clock(fakeTimeOfDay);
    g_now = {1002, 100}; // 1000.2 ms later, microseconds went down
    EXPECT_EQ(clock.getTime(), 1000u);
}

TEST_F(ClockTest, ResetStartsAgainFromZero) {
    qen::Clock clock(fakeTimeOfDay);
    advanceMicroseconds(5000);
    EXPECT_EQ(clock.getTime(), 5u);
    clock.reset();
    EXPECT_EQ(clock.getTime(), 0u);
}

TEST_F(ClockTest, WallClockSetBackWarnsOnceAndStandsStill) {
    qen::Clock clock(fakeTimeOfDay);
    advanceMicroseconds(20000);
    ASSERT_EQ(clock.getTime(), 20u);

    testing::internal::CaptureStdout();
    advanceMicroseconds(-10000000);
    const uint32_t afterSkew = clock.getTime();
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(afterSkew, 20u);
    EXPECT_EQ(output, "[WARNING] system clock skewed by -10000ms\n");

    // Counting resumes from the new reading, without catching up the skew.
    advanceMicroseconds(3000);
    EXPECT_EQ(clock.getTime(), 23u);
}

} // namespace
