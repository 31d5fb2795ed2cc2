// qen::Scheduler: the pending alarms of the main thread, sorted by due time.
//
// The system singleton owns one; qen::Alarm schedules itself through it, and the main-loop step
// calls tick, which sends the signal of every alarm due strictly before the clock's reading.
// Times are the System's unsigned 32-bit milliseconds, compared so that they may wrap around.
#pragma once

#include "core/types/qenObject.h"

#include <cstdint>

namespace qen {

class Alarm;
struct SchedulerEntry;

class Scheduler : public Object {
    QEN_OBJECT(Scheduler)
public:
    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    // Cancels every pending alarm, first due first.
    ~Scheduler() override;

    // a is after b when (a - b), read as signed 32-bit, is positive.
    static bool isAfter(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

    // Due between now + min and now + max, now being the System's frameTime (the clock is not
    // read). A pending alarm moves as late as the window allows without passing its successor;
    // only when that is impossible is it moved through the list.
    void scheduleIn(Alarm* alarm, int min, int max);
    // Due at time. A pending alarm moves only as far as the order needs; a new one takes a
    // reference and is searched in from the end of the list nearer to its time.
    void scheduleAt(Alarm* alarm, uint32_t time);
    // Unlinks the alarm and releases the list's reference; nothing for an unscheduled alarm.
    void cancel(Alarm* alarm);
    // Reads the clock through System::getTime and fires, first in the list first, every alarm
    // due strictly before that reading. Each leaves the list before its signal is sent, so a
    // receiver may schedule it again.
    void tick();

    // Number of pending alarms.
    unsigned getCount() const { return m_count; }

private:
    friend class Alarm;

    // Unlinks the alarm without releasing the list's reference: for an alarm that is dying.
    void detach(Alarm* alarm);

    void linkBefore(SchedulerEntry* entry, SchedulerEntry* position);
    void linkAfter(SchedulerEntry* entry, SchedulerEntry* position);
    void unlink(SchedulerEntry* entry);

    SchedulerEntry* m_first = nullptr;
    SchedulerEntry* m_last = nullptr;
    unsigned m_count = 0;
};

} // namespace qen
