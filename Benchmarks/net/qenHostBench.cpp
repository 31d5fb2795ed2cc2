// The packet host's hot paths over the in-memory transport: dispatch of queued packets, a
// worker feeding a Peer while the main thread dispatches, query round trips, and session ticks.
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenClient.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "support/qenMemoryNetwork.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using qen::Client;
using qen::Host;
using qen::Packet;
using qen::Peer;
using qen::SmartPointer;
using qen::test::MemoryNetwork;

// Joins two hosts in memory through Pair and times how fast packets and session ticks reach small
// services that do little but count. Each benchmark registers a service on the server host, feeds
// it, and in the packet cases calls processEvents until a counter in the service or query reaches
// its target. Clients look a service up by name, so registration comes before the Client is made,
// and a few pumps pass before its port is known. Each benchmark unregisters its service before the
// Pair goes down.
class NoOpService : public qen::Service {
    QEN_OBJECT(NoOpService)

public:
    NoOpService()
        : Service("noop") {}
    // The counter is a plain integer, so it relies on packets being dispatched inside
    // processEvents, on the thread that polls it, and not on the worker that queues them.
    bool packetReceived(Peer*, Packet*) override {
        ++received;
        return true;
    }
    uint64_t received = 0;
};

// Answers every packet with an empty packet to the asking port.
class EchoService : public qen::Service {
    QEN_OBJECT(EchoService)

public:
    EchoService()
        : Service("echo") {}
    // The ports are swapped: the reply goes to the port the request came from and names this
    // service's port as its source. The request's ID is carried over.
    bool packetReceived(Peer* peer, Packet* packet) override {
        SmartPointer<Packet> reply(new Packet(0u));
        reply->setID(packet->getID());
        reply->setDestinationPort(packet->getSourcePort());
        reply->setSourcePort(port);
        peer->sendPacket(reply.get(), false);
        return true;
    }
};

// The tick only counts, so the time measured is the cost of reaching the sessions rather than the
// work in them.
class TickSession : public qen::Session {
public:
    void tick() override { ++ticks; }
    uint64_t ticks = 0;
};

class SessionService : public qen::Service {
public:
    SessionService()
        : Service("sessions") {
        // The number 1 must match the one that BM_ThousandSessionsTicking passes to its queries.
        registerSessionFactory(1, new SessionFactory<TickSession>);
    }
};

class CountingQuery : public Client::Query {
public:
    CountingQuery(Client* client, short sessionID)
        : Query(client, sessionID) {}
    // Declaring this override hides the base's other overloads of the name; the using-declaration
    // below brings them back.
    bool packetReceived(Packet*) override {
        ++replies;
        return true;
    }
    using Query::packetReceived;
    uint64_t replies = 0;
};

// Two hosts joined in memory, signed in, with the System for the main-loop step.
class Pair {
public:
    Pair() {
        qen::System::initialize();
        client = new Host;
        server = new Host;
        clientNetwork = new MemoryNetwork;
        serverNetwork = new MemoryNetwork;
        clientNetwork->remote = serverNetwork.get();
        serverNetwork->remote = clientNetwork.get();
        client->addNetwork(clientNetwork.get());
        server->addNetwork(serverNetwork.get());
        // The client signs in as a guest, the shortest road of the authentication exchange.
        server->setGuestsSupported(true);
        clientPeer = client->connectTo("server.test", false, 0);
        // Read straight after connectTo, so this relies on the in-memory connection and its
        // server-side peer existing by the time that call returns.
        serverPeer = serverNetwork->connection(0)->peer;
        // Signing in takes several exchanges and both ends must be ready; the bound of 100 pumps
        // keeps a failed sign-in from looping forever.
        for (int i = 0; i < 100 && !(clientPeer->isReady() && serverPeer->isReady()); ++i)
            pump();
        // Stops the whole program, because the benchmarks' wait loops have no bound of their own
        // and could spin forever on a pair that is not signed in.
        if (!clientPeer->isReady() || !serverPeer->isReady()) {
            std::fprintf(stderr, "qen_net_bench: the in-memory pair did not sign in\n");
            std::abort();
        }
    }
    // Members would otherwise be released after this body, and so after deinitialize. Clearing
    // them here lets the peers go first, then the hosts, then the networks, while the System still
    // exists.
    ~Pair() {
        clientPeer = nullptr;
        serverPeer = nullptr;
        client = nullptr;
        server = nullptr;
        clientNetwork = nullptr;
        serverNetwork = nullptr;
        qen::System::deinitialize();
    }
    // The server runs last, so the client handles its answers at the next pump at the earliest;
    // callers therefore pump repeatedly.
    void pump() {
        qen::internal::g_system->processEvents(0);
        client->processEvents();
        server->processEvents();
    }

