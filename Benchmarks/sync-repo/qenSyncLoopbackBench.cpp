// Messaging sync over loopback TCP: 10 000 messages from user 1 to user 2 through the test
// server's sync service, the server running as its own process (qen_test_server), as a user's
// messages go, both devices signed in with their passwords and pumped as tightly as the sockets
// allow. The figure is delivered messages per second from the first queued message to the last
// one stored in the receiver's conversation (goal: at least 2 000/s), every message delivered
// exactly once. The counters split the time: queueing the messages in the sender's outbox
// (queue_s, queue_cpu_s: one transaction per message, as a compose writes it), the main thread's
// processor time while draining (drain_cpu_s), its waits on the sockets (wait_s) and the server
// process's processor time meanwhile (server_cpu_s). Per delivered message while draining: the
// main-loop steps and socket waits it cost (steps/msg, polls/msg) and the packets the server
// received and sent for it, counted at the two devices (server_in/msg, server_out/msg; they vary
// with how many of the receiver's status updates are still under way when the last message is
// stored), and the longest main-loop step (longest_step_s), the pause a user would see. The
// server process inherits the benchmark's processors: pinned to one, both share it.
#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "net/qenClient.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenServerUserTable.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenListeningNetwork.h"
#include "sync-repo/qenSyncClient.h"
#include "tools/qenTestSyncService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The processor time (user and system) a process has used so far, from /proc; 0 when unreadable.
double processSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (pid <= 0 || !std::getline(file, line) || line.rfind(')') == std::string::npos)
        return 0;
    // The fields after the command's closing parenthesis, from the third on; utime and stime
    // are the 14th and 15th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Login {
    const char* name;
    const char* password;
};
constexpr Login Sender = {"alice", "wonderland-7"};
constexpr Login Receiver = {"bob", "looking-glass-9"};

// The test server as its own process, with the two users in a configuration of its own; port 0
// when it did not start.
class ServerProcess {
public:
    ServerProcess() {
        char pattern[] = "/tmp/qen-sync-server.XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            return;
        m_folder = made;
        std::ofstream(config()) << "[server]\nport = 0\n\n[users]\n"
                                << Sender.name << " = " << Sender.password << "\n"
                                << Receiver.name << " = " << Receiver.password << "\n";
        const char* listening = "listening on 127.0.0.1:";
        if (!m_process.start(qen::test::buildPath(QEN_TEST_SERVER), {"--config", config()}, {}, m_folder) ||
            !m_process.waitForOutput(listening, std::chrono::seconds(20)) ||
            !m_process.waitForOutput("\n", std::chrono::seconds(5), m_process.output().find(listening)))
            return;
        port =
            std::stoi(m_process.output().substr(m_process.output().find(listening) + std::strlen(listening)));
    }
    ~ServerProcess() {
        m_process.sendSignal(SIGTERM);
        m_process.finish(std::chrono::seconds(20));
        if (!m_folder.empty()) {
            std::remove(config().c_str());
            rmdir(m_folder.c_str());
        }
    }
    double cpuSeconds() const { return processSeconds(m_process.pid()); }

    int port = 0;

private:
    std::string config() const { return m_folder + "/server.ini"; }

    std::string m_folder;
    qen::test::ChildProcess m_process;
};

struct Device {
    qen::SmartPointer<qen::Host> host;
    qen::SmartPointer<qen::CFSNetwork> network;
    qen::SmartPointer<qen::MemoryStore> store;
    qen::SmartPointer<qen::ClientUserTable> users;
    qen::SmartPointer<qen::Peer> peer;
    qen::SmartPointer<qen::SyncClient> client;
    qen::SmartPointer<qen::SyncClient::SyncIncomingEventsQuery> incoming;
    qen::SmartPointer<qen::SyncClient::SyncOutgoingEventsQuery> outgoing;
    std::unique_ptr<qen::SyncClientHandler> handler;
    qen::GUID user;
    // The messaging logs grow to thousands of events: they live in a local database, whose
    // transactions cost no copy of the whole store.
    std::string folder;
    qen::SmartPointer<qen::SQLiteStore> messaging;
};

