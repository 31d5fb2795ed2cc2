// qen::SystemInternals: the System's hidden record of services and locks.
//
// Only the System and the services that it owns include this; everyone else goes through
// qen::System's own operations.
#pragma once

#include "core/db/qenGUIDDomainDB.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenBitmapFont.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenApplication.h"
#include "core/system/qenClock.h"
#include "core/system/qenGestureState.h"
#include "core/system/qenPerfMon.h"
#include "core/system/qenScheduler.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/thread/qenMutex.h"
#include "core/thread/qenParallel.h"
#include "core/types/qenContainers.h"
#include "core/types/qenRandomMT.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "core/vm/qenVM.h"

#include <cstdint>
#include <tuple>

namespace qen {

struct SystemInternals {
    SmartPointer<Application> application; // created on first use
    // Created with the System.
    SmartPointer<TouchState> touchState;
    SmartPointer<GestureState> gestureState;

    SmartPointer<RandomMT> random;   // created on the first draw, under randomMutex
    SmartPointer<Parallel> parallel; // created on the first kernel, under parallelMutex
    SmartPointer<Theme> theme;       // created on first use
    // Registered by the application logic once it holds a loaded domain; null until then.
    SmartPointer<GUIDDomainDB> guidDomainDB;
    SmartPointer<PerfMon> perfMon; // created on first use
    Map<String, SmartPointer<BitmapFont>> fontCache;
    Map<String, SmartPointer<Sprite>> spriteCache;
    // Keyed by cell width, cell height and code point, compared in that order.
    Map<std::tuple<unsigned, unsigned, unsigned>, SmartPointer<Sprite>> glyphSpriteCache;
    // The pending prefetch, carried out by the next main-loop step.
    WeakPointer<Sprite> prefetchSprite;
    WeakPointer<Renderer> prefetchRenderer;
    IVec2<int> prefetchSize;
    SmartPointer<Scheduler> scheduler;
    SmartPointer<VM> vm; // created with the System
    Clock frameClock;
    // Where getUTCDateTime reads the calendar time; tests put a clock of their own here, as they
    // do with frameClock.
    int64_t (*utcSource)() = &System::getUTCDateTimeStatic;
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
    // Services go in declaration order: what the application and the caches hold may still
    // cancel alarms, so the scheduler outlives them.
    ~SystemInternals() {
        application = nullptr;
        touchState = nullptr;
        gestureState = nullptr;
        random = nullptr;
        theme = nullptr;
        parallel = nullptr;
        guidDomainDB = nullptr;
        perfMon = nullptr;
        fontCache.clear();
        spriteCache.clear();
        glyphSpriteCache.clear();
        prefetchSprite = nullptr;
        prefetchRenderer = nullptr;
        scheduler = nullptr;
        vm = nullptr;
    }
};

namespace internal {
// Reads the process's virtual and resident size from a statm file ("<size> <resident> ..." in
// pages) and converts them to bytes. False when the file cannot be read or does not start with
// two numbers.
bool readProcessMemory(const char* statmPath, uint64_t pageSize, uint64_t& resident, uint64_t& virtualSize);
} // namespace internal

} // namespace qen
