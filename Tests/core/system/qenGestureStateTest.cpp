// The gesture command queue: oldest first, empty reported, safe to feed from several threads.
#include "core/system/qenGestureState.h"

#include "core/types/qenSmartPointer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using qen::GestureState;
using qen::SmartPointer;

TEST(GestureStateTest, EmptyQueuePopsNothingAndLeavesTheArgument) {
    SmartPointer<GestureState> gestures(new GestureState());
    // The value 42 never enters the queue, so finding it again after the failed pop shows that
    // popCommand writes to its argument only when it returns true.
    GestureState::Command command{42};
    EXPECT_FALSE(gestures->popCommand(command));
    EXPECT_EQ(command.code, 42);
}

TEST(GestureStateTest, CommandsComeOutOldestFirst) {
    SmartPointer<GestureState> gestures(new GestureState());
    // The codes are unsorted and one is negative, so a queue that ordered by code, or took -1 to
    // mean empty, would fail here.
    for (int code : {3, -1, 7})
        gestures->pushCommand({code});
    GestureState::Command command;
    for (int expected : {3, -1, 7}) {
        ASSERT_TRUE(gestures->popCommand(command));
        EXPECT_EQ(command.code, expected);
    }
    EXPECT_FALSE(gestures->popCommand(command));
}

TEST(GestureStateTest, CommandsPushedFromSeveralThreadsKeepEachThreadsOrder) {
    constexpr int threadCount = 4, commandsPerThread = 200;
    SmartPointer<GestureState> gestures(new GestureState());
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&gestures, t] {
            // Each code carries its thread and position: the sixth command of thread 2 is 2 * 200
            // + 5 = 405, and the drain below gets back 405 / 200 = 2 and 405 % 200 = 5.
            for (int i = 0; i < commandsPerThread; ++i)
                gestures->pushCommand({t * commandsPerThread + i});
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Holds the position due next from each thread. Threads may interleave freely, so order is
    // checked per thread only.
    std::vector<int> next(threadCount, 0);
    GestureState::Command command;
    while (gestures->popCommand(command)) {
        int thread = command.code / commandsPerThread;
        ASSERT_EQ(command.code % commandsPerThread, next[thread]) << "thread " << thread;
        ++next[thread];
    }
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(next[t], commandsPerThread) << "thread " << t;
}

} // namespace
