// The stock sqlite3 key/value table of the local-database benchmarks (see
// qenStockKeyValueTable.h). Errors are not checked: a failing peer shows as an absurd figure.
#include "support/qenStockKeyValueTable.h"

#include <sqlite3.h>

namespace qen::bench {

StockKeyValueTable::StockKeyValueTable(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(m_db,
                 "PRAGMA temp_store = MEMORY; PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = WAL;"
                 "PRAGMA synchronous = NORMAL; CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO t VALUES(?1,?2)", -1, &m_insert, nullptr);
}

StockKeyValueTable::~StockKeyValueTable() {
    sqlite3_finalize(m_insert);
    sqlite3_close(m_db);
}

void StockKeyValueTable::begin() {
    sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
}

void StockKeyValueTable::commit() {
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
}

void StockKeyValueTable::put(const void* key, size_t keyLength, const void* value, size_t valueLength) {
    // The statement runs before this returns, so the engine need not copy the bytes.
    sqlite3_bind_blob(m_insert, 1, key, int(keyLength), SQLITE_STATIC);
    sqlite3_bind_blob(m_insert, 2, value, int(valueLength), SQLITE_STATIC);
    sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
}

void StockKeyValueTable::replay(benchmark::State& state, const std::vector<Rows>& operations) {
    size_t n = 0;
    for (auto _ : state) {
        begin();
        for (const auto& [key, value] : operations[n++ % operations.size()])
            put(key.data(), key.length(), value.data(), value.length());
        commit();
    }
}

} // namespace qen::bench
