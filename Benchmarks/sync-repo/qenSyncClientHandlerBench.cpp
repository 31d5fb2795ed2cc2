// Messaging sync on the local database: Create events (200-byte bodies, 50 conversations)
// applied to a qen::SQLiteStore that already holds 100 000 events, against the same key/value rows
// written straight through sqlite3 with one transaction per event (goal: at most twice its
// time, at least 5 000 events/s of wall time: both are timed by the wall clock, so "Time" and
// the events/s are wall time, writes to the disk included, and "CPU" is the processor time
// beside it), and a page of 50 recent events read from a 100 000-event conversation (goal: at
// most 1 ms) against the same rows read through a plain sqlite3 statement; and messages queued
// in the outbox one transaction each, as composing writes them.
#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "support/qenStockKeyValueTable.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int HeldEvents = 100000;
constexpr int Conversations = 50;
constexpr int WarmUpEvents = 16;

qen::GUID numbered(uint64_t number) {
    qen::GUID guid;
    guid.setWord(0, number);
    guid.setWord(2, 0x5eed);
    return guid;
}
const qen::GUID me = numbered(1);
const qen::GUID myDevice = numbered(2);

void ensureSystem() {
    if (!qen::internal::g_system)
        qen::System::initialize();
}

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/qen-sync-bench.XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "/tmp";
    }
    ~ScratchFolder() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::remove((database() + suffix).c_str());
        rmdir(m_path.c_str());
    }
    std::string database() const { return m_path + "/sync.qen"; }

private:
    std::string m_path;
};

// The n-th incoming message: from one of the conversation partners, already read, 200 bytes.
qen::SmartPointer<qen::SyncEvent> incoming(int64_t n, int conversations = Conversations) {
    qen::SmartPointer<qen::SyncMessage> message(new qen::SyncMessage);
    message->messageGUID = numbered(1000000 + uint64_t(n));
    message->senderGUID = numbered(100 + uint64_t(n % conversations));
    message->receiverGUID = me;
    message->status = qen::SyncMessage::StatusRead;
    message->body = std::string(200, char('a' + n % 26));
    qen::SmartPointer<qen::SyncEvent> event(new qen::SyncEvent(qen::SyncEvent::Create, message.get()));
    event->position = n;
    event->outboxDeviceGUID = numbered(3);
    event->outboxEventIndex = n;
    return event;
}

// A store that records every row written to it, in order, and forwards it to a memory store.
class RecordingStore : public qen::MemoryStore {
public:
    void set(const qen::Item& key, const qen::Item& value) override {
        rows.emplace_back(key, value);
        MemoryStore::set(key, value);
    }
    qen::bench::Rows rows;
};

// A local database holding HeldEvents applied events, shared by the runs.
struct Database {
    Database(int conversations) {
        ensureSystem();
        store = new qen::SQLiteStore(folder.database().c_str(), false, nullptr);
        base = qen::Item(store.get());
        base.addString("messaging");
        handler = std::make_unique<qen::SyncClientHandler>(base, me, myDevice);
        handler->initializeDB();
        store->begin();
        for (int64_t n = 0; n < HeldEvents; ++n)
            handler->handleEvent(incoming(n, conversations).get());
        store->commit();
        // The first event after the fill pays once for it (0.8 s of wall time against tenths of a
        // millisecond later): timed, it made the wall clock settle on one iteration a run.
        // Applied here, the first events stay out of the measured ones.
        for (int64_t n = HeldEvents; n < HeldEvents + WarmUpEvents; ++n)
            handler->handleEvent(incoming(n, conversations).get());
    }
    ScratchFolder folder;
    qen::SmartPointer<qen::SQLiteStore> store;
    qen::Item base;
    std::unique_ptr<qen::SyncClientHandler> handler;
};

Database& spread() {
    static Database database(Conversations);
    return database;
}
Database& single() {
    static Database database(1);
    return database;
}

void BM_ApplyCreateEvents(benchmark::State& state) {
    Database& database = spread();
    int64_t next = database.handler->getGlobalInboxEndPosition();
    for (auto _ : state)
        database.handler->handleEvent(incoming(next++).get());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyCreateEvents)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The rows one applied event writes, replayed through a stock table, one transaction per event.
