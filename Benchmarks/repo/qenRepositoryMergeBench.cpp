// The repository's merge figures: a server list of 100 000 items merged into the same 100 000
// local items of the local database with 1 % of them in newer versions, followed by the store
// write, against one plain sqlite3 transaction writing the rows that write changed (goal: at most
// twice its time), both apart and in turns round by round, its merge and write apart, and the
// merge alone over items held in memory only (for profiles without the database's set-up); the
// same list merged into an empty repository without store (goal: at most 1 s); and
// unmergeNotAvailableDatums walking 10 000 items (goal: at most 2 ms).
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "net/qenPeer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenInTurns.h"
#include "repo/qenPlainWriter.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryClient.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qen::Datum;
using qen::GUID;
using qen::Item;
using qen::Repository;
using qen::SmartPointer;
using qen::bench::ensureSystem;
using qen::bench::ScratchFolder;

constexpr uint64_t ListItems = 100000;
// Every 100th item changes.
constexpr uint64_t ChangeEvery = 100;
const GUID User = qen::test::guidOf(0x05E4, 1);

// Item n as a list describes it: image, DICOM, meta and policy; the policy follows the version.
SmartPointer<Datum> listed(uint64_t n, int32_t version) {
    SmartPointer<Datum> datum(new Datum);
    datum->datumGUID = qen::test::guidOf(0xBE, n + 1);
    datum->version = version;
    datum->ext->image = qen::test::imageExtension(256, 256, 128, 104);
    // Only the description's presence matters to the merge.
    datum->ext->dicom = new qen::DatumExtDICOM;
    datum->ext->meta = new qen::DatumExtMeta;
    datum->ext->meta->importTime = 133000000000000000LL + int64_t(n);
    datum->ext->policy = new qen::DatumExtPolicy;
    datum->ext->policy->deadlineTime = double(version);
    return datum;
}

// A connection object that names the signed-in user, and its repository client.
struct Connection {
    Connection() {
        ensureSystem();
        peer = new qen::Peer(nullptr, nullptr, true);
        peer->userGUID = User;
        client = new qen::RepositoryClient(peer.get(), qen::RepositoryProtocol::ServiceName);
    }
    SmartPointer<qen::Peer> peer;
    SmartPointer<qen::RepositoryClient> client;
};

// The unchanged part of the list, made once; the changed items are made per round.
qen::UnorderedMap<GUID, SmartPointer<Datum>>& baseList() {
    static qen::UnorderedMap<GUID, SmartPointer<Datum>> list = [] {
        ensureSystem();
        qen::UnorderedMap<GUID, SmartPointer<Datum>> items;
        items.reserve(ListItems);
        for (uint64_t n = 0; n < ListItems; ++n) {
            SmartPointer<Datum> datum = listed(n, 1);
            items[datum->datumGUID] = datum;
        }
        return items;
    }();
    return list;
}

