// qen::SQLiteStore: opening the database file, the nine prepared statements, savepoints and the
// delayed write-ahead-log checkpoint.
//
// Every engine failure is one log line with its context, and the operation goes on.
#include "glue-sqlite/qenSQLiteStore.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenRecordRows.h"

#include <algorithm>
#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* CreateTable = "CREATE TABLE IF NOT EXISTS t(k BLOB PRIMARY KEY,v BLOB)";
// The write-ahead log's size limit (SQLiteStore::LogSizeLimit) is set before these.
constexpr const char* Pragmas[] = {
    "PRAGMA temp_store = MEMORY",
    "PRAGMA locking_mode = EXCLUSIVE",
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = NORMAL",
};

// A zero-length value still needs a non-null pointer: the engine binds a null pointer as NULL, and
// an empty key stored as NULL would never equal itself, making a new row on every set.
const uint8_t EmptyBytes[1] = {0};

// Copies a column's bytes into out; a zero-length BLOB comes back as a null pointer.
void copyColumn(sqlite3_stmt* statement, qen::Item& out) {
    const void* bytes = sqlite3_column_blob(statement, 0);
    const int length = sqlite3_column_bytes(statement, 0);
    if (length <= 0 || !bytes)
        out.clear();
    else
        out.setData(bytes, uint32_t(length));
}

// The last key the engine compared as second argument, the one it searches for: a b-tree search
// compares it with a score of rows on its way down the index, and its element ends are worked
// out once for them all. Its bytes are kept and checked at every call, so a buffer filled again
// with another key of the same length is never taken for the last one; a buffer seen twice in a
// row becomes the probe, so comparisons whose second argument changes every time (a sort) pay
// for no probe they would not use. One per thread: each store's connection is used by one
// thread at a time, and several stores may be in use on different threads.
struct LastProbe {
    static constexpr uint32_t MaxLength = 512;
    const void* buffer = nullptr;
    uint32_t length = 0;
    bool ready = false;
    uint8_t bytes[MaxLength];
    qen::ProbeKey probe;
};

thread_local LastProbe lastProbe;

// The search key of the engine's current seek, its element ends worked out when the seek begins.
// It refers to the engine's bytes, which stay as they are during the seek; a comparison with
// other bytes (never made by the engine) takes the general path.
struct SearchKey {
    const void* bytes = nullptr;
    int length = 0;
    qen::ProbeKey probe;
};

thread_local SearchKey searchKey;

uint32_t lengthOf(int length) {
    return length > 0 ? uint32_t(length) : 0;
}

} // namespace

extern "C" void sqliteHookBlobSearchKey(const void* key, int keyLength) {
    SearchKey& search = searchKey;
    search.bytes = key;
    search.length = keyLength;
    search.probe.reset(static_cast<const uint8_t*>(key), lengthOf(keyLength));
}

extern "C" int sqliteHookCompareBlobWithSearchKey(const void* a, int aLength, const void* key,
                                                  int keyLength) {
    const SearchKey& search = searchKey;
    if (key != search.bytes || keyLength != search.length)
        return sqliteHookCompareBlob(a, aLength, key, keyLength);
    return search.probe.compareWith(static_cast<const uint8_t*>(a), lengthOf(aLength));
}

extern "C" int sqliteHookCompareBlob(const void* a, int aLength, const void* b, int bLength) {
    const auto* first = static_cast<const uint8_t*>(a);
    const auto* second = static_cast<const uint8_t*>(b);
    const uint32_t firstLength = aLength > 0 ? uint32_t(aLength) : 0;
    const uint32_t secondLength = bLength > 0 ? uint32_t(bLength) : 0;
    LastProbe& last = lastProbe;
    if (b != last.buffer || secondLength != last.length) {
        last.buffer = b;
        last.length = secondLength;
        last.ready = false;
    } else if (secondLength != 0 && secondLength <= LastProbe::MaxLength) {
        if (!last.ready || std::memcmp(last.bytes, second, secondLength) != 0) {
            std::memcpy(last.bytes, second, secondLength);
            last.probe.reset(last.bytes, secondLength);
            last.ready = true;
        }
        return last.probe.compareWith(first, firstLength);
    }
    return qen::Item::compare(first, firstLength, second, secondLength);
}

