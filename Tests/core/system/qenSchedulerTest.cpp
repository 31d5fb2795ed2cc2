// qen::Scheduler: list order of new and moved alarms (including equal due times), the
// debouncing rules of scheduleIn, ticks that fire first in the list first, receivers that change
// the list while a tick runs, and times that wrap around 2^32 ms.
#include "core/system/qenScheduler.h"

#include "core/system/qenAlarm.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenFrameClockFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using qen::Alarm;
using qen::Scheduler;
using qen::SmartPointer;

class SchedulerTest : public qen::test::FrameClockTest {
protected:
    Scheduler& scheduler() { return *system().getScheduler(); }

    // A named alarm that appends its name to `fired` when it fires.
    Alarm* alarm(char name) {
        SmartPointer<Alarm>& slot = alarms[name];
        if (!slot) {
            slot = new Alarm;
            slot->signalAlarm.connect([this, name] { fired += name; });
        }
        return slot.get();
    }

    void tickAt(uint64_t ms) {
        setClock(ms);
        scheduler().tick();
    }

    // The names of the pending alarms in list order: fires them all at a time past every due.
    std::string drain(uint64_t farMs) {
        fired.clear();
        tickAt(farMs);
        return fired;
    }

    std::map<char, SmartPointer<Alarm>> alarms;
    std::string fired;
};

TEST_F(SchedulerTest, NewAlarmIsSearchedInFromTheNearerEnd) {
    // Each row starts from the list A 100, B 100, C 1000.
    struct Case {
        const char* name;
        uint32_t due;
        const char* expected;
    };
    const Case cases[] = {
        // Nearer the front: in front of every alarm that is not before it, equal ones included.
        {"equal to the first", 100, "XABC"},
        {"between, nearer the front", 200, "ABXC"},
        {"before all", 50, "XABC"},
        // Nearer the back: behind every alarm that is not after it, equal ones included.
        {"equal to the last", 1000, "ABCX"},
        {"between, nearer the back", 900, "ABXC"},
        {"after all", 5000, "ABCX"},
    };
    readClock(10);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        scheduler().scheduleAt(alarm('C'), 1000);
        scheduler().scheduleAt(alarm('B'), 100);
        scheduler().scheduleAt(alarm('A'), 99);
        scheduler().scheduleAt(alarm('A'), 100); // moves later: stays in front of B
        scheduler().scheduleAt(alarm('X'), row.due);
        EXPECT_EQ(scheduler().getCount(), 4u);
        EXPECT_EQ(drain(100000), row.expected);
        EXPECT_EQ(scheduler().getCount(), 0u);
    }
}

TEST_F(SchedulerTest, EqualDistanceToBothEndsSearchesFromTheFront) {
    readClock(10);
    scheduler().scheduleAt(alarm('A'), 100);
    scheduler().scheduleAt(alarm('B'), 300);
    scheduler().scheduleAt(alarm('C'), 300);
    scheduler().scheduleAt(alarm('X'), 200);
    EXPECT_EQ(drain(100000), "AXBC");
    // Nearer the back: behind the equal ones.
    scheduler().scheduleAt(alarm('A'), 100);
    scheduler().scheduleAt(alarm('B'), 300);
    scheduler().scheduleAt(alarm('C'), 300);
    scheduler().scheduleAt(alarm('X'), 300);
    EXPECT_EQ(drain(100000), "ABCX");
}

TEST_F(SchedulerTest, MovedAlarmGoesOnlyAsFarAsTheOrderNeeds) {
    struct Case {
        const char* name;
        uint32_t newDue;
        const char* expected;
    };
    // Start: A 100, B 200, M 300, C 400, D 400, E 500.
    const Case cases[] = {
        {"stays between its neighbours", 350, "ABMCDE"},
        {"equal to its successor stays", 400, "ABMCDE"},
        {"equal to its predecessor stays", 200, "ABMCDE"},
        {"later, past equal ones", 450, "ABCDME"},
        {"to the end", 900, "ABCDEM"},
        {"earlier, behind equal ones", 100, "AMBCDE"},
        {"earlier, between", 150, "AMBCDE"},
        {"to the front", 50, "MABCDE"},
    };
    readClock(10);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        scheduler().scheduleAt(alarm('A'), 100);
        scheduler().scheduleAt(alarm('B'), 200);
        scheduler().scheduleAt(alarm('M'), 300);
        scheduler().scheduleAt(alarm('E'), 500);
        scheduler().scheduleAt(alarm('C'), 400);
        scheduler().scheduleAt(alarm('D'), 400);
        ASSERT_EQ(scheduler().getCount(), 6u);
        scheduler().scheduleAt(alarm('M'), row.newDue);
        EXPECT_EQ(alarm('M')->getDue(), row.newDue);
        EXPECT_EQ(scheduler().getCount(), 6u);
        EXPECT_EQ(alarm('M')->getReferenceCount(), 2); // still one reference from the list
        EXPECT_EQ(drain(100000), row.expected);
    }
}