// Where the two devices sign in: the test server as its own process, or a host of this process
// whose services the benchmark adds to (the bare pair's).
enum class ServerAt { OwnProcess, ThisProcess };

class Rig {
public:
    explicit Rig(ServerAt where) {
        if (!qen::internal::g_system)
            qen::System::initialize();
        // Earlier benchmarks may have kept the main loop still for long: step once, so the new
        // connections do not count that pause against their time-outs.
        qen::internal::g_system->processEvents(0);
        int port = 0;
        if (where == ServerAt::OwnProcess) {
            process = std::make_unique<ServerProcess>();
            port = process->port;
        } else {
            port = startServerHere();
        }
        ok = port != 0 && signIn(sender, Sender, port) && signIn(receiver, Receiver, port);
    }
    ~Rig() {
        for (Device* device : {&sender, &receiver}) {
            device->incoming = nullptr;
            device->outgoing = nullptr;
            device->client = nullptr;
            if (device->peer)
                device->peer->close(qen::NetCode::ClosedLocally);
            device->peer = nullptr;
        }
        pump();
        for (Device* device : {&sender, &receiver}) {
            device->handler.reset();
            device->messaging = nullptr;
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                std::remove((device->folder + "/messaging.qen" + suffix).c_str());
            if (!device->folder.empty())
                rmdir(device->folder.c_str());
        }
    }

    bool signIn(Device& device, const Login& login, int port) {
        device.host = new qen::Host;
        device.network = new qen::CFSNetwork;
        device.host->addNetwork(device.network.get());
        device.store = new qen::MemoryStore;
        qen::Item root(device.store.get());
        root.addString("clientuserlist");
        device.users = new qen::ClientUserTable(root);
        device.host->setClientUserDB(device.users.get());
        device.peer = device.host->connectTo(("qsp://127.0.0.1:" + std::to_string(port)).c_str(), false, 0);
        if (!device.peer)
            return false;
        device.peer->setAuthentication(login.name, login.password);
        if (!pumpUntil([&] {
                return device.peer->isReady() && device.peer->serverDeviceGUID != qen::GUID() &&
                       device.peer->serverUserGUID != qen::GUID();
            }))
            return false;
        device.user = device.peer->serverUserGUID;
        char pattern[] = "/tmp/qen-sync-loopback.XXXXXX";
        const char* made = mkdtemp(pattern);
        device.folder = made ? made : "";
        device.messaging = new qen::SQLiteStore((device.folder + "/messaging.qen").c_str(), false, nullptr);
        qen::Item base(device.messaging.get());
        base.addString("messaging");
        device.handler =
            std::make_unique<qen::SyncClientHandler>(base, device.user, device.peer->serverDeviceGUID);
        device.handler->initializeDB();
        device.client = new qen::SyncClient(device.peer.get(), base, "SyncEventLog");
        device.incoming = new qen::SyncClient::SyncIncomingEventsQuery(device.client.get());
        device.outgoing = new qen::SyncClient::SyncOutgoingEventsQuery(device.client.get());
        return true;
    }
    void pump() {
        ++steps;
        const auto start = std::chrono::steady_clock::now();
        qen::internal::g_system->processEvents(0);
        // A device has no host before its sign-in began.
        for (Device* device : {&sender, &receiver}) {
            if (device->outgoing)
                device->outgoing->sendOutgoingPos();
            if (device->host)
                device->host->processEvents();
        }
        if (server)
            server->processEvents();
        longestStep = std::max(
            longestStep, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            qen::SocketSelectSet set;
            if (listening)
                listening->fillSelectSet(&set);
            for (Device* device : {&sender, &receiver})
                if (device->network)
                    device->network->fillSelectSet(&set);
            const auto w0 = std::chrono::steady_clock::now();
            ++polls;
            set.wait(1);
            waitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        }
    }
    // The packets both devices have sent and received: what the server received and sent.
    uint64_t packetsToServer() const { return sender.host->packetsSent + receiver.host->packetsSent; }
    uint64_t packetsFromServer() const {
        return sender.host->packetsReceived + receiver.host->packetsReceived;
    }

