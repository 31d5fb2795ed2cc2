// qen::System: the process-wide runtime singleton.
//
// It owns the runtime services (frame clock, task pools, resource locator, random source) and
// the per-frame state that many components read. initialize() creates it and sets
// qen::internal::g_system; everything reaches the runtime through that pointer.
#pragma once

#include "core/thread/qenParallel.h"
#include "core/types/qenGUID.h"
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
class ReportGenerator;
class ResourceLocator;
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

    // Directories (main thread). The setters warn when the directory is not accessible to the
    // owner but store it anyway; null stores an empty text.
    void setApplicationDirectory(const char* dir);
    void setCacheDirectory(const char* dir);
    void setLegacyCacheDirectory(const char* path);
    const char* getLegacyCachePath() const;
    // The cache directory; logs an error when it is not set and returns the empty text.
    const char* getCacheDirectory() const;
    // Creates and returns the application directory, or with a product its subdirectory
    // "<application directory>/<product>". A product must be a plain name: one holding a path
    // separator, "." or ".." is refused. Every failure is logged and answered with ".".
    String getApplicationDirectory(const char* product);

    // Program arguments and the environment of named texts (main thread). A null text reads as
    // the empty text.
    int getNumberOfArguments() const;
    // The argument's text, or null when the index is not below the count.
    const char* getArgument(unsigned index) const;
    bool hasArgument(const char* text) const;
    // The argument after the first one equal to name; the last argument is never a name. Null
    // when there is none.
    const char* getArgumentParameter(const char* name) const;
    // Creates or replaces the entry; a null value stores the empty text.
    void setEnv(const char* name, const char* value);
    void unsetEnv(const char* name);
    // The value, or null when there is no entry. Valid until the entry changes.
    const char* getEnv(const char* name) const;

    // Bytes from the operating system's random source, for keys and secrets. The process aborts
    // (after an error line) when the source cannot be read: no caller could go on safely.
    void secureRandomBytes(unsigned char* buffer, unsigned length);

    // A new GUID made of fresh random words placed at the bit positions 1, 65, 129 and 193; bit 0
    // stays 0. Any thread, like the random numbers.
    GUID generateGUID();
    // The domain {all-zero base, bit position 1}.
    GUIDDomain generateGUIDDomain();

    // Process operations.
    void sleep(unsigned milliseconds);
    // Runs the line with the operating system's command interpreter; returns the status as
    // std::system reports it. Only the program's own fixed lines may be run: outside input never
    // goes here.
    int runCommand(const char* commandLine);

    // Diagnostics: the "system:" section of a report, and the start-up information lines.
    void report(ReportGenerator* report);
    void printInformation();

    SystemInternals* internals = nullptr;
    uint32_t frameTime = 0;     // last frame-clock reading, never 0
    uint32_t stepStartTime = 0; // frameTime at the start of the current step
    int64_t utcTime = 0;        // cached UTC time, 100-ns ticks since 1601-01-01
    String applicationDirectory;
    String cacheDirectory;
    String legacyCacheDirectory;
    String language; // user-interface language code
    uint32_t pageSize = 0;
    uint32_t logicalProcessorCount = 0;
    uint64_t physicalMemory = 0; // bytes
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
