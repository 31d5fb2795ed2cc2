// qen::MainPool: queues run first listed first, queues listed during a run run in the same call,
// and removal takes every occurrence.
#include "core/thread/qenMainPool.h"

#include "core/thread/qenTaskQueue.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::TaskContext;
using qen::TaskQueue;

class MainPoolTest : public qen::test::SystemTest {};

TEST_F(MainPoolTest, RunsQueuesInTheOrderTheyBecameBusy) {
    TaskQueue first(0, 0), second(0, 0), third(0, 0);
    std::string order;
    EXPECT_TRUE(second.pushLambda([&](TaskContext&) { order += '2'; }));
    EXPECT_TRUE(first.pushLambda([&](TaskContext&) { order += '1'; }));
    EXPECT_TRUE(third.pushLambda([&](TaskContext&) { order += '3'; }));
    EXPECT_TRUE(second.pushLambda([&](TaskContext&) { order += '2'; }));
    system().mainPool->processEvents();
    // second was pushed to first, so it is listed first and runs out before the others, even
    // though its second task came last: pushes 2, 1, 3, 2 give 2213, not 2132.
    EXPECT_EQ(order, "2213");
}

TEST_F(MainPoolTest, EmptyPoolReturnsAtOnce) {
    qen::MainPool pool;
    pool.processEvents();
    // This pool was never given a queue, so removal finds no entry and returns false.
    EXPECT_FALSE(pool.removeMainQueue(nullptr));
}

TEST_F(MainPoolTest, RemovingAQueueTakesEveryOccurrence) {
    qen::MainPool& pool = *system().mainPool;
    TaskQueue listed(0, 0), other(0, 0);
    std::string order;
    EXPECT_TRUE(listed.pushLambda([&](TaskContext&) { order += 'x'; }));
    EXPECT_TRUE(other.pushLambda([&](TaskContext&) { order += 'o'; }));
    pool.pushMainQueue(&listed); // listed twice now
    // One call has to take both entries, the one made by the first push and the one added by hand.
    // The second removal then finds nothing and 'x' never reaches the string.
    EXPECT_TRUE(pool.removeMainQueue(&listed));
    EXPECT_FALSE(pool.removeMainQueue(&listed));
    pool.processEvents();
    EXPECT_EQ(order, "o");
}

} // namespace