    // The server host of this process (ServerAt::ThisProcess), else null.
    qen::SmartPointer<qen::Host> server;
    std::unique_ptr<ServerProcess> process;
    Device sender;
    Device receiver;
    bool ok = false;
    double waitSeconds = 0;
    int64_t steps = 0;
    int64_t polls = 0;
    double longestStep = 0;

private:
    // The server host here, with the two users and the sync service; its port, 0 when it
    // cannot listen.
    int startServerHere() {
        server = new qen::Host;
        listening = new qen::test::ListeningNetwork;
        server->addNetwork(listening.get());
        serverStore = new qen::MemoryStore;
        qen::Item users(serverStore.get());
        users.addString("users");
        users.store(qen::Item());
        auto table = std::make_unique<qen::ServerUserTable>(users);
        qen::ServerUserTable* serverTable = table.get();
        server->setUserTable(std::move(table));
        service = new qen::test::TestSyncService;
        server->registerService(service.get());
        for (const Login& login : {Sender, Receiver}) {
            qen::Item entry = users;
            entry.addGUID(qen::internal::g_system->generateGUID());
            entry.store(qen::Item());
            qen::Item loginKey = entry;
            loginKey.addString("loginName");
            qen::Item loginValue;
            loginValue.addString(login.name);
            loginKey.store(loginValue);
            qen::String error;
            if (!serverTable->userSetPassword(entry, login.password, error))
                return 0;
        }
        return listening->listen(0) ? listening->getPort() : 0;
    }

    qen::SmartPointer<qen::test::ListeningNetwork> listening;
    qen::SmartPointer<qen::MemoryStore> serverStore;
    qen::SmartPointer<qen::test::TestSyncService> service;
};

// The bare peer's receiving end: a service whose sessions count the packets and keep nothing.
class CountingService : public qen::Service {
    QEN_OBJECT(CountingService)
public:
    CountingService()
        : Service("BarePair") {}
    qen::Session* createSession(short) override { return new CountingSession; }
    int64_t received = 0;

private:
    class CountingSession : public qen::Session {
        QEN_OBJECT(CountingSession)
    public:
        bool packetReceived(qen::Packet*) override {
            ++static_cast<CountingService*>(service)->received;
            return true;
        }
    };
};