void BM_SameRowsThroughSqlite(benchmark::State& state) {
    ensureSystem();
    qen::SmartPointer<RecordingStore> recording(new RecordingStore);
    qen::Item base(recording.get());
    base.addString("messaging");
    const qen::SyncClientHandler handler(base, me, myDevice);
    handler.initializeDB();
    std::vector<qen::bench::Rows> perEvent;
    for (int64_t n = 0; n < 1000; ++n) {
        recording->rows.clear();
        handler.handleEvent(incoming(n).get());
        perEvent.push_back(recording->rows);
    }
    ScratchFolder folder;
    qen::bench::StockKeyValueTable table(folder.database());
    // The same volume of rows as the store already holds.
    table.begin();
    for (int64_t n = 0; n < HeldEvents; ++n)
        for (const auto& [key, value] : perEvent[size_t(n % 1000)]) {
            std::string shifted(reinterpret_cast<const char*>(key.data()), key.length());
            shifted += std::to_string(n);
            table.put(shifted.data(), shifted.size(), value.data(), value.length());
        }
    table.commit();
    table.replay(state, perEvent);
    state.counters["rows/event"] = double(perEvent[5].size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SameRowsThroughSqlite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Messages queued in the outbox one at a time, each in its own transaction, as a compose does.
void BM_QueueMessages(benchmark::State& state) {
    ensureSystem();
    ScratchFolder folder;
    qen::SmartPointer<qen::SQLiteStore> store(
        new qen::SQLiteStore(folder.database().c_str(), false, nullptr));
    qen::Item base(store.get());
    base.addString("messaging");
    const qen::SyncClientHandler handler(base, me, myDevice);
    handler.initializeDB();
    int64_t n = 0;
    for (auto _ : state) {
        qen::SmartPointer<qen::SyncMessage> message(new qen::SyncMessage);
        message->messageGUID = numbered(5000000 + uint64_t(n));
        message->senderGUID = me;
        message->receiverGUID = numbered(100 + uint64_t(n % Conversations));
        message->status = qen::SyncMessage::StatusSent;
        message->body = std::string(200, char('a' + n % 26));
        ++n;
        benchmark::DoNotOptimize(handler.sendMessage(message.get()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueMessages)->Unit(benchmark::kMicrosecond);

void BM_RecentEventsPage(benchmark::State& state) {
    Database& database = single();
    const qen::GUID partner = numbered(100);
    int64_t before = HeldEvents;
    size_t read = 0;
    for (auto _ : state) {
        qen::SyncEventList list;
        database.handler->getInboxEventsBefore(before, 50, partner, list);
        read += list.size();
        before = before > 1000 ? before - 997 : HeldEvents;
    }
    if (read != size_t(50) * state.iterations())
        state.SkipWithError("a page came back short");
}
BENCHMARK(BM_RecentEventsPage)->Unit(benchmark::kMicrosecond);

// The peer: the rows of the same 50 positions (events with their messages) read through a plain
// sqlite3 prepared statement in one transaction, from a copy of the same file.
void BM_PlainRecentEventsPage(benchmark::State& state) {
    Database& database = single();
    const qen::GUID partner = numbered(100);
    database.store->flush();
    const std::string copy = database.folder.database() + ".copy";
    std::filesystem::copy_file(database.folder.database(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT k, v FROM t WHERE k >= ?1 AND k < ?2 ORDER BY k", -1, &select, nullptr);
    const qen::Item events = [&] {
        qen::Item key = database.handler->getConversation(partner).getKey();
        key.addString("events");
        return key;
    }();
    int64_t before = HeldEvents;
    int64_t rows = 0;
    for (auto _ : state) {
        qen::Item from = events, to = events;
        from.addInteger(before - 50);
        to.addInteger(before);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_blob(select, 1, from.data(), int(from.length()), SQLITE_STATIC);
        sqlite3_bind_blob(select, 2, to.data(), int(to.length()), SQLITE_STATIC);
        uint64_t bytes = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            bytes += uint64_t(sqlite3_column_bytes(select, 0)) + uint64_t(sqlite3_column_bytes(select, 1));
            ++rows;
        }
        sqlite3_reset(select);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(bytes);
        before = before > 1000 ? before - 997 : HeldEvents;
    }
    state.counters["rows/page"] = double(rows) / double(state.iterations());
    sqlite3_finalize(select);
    sqlite3_close(db);
    std::remove(copy.c_str());
}
BENCHMARK(BM_PlainRecentEventsPage)->Unit(benchmark::kMicrosecond);

} // namespace
