// qen::bench::StockKeyValueTable: the peer the local-database benchmarks measure against: one
// plain sqlite3 table of BLOB keys and values with the store's own settings (WAL, exclusive
// locking, synchronous NORMAL, temporaries in memory), written through one prepared statement,
// and the replay of recorded rows through it, one transaction per benchmark iteration.
#pragma once

#include "core/types/qenItem.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qen::bench {

// The rows one operation writes, in order: key, value.
using Rows = std::vector<std::pair<Item, Item>>;

class StockKeyValueTable {
public:
    // Creates the database file at `path` with the table t(k BLOB PRIMARY KEY, v BLOB).
    explicit StockKeyValueTable(const std::string& path);
    ~StockKeyValueTable();
    StockKeyValueTable(const StockKeyValueTable&) = delete;
    StockKeyValueTable& operator=(const StockKeyValueTable&) = delete;

    void begin();
    void commit();
    // Inserts or replaces one row; the bytes are read before it returns.
    void put(const void* key, size_t keyLength, const void* value, size_t valueLength);
    // Each iteration writes the next operation's rows in one transaction, from the first
    // operation again after the last.
    void replay(benchmark::State& state, const std::vector<Rows>& operations);

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

} // namespace qen::bench
