// qen::PerfMon: where the main thread spends its time.
//
// Code marks nested named sections with begin/end; each (parent, name) pair accumulates its
// time in a tree under the section "root", and updateReport rebuilds a text report of the tree
// at most every 2000 ms. Main thread only, no locks. The system singleton owns one monitor.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace qen {

// One node of the monitor's tree. Times are 100-ns ticks of UTC time.
class PerfSection : public Object {
    QEN_OBJECT(PerfSection)
public:
    PerfSection(PerfSection* parent, const char* name)
        : parent(parent)
        , name(name) {}

    PerfSection* parent; // not owning; null for the root
    String name;
    int64_t start = 0;    // UTC time when the current run began
    uint64_t total = 0;   // accumulated time, halved at every report
    uint64_t maximum = 0; // longest single run since the last report
    uint32_t count = 0;   // completed runs, never reset
    std::map<String, SmartPointer<PerfSection>, std::less<>> children;
};

class PerfMonInternals;

class PerfMon : public Object {
    QEN_OBJECT(PerfMon)
public:
    // Where the monitor reads its clocks; tests give their own.
    struct TimeSources {
        int64_t (*utcTime)();    // the current UTC time, 100-ns ticks since 1601-01-01
        uint32_t (*frameTime)(); // the system's frame time in milliseconds
    };
    // System::getUTCDateTimeStatic and the system singleton's frameTime (0 without a System).
    static TimeSources systemTimeSources();

    // Starts with the root section open and the report due 2000 ms after the current frame time.
    explicit PerfMon(TimeSources sources = systemTimeSources());
    ~PerfMon() override;

    // Opens the child `name` (never null) of the innermost open section, creating it on first
    // use. With 32 sections open above the root, logs the recursion and opens nothing.
    void begin(const char* name);
    // Closes the innermost open section, which must bear `name`, adding the run to its total,
    // maximum and count. A wrong name is logged and leaves every section open. The root is
    // never closed.
    void end(const char* name);

    // Rebuilds the report when the frame time is more than 2000 ms past the last report.
    void updateReport();
    // The last report: one line per section with its share of the whole, its share of its
    // parent and its longest run. Empty until the first rebuild.
    const char* getReport() const;

    // The section tree, for inspection.
    const PerfSection& getRoot() const;

private:
    std::unique_ptr<PerfMonInternals> m_internals;
};

} // namespace qen
