// qen::Alarm: a one-shot timer in the main thread's millisecond time base.
//
// Scheduling an alarm hands it to the system's qen::Scheduler, which sends signalAlarm once, in
// the first main-loop step whose clock reading is past the due time. Main thread only.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"

#include <cstdint>

namespace qen {

class Scheduler;
struct SchedulerEntry;

class Alarm : public Object {
    QEN_OBJECT(Alarm)
public:
    Alarm() = default;
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;
    // Takes the alarm out of the scheduler if it is still in it.
    ~Alarm() override;

    // Due at the current frame time + ms.
    void scheduleIn(int ms);
    // Due between now + min and now + max. Calling again while it is pending debounces it: it
    // moves later within the window, in place when its neighbours allow. Without a System it
    // logs an error and stays as it is.
    void scheduleIn(int min, int max);
    // Unschedules the alarm; nothing happens when it is not scheduled.
    void cancel();

    bool isScheduled() const { return entry != nullptr; }
    // The due time in milliseconds; meaningful only while scheduled.
    uint32_t getDue() const { return due; }

    Signal<void()> signalAlarm;

private:
    friend class Scheduler;

    SchedulerEntry* entry = nullptr; // null exactly when not scheduled
    uint32_t due = 0;
};

} // namespace qen
