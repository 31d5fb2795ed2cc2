// qen_sqlite_check: the integrity check of a closed database of the client ("rirodu.qen") or of
// the test server's state ("server.qen"), run by the client's own engine. Their keys are BLOBs
// whose index is ordered by item order, which only this engine knows: the stock sqlite3 tool's
// "PRAGMA integrity_check" reports rows missing from the index of every such file, sound or not.
// Nothing is written to the file or beside it.
//
// Usage: qen_sqlite_check DATABASE
// Prints "ok" and ends with 0 for a sound file; prints each problem the engine finds and ends
// with 1 for a damaged one (also when the engine finds the file malformed or no database); ends
// with 2 and one line when the file cannot be checked (missing, unreadable, in use).
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

int cannotCheck(const std::string& database, const char* why) {
    std::fprintf(stderr, "qen_sqlite_check: can not check %s: %s\n", database.c_str(), why);
    return 2;
}

// The path as a "file:" URI's path: bytes other than letters, digits and "/-._~" percent-encoded.
std::string uriPath(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("/-._~", c)) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// The engine calls these codes a damaged file.
bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qen_sqlite_check DATABASE\n");
        return 2;
    }
    const std::string database = argv[1];
    sqlite3* db = nullptr;
    // A database closed cleanly has no write-ahead log beside it: it is read as a file that
    // cannot change, which needs no log at all. A log left by a client that stopped short (or one
    // still running) holds committed pages, which the engine reads only on a connection that may
    // write: it is opened so, but changes nothing. Its exclusive locking mode (the client's)
    // keeps the log's index in memory, so no "-shm" file is made; queries only; and the log is
    // neither copied into the database nor removed when the connection closes.
    struct stat status;
    const bool logged = ::stat((database + "-wal").c_str(), &status) == 0;
    const std::string name = logged ? database : "file:" + uriPath(database) + "?immutable=1";
    int code =
        sqlite3_open_v2(name.c_str(), &db,
                        (logged ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI, nullptr);
    if (code != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        return cannotCheck(database, why.c_str());
    }
    if (logged)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(db, 1);
    std::string lines;
    char* message = nullptr;
    code = logged ? sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; PRAGMA query_only = ON", nullptr,
                                 nullptr, &message)
                  : SQLITE_OK;
    if (code == SQLITE_OK) {
        code = sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                static_cast<std::string*>(out)->append(values[0] ? values[0] : "NULL").append("\n");
                return 0;
            },
            &lines, &message);
    }
    const std::string why = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    sqlite3_close(db);
    if (code != SQLITE_OK) {
        if (!isDamage(code)) {
            const int primary = code & 0xff;
            return cannotCheck(database, primary == SQLITE_BUSY || primary == SQLITE_LOCKED
                                             ? "the database is in use (is the client still running?)"
                                             : why.c_str());
        }
        std::printf("%s%s\n", lines.c_str(), why.c_str());
        return 1;
    }
    std::fputs(lines.c_str(), stdout);
    return lines == "ok\n" ? 0 : 1;
}
