// Ground shared by the application logic's benchmarks: a frame clock that reads what the
// benchmark sets, and the replay of rows through a stock sqlite3 key/value table with the
// store's settings, the peer figure beside the logic's own writes.
#pragma once

#include "core/system/qenClock.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenItem.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <utility>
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

using Rows = std::vector<std::pair<Item, Item>>;

// Replays each operation's rows through a stock key/value table, one transaction per operation.
inline void replayThroughSqlite(benchmark::State& state, const std::vector<Rows>& rows) {
    ScratchFolder folder;
    sqlite3* db = nullptr;
    sqlite3_open_v2(folder.database().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db,
                 "PRAGMA temp_store = MEMORY; PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = WAL;"
                 "PRAGMA synchronous = NORMAL; CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t VALUES(?1,?2)", -1, &insert, nullptr);
    size_t n = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& [key, value] : rows[n++ % rows.size()]) {
            sqlite3_bind_blob(insert, 1, key.data(), int(key.length()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 2, value.data(), int(value.length()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.counters["rows/op"] = double(rows[0].size());
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

} // namespace qen::bench
