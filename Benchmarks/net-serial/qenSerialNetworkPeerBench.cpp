// The whole serial link between two hosts over a socket pair, enciphered: throughput of 64 KiB
// and of 100-byte packets (packet-like payloads, compressed on the way), and the round trip of
// one small packet answered by the other side.
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "support/qenLinkTraffic.h"
#include "support/qenSocketPairNetwork.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using qen::Host;
using qen::Packet;
using qen::Peer;
using qen::SmartPointer;
using qen::test::SocketPairNetwork;

// Counts each packet it receives and, with echo set, sends a copy back. The benchmarks watch the
// counter to learn when traffic has arrived.
class CountingService : public qen::Service {
    QEN_OBJECT(CountingService)

public:
    explicit CountingService(bool echo)
        : Service("counting")
        , m_echo(echo) {}
    bool packetReceived(Peer* peer, Packet* packet) override {
        ++received;
        if (m_echo) {
            // The reply is a packet of its own with the ports swapped: it goes to the port the
            // sender gave as its source, so a sender that wants the answer must set that port to
            // its own service.
            SmartPointer<Packet> reply(new Packet(unsigned(packet->getFixedSize())));
            std::memcpy(reply->getFixedData(), packet->getFixedData(), packet->getFixedSize());
            reply->setDestinationPort(packet->getSourcePort());
            reply->setSourcePort(port);
            reply->setID(packet->getID());
            reply->setSendImmediately(true);
            peer->sendPacket(reply.get(), false);
        }
        return true;
    }
    uint64_t received = 0;

private:
    bool m_echo;
};

// Two hosts joined by a socket pair, signed in and enciphered.
class LinkPair {
public:
    LinkPair() {
        qen::System::initialize();
        client = new Host;
        server = new Host;
        clientNetwork = new SocketPairNetwork;
        serverNetwork = new SocketPairNetwork;
        // Each network must know the other before connectTo below, which needs the far side to
        // reach.
        clientNetwork->remote = serverNetwork.get();
        serverNetwork->remote = clientNetwork.get();
        client->addNetwork(clientNetwork.get());
        server->addNetwork(serverNetwork.get());
        // Only the server echoes. If the client did too, one packet would be answered back and
        // forth without end.
        clientService = new CountingService(false);
        serverService = new CountingService(true);
        client->registerService(clientService.get());
        server->registerService(serverService.get());
        // The client signs in as a guest, which leaves the link in clear; once nothing of the
        // exchange is in flight both ends switch to fixed keys, so the traffic is enciphered.
        server->setGuestsSupported(true);
        clientPeer = client->connectTo("qsp://pair", false, 0);
        // Taken right after connectTo, so the server's end of the connection has to exist by the
        // time that call returns.
        serverPeer = serverNetwork->connection(0)->peer;
        // Signing in needs both sides to take turns, so both hosts are pumped until each end
        // reports ready.
        while (!clientPeer->isReady() || !serverPeer->isReady())
            pump();
        // What one end sends with, the other receives with. The directions use different keys:
        // bytes 0 to 31 from client to server, 100 to 131 back. The nonces below are crossed in
        // the same way.
        for (int i = 0; i < 32; ++i) {
            clientPeer->sendKey[i] = serverPeer->receiveKey[i] = uint8_t(i);
            clientPeer->receiveKey[i] = serverPeer->sendKey[i] = uint8_t(100 + i);
        }
        for (int i = 0; i < 16; ++i) {
            clientPeer->sendNonce[i] = serverPeer->receiveNonce[i] = uint8_t(200 + i);
            clientPeer->receiveNonce[i] = serverPeer->sendNonce[i] = uint8_t(50 + i);
        }
        // Both ends switch with no pump in between, so neither handles traffic while only one of
        // them is enciphering.
        clientPeer->enableEncryption();
        serverPeer->enableEncryption();
    }
    ~LinkPair() {
        // Both ends are closed while hosts and networks still exist. The members are then cleared
        // by hand because their own destructors run after this body, which would be after the
        // System is deinitialized.
        clientPeer->close(qen::NetCode::ClosedLocally);
        serverPeer->close(qen::NetCode::ClosedLocally);
        clientPeer = nullptr;
        serverPeer = nullptr;
        client = nullptr;
        server = nullptr;
        clientNetwork = nullptr;
        serverNetwork = nullptr;
        clientService = nullptr;
        serverService = nullptr;
        qen::System::deinitialize();
    }
    // One round of work for both sides on the calling thread. An exchange can need several rounds,
    // so callers repeat it until their condition holds.
    void pump() {
        qen::internal::g_system->processEvents(0);
        client->processEvents();
        server->processEvents();
    }

