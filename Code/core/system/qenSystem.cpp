// The runtime singleton: construction order, the frame clock, UTC time and random numbers.
#include "core/system/qenSystem.h"

#include "core/io/qenResourceLocator.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystemInternals.h"
#include "core/thread/qenMainPool.h"
#include "core/thread/qenThread.h"
#include "core/thread/qenThreadPool.h"

#include <sys/time.h>
#include <unistd.h>

namespace qen {

namespace internal {
System* g_system = nullptr;
} // namespace internal

void System::initialize() {
    if (internal::g_system) {
        QEN_LOG_ERROR << "trying to reinitialize qen::System";
        return;
    }
    // The constructor publishes itself in g_system, so the services it creates can reach it.
    System* system = new System();
    system->increaseReferenceCount();
}

void System::deinitialize() {
    System* system = internal::g_system;
    if (!system) {
        QEN_LOG_ERROR << "trying to deinitialize non-existant qen::System";
        return;
    }
    if (system->getReferenceCount() != 1) {
        QEN_LOG_WARNING << "trying to deinitialize qen::System, but there are still open references";
        return;
    }
    // Services torn down with the System may still look at g_system; clear it only afterwards.
    system->decreaseReferenceCount();
    internal::g_system = nullptr;
    while (internal::removeAllTimedReferences()) {
    }
}

System::System() {
    internals = new SystemInternals();
    internal::g_system = this;

    pageSize = uint32_t(sysconf(_SC_PAGESIZE));
    logicalProcessorCount = Thread::getLogicalProcessorCount();

    internals->frameClock.reset();
    getTime();

    threadPool = new ThreadPool();
    mainPool = new MainPool();
    resourceLocator = new ResourceLocator();
    resourceLocator->increaseReferenceCount();
    internals->scheduler = new Scheduler();

    language = "en";

    stepStartTime = getTime();
    getUTCDateTime();
}

System::~System() {
    delete mainPool;
    mainPool = nullptr;
    delete threadPool;
    threadPool = nullptr;
    resourceLocator->decreaseReferenceCount();
    resourceLocator = nullptr;
    delete internals;
    internals = nullptr;
}

uint32_t System::getTime() {
    MutexLock lock(internals->frameClockMutex);
    uint32_t now = internals->frameClock.getTime();
    frameTime = now ? now : 1;
    return frameTime;
}

int64_t System::getUTCDateTime() {
    MutexLock lock(internals->utcMutex);
    utcTime = getUTCDateTimeStatic();
    return utcTime;
}

int64_t System::getUTCDateTimeFast() {
    MutexLock lock(internals->utcMutex);
    return utcTime;
}

int64_t System::getUTCDateTimeStatic() {
    timeval now;
    gettimeofday(&now, nullptr);
    return int64_t(now.tv_sec) * 10000000 + int64_t(now.tv_usec) * 10 + util::UTCEpochDeltaUnixToWindows;
}

namespace {
RandomMT& randomSource(SystemInternals& internals) {
    if (!internals.random)
        internals.random = new RandomMT();
    return *internals.random;
}
} // namespace

uint32_t System::randomUInt() {
    MutexLock lock(internals->randomMutex);
    return randomSource(*internals).produceUInt();
}

uint64_t System::randomULong() {
    MutexLock lock(internals->randomMutex);
    return randomSource(*internals).produceULong();
}

uint8_t System::randomUChar() {
    MutexLock lock(internals->randomMutex);
    return randomSource(*internals).produceUChar();
}

void System::randomBytes(unsigned char* buffer, unsigned length) {
    if (!buffer)
        return;
    MutexLock lock(internals->randomMutex);
    RandomMT& random = randomSource(*internals);
    while (length > 3) {
        uint32_t word = random.produceUInt();
        buffer[0] = uint8_t(word);
        buffer[1] = uint8_t(word >> 8);
        buffer[2] = uint8_t(word >> 16);
        buffer[3] = uint8_t(word >> 24);
        buffer += 4;
        length -= 4;
    }
    while (length-- > 0)
        *buffer++ = random.produceUChar();
}

int System::getProcessID() {
    return int(getpid());
}

void System::execute(Parallel::Kernel& kernel) {
    Parallel* parallel;
    {
        MutexLock lock(internals->parallelMutex);
        if (!internals->parallel)
            internals->parallel = new Parallel();
        parallel = internals->parallel.get();
    }
    parallel->execute(kernel);
}

Scheduler* System::getScheduler() {
    return internals->scheduler.get();
}

PerfMon* System::getPerfMon() {
    if (!internals->perfMon)
        internals->perfMon = new PerfMon();
    return internals->perfMon.get();
}

} // namespace qen
