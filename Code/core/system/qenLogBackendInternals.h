// qen::LogBackendInternals: the one log back end of the process.
//
// It is the signal every emitted line is sent to (level, line text with its level prefix), and
// owns the clock that times the lines, the mutex that keeps lines whole, and the optional
// histories. LogBackend::registerBackend creates it; statements reach it through qenLogging.
// Receivers are called on the emitting thread with the mutex held; a statement they make goes
// to standard output only.
#pragma once

#include "core/system/qenClock.h"
#include "core/thread/qenMutex.h"
#include "core/types/qenSignal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qen {

class LogBackendInternals : public Signal<void(int, const char*)> {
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