    SmartPointer<Host> client, server;
    SmartPointer<SocketPairNetwork> clientNetwork, serverNetwork;
    SmartPointer<CountingService> clientService, serverService;
    SmartPointer<Peer> clientPeer, serverPeer;
};

// The source port 1 is only a placeholder for one-way traffic; BM_LinkRoundTrip replaces it to get
// its answer.
SmartPointer<Packet> packetOf(const std::vector<uint8_t>& payload, short port) {
    SmartPointer<Packet> packet(new Packet(unsigned(payload.size())));
    std::memcpy(packet->getFixedData(), payload.data(), payload.size());
    packet->setDestinationPort(port);
    packet->setSourcePort(1);
    packet->setID(9);
    return packet;
}

// One-way throughput: a batch of packets from the client, the server only counts them.
void BM_LinkThroughput(benchmark::State& state) {
    LinkPair pair;
    // The echoing service is swapped for one that only counts, so no replies share the link. This
    // comes before the packets are made, as they take their destination port from the new service.
    pair.server->unregisterService(pair.serverService.get());
    pair.serverService = new CountingService(false);
    pair.server->registerService(pair.serverService.get());
    const size_t size = size_t(state.range(0));
    // 256 packets of 65,536 bytes make 16 MiB per iteration; 20,000 of 100 bytes make 2,000,000
    // bytes.
    const int count = size >= 65536 ? 256 : 20000;
    qen::test::LinkTraffic traffic(77);
    // 64 different payloads are prepared outside the timing and sent in rotation, so a batch of
    // 256 uses each packet four times.
    std::vector<SmartPointer<Packet>> packets;
    for (int i = 0; i < 64; ++i)
        packets.push_back(packetOf(traffic.payload(uint32_t(size)), pair.serverService->getPort()));
    for (auto _ : state) {
        // The counter is never reset, so the target is set relative to its present value. The
        // iteration ends when the server has received the whole batch, not when the client has
        // queued it.
        const uint64_t target = pair.serverService->received + uint64_t(count);
        for (int i = 0; i < count; ++i)
            pair.clientPeer->sendPacket(packets[size_t(i) % packets.size()].get(), false);
        while (pair.serverService->received < target)
            pair.pump();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.SetBytesProcessed(int64_t(state.iterations()) * count * int64_t(size));
}
BENCHMARK(BM_LinkThroughput)->Arg(100)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 100-byte packet to the server, answered at once; both sides flush immediately.
void BM_LinkRoundTrip(benchmark::State& state) {
    LinkPair pair;
    qen::test::LinkTraffic traffic(78);
    SmartPointer<Packet> packet = packetOf(traffic.payload(100), pair.serverService->getPort());
    // The server answers to the source port, so without this the reply would not reach the service
    // whose counter the loop waits on.
    packet->setSourcePort(pair.clientService->getPort());
    packet->setSendImmediately(true);
    for (auto _ : state) {
        // Waits for one more reply than before, so a single packet is under way at a time and the
        // measured time is latency.
        const uint64_t target = pair.clientService->received + 1;
        pair.clientPeer->sendPacket(packet.get(), false);
        while (pair.clientService->received < target)
            pair.pump();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LinkRoundTrip)->UseRealTime();

} // namespace
