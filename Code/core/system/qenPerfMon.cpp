// qen::PerfMon: the section tree, its stack of open sections, and the halving report.
#include "core/system/qenPerfMon.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cassert>
#include <cstring>
#include <vector>

namespace qen {

namespace {

// The root and 32 nested sections.
constexpr size_t kMaximumOpenSections = 33;
constexpr uint32_t kReportInterval = 2000; // ms

int64_t systemUTCTime() {
    return System::getUTCDateTimeStatic();
}

uint32_t systemFrameTime() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

// Appends one line per child of `section` (none while the section has no time of its own),
// then the child's own children behind one more blank, and halves the section's total so that
// every report weighs the recent past more.
void appendReport(String& report, PerfSection& section, const String& prefix, double fraction) {
    const String childPrefix = prefix + " ";
    for (auto& [name, child] : section.children) {
        double share = 1.0;
        if (section.total != 0) {
            share = double(child->total) / double(section.total);
            report +=
                String::format("%s * %5.2f%% %5.2f%% %4.1fms %s\n", prefix.c_str(), fraction * 100.0 * share,
                               share * 100.0, double(child->maximum) * 0.0001, name.c_str());
        }
        child->maximum = 0;
        appendReport(report, *child, childPrefix, fraction * share);
    }
    section.total >>= 1;
}

} // namespace

class PerfMonInternals {
public:
    explicit PerfMonInternals(PerfMon::TimeSources sources)
        : sources(sources)
        , root(new PerfSection(nullptr, "root"))
        , lastReport(sources.frameTime()) {
        stack.reserve(kMaximumOpenSections);
        stack.push_back(root.get());
    }

    PerfMon::TimeSources sources;
    SmartPointer<PerfSection> root;
    std::vector<PerfSection*> stack; // open sections, the root at the bottom
    String report;
    uint32_t lastReport;
};

PerfMon::TimeSources PerfMon::systemTimeSources() {
    return {systemUTCTime, systemFrameTime};
}

PerfMon::PerfMon(TimeSources sources)
    : m_internals(std::make_unique<PerfMonInternals>(sources)) {}

PerfMon::~PerfMon() = default;

void PerfMon::begin(const char* name) {
    assert(name);
    PerfMonInternals& d = *m_internals;
    if (d.stack.size() >= kMaximumOpenSections) {
        QEN_LOG_ERROR << "[PERFMON] too much recursion at begin";
        return;
    }
    PerfSection* parent = d.stack.back();
    auto found = parent->children.find(std::string_view(name));
    if (found == parent->children.end())
        found = parent->children.emplace(String(name), new PerfSection(parent, name)).first;
    PerfSection* section = found->second.get();
    d.stack.push_back(section);
    section->start = d.sources.utcTime();
}

void PerfMon::end(const char* name) {
    assert(name);
    PerfMonInternals& d = *m_internals;
    PerfSection* section = d.stack.back();
    // The root stays open whatever the caller ends: every later begin needs it below.
    if (d.stack.size() < 2 || section->name != name) {
        QEN_LOG_ERROR << "[PERFMON] mismatch begin(" << section->name << ") to end(" << name << ")";
        return;
    }
    // A wall clock set back during the run counts as a run of no time, not as a huge one.
    const int64_t elapsed = d.sources.utcTime() - section->start;
    const uint64_t duration = elapsed > 0 ? uint64_t(elapsed) : 0;
    if (duration > section->maximum)
        section->maximum = duration;
    section->total += duration;
    ++section->count;
    d.stack.pop_back();
}

void PerfMon::updateReport() {
    PerfMonInternals& d = *m_internals;
    const uint32_t now = d.sources.frameTime();
    if (uint32_t(now - d.lastReport) <= kReportInterval)
        return;
    d.lastReport = now;
    d.report.clear();
    appendReport(d.report, *d.root, String(), 1.0);
}

const char* PerfMon::getReport() const {
    return m_internals->report.c_str();
}

const PerfSection& PerfMon::getRoot() const {
    return *m_internals->root;
}

} // namespace qen
