// Cost of the scheduler with 10 000 pending alarms: inserting one more with scheduleAt, and a
// tick that finds nothing due.
#include "core/system/qenAlarm.h"
#include "core/system/qenScheduler.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kPending = 10000;
constexpr uint32_t kSpreadMs = 60000;

// A System whose scheduler holds kPending alarms due within the next minute.
class PendingAlarms {
public:
    PendingAlarms() {
        qen::System::initialize();
        scheduler = qen::internal::g_system->getScheduler();
        now = qen::internal::g_system->getTime();
        std::mt19937 random(11);
        alarms.reserve(kPending);
        for (int i = 0; i < kPending; ++i) {
            alarms.emplace_back(new qen::Alarm);
            scheduler->scheduleAt(alarms.back().get(), now + 60000 + random() % kSpreadMs);
        }
    }
    ~PendingAlarms() {
        alarms.clear();
        qen::System::deinitialize();
    }

    qen::Scheduler* scheduler;
    uint32_t now;
    std::vector<qen::SmartPointer<qen::Alarm>> alarms;
};

void BM_SchedulerScheduleAtInto10000Pending(benchmark::State& state) {
    PendingAlarms pending;
    qen::SmartPointer<qen::Alarm> alarm(new qen::Alarm);
    std::mt19937 random(5);
    for (auto _ : state) {
        // A new alarm at a random time: the search starts from the nearer end of the list. The
        // cancel that makes it new again takes constant time and is measured with it.
        pending.scheduler->scheduleAt(alarm.get(), pending.now + 60000 + random() % kSpreadMs);
        alarm->cancel();
    }
}
BENCHMARK(BM_SchedulerScheduleAtInto10000Pending);

void BM_SchedulerTickWith10000PendingNoneDue(benchmark::State& state) {
    PendingAlarms pending;
    for (auto _ : state)
        pending.scheduler->tick();
    benchmark::DoNotOptimize(pending.scheduler->getCount());
}
BENCHMARK(BM_SchedulerTickWith10000PendingNoneDue);

} // namespace
