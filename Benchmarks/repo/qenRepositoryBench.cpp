// The repository's figures: loading 10 000 image items (image, DICOM, 12 KiB thumbnail, meta,
// access, policy, 256-cube record) from the local database and writing them all with
// slotSyncUnsaved, each against one plain sqlite3 transaction reading or writing the same rows
// of the same file (goal: at most twice its time); the list query receiving 10 000 items over
// the in-memory network (goal: 20 000 items/s or more); and a volume of 512 DeltaRice cubes
// downloaded end to end from the test server over loopback TCP (goal: 2000 cubes/s or more with
// the main thread at most 10 % busy), beside the same cube packets asked for at once by a bare
// session over the same connection.
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenDatumSync.h"
#include "repo/qenInTurns.h"
#include "repo/qenPlainWriter.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryClient.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo/qenScratchFolder.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenMemoryNetwork.h"
#include "tools/qenTestRepositoryService.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using qen::Datum;
using qen::Item;
using qen::Repository;
using qen::SmartPointer;
using qen::bench::ensureSystem;
using qen::bench::openPlain;
using qen::bench::PlainWriter;
using qen::bench::Rows;
using qen::bench::ScratchFolder;

constexpr int ItemCount = 10000;

// The item of the figures, number n: the full item without the other kinds' extensions, its
// volume a record of 8 x 8 x 4 = 256 cubes.
SmartPointer<Datum> imageItem(Repository* repository, uint64_t n) {
    SmartPointer<Datum> datum = qen::test::imageSeriesDatum(repository, 3);
    qen::DatumExtensions& e = *datum->ext;
    e.image = qen::test::imageExtension(256, 256, 128, 104);
    e.cube = new qen::DatumExtCube(datum.get());
    e.cube->m_cacheFilePath = repository->cacheDirectory + "/cache_image_00000001.qen";
    datum->datumGUID = qen::test::guidOf(0xBE, n + 1);
    return datum;
}

// One database file holding the repository's 10 000 items, made once.
struct ListStore {
    ListStore() {
        ensureSystem();
        SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(folder.database().c_str(), true, nullptr));
        Item key = rootOf(store.get());
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
        repository->cacheDirectory = folder.cache();
        repository->storeItem = key;
        for (int n = 0; n < ItemCount; ++n) {
            SmartPointer<Datum> datum = imageItem(repository.get(), uint64_t(n));
            repository->addDatum(datum.get());
            datum->markForUpdateInStore();
        }
        repository->slotSyncUnsaved();
        store->flush();
    }
    static Item rootOf(qen::Store* store) {
        Item key(store);
        key.addString("repository");
        return key;
    }
    static ListStore& get() {
        static ListStore instance;
        return instance;
    }
    ScratchFolder folder;
};

// Loads the 10 000 items from the store into a new repository; null when some are missing. The
// repository is handed back, so that its teardown, which a client pays at sign-out and not at
// start, is timed apart from the load.
SmartPointer<Repository> loadList(qen::SQLiteStore* store) {
    ListStore& list = ListStore::get();
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
    repository->cacheDirectory = list.folder.cache();
    repository->storeItem = ListStore::rootOf(store);
    repository->loadFromStore();
    if (repository->datums.size() != size_t(ItemCount))
        return nullptr;
    return repository;
}

// Drops the repository; the seconds its teardown took.
double tearDown(SmartPointer<Repository>& repository) {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    repository = nullptr;
    return qen::bench::secondsSince(start);
}

// The peer's work: every row of the file read in one transaction; the number of rows.
int64_t readAllRows(sqlite3* db, sqlite3_stmt* select) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    int64_t rows = 0;
    uint64_t bytes = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        bytes += uint64_t(sqlite3_column_bytes(select, 0)) + uint64_t(sqlite3_column_bytes(select, 1));
        ++rows;
    }
    sqlite3_reset(select);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(bytes);
    return rows;
}

constexpr const char* SelectAllRows = "SELECT k, v FROM t ORDER BY k";

// The time is the load's; "teardownMs" is the mean time the loaded repository took to go.
void BM_RepositoryLoad10k(benchmark::State& state) {
    ListStore& list = ListStore::get();
    SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(list.folder.database().c_str(), true, nullptr));
    double teardownSeconds = 0;
    for (auto _ : state) {
        SmartPointer<Repository> repository = loadList(store.get());
        if (!repository)
            state.SkipWithError("items missing");
        state.PauseTiming();
        teardownSeconds += tearDown(repository);
        state.ResumeTiming();
    }
    state.counters["teardownMs"] = teardownSeconds * 1000 / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * ItemCount);
}
BENCHMARK(BM_RepositoryLoad10k)->Unit(benchmark::kMillisecond);