void BM_MessagesThroughTheServer(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(ServerAt::OwnProcess);
        if (!rig->ok) {
            state.SkipWithError("the test server did not start or the sign-in failed");
            return;
        }
        std::vector<qen::SmartPointer<qen::SyncMessage>> messages;
        for (int i = 0; i < count; ++i) {
            qen::SmartPointer<qen::SyncMessage> message(new qen::SyncMessage);
            message->messageGUID = qen::internal::g_system->generateGUID();
            message->senderGUID = rig->sender.user;
            message->receiverGUID = rig->receiver.user;
            message->status = qen::SyncMessage::StatusSent;
            message->body = "message " + std::to_string(i);
            messages.push_back(message);
        }
        // Every message must arrive once: a lost one keeps the drain waiting, one delivered
        // twice is counted.
        int64_t delivered = 0, twice = 0;
        std::set<qen::GUID> arrived;
        rig->receiver.incoming->signalEventReceived.connect(
            [&](const qen::GUID&, const qen::GUID&, qen::SyncEvent* event) {
                if (event->type != qen::SyncEvent::Create || !event->message)
                    return;
                ++delivered;
                twice += !arrived.insert(event->message->messageGUID).second;
            });
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        const double cpu0 = threadSeconds();
        for (const qen::SmartPointer<qen::SyncMessage>& message : messages)
            rig->sender.handler->sendMessage(message.get());
        const double cpuQueued = threadSeconds() - cpu0;
        const double queued = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const int64_t wanted = count;
        rig->steps = rig->polls = 0;
        rig->longestStep = 0;
        const uint64_t serverIn = rig->packetsToServer();
        const uint64_t serverOut = rig->packetsFromServer();
        const double serverCpu0 = rig->process->cpuSeconds();
        const bool done = rig->pumpUntil([&] { return delivered >= wanted; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double serverCpu = rig->process->cpuSeconds() - serverCpu0;
        state.PauseTiming();
        int64_t lost = 0;
        for (const qen::SmartPointer<qen::SyncMessage>& message : messages)
            lost += !arrived.count(message->messageGUID);
        if (!done || lost || twice) {
            state.SkipWithError(
                ("messages lost " + std::to_string(lost) + ", delivered twice " + std::to_string(twice))
                    .c_str());
            return;
        }
        state.counters["drain_s"] = seconds;
        state.counters["delivered/s"] = double(count) / seconds;
        state.counters["wait_s"] = rig->waitSeconds;
        state.counters["queue_s"] = queued;
        state.counters["queue_cpu_s"] = cpuQueued;
        state.counters["drain_cpu_s"] = threadSeconds() - cpu0 - cpuQueued;
        state.counters["steps/msg"] = double(rig->steps) / count;
        state.counters["polls/msg"] = double(rig->polls) / count;
        state.counters["server_cpu_s"] = serverCpu;
        state.counters["server_in/msg"] = double(rig->packetsToServer() - serverIn) / count;
        state.counters["server_out/msg"] = double(rig->packetsFromServer() - serverOut) / count;
        state.counters["longest_step_s"] = rig->longestStep;
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(count) * state.iterations());
}
BENCHMARK(BM_MessagesThroughTheServer)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the same event and message packets of 10 000 messages sent from the sender's host to
// a server host of this process over its signed-in loopback connection, received by a bare
// service that keeps nothing; no store, no answers, one hop.
void BM_SamePacketsThroughABareHostPair(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(ServerAt::ThisProcess);
        if (!rig->ok) {
            state.SkipWithError("sign-in failed");
            return;
        }
        qen::SmartPointer<CountingService> counting(new CountingService);
        rig->server->registerService(counting.get());
        qen::SmartPointer<qen::Client> client(new qen::Client(rig->sender.peer.get(), "BarePair"));
        qen::SmartPointer<qen::Client::Query> query(new qen::Client::Query(client.get(), 1));
        if (!rig->pumpUntil([&] { return query->hasSession; })) {
            state.SkipWithError("no session");
            return;
        }
        std::vector<qen::SmartPointer<qen::Packet>> packets;
        for (int i = 0; i < count; ++i) {
            qen::SmartPointer<qen::SyncMessage> message(new qen::SyncMessage);
            message->messageGUID = qen::internal::g_system->generateGUID();
            message->senderGUID = rig->sender.user;
            message->receiverGUID = rig->receiver.user;
            message->status = qen::SyncMessage::StatusSent;
            message->body = "message " + std::to_string(i);
            qen::SmartPointer<qen::SyncEvent> event(
                new qen::SyncEvent(qen::SyncEvent::Create, message.get()));
            event->position = i;
            event->outboxEventIndex = i;
            event->outboxDeviceGUID = rig->sender.peer->serverDeviceGUID;
            const qen::SmartPointer<qen::SyncEvent::PacketSequence> sequence = event->asPacketSequence();
            packets.insert(packets.end(), sequence->packets.begin(), sequence->packets.end());
        }
        const int64_t wanted = int64_t(packets.size());
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        for (const qen::SmartPointer<qen::Packet>& packet : packets)
            query->sendPacket(packet.get());
        const bool done = rig->pumpUntil([&] { return counting->received >= wanted; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.PauseTiming();
        if (!done || counting->received != wanted) {
            state.SkipWithError("packets lost or doubled");
            return;
        }
        state.counters["drain_s"] = seconds;
        state.counters["delivered/s"] = double(count) / seconds;
        query = nullptr;
        client = nullptr;
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(count) * state.iterations());
}
BENCHMARK(BM_SamePacketsThroughABareHostPair)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
