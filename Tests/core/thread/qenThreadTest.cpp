// Thread utilities: the processor count agrees with what the process may use.
#include "core/thread/qenThread.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

TEST(ThreadTest, ProcessorCountIsTheAffinityMask) {
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
    EXPECT_EQ(qen::Thread::getLogicalProcessorCount(), unsigned(CPU_COUNT(&mask)));
}

TEST(ThreadTest, SleepOfZeroReturns) {
    qen::Thread::sleep(0);
    qen::Thread::sleep(1);
}

} // namespace
