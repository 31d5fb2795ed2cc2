// qen::SQLiteStore: batched upserts against a plain prepared-statement insert loop on a stock
// table of the same engine, warm point gets, a next scan, and one set per transaction.
#include "core/system/qenSystem.h"
#include "glue-sqlite/qenSQLiteStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int KeyCount = 100000;

// A fresh folder per benchmark run, removed with its files.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/qen-sqlite-bench.XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "/tmp";
    }
    ~ScratchFolder() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::remove((database() + suffix).c_str());
        rmdir(m_path.c_str());
    }
    std::string database() const { return m_path + "/bench.qen"; }

private:
    std::string m_path;
};

// About 30-byte keys: a collection name, a record number and a field name. The record numbers
// are scattered over the key range, so the index takes them in no particular order.
qen::Item benchKey(int n, bool ascending = false) {
    qen::Item key;
    key.addString("messages");
    key.addInteger(ascending ? int64_t(n) : int64_t(n) * 7919 % 1000003);
    key.addString("payload.x");
    return key;
}

qen::Item benchValue(int n) {
    qen::Item value;
    std::string text(93, char('a' + n % 26));
    value.addString(text.c_str()); // 95 bytes
    value.addInteger(n);
    return value;
}

struct Rows {
    std::vector<qen::Item> keys;
    std::vector<qen::Item> ascendingKeys;
    std::vector<qen::Item> values;
    Rows() {
        keys.reserve(KeyCount);
        ascendingKeys.reserve(KeyCount);
        values.reserve(KeyCount);
        for (int n = 0; n < KeyCount; ++n) {
            keys.push_back(benchKey(n));
            ascendingKeys.push_back(benchKey(n, true));
            values.push_back(benchValue(n));
        }
    }
};

const Rows& rows() {
    static const Rows shared;
    return shared;
}

// The store needs the system for its checkpoint alarm; the filled store of the read benchmarks
// lives until the program ends, so one system serves the whole run.
struct SystemScope {
    SystemScope() {
        static const bool initialized = [] {
            qen::System::initialize();
            return true;
        }();
        (void)initialized;
    }
};

void fill(qen::SQLiteStore& store, bool ascending = false) {
    const Rows& data = rows();
    const std::vector<qen::Item>& keys = ascending ? data.ascendingKeys : data.keys;
    store.begin();
    for (int n = 0; n < KeyCount; ++n)
        store.set(keys[size_t(n)], data.values[size_t(n)]);
    store.commit();
}

void BM_SQLiteStoreBatchedUpserts(benchmark::State& state) {
    SystemScope system;
    rows();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<ScratchFolder>();
        auto store = std::make_unique<qen::SQLiteStore>(folder->database().c_str(), true, nullptr);
        state.ResumeTiming();
        fill(*store, state.range(0) != 0);
        state.PauseTiming();
        store.reset();
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * KeyCount);
}
// Argument 0: scattered keys; 1: ascending keys.
BENCHMARK(BM_SQLiteStoreBatchedUpserts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same rows through a plain insert loop on the same engine with the same pragmas. Argument 0:
// a stock table without a key index (no item-order comparisons at all), the reference for the
// store's figure; 1: the store's own table, which isolates the store's layers from the index.
void BM_PlainPreparedInsertLoop(benchmark::State& state) {
    const Rows& data = rows();
    const std::string create = state.range(0) ? "CREATE TABLE plain(k BLOB PRIMARY KEY,v BLOB)"
                                              : "CREATE TABLE plain(k BLOB, v BLOB)";
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<ScratchFolder>();
        sqlite3* db = nullptr;
        sqlite3_open_v2(folder->database().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db,
                     "PRAGMA temp_store = MEMORY; PRAGMA journal_size_limit = 1048576;"
                     "PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = WAL;"
                     "PRAGMA synchronous = NORMAL",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO plain VALUES(?1,?2)", -1, &insert, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int n = 0; n < KeyCount; ++n) {
            const qen::Item& key = data.keys[size_t(n)];
            const qen::Item& value = data.values[size_t(n)];
            sqlite3_bind_blob(insert, 1, key.data(), int(key.length()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 2, value.data(), int(value.length()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * KeyCount);
}
BENCHMARK(BM_PlainPreparedInsertLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A filled store shared by the read benchmarks.
struct FilledStore {
    SystemScope system;
    ScratchFolder folder;
    qen::SQLiteStore store{folder.database().c_str(), true, nullptr};
    FilledStore() {
        fill(store);
        store.flush();
    }
};

FilledStore& filled() {
    static FilledStore shared;
    return shared;
}

void BM_SQLiteStoreWarmGet(benchmark::State& state) {
    FilledStore& f = filled();
    const Rows& data = rows();
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.store.get(data.keys[n]));
        n = (n + 7919) % KeyCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SQLiteStoreWarmGet);

void BM_SQLiteStoreNextScan(benchmark::State& state) {
    FilledStore& f = filled();
    for (auto _ : state) {
        qen::Item key;
        int64_t visited = 0;
        bool more = f.store.first(key);
        while (more) {
            ++visited;
            qen::Item next;
            more = f.store.next(key, next);
            key = std::move(next);
        }
        if (visited != KeyCount)
            state.SkipWithError("scan missed keys");
    }
    state.SetItemsProcessed(state.iterations() * KeyCount);
}
BENCHMARK(BM_SQLiteStoreNextScan)->Unit(benchmark::kMillisecond);

void BM_SQLiteStoreOneSetPerTransaction(benchmark::State& state) {
    SystemScope system;
    ScratchFolder folder;
    qen::SQLiteStore store(folder.database().c_str(), true, nullptr);
    const Rows& data = rows();
    size_t n = 0;
    for (auto _ : state) {
        store.begin();
        store.set(data.keys[n], data.values[n]);
        store.commit();
        n = (n + 1) % KeyCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SQLiteStoreOneSetPerTransaction);

} // namespace
