// qen::Alarm: scheduling through the system's scheduler on an injected frame clock, firing
// strictly after the due time, ownership while pending, and use without a System.
#include "core/system/qenAlarm.h"

#include "core/system/qenScheduler.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::Alarm;
using qen::SmartPointer;
using qen::WeakPointer;

// Runs alarms against a clock that moves only when a test says so. readClock sets the time that
// scheduleIn counts from, while setClock changes the clock without that reading; tickAt then lets
// the scheduler pick up the new time and send the signals of alarms that are due. Several tests
// watch an alarm through a weak pointer and its reference count, because a pending alarm is also
// owned by the scheduler.
class AlarmTest : public qen::test::FrameClockTest {
protected:
    qen::Scheduler& scheduler() { return *system().getScheduler(); }
    // One scheduler tick with the clock at ms.
    void tickAt(uint64_t ms) {
        setClock(ms);
        scheduler().tick();
    }
};

TEST_F(AlarmTest, FiresOnlyOnceTheClockIsPastTheDueTime) {
    SmartPointer<Alarm> alarm(new Alarm);
    std::vector<uint32_t> firedAt;
    // Records the frame time seen by the receiver, which shows that the tick has already taken
    // over the new clock value when the signal is sent.
    alarm->signalAlarm.connect([&] { firedAt.push_back(system().frameTime); });
    readClock(5000);
    alarm->scheduleIn(100);
    EXPECT_TRUE(alarm->isScheduled());
    EXPECT_EQ(alarm->getDue(), 5100u);

    tickAt(5099);
    tickAt(5100); // due at the current millisecond: waits for the next step
    EXPECT_TRUE(firedAt.empty());
    tickAt(5101);
    tickAt(5200); // one-shot
    EXPECT_EQ(firedAt, std::vector<uint32_t>{5101});
    EXPECT_FALSE(alarm->isScheduled());
    EXPECT_EQ(scheduler().getCount(), 0u);
}

TEST_F(AlarmTest, SchedulesFromTheLastReadingWithoutReadingTheClock) {
    SmartPointer<Alarm> alarm(new Alarm);
    readClock(5000);
    setClock(9000); // not read yet
    alarm->scheduleIn(100, 300);
    // 5000 from the last reading plus 300, the second argument; counting from the unread clock
    // would give 9300.
    EXPECT_EQ(alarm->getDue(), 5300u);
}

TEST_F(AlarmTest, IsUnscheduledBeforeItsSignalIsSent) {
    SmartPointer<Alarm> alarm(new Alarm);
    bool scheduledInReceiver = true;
    // The flag starts as true, so the test also fails if the receiver is never called.
    alarm->signalAlarm.connect([&] { scheduledInReceiver = alarm->isScheduled(); });
    readClock(1000);
    alarm->scheduleIn(10);
    tickAt(1011);
    EXPECT_FALSE(scheduledInReceiver);
}

TEST_F(AlarmTest, ScheduledAlarmOutlivesItsOwnerUntilItFires) {
    Alarm* alarm = new Alarm;
    WeakPointer<Alarm> watch(alarm);
    int fired = 0;
    alarm->signalAlarm.connect([&] { ++fired; });
    {
        SmartPointer<Alarm> owner(alarm);
        readClock(1000);
        owner->scheduleIn(50);
    }
    ASSERT_TRUE(watch); // the scheduler's reference keeps it
    // The owner's reference went with its scope, leaving only the scheduler's. The raw pointer
    // stays usable just until the tick below releases that one.
    EXPECT_EQ(alarm->getReferenceCount(), 1);
    tickAt(1051);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(watch); // released by the scheduler after firing
}

TEST_F(AlarmTest, CancelledAlarmNeverFiresAndIsReleased) {
    Alarm* alarm = new Alarm;
    WeakPointer<Alarm> watch(alarm);
    int fired = 0;
    alarm->signalAlarm.connect([&] { ++fired; });
    {
        SmartPointer<Alarm> owner(alarm);
        readClock(1000);
        owner->scheduleIn(50);
        owner->cancel();
        EXPECT_FALSE(owner->isScheduled());
        // Cancelling drops the scheduler's reference at once, without waiting for a tick.
        EXPECT_EQ(owner->getReferenceCount(), 1);
        owner->cancel(); // unscheduled: nothing happens
        EXPECT_EQ(owner->getReferenceCount(), 1);
    }
    EXPECT_FALSE(watch);
    tickAt(2000);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(scheduler().getCount(), 0u);
}

