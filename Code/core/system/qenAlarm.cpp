// qen::Alarm: forwards scheduling to the scheduler of the system singleton.
#include "core/system/qenAlarm.h"

#include "core/system/qenLogging.h"
#include "core/system/qenScheduler.h"
#include "core/system/qenSystem.h"

namespace qen {

Alarm::~Alarm() {
    // A scheduled alarm holds a reference from the scheduler's list, so it is only destroyed here
    // while scheduled when someone deleted it outside its reference count; the list entry must go
    // without that reference being released a second time.
    if (entry && internal::g_system)
        internal::g_system->getScheduler()->detach(this);
}

void Alarm::scheduleIn(int ms) {
    scheduleIn(ms, ms);
}

void Alarm::scheduleIn(int min, int max) {
    System* system = internal::g_system;
    if (!system) {
        QEN_LOG_ERROR << "qen::Alarm::scheduleIn without a qen::System";
        return;
    }
    system->getScheduler()->scheduleIn(this, min, max);
}

void Alarm::cancel() {
    if (entry && internal::g_system)
        internal::g_system->getScheduler()->cancel(this);
}

} // namespace qen