// The peer: every row of the file read in one transaction.
void BM_PlainRead10k(benchmark::State& state) {
    ListStore& list = ListStore::get();
    sqlite3* db = openPlain(list.folder.database());
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, SelectAllRows, -1, &select, nullptr);
    int64_t rows = 0;
    for (auto _ : state)
        rows = readAllRows(db, select);
    state.counters["rows"] = double(rows);
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * ItemCount);
}
BENCHMARK(BM_PlainRead10k)->Unit(benchmark::kMillisecond);

// The two above in turns, round by round, each first in every other round, as the machine's
// speed can change between benchmarks run one after the other. The store holds its file
// exclusively, so the plain read goes to a copy of it. The time is the load's; "plainMs" is the
// plain read's and "ratio" the one over the other (goal: at most 1.5); "teardownMs" is the
// repository's teardown after each load, and "ratioWithTeardown" the ratio had it been timed too.
void BM_RepositoryLoadBesidePlain(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    ListStore& list = ListStore::get();
    const std::string twin = list.folder.cache() + "/plain.qen";
    std::filesystem::copy_file(list.folder.database(), twin, std::filesystem::copy_options::overwrite_existing);
    SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(list.folder.database().c_str(), true, nullptr));
    sqlite3* db = openPlain(twin);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, SelectAllRows, -1, &select, nullptr);
    double teardownSeconds = 0;
    auto runOurs = [&] {
        const Clock::time_point start = Clock::now();
        SmartPointer<Repository> repository = loadList(store.get());
        const double load = qen::bench::secondsSince(start);
        if (!repository)
            state.SkipWithError("items missing");
        teardownSeconds += tearDown(repository);
        return load;
    };
    auto runPlain = [&] {
        const Clock::time_point start = Clock::now();
        readAllRows(db, select);
        return qen::bench::secondsSince(start);
    };
    // One unmeasured round of each: the copy's pages come into the file cache.
    runOurs();
    runPlain();
    teardownSeconds = 0;
    qen::bench::measureInTurns(state, runOurs, runPlain);
    const double rounds = double(state.iterations());
    const double plainSeconds = state.counters["plainMs"] * rounds / 1000;
    state.counters["teardownMs"] = teardownSeconds * 1000 / rounds;
    state.counters["ratioWithTeardown"] =
        plainSeconds > 0 ? state.counters["ratio"] + teardownSeconds / plainSeconds : 0;
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * ItemCount);
}
BENCHMARK(BM_RepositoryLoadBesidePlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// Argument 0: every item marked but unchanged; 1: every item's last access changed (one row each).
void BM_RepositorySyncUnsaved10k(benchmark::State& state) {
    ListStore& list = ListStore::get();
    SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(list.folder.database().c_str(), true, nullptr));
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
    repository->cacheDirectory = list.folder.cache();
    repository->storeItem = ListStore::rootOf(store.get());
    repository->loadFromStore();
    for (auto _ : state) {
        state.PauseTiming();
        for (const SmartPointer<Datum>& datum : repository->datums) {
            if (state.range(0) == 1)
                datum->ext->access->lastAccess += 1;
            datum->markForUpdateInStore();
        }
        state.ResumeTiming();
        repository->slotSyncUnsaved();
        state.PauseTiming();
        store->flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ItemCount);
}
BENCHMARK(BM_RepositorySyncUnsaved10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: the one changed row of each item (argument 1), or every row of each item (argument
// 2), written again in one transaction.
void BM_PlainWrite10k(benchmark::State& state) {
    ListStore& list = ListStore::get();
    Rows rows;
    {
        sqlite3* db = openPlain(list.folder.database());
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, SelectAllRows, -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            std::string key(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                            sqlite3_column_bytes(select, 0));
            const void* value = sqlite3_column_blob(select, 1);
            rows.emplace_back(
                key, value ? std::string(static_cast<const char*>(value), sqlite3_column_bytes(select, 1))
                           : std::string());
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    // One row per item: the item's "lastAccess" (the access record's member keys end in it).
    Rows chosen;
    if (state.range(0) == 1) {
        for (const auto& row : rows)
            if (row.first.find("lastAccess") != std::string::npos)
                chosen.push_back(row);
    } else {
        chosen = rows;
    }
    PlainWriter plain(list.folder.database());
    for (auto _ : state) {
        plain.write(chosen);
        state.PauseTiming();
        plain.checkpoint();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(chosen.size());
    state.SetItemsProcessed(state.iterations() * ItemCount);
}
BENCHMARK(BM_PlainWrite10k)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Answers every list request with the same 10 000 items.
class ListService : public qen::Service {
    QEN_OBJECT(ListService)

public:
    ListService()
        : Service(qen::RepositoryProtocol::ServiceName) {
        registerSessionFactory(qen::RepositoryProtocol::RepositoryDownloadSession::SessionID,
                               new SessionFactory<ListSession>);
    }
    std::vector<SmartPointer<qen::Packet>> packets;

private:
    class ListSession : public qen::Session {
        QEN_OBJECT(ListSession)

    public:
        bool packetReceived(qen::Packet*) override {
            for (const SmartPointer<qen::Packet>& packet : static_cast<ListService*>(service)->packets) {
                SmartPointer<qen::Packet> copy = qen::test::receivedCopy(*packet);
                copy->setDestinationPort(remotePort);
                copy->setSourcePort(service->getPort());
                peer->sendPacket(copy.get(), false);
            }
            return true;
        }
    };
};

class Collector : public qen::PacketWriter {
public:
    void write(qen::Packet* packet) override { packets->emplace_back(packet); }
    std::vector<SmartPointer<qen::Packet>>* packets;
};

void BM_RepositoryQueryList10k(benchmark::State& state) {
    ensureSystem();
    qen::System& system = *qen::internal::g_system;
    ScratchFolder folder;
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
    repository->cacheDirectory = folder.cache();
    SmartPointer<ListService> service(new ListService);
    service->packets.push_back(
        SmartPointer<qen::Packet>(new qen::Packet(qen::RepositoryProtocol::Repository, -1)));
    Collector collector;
    collector.packets = &service->packets;
    const int mask = Datum::SendImage | Datum::SendDICOM | Datum::SendMeta | Datum::SendCube;
    for (int n = 0; n < ItemCount; ++n) {
        SmartPointer<Datum> datum = imageItem(repository.get(), uint64_t(n));
        datum->sendSequence(&collector, mask, datum->ext->policy.get(), false);
    }
    service->packets.push_back(
        SmartPointer<qen::Packet>(new qen::Packet(qen::RepositoryProtocol::EndOfRepository, -1)));

    SmartPointer<qen::Host> clientHost(new qen::Host), serverHost(new qen::Host);
    SmartPointer<qen::test::MemoryNetwork> clientNetwork(new qen::test::MemoryNetwork),
        serverNetwork(new qen::test::MemoryNetwork);
    clientNetwork->remote = serverNetwork.get();
    serverNetwork->remote = clientNetwork.get();
    clientHost->addNetwork(clientNetwork.get());
    serverHost->addNetwork(serverNetwork.get());
    serverHost->setGuestsSupported(true);
    serverHost->registerService(service.get());
    auto pump = [&] {
        system.processEvents(0);
        clientHost->processEvents();
        serverHost->processEvents();
    };
    SmartPointer<qen::Peer> peer = clientHost->connectTo("qsp://server.test", false, 0);
    for (int i = 0; i < 100 && !(peer->isReady()); ++i)
        pump();
    SmartPointer<qen::RepositoryClient> client(new qen::RepositoryClient(peer.get(), "repository"));
    for (int i = 0; i < 10; ++i)
        pump();
    for (auto _ : state) {
        SmartPointer<qen::RepositoryClient::RepositoryQuery> query(
            new qen::RepositoryClient::RepositoryQuery(client.get()));
        for (int i = 0; i < 1000 && query->client; ++i)
            pump();
        if (!query->complete || query->datums.size() != size_t(ItemCount))
            state.SkipWithError("list incomplete");
    }
    state.SetItemsProcessed(state.iterations() * ItemCount);
    client = nullptr;
    peer = nullptr;
    clientHost = nullptr;
    serverHost = nullptr;
    system.processEvents(0);
}
BENCHMARK(BM_RepositoryQueryList10k)->Unit(benchmark::kMillisecond)->Iterations(3);

double threadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The peer's receiving end: a bare cube session that keeps nothing and notes each cube index.
class CountingCubeQuery : public qen::Client::Query {
    QEN_OBJECT(CountingCubeQuery)
public:
    explicit CountingCubeQuery(qen::Client* client)
        : Query(client, qen::RepositoryProtocol::CubeDownloadSession::SessionID) {}
    bool packetReceived(qen::Packet* packet) override {
        if (packet->fit(qen::RepositoryProtocol::CubeDownloadSession::CubeDownloadData))
            seen.push_back(uint32_t(packet->getInteger("realIndex")));
        return true;
    }
    std::vector<uint32_t> seen;
};

// The test server running as its own process and one loopback connection to it, signed in as a
// guest, with the server's list received and the CT's cubes asked for once, so that the server
// sends them as stored (coded on the first request) in every timed round.
class CubeServerRig {
public:
    CubeServerRig()
        : system(*(ensureSystem(), qen::internal::g_system)) {
        const std::string config = folder.cache() + "/server.ini";
        std::ofstream(config) << "[server]\nport = 0\nguests = yes\n";
        if (!server.start(qen::test::buildPath(QEN_TEST_SERVER), {"--config", config}, {}, folder.cache()) ||
            !server.waitForOutput("listening on 127.0.0.1:", std::chrono::seconds(20))) {
            failure = "test server did not start: " + server.errors();
            return;
        }
        server.waitForOutput("\n", std::chrono::seconds(5), server.output().find("listening"));
        const std::string line = server.output().substr(server.output().find("listening on 127.0.0.1:"));
        const std::string port = line.substr(23, line.find('\n') - 23);
        host = new qen::Host;
        network = new qen::CFSNetwork;
        host->addNetwork(network.get());
        peer = host->connectTo(("qsp://127.0.0.1:" + port).c_str(), false, 0);
        if (!peer || !pumpUntil([&] { return peer->isReady() || peer->isClosed(); }) || !peer->isReady()) {
            failure = "no connection to the test server on port " + port;
            return;
        }
        client = new qen::RepositoryClient(peer.get(), "repository");
        list = new qen::RepositoryClient::RepositoryQuery(client.get());
        pumpUntil([&] { return !list->client; });
        auto it = list->datums.find(ct());
        if (it == list->datums.end()) {
            failure = "no CT in the list";
            return;
        }
        SmartPointer<CountingCubeQuery> warm = requestAll();
        if (!pumpUntil([&] { return warm->seen.size() >= 512; }))
            failure = "the CT's cubes did not arrive";
        warm->endQuery(nullptr);
    }
    // A bare session asking for all 512 cubes of the CT in one request.
    SmartPointer<CountingCubeQuery> requestAll() {
        namespace CD = qen::RepositoryProtocol::CubeDownloadSession;
        std::vector<uint32_t> all(512);
        for (uint32_t i = 0; i < 512; ++i)
            all[i] = i;
        const qen::GUID guid = ct();
        SmartPointer<CountingCubeQuery> query(new CountingCubeQuery(client.get()));
        SmartPointer<qen::Packet> select(new qen::Packet(CD::CubeDownloadSelectDatum, -1));
        select->set("datumGUID", &guid, 1, typeid(qen::GUID));
        query->sendPacket(select.get());
        SmartPointer<qen::Packet> request(new qen::Packet(CD::CubeDownloadRequest, -1));
        request->set("realIndexes", all.data(), int(all.size()), typeid(uint32_t));
        query->sendPacket(request.get());
        return query;
    }
    ~CubeServerRig() {
        list = nullptr;
        client = nullptr;
        if (peer)
            peer->close(qen::NetCode::ClosedLocally);
        peer = nullptr;
        host = nullptr;
        system.processEvents(0);
        server.sendSignal(SIGTERM);
        server.finish(std::chrono::seconds(10));
    }
    static qen::GUID ct() { return qen::test::TestRepositoryService::volumes()[0].guid; }
    // Steps as fast as events come, for at most a minute: a connection that never comes up ends
    // the set-up with a failure instead of holding the run.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            system.getTime();
            system.processEvents(0);
            host->processEvents();
            if (done())
                return true;
            qen::SocketSelectSet set;
            network->fillSelectSet(&set);
            set.wait(1);
        }
        return false;
    }
    // As the client's run loop steps: one step a 60 Hz frame, sleeping out the rest of the frame
    // whatever arrives meanwhile. At most a minute of frames.
    bool pumpFramesUntil(const std::function<bool()>& done) {
        constexpr auto Frame = std::chrono::nanoseconds(1000000000 / 60);
        auto deadline = std::chrono::steady_clock::now();
        for (int i = 0; i < 3600; ++i) {
            system.getTime();
            system.processEvents(0);
            host->processEvents();
            if (done())
                return true;
            deadline += Frame;
            const auto now = std::chrono::steady_clock::now();
            if (deadline < now)
                deadline = now;
            else
                std::this_thread::sleep_until(deadline);
        }
        return false;
    }

    qen::System& system;
    ScratchFolder folder;
    qen::test::ChildProcess server;
    SmartPointer<qen::Host> host;
    SmartPointer<qen::CFSNetwork> network;
    SmartPointer<qen::Peer> peer;
    SmartPointer<qen::RepositoryClient> client;
    SmartPointer<qen::RepositoryClient::RepositoryQuery> list;
    std::string failure;
};

// The CT of the test server (512 DeltaRice cubes), downloaded through the items' maintenance
// step from the test server running as its own process, the main thread stepped by pump; "busy"
// is the main thread's CPU time over the wall time of the download.
void downloadRounds(benchmark::State& state, bool (CubeServerRig::*pump)(const std::function<bool()>& done)) {
    CubeServerRig rig;
    if (!rig.failure.empty()) {
        state.SkipWithError(rig.failure.c_str());
        return;
    }
    double busy = 0, wall = 0;
    for (auto _ : state) {
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
        repository->cacheDirectory = rig.folder.cache();
        // A fresh copy of the item each round, so every round downloads the whole volume.
        SmartPointer<Datum> datum(new Datum);
        datum->datumGUID = CubeServerRig::ct();
        datum->ext->image = rig.list->datums.find(CubeServerRig::ct())->second->ext->image;
        repository->addDatum(datum.get());
        datum->addRemote(rig.client.get());
        datum->startDownload(-1);
        const double cpuStart = threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        (rig.*pump)([&] { return !(datum->downloadActive = datum->maintainDownload(false)); });
        busy += threadSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        if (!datum->isLocalComplete())
            state.SkipWithError("download incomplete");
        datum->deleteLocalData();
    }
    state.counters["cubes/s"] = benchmark::Counter(double(state.iterations()) * 512 / wall);
    state.counters["main busy %"] = benchmark::Counter(100 * busy / wall);
}

// The main thread woken at every arrival.
void BM_CubeDownloadLoopback(benchmark::State& state) {
    downloadRounds(state, &CubeServerRig::pumpUntil);
}
BENCHMARK(BM_CubeDownloadLoopback)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The main thread stepped as the client's run loop steps it, once a 60 Hz frame: the main
// thread's share the client sees.
void BM_CubeDownloadLoopbackAtFrameRate(benchmark::State& state) {
    downloadRounds(state, &CubeServerRig::pumpFramesUntil);
}
BENCHMARK(BM_CubeDownloadLoopbackAtFrameRate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The peer: the same 512 cube packets from the same server process over the same connection,
// asked for in one request by a bare session with no item, no pacing and no store.
void BM_SameCubePacketsThroughABareHostPair(benchmark::State& state) {
    CubeServerRig rig;
    if (!rig.failure.empty()) {
        state.SkipWithError(rig.failure.c_str());
        return;
    }
    std::vector<uint32_t> all(512);
    for (uint32_t i = 0; i < 512; ++i)
        all[i] = i;
    double busy = 0, wall = 0;
    for (auto _ : state) {
        const double cpuStart = threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        SmartPointer<CountingCubeQuery> query = rig.requestAll();
        rig.pumpUntil([&] { return query->seen.size() >= all.size(); });
        busy += threadSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        std::vector<uint32_t> seen = query->seen;
        std::sort(seen.begin(), seen.end());
        if (seen != all)
            state.SkipWithError("cubes lost or doubled");
        query->endQuery(nullptr);
    }
    state.counters["cubes/s"] = benchmark::Counter(double(state.iterations()) * 512 / wall);
    state.counters["main busy %"] = benchmark::Counter(100 * busy / wall);
}
BENCHMARK(BM_SameCubePacketsThroughABareHostPair)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
