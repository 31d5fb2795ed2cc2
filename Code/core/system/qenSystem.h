// qen::System: the process-wide runtime singleton.
//
// It owns the runtime services (frame clock, task pools, resource locator, random source) and
// the per-frame state that many components read. initialize() creates it and sets
// qen::internal::g_system; everything reaches the runtime through that pointer.
#pragma once

#include "core/thread/qenParallel.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

namespace util {
// 100-ns ticks from 1601-01-01 to 1970-01-01: calendar time counts from 1601 UTC.
inline constexpr int64_t UTCEpochDeltaUnixToWindows = 116444736000000000LL;
} // namespace util

class MainPool;
class PerfMon;
class ResourceLocator;
class Scheduler;
class ThreadPool;
struct SystemInternals;

class System : public Object {
    QEN_OBJECT(System)
public:
    // Creates the singleton and takes one reference on it; a second call only logs an error.
    static void initialize();
    // Releases the singleton unless someone else still holds it, then clears g_system and
    // releases every timed reference left.
    static void deinitialize();

    // The frame clock in milliseconds (never 0); stores the reading in frameTime. Any thread.
    uint32_t getTime();
    // The current UTC time (100-ns ticks since 1601-01-01), cached in utcTime. Any thread.
    int64_t getUTCDateTime();
    // utcTime: the reading of the last step or of the last getUTCDateTime.
    int64_t getUTCDateTimeFast();
    // The current UTC time without lock or cache; works before a System exists.
    static int64_t getUTCDateTimeStatic();

    // Numbers from the system's MT19937 source, created on the first draw. Drawn under a lock,
    // so worker tasks may draw too. Not for keys: they are predictable.
    uint32_t randomUInt();
    uint64_t randomULong();
    uint8_t randomUChar();
    // Whole 32-bit draws in little-endian order while more than 3 bytes remain, then single bytes.
    void randomBytes(unsigned char* buffer, unsigned length);

    int getProcessID();

    // Runs a data-parallel kernel on the system's qen::Parallel runner, created on first use.
    void execute(Parallel::Kernel& kernel);

    // The main thread's performance monitor, created on first use and kept for the System's life.
    PerfMon* getPerfMon();

    // The scheduler of the alarms, created with the System.
    Scheduler* getScheduler();

    SystemInternals* internals = nullptr;
    uint32_t frameTime = 0;     // last frame-clock reading, never 0
    uint32_t stepStartTime = 0; // frameTime at the start of the current step
    int64_t utcTime = 0;        // cached UTC time, 100-ns ticks since 1601-01-01
    String language;            // user-interface language code
    uint32_t pageSize = 0;
    uint32_t logicalProcessorCount = 0;
    // Owned; created with the System, released in reverse order.
    ThreadPool* threadPool = nullptr;
    MainPool* mainPool = nullptr;
    ResourceLocator* resourceLocator = nullptr;

private:
    System();
    ~System() override;
};

namespace internal {
// The one System, null before initialize() and after deinitialize().
extern System* g_system;
} // namespace internal

} // namespace qen
