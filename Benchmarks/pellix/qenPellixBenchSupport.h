// Ground shared by the application logic's benchmarks: a frame clock that reads what the
// benchmark sets, and the replay of rows through a stock sqlite3 key/value table with the
// store's settings, the peer figure beside the logic's own writes.
#pragma once

#include "core/system/qenClock.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenItem.h"
#include "repo/qenScratchFolder.h"
#include "support/qenStockKeyValueTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace qen::bench {

// The frame clock's reading in microseconds, as the benchmark sets it.
inline int64_t g_microseconds = 0;

inline Clock::TimeOfDay fakeTimeOfDay() {
    return {g_microseconds / 1000000, g_microseconds % 1000000};
}
inline void installFakeClock() {
    ensureSystem();
    static const bool installed = [] {
        internal::g_system->internals->frameClock = Clock(fakeTimeOfDay);
        internal::g_system->internals->frameClock.reset();
        return true;
    }();
    (void)installed;
}
inline uint32_t setClock(int64_t ms) {
    g_microseconds = ms * 1000;
    return internal::g_system->getTime();
}

// Replays each operation's rows through a stock key/value table, one transaction per operation.
inline void replayThroughSqlite(benchmark::State& state, const std::vector<Rows>& rows) {
    ScratchFolder folder;
    StockKeyValueTable table(folder.database());
    table.replay(state, rows);
    state.counters["rows/op"] = double(rows[0].size());
}

} // namespace qen::bench
