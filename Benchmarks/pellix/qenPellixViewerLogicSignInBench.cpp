// The application logic signed in to a serving host over loopback TCP: the idle tick and the tick
// of a sync pass over 10,000 data items with 1,000 contacts, a minute of ticks at 60 Hz, the way
// from login to a ready connection and stored options, and the redial after the server hung up.
// Peer figures beside them: the host's own pump, the repository's sync pass alone, and a bare
// sign-in of a host pair on the same server.
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenServerUserTable.h"
#include "net/qenService.h"
#include "net/qenStoreProtocol.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixBenchSupport.h"
#include "pellix/qenPellixLoginUI.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"
#include "support/qenListeningNetwork.h"

#include "core/db/qenMemoryStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using qen::Item;
using qen::Packet;
using qen::Peer;
using qen::PellixViewerLogic;
using qen::SmartPointer;
using qen::bench::ScratchFolder;
using Clock = std::chrono::steady_clock;
using Detail = qen::PellixLoginUI::LoginStatusDetail;

constexpr const char* Login = "bench.user";
constexpr const char* Password = "Bench-Sign-In-42";
constexpr int DataItems = 10000;
constexpr int Contacts = 1000;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "qen_pellix_bench: %s\n", what);
        std::abort();
    }
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Remembers whether the connection reported ready.
class ReadyWatch : public qen::PellixLoginUI {
public:
    void informStatus(LoginStatusCategory, LoginStatusDetail detail) override {
        ready = ready || detail == Detail::ServerReady;
    }
    void fillCredentials(const char*, const char*, const char*) override {}
    void fillPin(const char*, const char*, const char*, const char*) override {}
    void enablePin(const char*, const char*) override {}
    void disablePin() override {}
    void informAuthenticationFailed(bool) override {}
    bool ready = false;
};

// The server's "optionsstore": every request is answered with the same options.
class OptionsService : public qen::Service {
    QEN_OBJECT(OptionsService)

public:
    OptionsService()
        : Service("optionsstore") {
        Item options;
        options.addString("inactivity_lock_time_without_passcode");
        options.addInteger(600);
        answer = new Packet(qen::StoreProtocol::GetSuccess, -1);
        answer->setItem("value", options);
    }
    bool packetReceived(Peer* peer, Packet* packet) override {
        answer->setDestinationPort(packet->getSourcePort());
        answer->setSourcePort(getPort());
        peer->sendPacket(answer.get(), false);
        ++answered;
        return true;
    }
    SmartPointer<Packet> answer;
    uint64_t answered = 0;
};

// A serving host on 127.0.0.1 with one user, and a logic in a scratch folder whose host dials it.
class SignedInLogic {
public:
    SignedInLogic() {
        qen::bench::installFakeClock();
        server = new qen::Host;
        serverNetwork = new qen::test::ListeningNetwork;
        server->addNetwork(serverNetwork.get());
        require(serverNetwork->listen(0), "can not listen on 127.0.0.1");
        serverNetwork->onAccepted = [this](Peer* peer) { serverPeers.push_back(peer); };
        serverStore = new qen::MemoryStore;
        Item users(serverStore.get());
        users.addString("users");
        users.store(Item());
        auto table = std::make_unique<qen::ServerUserTable>(users);
        Item entry = users;
        entry.addGUID(qen::internal::g_system->generateGUID());
        entry.store(Item());
        Item loginKey = entry;
        loginKey.addString("loginName");
        Item loginValue;
        loginValue.addString(Login);
        loginKey.store(loginValue);
        qen::String error;
        require(table->userSetPassword(entry, Password, error), "can not store the user's password");
        server->setUserTable(std::move(table));
        options = new OptionsService;
        server->registerService(options.get());

        const std::string database = folder.database();
        logic = new PellixViewerLogic(database.substr(0, database.rfind('/')).c_str(), nullptr, &watch);
        address = "qsp://127.0.0.1:" + std::to_string(serverNetwork->getPort());
    }
    ~SignedInLogic() {
        if (logic->m_peer)
            logic->m_peer->close(qen::NetCode::ClosedLocally);
        for (const SmartPointer<Peer>& peer : serverPeers)
            peer->close(qen::NetCode::ClosedLocally);
        frame();
        logic = nullptr;
        serverPeers.clear();
        server = nullptr;
        serverNetwork = nullptr;
        qen::internal::g_system->processEvents(0);
    }

