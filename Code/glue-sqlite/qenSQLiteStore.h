// qen::SQLiteStore: the persistent store, one SQLite database file of item keys and values.
//
// The engine is built with a patch that sends every BLOB comparison to sqliteHookCompareBlob, so
// the primary-key index, range conditions and ORDER BY follow qen::Item::compare.
//
// Durability: the write-ahead log is synced at checkpoints only (synchronous = NORMAL). A
// committed transaction is durable once a checkpoint after it has returned (flush, close, the
// alarm 2000 ms after the last write, the sync-unsaved signal); a power loss before that may lose
// the latest committed transactions, newest first, but never leaves half of one or a damaged file.
//
// Threads: one at a time. The store's statements and buffers are shared by all its calls, so its
// connection is opened without the engine's own mutex, which would add nothing.
#pragma once

#include "core/db/qenStore.h"
#include "core/system/qenAlarm.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace qen {

class SQLiteStore : public Store {
    QEN_OBJECT(SQLiteStore)
public:
    // Opens (creating if needed) the database at path. With protect the file is created readable
    // by its owner only, and the opening fails unless that holds. key must be null: an encrypted
    // database is not available. A failed opening leaves the store not good and empty.
    SQLiteStore(const char* path, bool protect, const unsigned char* key);
    ~SQLiteStore() override;
    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

    bool good() const override { return m_db != nullptr; }
    void set(const Item& key, const Item& value) override;
    Item* get(const Item& key) override;
    void remove(const Item& from, const Item& to) override;
    bool next(const Item& key, Item& out) override;
    bool prev(const Item& key, Item& out) override;
    bool first(Item& out) override;
    // One statement over the whole range.
    void scan(const Item& from, const Item& to,
              const std::function<void(const Item&, const Item&)>& visit) override;
    // Savepoints, all named s: they nest, and commit and rollback act on the innermost one.
    void begin() override;
    void commit() override;
    void rollback() override;
    // Checkpoints, finalizes the statements and closes the file; the store is then not good.
    void close() override;
    // Checkpoints the write-ahead log into the database file.
    void flush() override;
    // Engine failures since the opening, each also a log line.
    uint64_t getFailureCount() const override { return m_failures; }
    uint64_t getRollbackCount() const override { return m_rollbacks; }

    // Checkpoints at once; called on the system's sync-unsaved signal and by the store's alarm,
    // which every write schedules 2000 ms ahead.
    void slotSyncUnsaved();
    void slotFreeCaches();

    const std::string& getPath() const { return m_path; }
    // Open savepoints.
    int32_t getDepth() const { return m_depth; }
    // The alarm that checkpoints after a burst of writes.
    const Alarm& getAlarm() const { return *m_alarm; }

    static constexpr int CheckpointDelay = 2000;
    // The write-ahead log's file is cut back to this size (bytes) after a checkpoint when a
    // transaction left it larger; below it, the file is written over in place.
    static constexpr int64_t LogSizeLimit = 8388608;

private:
    bool open(bool protect);
    bool execute(const char* statement);
    sqlite3_stmt* prepare(const char* statement);
    // Logs an engine code other than 0 and 101 with its context; true when it is one of those.
    bool check(int code, const char* context);
    void bindBlob(sqlite3_stmt* statement, int index, const Item& item, const char* context);
    // Steps a single-key read; a row is copied into out, bound to this store.
    bool readKey(sqlite3_stmt* statement, const Item* key, Item& out, const char* bindContext,
                 const char* foundContext, const char* missingContext);
    void checkpoint();
    void scheduleCheckpoint();

    SmartPointer<Alarm> m_alarm;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_set = nullptr;
    sqlite3_stmt* m_get = nullptr;
    sqlite3_stmt* m_remove = nullptr;
    sqlite3_stmt* m_next = nullptr;
    sqlite3_stmt* m_prev = nullptr;
    sqlite3_stmt* m_first = nullptr;
    sqlite3_stmt* m_scan = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_rollback = nullptr;
    int32_t m_depth = 0;
    uint64_t m_failures = 0;
    uint64_t m_rollbacks = 0;
    std::string m_path;
    Item m_value;
};

} // namespace qen

// The engine's comparison of two BLOB values: the item order of the two byte ranges, read in place.
extern "C" int sqliteHookCompareBlob(const void* a, int aLength, const void* b, int bLength);
// A seek's search key, handed over before the seek compares it with rows; the bytes stay as they
// are until the seek ends.
extern "C" void sqliteHookBlobSearchKey(const void* key, int keyLength);
// Exactly sqliteHookCompareBlob(a, aLength, key, keyLength), faster for the last search key
// handed over.
extern "C" int sqliteHookCompareBlobWithSearchKey(const void* a, int aLength, const void* key, int keyLength);
