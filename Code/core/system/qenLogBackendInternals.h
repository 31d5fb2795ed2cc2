// qen::LogBackendInternals: the one log back end of the process.
//
// It owns the clock that times the lines, the mutex that keeps lines whole, and the optional
// histories. LogBackend::registerBackend creates it; statements reach it through qenLogging.
#pragma once

#include "core/system/qenClock.h"
#include "core/thread/qenMutex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qen {

class LogBackendInternals {
public:
    struct HistoryEntry {
        int64_t utcTime; // 100-ns ticks since 1601-01-01 UTC
        std::string text;
    };

    Clock clock;
    Mutex mutex;
    std::vector<HistoryEntry> history1;
    std::vector<HistoryEntry> history2;
    bool keepHistory = false;
};

} // namespace qen
