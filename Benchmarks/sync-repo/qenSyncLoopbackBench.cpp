// Messaging sync over loopback TCP: 10 000 messages from user 1 to user 2 through the test
// server's sync service, both devices signed in with their passwords and pumped as tightly as the
// sockets allow. The figure is delivered messages per second from the first queued message to
// the last one stored in the receiver's conversation (goal: at least 2 000/s), every message
// delivered exactly once. The counters split the time: queueing the messages in the sender's
// outbox (queue_s, queue_cpu_s: one transaction per message, as a compose writes it), the main
// thread's processor time while draining (drain_cpu_s) and its waits on the sockets (wait_s).
// Per delivered message while draining: the main-loop steps and socket waits it cost
// (steps/msg, polls/msg) and the packets the server received and sent for it
// (server_in/msg, server_out/msg; they vary with how many of the receiver's status updates
// are still under way when the last message is stored), and the longest main-loop step
// (longest_step_s), the pause a user would see.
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
#include "support/qenListeningNetwork.h"
#include "sync-repo/qenSyncClient.h"
#include "tools/qenTestSyncService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

namespace {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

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

class Rig {
public:
    Rig() {
        if (!qen::internal::g_system)
            qen::System::initialize();
        // Earlier benchmarks may have kept the main loop still for long: step once, so the new
        // connections do not count that pause against their time-outs.
        qen::internal::g_system->processEvents(0);
        server = new qen::Host;
        listening = new qen::test::ListeningNetwork;
        server->addNetwork(listening.get());
        listening->listen(0);
        serverStore = new qen::MemoryStore;
        users = qen::Item(serverStore.get());
        users.addString("users");
        users.store(qen::Item());
        auto table = std::make_unique<qen::ServerUserTable>(users);
        serverTable = table.get();
        server->setUserTable(std::move(table));
        service = new qen::test::TestSyncService;
        server->registerService(service.get());
        ok = add(sender, "alice", "wonderland-7") && add(receiver, "bob", "looking-glass-9") &&
             signIn(sender, "alice", "wonderland-7") && signIn(receiver, "bob", "looking-glass-9");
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

    bool add(Device& device, const char* login, const char* password) {
        qen::Item entry = users;
        device.user = qen::internal::g_system->generateGUID();
        entry.addGUID(device.user);
        entry.store(qen::Item());
        qen::Item loginKey = entry;
        loginKey.addString("loginName");
        qen::Item loginValue;
        loginValue.addString(login);
        loginKey.store(loginValue);
        qen::String error;
        if (!serverTable->userSetPassword(entry, password, error))
            return false;
        device.host = new qen::Host;
        device.network = new qen::CFSNetwork;
        device.host->addNetwork(device.network.get());
        device.store = new qen::MemoryStore;
        qen::Item root(device.store.get());
        root.addString("clientuserlist");
        device.users = new qen::ClientUserTable(root);
        device.host->setClientUserDB(device.users.get());
        return true;
    }
    bool signIn(Device& device, const char* login, const char* password) {
        device.peer = device.host->connectTo(
            ("qsp://127.0.0.1:" + std::to_string(listening->getPort())).c_str(), false, 0);
        if (!device.peer)
            return false;
        device.peer->setAuthentication(login, password);
        if (!pumpUntil(
                [&] { return device.peer->isReady() && device.peer->serverDeviceGUID != qen::GUID(); }))
            return false;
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
        for (Device* device : {&sender, &receiver}) {
            if (device->outgoing)
                device->outgoing->sendOutgoingPos();
            device->host->processEvents();
        }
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
            listening->fillSelectSet(&set);
            sender.network->fillSelectSet(&set);
            receiver.network->fillSelectSet(&set);
            const auto w0 = std::chrono::steady_clock::now();
            ++polls;
            set.wait(1);
            waitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        }
    }

    qen::SmartPointer<qen::Host> server;
    qen::SmartPointer<qen::test::ListeningNetwork> listening;
    qen::SmartPointer<qen::MemoryStore> serverStore;
    qen::Item users;
    qen::ServerUserTable* serverTable = nullptr;
    qen::SmartPointer<qen::test::TestSyncService> service;
    Device sender;
    Device receiver;
    bool ok = false;
    double waitSeconds = 0;
    int64_t steps = 0;
    int64_t polls = 0;
    double longestStep = 0;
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
        auto rig = std::make_unique<Rig>();
        if (!rig->ok) {
            state.SkipWithError("sign-in failed");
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
        const uint64_t serverIn = rig->server->packetsReceived.load();
        const uint64_t serverOut = rig->server->packetsSent.load();
        const bool done = rig->pumpUntil([&] { return delivered >= wanted; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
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
        state.counters["server_in/msg"] = double(rig->server->packetsReceived.load() - serverIn) / count;
        state.counters["server_out/msg"] = double(rig->server->packetsSent.load() - serverOut) / count;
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
// the server's host over its signed-in loopback connection, received by a bare service that
// keeps nothing; no store, no answers, one hop.
void BM_SamePacketsThroughABareHostPair(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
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
