// The socket transport over loopback TCP, a calling and a serving host in one process: a whole
// sign-in (SRP-6a, the switch to AES-256, user and device identity) from connect to both ready,
// with a tight pump and with the client's 60 Hz frame pump; then, signed in and enciphered, the
// link's throughput with 64 KiB and 100-byte packets and the round trip of a ping and its ack.
#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootClient.h"
#include "net/qenServerUserTable.h"
#include "net/qenService.h"
#include "support/qenLinkTraffic.h"
#include "support/qenListeningNetwork.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using qen::Host;
using qen::Item;
using qen::Packet;
using qen::Peer;
using qen::SmartPointer;
using Clock = std::chrono::steady_clock;

constexpr const char* Login = "alice";
constexpr const char* Password = "Bench-Password-42";
// The frame period of the Linux run loop.
constexpr auto FramePeriod = std::chrono::nanoseconds(1000000000 / 60);

class CountingService : public qen::Service {
    QEN_OBJECT(CountingService)

public:
    CountingService()
        : Service("counting") {}
    bool packetReceived(Peer*, Packet*) override {
        ++received;
        return true;
    }
    uint64_t received = 0;
};

// Stops the run when the loopback pair cannot do what it must; a benchmark of a broken sign-in
// would measure nothing.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "qen_net_bench: %s\n", what);
        std::abort();
    }
}

// A calling host with the socket transport and a client user table, and a serving host that
// listens on 127.0.0.1 with one user in its server user table, both on memory stores.
class LoopbackPair {
public:
    LoopbackPair() {
        qen::System::initialize();
        client = new Host;
        server = new Host;
        clientNetwork = new qen::CFSNetwork;
        serverNetwork = new qen::test::ListeningNetwork;
        client->addNetwork(clientNetwork.get());
        server->addNetwork(serverNetwork.get());
        require(serverNetwork->listen(0), "can not listen on 127.0.0.1");
        serverNetwork->onAccepted = [this](Peer* peer) { serverPeer = peer; };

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

        clientStore = new qen::MemoryStore;
        Item root(clientStore.get());
        root.addString("pellix");
        root.addString("clientuserlist");
        clientTable = new qen::ClientUserTable(root);
        client->setClientUserDB(clientTable.get());
    }
    ~LoopbackPair() {
        hangUp();
        client->setClientUserDB(nullptr);
        clientTable = nullptr;
        client = nullptr;
        server = nullptr;
        clientNetwork = nullptr;
        serverNetwork = nullptr;
        qen::internal::g_system->processEvents(0);
        clientStore = nullptr;
        serverStore = nullptr;
        qen::System::deinitialize();
    }

    void pump() {
        qen::internal::g_system->processEvents(0);
        client->processEvents();
        server->processEvents();
    }
    bool bothReady() const {
        return clientPeer && clientPeer->isReady() && serverPeer && serverPeer->isReady();
    }

    // Connects and pumps until both ends are ready: without pause, or the client once a frame as
    // the program's run loop does while the server, a process of its own in real life, answers
    // at once (blocking on its sockets between pumps). The time it took.
    Clock::duration signIn(bool framePump) {
        const Clock::time_point start = Clock::now();
        clientPeer = client->connectTo(
            ("qsp://127.0.0.1:" + std::to_string(serverNetwork->getPort())).c_str(), false, 0);
        require(clientPeer.get() != nullptr, "can not connect");
        clientPeer->setAuthentication(Login, Password);
        Clock::time_point frame = start;
        while (!bothReady()) {
            require(!clientPeer->isClosed(), "the sign-in failed");
            pump();
            if (!framePump)
                continue;
            frame += FramePeriod;
            while (Clock::now() < frame && !bothReady()) {
                qen::SocketSelectSet sockets;
                serverNetwork->fillSelectSet(&sockets);
                sockets.wait(1);
                server->processEvents();
            }
            std::this_thread::sleep_until(frame);
        }
        return Clock::now() - start;
    }
    // Closes both ends and pumps until the serving side has seen it.
    void hangUp() {
        if (clientPeer)
            clientPeer->close(qen::NetCode::ClosedLocally);
        if (serverPeer)
            serverPeer->close(qen::NetCode::ClosedLocally);
        pump();
        clientPeer = nullptr;
        serverPeer = nullptr;
    }

    SmartPointer<Host> client, server;
    SmartPointer<qen::CFSNetwork> clientNetwork;
    SmartPointer<qen::test::ListeningNetwork> serverNetwork;
    SmartPointer<qen::MemoryStore> clientStore, serverStore;
    SmartPointer<qen::ClientUserTable> clientTable;
    SmartPointer<Peer> clientPeer, serverPeer;
};

// Each iteration is one sign-in on a new connection; the median of all of them is reported.
void signInBenchmark(benchmark::State& state, bool framePump) {
    LoopbackPair pair;
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const Clock::duration took = pair.signIn(framePump);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        milliseconds.push_back(std::chrono::duration<double, std::milli>(took).count());
        state.PauseTiming();
        pair.hangUp();
        state.ResumeTiming();
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    if (!milliseconds.empty())
        state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
}

void BM_SignInTightPump(benchmark::State& state) {
    signInBenchmark(state, false);
}
BENCHMARK(BM_SignInTightPump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SignInFramePump60Hz(benchmark::State& state) {
    signInBenchmark(state, true);
}
BENCHMARK(BM_SignInFramePump60Hz)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

SmartPointer<Packet> packetOf(const std::vector<uint8_t>& payload, short port) {
    SmartPointer<Packet> packet(new Packet(unsigned(payload.size())));
    std::memcpy(packet->getFixedData(), payload.data(), payload.size());
    packet->setDestinationPort(port);
    packet->setSourcePort(1);
    packet->setID(9);
    return packet;
}

// One-way throughput of the signed-in, enciphered link: a batch of packets from the client, the
// server only counts them.
void BM_LoopbackThroughput(benchmark::State& state) {
    LoopbackPair pair;
    SmartPointer<CountingService> service(new CountingService);
    pair.server->registerService(service.get());
    pair.signIn(false);
    const size_t size = size_t(state.range(0));
    const int count = size >= 65536 ? 256 : 20000;
    qen::test::LinkTraffic traffic(77);
    std::vector<SmartPointer<Packet>> packets;
    for (int i = 0; i < 64; ++i)
        packets.push_back(packetOf(traffic.payload(uint32_t(size)), service->getPort()));
    for (auto _ : state) {
        const uint64_t target = service->received + uint64_t(count);
        for (int i = 0; i < count; ++i)
            pair.clientPeer->sendPacket(packets[size_t(i) % packets.size()].get(), false);
        while (service->received < target) {
            require(!pair.clientPeer->isClosed(), "the connection closed");
            pair.pump();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.SetBytesProcessed(int64_t(state.iterations()) * count * int64_t(size));
    pair.server->unregisterService(service.get());
}
BENCHMARK(BM_LoopbackThroughput)->Arg(100)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// The root protocol's ping from the client, answered by the server's ack.
void BM_LoopbackPingRoundTrip(benchmark::State& state) {
    LoopbackPair pair;
    pair.signIn(false);
    for (auto _ : state) {
        const uint64_t target = pair.clientPeer->packetsReceived.load() + 1;
        pair.clientPeer->getRootClient()->sendPing();
        while (pair.clientPeer->packetsReceived.load() < target) {
            require(!pair.clientPeer->isClosed(), "the connection closed");
            pair.pump();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LoopbackPingRoundTrip)->UseRealTime();

} // namespace
