// qen::Scheduler: the sorted doubly linked list of pending alarms, its in-place debouncing and
// the per-step tick that fires the alarms whose time has passed.
#include "core/system/qenScheduler.h"

#include "core/system/qenAlarm.h"
#include "core/system/qenSystem.h"

namespace qen {

// One place in the list; it holds one reference on its alarm.
struct SchedulerEntry {
    SchedulerEntry* previous = nullptr;
    SchedulerEntry* next = nullptr;
    Alarm* alarm = nullptr;
    uint32_t due = 0; // the alarm's due time, kept here so a search touches only the list
};

namespace {
// |a - b| on the wrapping time line, without signed overflow at the half-way point.
uint32_t distance(uint32_t a, uint32_t b) {
    const uint32_t difference = a - b;
    return int32_t(difference) < 0 ? 0u - difference : difference;
}
} // namespace

Scheduler::~Scheduler() {
    while (m_first)
        cancel(m_first->alarm);
}

void Scheduler::scheduleIn(Alarm* alarm, int min, int max) {
    const uint32_t now = internal::g_system->frameTime;
    const uint32_t latest = now + uint32_t(max);
    SchedulerEntry* entry = alarm->entry;
    if (!entry || isAfter(alarm->due, latest)) {
        scheduleAt(alarm, latest);
        return;
    }
    if (!entry->next) {
        alarm->due = entry->due = latest;
        return;
    }
    // Moving later, but not past the successor, keeps the list sorted without relinking.
    const int32_t room = int32_t(entry->next->due - now);
    if (room >= min) {
        alarm->due = entry->due = now + uint32_t(room < max ? room : max);
        return;
    }
    scheduleAt(alarm, latest);
}

void Scheduler::scheduleAt(Alarm* alarm, uint32_t time) {
    alarm->due = time;
    SchedulerEntry* entry = alarm->entry;
    if (entry) {
        entry->due = time;
        if (entry->next && isAfter(time, entry->next->due)) {
            SchedulerEntry* position = entry->next;
            unlink(entry);
            while (position && isAfter(time, position->due))
                position = position->next;
            if (position)
                linkBefore(entry, position);
            else
                linkAfter(entry, m_last);
        } else if (entry->previous && isAfter(entry->previous->due, time)) {
            SchedulerEntry* position = entry->previous;
            unlink(entry);
            while (position && isAfter(position->due, time))
                position = position->previous;
            if (position)
                linkAfter(entry, position);
            else
                linkBefore(entry, m_first);
        }
        return;
    }

    alarm->increaseReferenceCount();
    entry = new SchedulerEntry;
    entry->alarm = alarm;
    entry->due = time;
    if (!m_first) {
        m_first = m_last = entry;
    } else if (distance(time, m_first->due) <= distance(time, m_last->due)) {
        // Front search: in front of the first alarm that is not before the time (equal ones too).
        SchedulerEntry* position = m_first;
        while (position && int32_t(time - position->due) >= 1)
            position = position->next;
        if (position)
            linkBefore(entry, position);
        else
            linkAfter(entry, m_last);
    } else {
        // Back search: behind the last alarm that is not after the time (equal ones too).
        SchedulerEntry* position = m_last;
        while (position && int32_t(position->due - time) >= 1)
            position = position->previous;
        if (position)
            linkAfter(entry, position);
        else
            linkBefore(entry, m_first);
    }
    ++m_count;
    alarm->entry = entry;
}

void Scheduler::cancel(Alarm* alarm) {
    if (!alarm->entry)
        return;
    detach(alarm);
    // Last, since this may destroy the alarm.
    alarm->decreaseReferenceCount();
}

void Scheduler::tick() {
    const uint32_t now = internal::g_system->getTime();
    while (m_first && int32_t(now - m_first->due) >= 1) {
        Alarm* alarm = m_first->alarm;
        detach(alarm);
        alarm->signalAlarm.send();
        // The list's reference, kept through the send: the alarm may die here.
        alarm->decreaseReferenceCount();
    }
}

void Scheduler::detach(Alarm* alarm) {
    SchedulerEntry* entry = alarm->entry;
    if (!entry)
        return;
    unlink(entry);
    --m_count;
    alarm->entry = nullptr;
    delete entry;
}

void Scheduler::linkBefore(SchedulerEntry* entry, SchedulerEntry* position) {
    entry->next = position;
    entry->previous = position->previous;
    if (position->previous)
        position->previous->next = entry;
    else
        m_first = entry;
    position->previous = entry;
}

void Scheduler::linkAfter(SchedulerEntry* entry, SchedulerEntry* position) {
    entry->previous = position;
    entry->next = position->next;
    if (position->next)
        position->next->previous = entry;
    else
        m_last = entry;
    position->next = entry;
}

void Scheduler::unlink(SchedulerEntry* entry) {
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        m_first = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        m_last = entry->previous;
    entry->previous = entry->next = nullptr;
}

} // namespace qen