// The rows of the database file, by key.
std::map<std::string, std::string> allRows(const std::string& path) {
    std::map<std::string, std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT k, v FROM t", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
        const void* value = sqlite3_column_blob(select, 1);
        rows[std::string(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                         sqlite3_column_bytes(select, 0))] =
            value ? std::string(static_cast<const char*>(value), sqlite3_column_bytes(select, 1))
                  : std::string();
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

// The repository's first merge: every item in version 1, each with extensions of its own, equal
// to the list's.
void mergeFirstList(Repository& repository, qen::RepositoryClient* client) {
    qen::UnorderedMap<GUID, SmartPointer<Datum>> first;
    for (uint64_t n = 0; n < ListItems; ++n) {
        SmartPointer<Datum> datum = listed(n, 1);
        first[datum->datumGUID] = datum;
    }
    long long latest = 0;
    int fresh = 0;
    repository.mergeRemoteRepository(client, first, latest, fresh);
}

// The list of round r: every 100th item in version r + 2.
qen::UnorderedMap<GUID, SmartPointer<Datum>> listOfRound(int round) {
    qen::UnorderedMap<GUID, SmartPointer<Datum>> list = baseList();
    for (uint64_t n = 0; n < ListItems; n += ChangeEvery) {
        SmartPointer<Datum> datum = listed(n, round + 2);
        list[datum->datumGUID] = datum;
    }
    return list;
}

// The local database of 100 000 merged items, the repository over it, and the rows that one
// round's write changed (for the peer).
struct MergeStore {
    MergeStore() {
        ensureSystem();
        open();
        mergeFirstList(*repository, connection.client.get());
        repository->slotSyncUnsaved();
        store->flush();
        // One round as the measured ones, so that the first of them does not also cut back the
        // log the first write of 100 000 items grew; then the file system writes out what the
        // set-up left in its cache, so that its write-back does not overlap the rounds measured
        // first (the plain write is measured last).
        qen::UnorderedMap<GUID, SmartPointer<Datum>> list = listOfRound(round++);
        mergeAndWrite(list);
        store->flush();
        ::sync();
    }
    // The store holds its file exclusively: it is closed while sqlite3 reads the file directly.
    void open() {
        if (store)
            return;
        store = new qen::SQLiteStore(folder.database().c_str(), true, nullptr);
        Item key(store.get());
        key.addString("repository");
        repository = new Repository(Repository::Usage::Main, key, folder.cache().c_str());
    }
    void close() {
        repository = nullptr;
        store = nullptr;
    }
    static MergeStore& get() {
        static MergeStore instance;
        instance.open();
        return instance;
    }
    // Merges and writes one round.
    void mergeAndWrite(qen::UnorderedMap<GUID, SmartPointer<Datum>>& list) {
        long long latest = 0;
        int fresh = 0;
        repository->mergeRemoteRepository(connection.client.get(), list, latest, fresh);
        repository->slotSyncUnsaved();
    }

    ScratchFolder folder;
    Connection connection;
    SmartPointer<qen::SQLiteStore> store;
    SmartPointer<Repository> repository;
    int round = 0;
};

void BM_MergeOnePercentOf100kAndWrite(benchmark::State& state) {
    MergeStore& merged = MergeStore::get();
    for (auto _ : state) {
        state.PauseTiming();
        qen::UnorderedMap<GUID, SmartPointer<Datum>> list = listOfRound(merged.round++);
        state.ResumeTiming();
        merged.mergeAndWrite(list);
        state.PauseTiming();
        merged.store->flush();
        list.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ListItems);
}
BENCHMARK(BM_MergeOnePercentOf100kAndWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

// The two parts of the figure above: the merge alone (argument 0) and the write alone (1).
void BM_MergeOnePercentOf100kParts(benchmark::State& state) {
    MergeStore& merged = MergeStore::get();
    for (auto _ : state) {
        state.PauseTiming();
        qen::UnorderedMap<GUID, SmartPointer<Datum>> list = listOfRound(merged.round++);
        long long latest = 0;
        int fresh = 0;
        if (state.range(0) == 0) {
            state.ResumeTiming();
            merged.repository->mergeRemoteRepository(merged.connection.client.get(), list, latest, fresh);
            state.PauseTiming();
            merged.repository->slotSyncUnsaved();
        } else {
            merged.repository->mergeRemoteRepository(merged.connection.client.get(), list, latest, fresh);
            state.ResumeTiming();
            merged.repository->slotSyncUnsaved();
            state.PauseTiming();
        }
        merged.store->flush();
        list.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeOnePercentOf100kParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The merge alone over items held only in memory: the same 100 000 local items and the same
// rounds, without a store behind the repository, so that a profile sees the merge's own work.
void BM_MergeOnePercentOf100kInMemory(benchmark::State& state) {
    Connection connection;
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
    mergeFirstList(*repository, connection.client.get());
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qen::UnorderedMap<GUID, SmartPointer<Datum>> list = listOfRound(round++);
        long long latest = 0;
        int fresh = 0;
        state.ResumeTiming();
        repository->mergeRemoteRepository(connection.client.get(), list, latest, fresh);
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ListItems);
}
BENCHMARK(BM_MergeOnePercentOf100kInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

using qen::bench::PlainWriter;
using qen::bench::Rows;

// The rows one round's merge and write changed, as the file holds them after it, and the number
// of rows the file held before; the store is closed afterwards.
Rows changedRowsOfOneRound(MergeStore& merged, size_t* fileRows = nullptr) {
    merged.close();
    const std::map<std::string, std::string> before = allRows(merged.folder.database());
    if (fileRows)
        *fileRows = before.size();
    merged.open();
    qen::UnorderedMap<GUID, SmartPointer<Datum>> list = listOfRound(merged.round++);
    merged.mergeAndWrite(list);
    merged.close();
    Rows changed;
    for (const auto& [key, value] : allRows(merged.folder.database())) {
        auto it = before.find(key);
        if (it == before.end() || it->second != value)
            changed.emplace_back(key, value);
    }
    return changed;
}

// The peer: the rows one round's write changed, written again in one plain transaction.
void BM_PlainWriteOfTheChangedRows(benchmark::State& state) {
    MergeStore& merged = MergeStore::get();
    size_t fileRows = 0;
    const Rows changed = changedRowsOfOneRound(merged, &fileRows);
    PlainWriter plain(merged.folder.database());
    for (auto _ : state) {
        plain.write(changed);
        state.PauseTiming();
        plain.checkpoint();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(changed.size());
    state.counters["fileRows"] = double(fileRows);
}
BENCHMARK(BM_PlainWriteOfTheChangedRows)->Unit(benchmark::kMillisecond);

// The merge and write of a round and the plain write of the rows such a round changes, in turns
// round by round, each first in every other round: the machine's speed can change within
// minutes, so figures measured one after the other may come from different machines. The plain
// write goes to a copy of the database file as one round left it, through a connection of its
// own beside the store. The time is the merge and write; "plainMs" is the plain write's and
// "ratio" the one over the other (goal: at most 2).
void BM_MergeAndWriteBesidePlain(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    MergeStore& merged = MergeStore::get();
    const Rows changed = changedRowsOfOneRound(merged);
    const std::string twin = merged.folder.cache() + "/plain.qen";
    std::filesystem::copy_file(merged.folder.database(), twin, std::filesystem::copy_options::overwrite_existing);
    merged.open();
    PlainWriter plain(twin);
    auto runOurs = [&] {
        qen::UnorderedMap<GUID, SmartPointer<Datum>> list = listOfRound(merged.round++);
        const Clock::time_point start = Clock::now();
        merged.mergeAndWrite(list);
        const double seconds = qen::bench::secondsSince(start);
        merged.store->flush();
        list.clear();
        return seconds;
    };
    auto runPlain = [&] {
        const Clock::time_point start = Clock::now();
        plain.write(changed);
        const double seconds = qen::bench::secondsSince(start);
        plain.checkpoint();
        return seconds;
    };
    // One round of each unmeasured: the copy's first write reads its pages into the file cache
    // and makes its log, and the store was just opened.
    runOurs();
    runPlain();
    qen::bench::measureInTurns(state, runOurs, runPlain);
    state.counters["rows"] = double(changed.size());
}
BENCHMARK(BM_MergeAndWriteBesidePlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Merge100kIntoAnEmptyRepository(benchmark::State& state) {
    Connection connection;
    qen::UnorderedMap<GUID, SmartPointer<Datum>>& list = baseList();
    for (auto _ : state) {
        state.PauseTiming();
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
        state.ResumeTiming();
        long long latest = 0;
        int fresh = 0;
        repository->mergeRemoteRepository(connection.client.get(), list, latest, fresh);
        state.PauseTiming();
        if (repository->datums.size() != ListItems)
            state.SkipWithError("items missing");
        repository = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ListItems);
}
BENCHMARK(BM_Merge100kIntoAnEmptyRepository)->Unit(benchmark::kMillisecond)->Iterations(3);

// Walking 10 000 items of which every 100th lost its last user: the walk and the removals.
void BM_Unmerge10k(benchmark::State& state) {
    ensureSystem();
    for (auto _ : state) {
        state.PauseTiming();
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
        for (uint64_t n = 0; n < 10000; ++n) {
            SmartPointer<Datum> datum(new Datum);
            datum->datumGUID = qen::test::guidOf(0xBE, n + 1);
            repository->addDatum(datum.get());
            if (n % 100 != 0)
                datum->grantAccess(User);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(repository->unmergeNotAvailableDatums());
        state.PauseTiming();
        repository = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Unmerge10k)->Unit(benchmark::kMicrosecond);

} // namespace