namespace qen {

SQLiteStore::SQLiteStore(const char* path, bool protect, const unsigned char* key)
    : m_alarm(new Alarm)
    , m_path(path ? path : "") {
    if (key) {
        QEN_LOG_ERROR << "application error: requiring encrypted database while not available";
        return;
    }
    if (!open(protect)) {
        if (m_db) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        QEN_LOG_ERROR << "[STORE.SQLITE] failed opening database '" << m_path << "'";
        return;
    }
    QEN_LOG_INFO << "[STORE.SQLITE] opened database '" << m_path << "'";
    m_set = prepare("INSERT OR REPLACE INTO t VALUES(?1,?2)");
    m_get = prepare("SELECT v FROM t WHERE k = ?1");
    m_remove = prepare("DELETE FROM t WHERE k >= ?1 AND k <= ?2");
    m_next = prepare("SELECT k FROM t WHERE k > ?1 ORDER BY k ASC LIMIT 1");
    m_prev = prepare("SELECT k FROM t WHERE k < ?1 ORDER BY k DESC LIMIT 1");
    m_first = prepare("SELECT k FROM t ORDER BY k ASC LIMIT 1");
    // A range's end is checked by scan itself: the engine would compare every row's whole index
    // record with it, several times the cost of one item comparison.
    m_scan = prepare("SELECT k, v FROM t WHERE k >= ?1 ORDER BY k ASC");
    m_begin = prepare("SAVEPOINT s");
    m_commit = prepare("RELEASE s");
    m_rollback = prepare("ROLLBACK TO s");
    if (System* system = internal::g_system) {
        system->signalSyncUnsaved.connect(this, &SQLiteStore::slotSyncUnsaved);
        system->signalFreeCaches.connect(this, &SQLiteStore::slotFreeCaches);
    }
    m_alarm->signalAlarm.connect(this, &SQLiteStore::slotSyncUnsaved);
}

SQLiteStore::~SQLiteStore() {
    close();
}

bool SQLiteStore::open(bool protect) {
    const char* path = m_path.c_str();
    // Linux has no data-protection classes: a protected database is readable by its owner only.
    // The engine gives its "-wal" file the mode of the database file, so creating the database
    // 0600 here covers both. An existing file is left as it is. Only a file made new here is
    // opened and closed: nothing holds a lock on it yet.
    if (protect) {
        const int created = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (created >= 0)
            ::close(created);
    }
    // Without the connection's own mutex: the engine would take it around every call, a few times
    // a row read. It guards nothing this store relies on. Every read and write here is a sequence
    // of calls on one shared prepared statement (bind, step, columns, reset) and on m_value and
    // m_depth, which no lock of the engine's makes whole; so the store is used by one thread at a
    // time or not at all, and so is its connection. Its checkpoint alarm rings on the main
    // thread, as the store's other users call it.
    const int code = sqlite3_open_v2(
        path, &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK && code != SQLITE_DONE) {
        QEN_LOG_ERROR << "[STORE.SQLITE] context=open returncode=" << code
                      << " errmsg=" << (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
        return false;
    }
    // The write-ahead log is checkpointed by the engine whenever it holds 1000 pages (about
    // 4 MiB). The size limit lies above that, so the log file keeps its size from one checkpoint to
    // the next and is written over in place: cut back after each checkpoint and grown again, every
    // checkpoint also had to sync the file's new blocks and size, a wait of milliseconds at each
    // one. Only what a larger transaction left beyond the limit is cut.
    const std::string logLimit = "PRAGMA journal_size_limit = " + std::to_string(LogSizeLimit);
    if (!execute(logLimit.c_str()))
        return false;
    for (const char* pragma : Pragmas) {
        if (!execute(pragma))
            return false;
    }
    if (!execute(CreateTable))
        return false;
    if (!protect)
        return true;

    // Checked by path, never on a descriptor of its own: closing any descriptor of a file drops
    // every POSIX lock the process holds on it, so the engine, which goes on believing it holds
    // its exclusive lock, would let a second process in as a second writer.
    bool verified = false;
    struct stat status;
    if (::stat(path, &status) != 0) {
        QEN_LOG_ERROR << "[STORE.SQLITE] database protection could not be verified";
    } else if (S_ISREG(status.st_mode) && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
        QEN_LOG_INFO << "[STORE.SQLITE] database protection verified (owner-only file)";
        verified = true;
    } else {
        QEN_LOG_ERROR << "[STORE.SQLITE] database protection verification failed";
    }
    return verified;
}

bool SQLiteStore::execute(const char* statement) {
    char* message = nullptr;
    const int code = sqlite3_exec(m_db, statement, nullptr, nullptr, &message);
    const bool ok = code == SQLITE_OK || code == SQLITE_DONE;
    if (!ok) {
        ++m_failures;
        QEN_LOG_ERROR << "[STORE.SQLITE] can not execute '" << statement << "' returncode=" << code
                      << " errmsg=" << (message ? message : "");
    }
    sqlite3_free(message);
    return ok;
}

sqlite3_stmt* SQLiteStore::prepare(const char* statement) {
    sqlite3_stmt* prepared = nullptr;
    const int code = sqlite3_prepare_v2(m_db, statement, int(std::strlen(statement) + 1), &prepared, nullptr);
    if (code != SQLITE_OK) {
        QEN_LOG_ERROR << "[STORE.SQLITE] can not prepare statement >>>" << statement
                      << "<<< returncode=" << code << " errmsg=" << sqlite3_errmsg(m_db);
        sqlite3_finalize(prepared);
        return nullptr;
    }
    return prepared;
}

bool SQLiteStore::check(int code, const char* context) {
    if (code == SQLITE_OK || code == SQLITE_DONE)
        return true;
    ++m_failures;
    QEN_LOG_ERROR << "[STORE.SQLITE] context=" << context << " returncode=" << code
                  << " errmsg=" << (m_db ? sqlite3_errmsg(m_db) : "");
    return false;
}

void SQLiteStore::bindBlob(sqlite3_stmt* statement, int index, const Item& item, const char* context) {
    const uint8_t* bytes = item.length() ? item.data() : EmptyBytes;
    check(sqlite3_bind_blob(statement, index, bytes, int(item.length()), SQLITE_STATIC), context);
}

void SQLiteStore::scheduleCheckpoint() {
    m_alarm->scheduleIn(CheckpointDelay);
}

void SQLiteStore::set(const Item& key, const Item& value) {
    if (!m_set)
        return;
    bindBlob(m_set, 1, key, "set_bindblob1");
    bindBlob(m_set, 2, value, "set_bindblob2");
    check(sqlite3_step(m_set), "set_step");
    check(sqlite3_reset(m_set), "set_reset");
    scheduleCheckpoint();
}

Item* SQLiteStore::get(const Item& key) {
    if (!m_get)
        return nullptr;
    bindBlob(m_get, 1, key, "get_bindblob");
    if (sqlite3_step(m_get) != SQLITE_ROW) {
        check(sqlite3_reset(m_get), "get_reset2");
        return nullptr;
    }
    copyColumn(m_get, m_value);
    m_value.setStore(this);
    check(sqlite3_reset(m_get), "get_reset1");
    return &m_value;
}

void SQLiteStore::remove(const Item& from, const Item& to) {
    if (!m_remove)
        return;
    bindBlob(m_remove, 1, from, "remove_bindblob1");
    bindBlob(m_remove, 2, to, "remove_bindblob2");
    check(sqlite3_step(m_remove), "remove_step");
    check(sqlite3_reset(m_remove), "remove_reset");
    scheduleCheckpoint();
}

bool SQLiteStore::readKey(sqlite3_stmt* statement, const Item* key, Item& out, const char* bindContext,
                          const char* foundContext, const char* missingContext) {
    if (!statement)
        return false;
    if (key)
        bindBlob(statement, 1, *key, bindContext);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        check(sqlite3_reset(statement), missingContext);
        return false;
    }
    // The key's bytes stay bound until the reset, so a caller passing the key as out gets the
    // row only after it.
    if (key == &out) {
        Item found;
        copyColumn(statement, found);
        check(sqlite3_reset(statement), foundContext);
        out = std::move(found);
    } else {
        copyColumn(statement, out);
        check(sqlite3_reset(statement), foundContext);
    }
    out.setStore(this);
    return true;
}

bool SQLiteStore::next(const Item& key, Item& out) {
    return readKey(m_next, &key, out, "next_bindblob", "next_reset1", "next_reset2");
}

bool SQLiteStore::prev(const Item& key, Item& out) {
    return readKey(m_prev, &key, out, "prev_bindblob", "prev_reset1", "prev_reset2");
}

bool SQLiteStore::first(Item& out) {
    return readKey(m_first, nullptr, out, nullptr, "first_reset1", "first_reset2");
}

void SQLiteStore::scan(const Item& from, const Item& to,
                       const std::function<void(const Item&, const Item&)>& visit) {
    if (!m_scan)
        return;
    bindBlob(m_scan, 1, from, "scan_bindblob1");
    // The rows come in key order from from on; the first at or past to ends the walk. The bound is
    // a copy, so a visit that changes the caller's item does not move it.
    const Item bound = to;
    const SubtreeBound end(bound);
    // The rows are handed over in the engine's own memory, valid until the next step. Each
    // column is looked up once and its bytes and length read from the value: the column calls
    // would look the column up again for the length. The value is unprotected, which only
    // matters to a connection shared between threads; this one is used by one thread at a time.
    Item key, value;
    int code;
    while ((code = sqlite3_step(m_scan)) == SQLITE_ROW) {
        sqlite3_value* keyColumn = sqlite3_column_value(m_scan, 0);
        const void* keyBytes = sqlite3_value_blob(keyColumn);
        const int keyLength = sqlite3_value_bytes(keyColumn);
        key.setExternalBuffer(keyLength > 0 ? keyBytes : EmptyBytes, uint32_t(std::max(keyLength, 0)));
        if (!end.isAbove(key)) {
            code = SQLITE_DONE;
            break;
        }
        sqlite3_value* valueColumn = sqlite3_column_value(m_scan, 1);
        const void* valueBytes = sqlite3_value_blob(valueColumn);
        const int valueLength = sqlite3_value_bytes(valueColumn);
        value.setExternalBuffer(valueLength > 0 ? valueBytes : EmptyBytes,
                                uint32_t(std::max(valueLength, 0)));
        visit(key, value);
    }
    check(code, "scan_step");
    check(sqlite3_reset(m_scan), "scan_reset");
}

void SQLiteStore::begin() {
    if (!m_begin)
        return;
    check(sqlite3_step(m_begin), "begin_step");
    check(sqlite3_reset(m_begin), "begin_reset");
    ++m_depth;
}

void SQLiteStore::commit() {
    if (!m_commit)
        return;
    if (m_depth == 0) {
        QEN_LOG_ERROR << "sqlite error: mismatching commit";
        return;
    }
    --m_depth;
    check(sqlite3_step(m_commit), "commit_step");
    check(sqlite3_reset(m_commit), "commit_reset");
    scheduleCheckpoint();
}

void SQLiteStore::rollback() {
    if (!m_rollback || !m_commit)
        return;
    if (m_depth == 0) {
        QEN_LOG_ERROR << "sqlite error: mismatching rollback";
        return;
    }
    --m_depth;
    ++m_rollbacks;
    // ROLLBACK TO keeps the savepoint open; the RELEASE closes it, as its begin asked.
    check(sqlite3_step(m_rollback), "rollback_step1");
    check(sqlite3_reset(m_rollback), "rollback_reset1");
    check(sqlite3_step(m_commit), "rollback_step2");
    check(sqlite3_reset(m_commit), "rollback_reset2");
    scheduleCheckpoint();
}

void SQLiteStore::checkpoint() {
    if (m_db)
        check(sqlite3_wal_checkpoint(m_db, nullptr), "checkpoint");
}

void SQLiteStore::flush() {
    checkpoint();
}

void SQLiteStore::slotSyncUnsaved() {
    checkpoint();
}

void SQLiteStore::slotFreeCaches() {}

void SQLiteStore::close() {
    m_alarm->cancel();
    checkpoint();
    struct Prepared {
        sqlite3_stmt*& statement;
        const char* context;
    };
    const Prepared statements[] = {
        {m_set, "finalize_set"},     {m_get, "finalize_get"},       {m_remove, "finalize_remove"},
        {m_next, "finalize_next"},   {m_prev, "finalize_prev"},     {m_first, "finalize_first"},
        {m_begin, "finalize_begin"}, {m_commit, "finalize_commit"}, {m_rollback, "finalize_rollback"},
        {m_scan, "finalize_scan"},
    };
    for (const Prepared& entry : statements) {
        if (entry.statement) {
            check(sqlite3_finalize(entry.statement), entry.context);
            entry.statement = nullptr;
        }
    }
    m_depth = 0;
    if (m_db) {
        check(sqlite3_close(m_db), "close");
        m_db = nullptr;
        QEN_LOG_INFO << "[STORE.SQLITE] closed database '" << m_path << "'";
    }
}

} // namespace qen