TEST_F(SchedulerTest, MovedAlarmStopsAtEqualOnesWhenMovingLaterAndPassesThemWhenMovingEarlier) {
    readClock(10);
    scheduler().scheduleAt(alarm('A'), 100);
    scheduler().scheduleAt(alarm('M'), 200);
    scheduler().scheduleAt(alarm('B'), 300);
    scheduler().scheduleAt(alarm('C'), 400);
    scheduler().scheduleAt(alarm('D'), 400);
    ASSERT_EQ(drain(100000), "AMBCD");
    scheduler().scheduleAt(alarm('A'), 100);
    scheduler().scheduleAt(alarm('M'), 200);
    scheduler().scheduleAt(alarm('B'), 300);
    scheduler().scheduleAt(alarm('C'), 400);
    scheduler().scheduleAt(alarm('D'), 400);
    scheduler().scheduleAt(alarm('M'), 400); // walks past B, stops in front of C
    EXPECT_EQ(drain(100000), "ABMCD");

    scheduler().scheduleAt(alarm('A'), 100);
    scheduler().scheduleAt(alarm('C'), 300);
    scheduler().scheduleAt(alarm('M'), 400);
    scheduler().scheduleAt(alarm('B'), 100); // nearer the front: in front of A
    ASSERT_EQ(drain(100000), "BACM");
    scheduler().scheduleAt(alarm('A'), 100);
    scheduler().scheduleAt(alarm('C'), 300);
    scheduler().scheduleAt(alarm('M'), 400);
    scheduler().scheduleAt(alarm('B'), 100);
    scheduler().scheduleAt(alarm('M'), 100); // walks back past C, stops behind A
    EXPECT_EQ(drain(100000), "BAMC");
}

TEST_F(SchedulerTest, ScheduleInDebouncesWithinItsWindow) {
    struct Case {
        const char* name;
        int pendingIn;   // due of X relative to now, or -1000000 when X is not scheduled
        int successorIn; // due of the alarm behind X relative to now, or -1000000 for none
        int min, max;
        int expectedIn;
        const char* expectedOrder;
    };
    const int none = -1000000;
    const Case cases[] = {
        {"unscheduled: due at now + max", none, none, 1000, 2000, 2000, "X"},
        {"unscheduled, ahead of another", none, 3000, 1000, 2000, 2000, "XS"},
        {"pending too late: moves earlier", 5000, none, 1000, 2000, 2000, "X"},
        {"pending too late, passing another", 5000, 3000, 1000, 2000, 2000, "XS"},
        {"last in the list: pushed to now + max", 500, none, 1000, 2000, 2000, "X"},
        {"successor within the window: up to it", 500, 1500, 1000, 2000, 1500, "XS"},
        {"successor beyond the window: to now + max", 500, 2500, 1000, 2000, 2000, "XS"},
        {"successor exactly at min: up to it", 500, 1000, 1000, 2000, 1000, "XS"},
        {"successor below min: moved behind it", 500, 800, 1000, 2000, 2000, "SX"},
        {"already at now + max stays", 2000, 2000, 1000, 2000, 2000, "XS"},
        {"single time: same as scheduleIn(ms)", 50, 70, 100, 100, 100, "SX"},
    };
    uint64_t base = 100000;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const uint32_t now = readClock(base);
        if (row.successorIn != none)
            scheduler().scheduleAt(alarm('S'), now + uint32_t(row.successorIn));
        if (row.pendingIn != none)
            scheduler().scheduleAt(alarm('X'), now + uint32_t(row.pendingIn));
        scheduler().scheduleIn(alarm('X'), row.min, row.max);
        EXPECT_EQ(alarm('X')->getDue(), now + uint32_t(row.expectedIn));
        base += 100000;
        EXPECT_EQ(drain(base), row.expectedOrder);
        base += 1;
    }
}

TEST_F(SchedulerTest, LastPendingAlarmIsPushedOnEveryScheduleIn) {
    uint32_t now = readClock(1000);
    for (int i = 0; i < 5; ++i) {
        scheduler().scheduleIn(alarm('X'), 100, 200);
        EXPECT_EQ(alarm('X')->getDue(), now + 200);
        tickAt(now + 199);
        // At its due time, but pushed again before the next tick can fire it.
        now = readClock(now + 200);
    }
    EXPECT_EQ(fired, "");
    tickAt(now + 1);
    EXPECT_EQ(fired, "X");
}

