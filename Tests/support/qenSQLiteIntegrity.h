// qen::test::sqliteIntegrityCheck: the engine's own check of a closed database file, run through
// the engine the client links (its BLOB keys in item order, which the stock sqlite3 tool does not
// know). For the tests that link the engine (qen_sqlite_engine).
#pragma once

#include <sqlite3.h>

#include <string>

namespace qen::test {

// The lines "PRAGMA integrity_check" answers, each ended by "\n" ("ok\n" for a sound file), or
// why the file could not be checked.
inline std::string sqliteIntegrityCheck(const std::string& database) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        char* message = nullptr;
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                static_cast<std::string*>(out)->append(values[0] ? values[0] : "NULL").append("\n");
                return 0;
            },
            &result, &message);
        if (message)
            result += std::string("error: ") + message;
        sqlite3_free(message);
    } else {
        result = std::string("cannot open: ") + sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return result;
}

} // namespace qen::test