    // One main-loop step (the logic's tick) and one pump of the server.
    void frame() {
        qen::internal::g_system->processEvents(0);
        server->processEvents();
    }
    // The server's pump with a short wait on its sockets, outside what is measured.
    void serve() {
        qen::SocketSelectSet sockets;
        serverNetwork->fillSelectSet(&sockets);
        if (logic->m_network)
            logic->m_network->fillSelectSet(&sockets);
        sockets.wait(1);
        server->processEvents();
    }
    // login, then a tight pump until the connection is ready and, when wanted, the options came;
    // the frame clock stands still but for the step that makes the first attempt due.
    Clock::duration signIn(bool untilOptions, Clock::duration* ready = nullptr) {
        watch.ready = false;
        const uint64_t answered = options->answered;
        const Clock::time_point start = Clock::now();
        logic->login(address.c_str(), Login, Password, nullptr);
        qen::bench::setClock(int64_t(logic->m_lastConnectAttempt) +
                             PellixViewerLogic::ConnectAttemptInterval + 1);
        bool readySeen = false;
        for (;;) {
            frame();
            if (!readySeen && watch.ready) {
                readySeen = true;
                if (ready)
                    *ready = Clock::now() - start;
            }
            // The options are stored once the answer reached the logic and its query ended.
            const bool optionsStored =
                options->answered > answered && logic->m_optionsQuery && !logic->m_optionsQuery->getClient();
            if (readySeen && (!untilOptions || optionsStored))
                break;
            require(logic->m_remoteLoginWanted, "the sign-in failed");
        }
        return Clock::now() - start;
    }
    // Signed in with the data and contacts in place, and every tick section run once.
    void prepareItems() {
        signIn(true);
        // Items the signed-in user may see and the server offers, as a merge leaves them.
        for (int n = 0; n < DataItems; ++n) {
            qen::Datum* datum = logic->m_repository->acquireDatum(qen::internal::g_system->generateGUID());
            datum->grantAccess(logic->m_localUserGUID);
            datum->addRemote(logic->m_repositoryClient.get());
        }
        qen::Repository& contacts = *logic->m_messagingLogic->m_contactsRepository;
        for (int n = 0; n < Contacts; ++n) {
            SmartPointer<qen::Datum> datum(new qen::Datum);
            datum->datumGUID = qen::internal::g_system->generateGUID();
            SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact);
            contact->userGUID = datum->datumGUID;
            contact->userName = "Contact";
            datum->setContact(contact.get());
            contacts.addDatum(datum.get());
        }
        // Past every interval once, then pumps until nothing more arrives.
        qen::bench::setClock(int64_t(qen::internal::g_system->getTime()) + 61000);
        for (int n = 0; n < 50; ++n) {
            frame();
            serve();
        }
        require(logic->m_repository->datums.size() == size_t(DataItems), "the data items did not stay");
    }

    ScratchFolder folder;
    ReadyWatch watch;
    SmartPointer<qen::Host> server;
    SmartPointer<qen::test::ListeningNetwork> serverNetwork;
    SmartPointer<qen::MemoryStore> serverStore;
    SmartPointer<OptionsService> options;
    std::vector<SmartPointer<Peer>> serverPeers;
    SmartPointer<PellixViewerLogic> logic;
    std::string address;
};

// Sorted figures as counters: median, 99th percentile and maximum in µs.
void reportMicroseconds(benchmark::State& state, std::vector<double> us) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
}