    SmartPointer<Host> client, server;
    SmartPointer<MemoryNetwork> clientNetwork, serverNetwork;
    SmartPointer<Peer> clientPeer, serverPeer;
};

// Makes a new packet on each call, so its allocation is timed in the worker benchmark but not in
// the dispatch benchmark, which fills the queue while the timer is paused.
SmartPointer<Packet> smallPacket(short port) {
    SmartPointer<Packet> packet(new Packet(16u));
    packet->setID(100);
    packet->setDestinationPort(port);
    packet->setSourcePort(1);
    return packet;
}

void BM_DispatchQueuedPackets(benchmark::State& state) {
    Pair pair;
    SmartPointer<NoOpService> service(new NoOpService);
    pair.server->registerService(service.get());
    const int count = 100000;
    std::vector<SmartPointer<Packet>> packets;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < count; ++i)
            pair.serverPeer->consumeIncomingPacket(smallPacket(service->getPort()));
        // The counter runs on across iterations, so the target is relative: the second iteration
        // starts at 100000 and waits for 200000.
        const uint64_t target = service->received + count;
        state.ResumeTiming();
        while (service->received < target)
            pair.server->processEvents();
    }
    state.SetItemsProcessed(state.iterations() * count);
    pair.server->unregisterService(service.get());
}
BENCHMARK(BM_DispatchQueuedPackets)->Unit(benchmark::kMillisecond);

void BM_WorkerFeedsWhileMainDispatches(benchmark::State& state) {
    Pair pair;
    SmartPointer<NoOpService> service(new NoOpService);
    pair.server->registerService(service.get());
    const int count = 100000;
    for (auto _ : state) {
        // Taken before the worker starts, so that packets dispatched straight away count towards
        // the target.
        const uint64_t target = service->received + count;
        Peer* peer = pair.serverPeer.get();
        const short port = service->getPort();
        std::thread worker([peer, port] {
            for (int i = 0; i < count; ++i)
                peer->consumeIncomingPacket(smallPacket(port));
        });
        while (service->received < target)
            pair.server->processEvents();
        // The last packet can be dispatched before the worker function has returned, and
        // destroying a thread that is still joinable ends the program.
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * count);
    pair.server->unregisterService(service.get());
}
// Wall-clock time is used because the work is split over two threads and the main thread's CPU
// time would miss the worker's part.
BENCHMARK(BM_WorkerFeedsWhileMainDispatches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueryRoundTrip(benchmark::State& state) {
    Pair pair;
    SmartPointer<EchoService> service(new EchoService);
    pair.server->registerService(service.get());
    SmartPointer<Client> client(new Client(pair.clientPeer.get(), "echo"));
    // The port stays negative until the name has been resolved through the server.
    for (int i = 0; i < 4 && client->getServicePort() < 0; ++i)
        pair.pump();
    SmartPointer<CountingQuery> query(new CountingQuery(client.get(), -1));
    for (auto _ : state) {
        const uint64_t target = query->replies + 1;
        SmartPointer<Packet> request(new Packet(16u));
        request->setID(7);
        query->sendPacket(request.get());
        // Calls the hosts directly instead of pump, which keeps the System's main-loop step out of
        // the round trip. One request is under way at a time.
        while (query->replies < target) {
            pair.client->processEvents();
            pair.server->processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations());
    query = nullptr;
    client = nullptr;
    pair.server->unregisterService(service.get());
}
BENCHMARK(BM_QueryRoundTrip);

void BM_ThousandSessionsTicking(benchmark::State& state) {
    Pair pair;
    SmartPointer<SessionService> service(new SessionService);
    pair.server->registerService(service.get());
    SmartPointer<Client> client(new Client(pair.clientPeer.get(), "sessions"));
    for (int i = 0; i < 4 && client->getServicePort() < 0; ++i)
        pair.pump();
    std::vector<SmartPointer<CountingQuery>> queries;
    for (int i = 0; i < 1000; ++i)
        queries.emplace_back(new CountingQuery(client.get(), 1));
    pair.pump();
    pair.pump();
    for (auto& entry : service->sessions)
        entry.second->enableTick(0);
    // No return is needed: after SkipWithError the timed loop runs no iterations, and the clean-up
    // below still takes place.
    if (service->getSessionCount() != 1000)
        state.SkipWithError("sessions not opened");
    for (auto _ : state)
        benchmark::DoNotOptimize(pair.serverPeer->sessionTick());
    // One item is a pass over all thousand sessions, not a single tick.
    state.SetItemsProcessed(state.iterations());
    queries.clear();
    client = nullptr;
    pair.server->unregisterService(service.get());
}
BENCHMARK(BM_ThousandSessionsTicking);

} // namespace