TEST_F(SchedulerTest, TickFiresEveryAlarmDueStrictlyBeforeNowInListOrder) {
    readClock(5000);
    scheduler().scheduleAt(alarm('A'), 5100);
    scheduler().scheduleAt(alarm('B'), 5100); // in front of A
    scheduler().scheduleAt(alarm('C'), 5101);
    scheduler().scheduleAt(alarm('D'), 4000); // already overdue
    tickAt(5050);
    EXPECT_EQ(fired, "D");
    tickAt(5101);
    EXPECT_EQ(fired, "DBA");
    EXPECT_EQ(system().frameTime, 5101u); // the tick reads the clock itself
    tickAt(5102);
    EXPECT_EQ(fired, "DBAC");
}

TEST_F(SchedulerTest, ReceiverMayCancelOrAddAlarmsDuringATick) {
    readClock(1000);
    alarm('A')->signalAlarm.connect([this] {
        alarm('B')->cancel();                     // due in this tick: never fires
        scheduler().scheduleAt(alarm('N'), 1001); // due before now: fires in this tick
        scheduler().scheduleAt(alarm('L'), 1200); // not yet due
    });
    scheduler().scheduleAt(alarm('A'), 1010);
    scheduler().scheduleAt(alarm('B'), 1020);
    scheduler().scheduleAt(alarm('C'), 1030);
    tickAt(1100);
    EXPECT_EQ(fired, "ANC");
    EXPECT_FALSE(alarm('B')->isScheduled());
    EXPECT_EQ(scheduler().getCount(), 1u);
    tickAt(1201);
    EXPECT_EQ(fired, "ANCL");
}

TEST_F(SchedulerTest, TimesAroundTheWrapOfTheMillisecondClockKeepTheirOrder) {
    const uint64_t wrap = uint64_t(1) << 32;
    const uint32_t now = readClock(wrap - 100);
    ASSERT_EQ(now, uint32_t(wrap - 100));
    scheduler().scheduleIn(alarm('L'), 150, 150); // due 50 after the wrap
    scheduler().scheduleIn(alarm('E'), 50, 50);   // due 50 before it
    scheduler().scheduleIn(alarm('M'), 100, 100); // due at the wrap: 0
    EXPECT_EQ(alarm('M')->getDue(), 0u);
    tickAt(wrap - 49);
    EXPECT_EQ(fired, "E");
    tickAt(wrap - 1);
    EXPECT_EQ(fired, "E"); // 0 is after 2^32 - 1
    tickAt(wrap + 1);
    EXPECT_EQ(fired, "EM");
    tickAt(wrap + 51);
    EXPECT_EQ(fired, "EML");
}

TEST_F(SchedulerTest, DestroyingTheSchedulerReleasesEveryAlarmWithoutFiring) {
    SmartPointer<Scheduler> own(new Scheduler);
    own->scheduleAt(alarm('A'), 100);
    own->scheduleAt(alarm('B'), 200);
    EXPECT_EQ(alarm('A')->getReferenceCount(), 2);
    own = nullptr;
    EXPECT_EQ(alarm('A')->getReferenceCount(), 1);
    EXPECT_EQ(alarm('B')->getReferenceCount(), 1);
    EXPECT_FALSE(alarm('A')->isScheduled());
    EXPECT_EQ(fired, "");
}

// Random schedules, moves and cancellations: every pending alarm fires exactly once, in due
// order, and the count and the references match what is pending.
TEST_F(SchedulerTest, RandomOperationsKeepTheListSortedAndCounted) {
    std::mt19937 random(7);
    const uint64_t start = (uint64_t(1) << 32) - 3000; // the times straddle the wrap
    const uint32_t now = readClock(start);
    std::vector<SmartPointer<Alarm>> pool;
    std::vector<uint32_t> firedDue;
    for (int i = 0; i < 64; ++i) {
        pool.emplace_back(new Alarm);
        Alarm* a = pool.back().get();
        a->signalAlarm.connect([a, &firedDue] { firedDue.push_back(a->getDue()); });
    }
    for (int round = 0; round < 2000; ++round) {
        Alarm* a = pool[random() % pool.size()].get();
        switch (random() % 4) {
        case 0:
            a->cancel();
            break;
        case 1:
            scheduler().scheduleIn(a, int(random() % 3000), int(random() % 6000));
            break;
        default:
            scheduler().scheduleAt(a, now + random() % 6000);
            break;
        }
    }
    unsigned pending = 0;
    for (auto& a : pool)
        pending += a->isScheduled() ? 1 : 0;
    ASSERT_EQ(scheduler().getCount(), pending);
    tickAt(start + 7000);
    ASSERT_EQ(firedDue.size(), pending);
    EXPECT_TRUE(std::is_sorted(firedDue.begin(), firedDue.end(), [now](uint32_t a, uint32_t b) {
        return uint32_t(a - now) < uint32_t(b - now);
    }));
    EXPECT_EQ(scheduler().getCount(), 0u);
    for (auto& a : pool)
        EXPECT_EQ(a->getReferenceCount(), 1);
}

} // namespace