TEST_F(AlarmTest, ReceiverSchedulingItsOwnAlarmInZeroGetsItOnTheNextStep) {
    SmartPointer<Alarm> alarm(new Alarm);
    std::vector<uint32_t> firedAt;
    alarm->signalAlarm.connect([&] {
        firedAt.push_back(system().frameTime);
        // Reschedules on the first call only; otherwise the alarm would be pending again after the
        // second tick.
        if (firedAt.size() == 1)
            alarm->scheduleIn(0);
    });
    readClock(1000);
    alarm->scheduleIn(10);
    tickAt(1020); // fires, and is due again at 1020: not strictly before now
    EXPECT_EQ(firedAt, std::vector<uint32_t>{1020});
    EXPECT_TRUE(alarm->isScheduled());
    tickAt(1021);
    EXPECT_EQ(firedAt, (std::vector<uint32_t>{1020, 1021}));
}

TEST_F(AlarmTest, ReceiverSchedulingItsOwnAlarmInThePastGetsItInTheSameTick) {
    SmartPointer<Alarm> alarm(new Alarm);
    int fired = 0;
    alarm->signalAlarm.connect([&] {
        // The guard ends the cycle: the first call at 1020 makes the alarm due at 1015, already
        // strictly past, so the same tick fires it again, and the second call leaves it
        // unscheduled.
        if (++fired == 1)
            alarm->scheduleIn(-5);
    });
    readClock(1000);
    alarm->scheduleIn(10);
    tickAt(1020);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(alarm->isScheduled());
}

TEST_F(AlarmTest, AlarmDestroyedOutsideItsReferenceCountLeavesTheList) {
    readClock(1000);
    {
        Alarm alarm; // on the stack: nobody else may release it
        alarm.scheduleIn(10);
        EXPECT_EQ(scheduler().getCount(), 1u);
    }
    // The alarm's destructor took it off the list while it was still pending; a leftover entry
    // would point to a dead stack object at the next tick.
    EXPECT_EQ(scheduler().getCount(), 0u);
    tickAt(2000); // nothing left to fire
}

TEST_F(AlarmTest, SchedulerDestroyedWithTheSystemReleasesPendingAlarms) {
    Alarm* alarm = new Alarm;
    WeakPointer<Alarm> watch(alarm);
    alarm->scheduleIn(10);
    // No smart pointer ever owned this alarm, so the single reference is the scheduler's and the
    // alarm's life depends on it alone.
    EXPECT_EQ(alarm->getReferenceCount(), 1);
    qen::System::deinitialize();
    EXPECT_FALSE(watch);
    qen::System::initialize(); // for the fixture's teardown
}

TEST_F(AlarmTest, NamesItsClass) {
    SmartPointer<Alarm> alarm(new Alarm);
    EXPECT_STREQ(alarm->getDynamicClassName(), "Alarm");
    EXPECT_STREQ(scheduler().getDynamicClassName(), "Scheduler");
}

// A plain TEST without the fixture, since the fixture would provide a System. Both forms of
// scheduleIn log one line each, while cancel on an unscheduled alarm logs nothing.
TEST(AlarmWithoutSystemTest, SchedulingLogsAnErrorAndChangesNothing) {
    ASSERT_EQ(qen::internal::g_system, nullptr);
    SmartPointer<Alarm> alarm(new Alarm);
    qen::test::LogCapture log;
    alarm->scheduleIn(100);
    alarm->scheduleIn(10, 20);
    alarm->cancel();
    EXPECT_EQ(log.text(), "[ERROR] qen::Alarm::scheduleIn without a qen::System\n"
                          "[ERROR] qen::Alarm::scheduleIn without a qen::System\n");
    EXPECT_FALSE(alarm->isScheduled());
    // A failed scheduleIn must not leave an extra reference behind, or the alarm would never be
    // freed.
    EXPECT_EQ(alarm->getReferenceCount(), 1);
}

} // namespace
