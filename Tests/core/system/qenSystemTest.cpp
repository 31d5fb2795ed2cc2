// The system singleton: its life cycle, the frame clock, UTC time and random numbers.
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using qen::System;
using qen::internal::g_system;

TEST(SystemLifeCycleTest, InitializeAndDeinitializeSetAndClearTheSingleton) {
    ASSERT_EQ(g_system, nullptr);
    System::initialize();
    ASSERT_NE(g_system, nullptr);
    EXPECT_EQ(g_system->getReferenceCount(), 1);
    EXPECT_STREQ(g_system->getDynamicClassName(), "System");
    EXPECT_EQ(g_system->language, "en");
    EXPECT_GT(g_system->pageSize, 0u);
    EXPECT_GT(g_system->logicalProcessorCount, 0u);
    EXPECT_NE(g_system->frameTime, 0u);
    EXPECT_EQ(g_system->stepStartTime, g_system->frameTime);
    EXPECT_GT(g_system->utcTime, qen::util::UTCEpochDeltaUnixToWindows);
    System::deinitialize();
    EXPECT_EQ(g_system, nullptr);
}

TEST(SystemLifeCycleTest, SecondInitializeKeepsTheFirstSingletonAndLogsOnce) {
    System::initialize();
    System* first = g_system;
    testing::internal::CaptureStdout();
    System::initialize();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_system, first);
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(output, "[ERROR] trying to reinitialize qen::System\n");
    System::deinitialize();
}

TEST(SystemLifeCycleTest, DeinitializeWithAnOpenReferenceKeepsTheSystem) {
    System::initialize();
    System* system = g_system;
    system->increaseReferenceCount();
    testing::internal::CaptureStdout();
    System::deinitialize();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "[WARNING] trying to deinitialize qen::System, but there are still open references\n");
    EXPECT_EQ(g_system, system);
    system->decreaseReferenceCount();
    System::deinitialize();
    EXPECT_EQ(g_system, nullptr);
}

TEST(SystemLifeCycleTest, DeinitializeWithoutASystemLogsAnError) {
    testing::internal::CaptureStdout();
    System::deinitialize();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] trying to deinitialize non-existant qen::System\n");
}

using SystemTest = qen::test::SystemTest;

TEST_F(SystemTest, TimeNeverGoesBackAndIsStoredAsFrameTime) {
    uint32_t previous = system().getTime();
    for (int i = 0; i < 1000; ++i) {
        uint32_t now = system().getTime();
        ASSERT_GE(now, previous);
        ASSERT_EQ(system().frameTime, now);
        previous = now;
    }
}

TEST_F(SystemTest, UTCReadingsAreCachedUntilReadAgain) {
    int64_t read = system().getUTCDateTime();
    EXPECT_EQ(system().getUTCDateTimeFast(), read);
    EXPECT_EQ(system().utcTime, read);
    int64_t unixTicks = int64_t(time(nullptr)) * 10000000 + qen::util::UTCEpochDeltaUnixToWindows;
    EXPECT_NEAR(double(read), double(unixTicks), 2.0 * 10000000);
}

TEST_F(SystemTest, RandomBytesTakeWholeWordsThenSingleBytes) {
    system().randomUInt(); // creates the source, which the test then seeds
    system().internals->random->seed(99u);
    std::mt19937 reference(99u);

    unsigned char bytes[7];
    system().randomBytes(bytes, sizeof(bytes));
    uint32_t word = reference();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytes[i], uint8_t(word >> (8 * i)));
    // The last three bytes are the lowest three of one more draw.
    uint32_t single = reference();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes[4 + i], uint8_t(single >> (8 * i)));
}

TEST_F(SystemTest, RandomDrawsFromManyThreadsStayWithinOneSequence) {
    system().randomUInt();
    system().internals->random->seed(1234u);
    constexpr int threadCount = 4;
    constexpr int drawsPerThread = 2000;
    std::vector<std::vector<uint32_t>> drawn(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < drawsPerThread; ++i)
                drawn[t].push_back(system().randomUInt());
        });
    for (std::thread& thread : threads)
        thread.join();
    // Under the lock every draw is one step of the sequence: together they are its first
    // threadCount * drawsPerThread values, each exactly once.
    std::vector<uint32_t> all;
    for (auto& values : drawn)
        all.insert(all.end(), values.begin(), values.end());
    std::vector<uint32_t> expected(all.size());
    std::mt19937 reference(1234u);
    for (uint32_t& value : expected)
        value = reference();
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST_F(SystemTest, ProcessIDIsOurs) {
    EXPECT_EQ(system().getProcessID(), int(getpid()));
}

} // namespace