// Nothing due: the clock stands still, so only the sign-in checks and the host's pump run.
void BM_IdleTickSignedIn(benchmark::State& state) {
    SignedInLogic bench;
    bench.prepareItems();
    std::vector<double> us;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        bench.logic->slotApplicationTick();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportMicroseconds(state, us);
}
BENCHMARK(BM_IdleTickSignedIn)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// Peer: the logic host's own pump over the same ready connection.
void BM_IdleHostPumpAlone(benchmark::State& state) {
    SignedInLogic bench;
    bench.prepareItems();
    for (auto _ : state)
        bench.logic->m_host->processEvents();
}
BENCHMARK(BM_IdleHostPumpAlone)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// Each tick 126 ms after the previous one: every tick runs the sync and download pass (and each
// eighth the cube-pool step).
void BM_SyncPassTick(benchmark::State& state) {
    SignedInLogic bench;
    bench.prepareItems();
    std::vector<double> us;
    for (auto _ : state) {
        state.PauseTiming();
        qen::bench::setClock(int64_t(qen::internal::g_system->getTime()) + 126);
        bench.serve();
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        bench.logic->slotApplicationTick();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportMicroseconds(state, us);
}
BENCHMARK(BM_SyncPassTick)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Peer: the repository's sync pass alone over the same items and client.
void BM_SyncRequestsAlone(benchmark::State& state) {
    SignedInLogic bench;
    bench.prepareItems();
    qen::List<qen::WeakPointer<qen::RepositoryClient>> clients;
    clients.push_back(qen::WeakPointer<qen::RepositoryClient>(bench.logic->m_repositoryClient.get()));
    for (auto _ : state)
        bench.logic->m_repository->sendSyncRequests(clients);
}
BENCHMARK(BM_SyncRequestsAlone)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A minute of frames at 60 Hz (the frame clock moves 16 or 17 ms a frame): the ticks' share of
// one core and the longest tick.
void BM_MinuteAt60Hz(benchmark::State& state) {
    SignedInLogic bench;
    bench.prepareItems();
    for (auto _ : state) {
        Clock::duration busy{};
        double longest = 0;
        const int64_t begin = qen::internal::g_system->getTime();
        for (int frame = 1; frame <= 3600; ++frame) {
            qen::bench::setClock(begin + frame * 1000 / 60);
            const Clock::time_point start = Clock::now();
            bench.logic->slotApplicationTick();
            const Clock::duration took = Clock::now() - start;
            busy += took;
            longest = std::max(longest, milliseconds(took));
            bench.server->processEvents();
        }
        state.counters["core_percent"] = milliseconds(busy) / 60000.0 * 100.0;
        state.counters["max_tick_ms"] = longest;
    }
}
BENCHMARK(BM_MinuteAt60Hz)->Unit(benchmark::kMillisecond)->Iterations(1);

// login → (3, 10) with a tight pump, and on to the stored options; each iteration signs out.
void BM_LoginToReady(benchmark::State& state) {
    SignedInLogic bench;
    std::vector<double> ready, options;
    for (auto _ : state) {
        Clock::duration toReady{};
        const Clock::duration toOptions = bench.signIn(true, &toReady);
        state.SetIterationTime(std::chrono::duration<double>(toReady).count());
        ready.push_back(milliseconds(toReady));
        options.push_back(milliseconds(toOptions));
        state.PauseTiming();
        bench.logic->logout();
        bench.frame();
        state.ResumeTiming();
    }
    std::sort(ready.begin(), ready.end());
    std::sort(options.begin(), options.end());
    state.counters["ready_median_ms"] = ready[ready.size() / 2];
    state.counters["options_median_ms"] = options[options.size() / 2];
}
BENCHMARK(BM_LoginToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Peer: a bare host pair's sign-in on the same server, without the logic.
void BM_BareSignIn(benchmark::State& state) {
    SignedInLogic bench;
    SmartPointer<qen::Host> client(new qen::Host);
    SmartPointer<qen::CFSNetwork> network(new qen::CFSNetwork);
    client->addNetwork(network.get());
    qen::MemoryStore* store = new qen::MemoryStore;
    SmartPointer<qen::MemoryStore> owned(store);
    Item root(store);
    root.addString("users");
    SmartPointer<qen::ClientUserTable> table(new qen::ClientUserTable(root));
    client->setClientUserDB(table.get());
    std::vector<double> ms;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        SmartPointer<Peer> peer(client->connectTo(bench.address.c_str(), false, 0));
        require(peer.get() != nullptr, "can not connect");
        peer->setAuthentication(Login, Password);
        while (!peer->isReady()) {
            require(!peer->isClosed(), "the bare sign-in failed");
            // The link's workers report through the main queue.
            qen::internal::g_system->processEvents(0);
            client->processEvents();
            bench.server->processEvents();
        }
        const Clock::duration took = Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        ms.push_back(milliseconds(took));
        peer->close(qen::NetCode::ClosedLocally);
        client->processEvents();
        bench.server->processEvents();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    client->setClientUserDB(nullptr);
}
BENCHMARK(BM_BareSignIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The server hangs up a connection that has been up for more than a second; frames at 60 Hz of
// frame-clock time (run without pause, the server answering between them) until the connection
// is ready again. The figure is the frame-clock time from the hang-up to ready. (A connection
// younger than a second waits for the rest of that second before the redial.)
void BM_RedialAfterServerClose(benchmark::State& state) {
    SignedInLogic bench;
    bench.signIn(true);
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t up = qen::internal::g_system->getTime();
        for (int frame = 1; frame <= 72; ++frame) {
            qen::bench::setClock(up + frame * 1000 / 60);
            bench.frame();
            bench.serve();
        }
        state.ResumeTiming();
        for (const SmartPointer<Peer>& peer : bench.serverPeers)
            peer->close(qen::NetCode::ClosedLocally);
        bench.serverPeers.clear();
        const int64_t closed = qen::internal::g_system->getTime();
        bench.watch.ready = false;
        int frame = 0;
        while (!bench.watch.ready) {
            qen::bench::setClock(closed + ++frame * 1000 / 60);
            bench.frame();
            bench.serve();
            require(frame < 600, "no redial within ten seconds");
        }
        const double took = double(qen::internal::g_system->getTime() - closed);
        state.SetIterationTime(took / 1000.0);
        ms.push_back(took);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_RedialAfterServerClose)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
