// qen::SystemInternals: the System's hidden record of services and locks.
//
// Only the System and the services that it owns include this; everyone else goes through
// qen::System's own operations.
#pragma once

#include "core/system/qenClock.h"
#include "core/thread/qenMutex.h"
#include "core/types/qenRandomMT.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

struct SystemInternals {
    SmartPointer<RandomMT> random; // created on the first draw, under randomMutex
    Clock frameClock;
    Mutex frameClockMutex;
    Mutex utcMutex;
    // The generator itself has no lock; cache files are named from worker tasks.
    Mutex randomMutex;
};

} // namespace qen
