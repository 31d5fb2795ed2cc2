// The plain peer of the repository's figures: a sqlite3 connection opened as the store opens its
// file but without its exclusive locking, and rows written again through one prepared statement
// of such a connection.
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

namespace qen::bench {

// Rows as keys and values, the bytes of the file's two columns.
using Rows = std::vector<std::pair<std::string, std::string>>;

// A connection to the database file at path, with the store's pragmas but its locking.
inline sqlite3* openPlain(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL",
                 nullptr, nullptr, nullptr);
    return db;
}

// Rows written again in one plain transaction through one prepared statement, on a
// connection of its own that lives as long as the writer.
class PlainWriter {
public:
    explicit PlainWriter(const std::string& path)
        : m_db(openPlain(path)) {
        sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO t VALUES(?1,?2)", -1, &m_insert, nullptr);
    }
    ~PlainWriter() {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    PlainWriter(const PlainWriter&) = delete;
    PlainWriter& operator=(const PlainWriter&) = delete;

    void write(const Rows& rows) {
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& [key, value] : rows) {
            sqlite3_bind_blob(m_insert, 1, key.data(), int(key.size()), SQLITE_STATIC);
            sqlite3_bind_blob(m_insert, 2, value.data(), int(value.size()), SQLITE_STATIC);
            sqlite3_step(m_insert);
            sqlite3_reset(m_insert);
        }
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // What the store's flush does after a measured write: the log's frames go to the file.
    void checkpoint() { sqlite3_wal_checkpoint(m_db, nullptr); }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

} // namespace qen::bench
