// qen::SystemInternals: the System's hidden record of services and locks.
//
// Only the System and the services that it owns include this; everyone else goes through
// qen::System's own operations.
#pragma once

#include "core/system/qenClock.h"
#include "core/system/qenGestureState.h"
#include "core/system/qenPerfMon.h"
#include "core/system/qenScheduler.h"
#include "core/system/qenTouchState.h"
#include "core/thread/qenMutex.h"
#include "core/thread/qenParallel.h"
#include "core/types/qenContainers.h"
#include "core/types/qenRandomMT.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/vm/qenVM.h"

namespace qen {

struct SystemInternals {
    // Created with the System.
    SmartPointer<TouchState> touchState;
    SmartPointer<GestureState> gestureState;

    SmartPointer<RandomMT> random;   // created on the first draw, under randomMutex
    SmartPointer<Parallel> parallel; // created on the first kernel, under parallelMutex
    SmartPointer<PerfMon> perfMon;   // created on first use
    SmartPointer<Scheduler> scheduler;
    SmartPointer<VM> vm;             // created with the System
    Clock frameClock;
    Mutex frameClockMutex;
    Mutex utcMutex;
    // The generator itself has no lock; cache files are named from worker tasks.
    Mutex randomMutex;
    // Kernels may start from worker tasks as well as from the main thread.
    Mutex parallelMutex;
    Vector<String> arguments;
    bool firstStep = true;
    UnorderedMap<String, String> environment; // maximum load factor 1.0

    SystemInternals() { environment.max_load_factor(1.0f); }
};

} // namespace qen
