// qen::SerialNetworkPeer over socket pairs between two hosts: thousands of packets of mixed
// sizes both ways, complete and in order, with and without encryption and with either kind of
// flush; packets held back until the peer's introduction; the cargo form for a version-1 peer;
// the send statistics and saturation; bad input from a raw socket closing the connection once
// with the link's lines; carrier failures; and the closed link's jobs returning to their pool.
#include "net-serial/qenSerialNetworkPeer.h"

#include "core/system/qenClock.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenCodec.h"
#include "net-serial/qenSerialFrameDecoder.h"
#include "net-serial/qenSerialFrameEncoder.h"
#include "net-serial/qenSerialReceiver.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "support/qenByteCollector.h"
#include "support/qenLinkTraffic.h"
#include "support/qenSocketPairNetwork.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using qen::Host;
using qen::NetCode;
using qen::Packet;
using qen::Peer;
using qen::SerialNetworkPeer;
using qen::SmartPointer;
using qen::test::Bytes;
using qen::test::LogCapture;
using qen::test::rawPacket;
using qen::test::SocketPairNetwork;
using qen::test::SocketPairPeer;
using ::testing::HasSubstr;

uint64_t fnv(const unsigned char* bytes, size_t length) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// What a receiver can tell about a packet.
struct Seen {
    int16_t id;
    uint16_t flags;
    short source;
    uint32_t size;
    uint64_t hash;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{id " << seen.id << ", flags " << seen.flags << ", source " << seen.source << ", size "
               << seen.size << "}";
}

class RecordingService : public qen::Service {
    QEN_OBJECT(RecordingService)

public:
    RecordingService()
        : Service("recording") {}
    bool packetReceived(Peer*, Packet* packet) override {
        received.push_back({packet->getID(), packet->getFlags(), packet->getSourcePort(),
                            packet->getFixedSize(), fnv(packet->getFixedData(), packet->getFixedSize())});
        return true;
    }
    std::vector<Seen> received;
};

Seen seenOf(const Bytes& payload, int16_t id, uint16_t flags, short source) {
    return {id, flags, source, uint32_t(payload.size()), fnv(payload.data(), payload.size())};
}

// The link's own compressor for bytes a test writes into a raw socket.
Bytes compressed(const Bytes& frames) {
    SmartPointer<qen::CodecOutgoing> codec(qen::Codec::createModifiedMiniZDeflate(1));
    codec->process(qen::ByteConsumer::StreamDefault, frames.data(), unsigned(frames.size()));
    codec->flush();
    return Bytes(codec->output.data(), codec->output.data() + codec->output.length());
}

Bytes frameOf(const Packet& packet) {
    qen::test::ByteCollector collector;
    qen::SerialFrameEncoder encoder;
    encoder.encode(packet, packet.getPayloadSize(), collector);
    return collector.out;
}

// Lines of the text that contain every one of the needles.
size_t countLines(const std::string& text, const std::vector<std::string>& needles) {
    size_t count = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        bool all = true;
        for (const std::string& needle : needles)
            all = all && line.find(needle) != std::string::npos;
        count += all;
        start = end + 1;
    }
    return count;
}

// Writes all bytes into a blocking socket; false once the other end has closed.
bool writeAll(int socket, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

class SerialNetworkPeerTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        clientHost = new Host;
        serverHost = new Host;
        clientNetwork = new SocketPairNetwork;
        serverNetwork = new SocketPairNetwork;
        clientNetwork->remote = serverNetwork.get();
        serverNetwork->remote = clientNetwork.get();
        clientHost->addNetwork(clientNetwork.get());
        serverHost->addNetwork(serverNetwork.get());
        // The calling side signs in as a guest (its credentials are empty).
        serverHost->setGuestsSupported(true);
        clientService = new RecordingService;
        serverService = new RecordingService;
        ASSERT_TRUE(clientHost->registerService(clientService.get()));
        ASSERT_TRUE(serverHost->registerService(serverService.get()));
        ASSERT_EQ(clientService->getPort(), 1);
    }
    void TearDown() override {
        if (rawEnd >= 0)
            ::close(rawEnd);
        for (Peer* peer : {clientPeer.get(), serverPeer.get()})
            if (peer)
                peer->close(NetCode::ClosedLocally);
        clientPeer = nullptr;
        serverPeer = nullptr;
        clientService = nullptr;
        serverService = nullptr;
        clientHost = nullptr;
        serverHost = nullptr;
        clientNetwork = nullptr;
        serverNetwork = nullptr;
        system().processEvents(0);
        SystemTest::TearDown();
    }

    void pump() {
        system().processEvents(0);
        clientHost->processEvents();
        serverHost->processEvents();
    }
    // Pumps until the condition holds; false after a generous bound. Waits on the sockets
    // between pumps rather than spinning.
    bool pumpUntil(const std::function<bool()>& done, int seconds = 120) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pump();
            std::vector<pollfd> sockets;
            for (SocketPairNetwork* network : {clientNetwork.get(), serverNetwork.get()})
                for (size_t i = 0; SocketPairPeer* peer = network->connection(i); ++i)
                    if (peer->socket() >= 0)
                        sockets.push_back({peer->socket(), POLLIN, 0});
            ::poll(sockets.data(), nfds_t(sockets.size()), 1);
        }
        return true;
    }

    SocketPairPeer* link(const SmartPointer<Peer>& peer) {
        return static_cast<SocketPairPeer*>(peer->getNetworkPeer());
    }

    // Both ends up, introductions exchanged.
    void connect() {
        clientPeer = clientHost->connectTo("qsp://pair", false, 0);
        ASSERT_NE(clientPeer, nullptr);
        serverPeer = serverNetwork->connection(0)->peer;
        ASSERT_TRUE(
            pumpUntil([&] { return link(clientPeer)->getVersion() && link(serverPeer)->getVersion(); }));
        EXPECT_EQ(link(clientPeer)->getVersion(), 2);
    }
    // Connected and signed in as a guest, nothing in flight.
    void connectReady() {
        connect();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pumpUntil([&] { return clientPeer->isReady() && serverPeer->isReady(); }));
        ASSERT_TRUE(quiet());
        // The sign-in's last jobs are back in their pools once their bytes have left.
        ASSERT_TRUE(pumpUntil([&] {
            return link(clientPeer)->getQueuedSendBytes() == 0 && link(serverPeer)->getQueuedSendBytes() == 0;
        }));
    }
    // Every packet sent either way has been dispatched.
    bool quiet() {
        return pumpUntil([&] {
            return clientPeer->packetsReceived.load() == serverPeer->packetsSent.load() &&
                   serverPeer->packetsReceived.load() == clientPeer->packetsSent.load();
        });
    }
    void enableEncryption() {
        // Each side's sending key is the other's receiving key; no byte is in flight.
        ASSERT_TRUE(quiet());
        for (int i = 0; i < 32; ++i) {
            clientPeer->sendKey[i] = serverPeer->receiveKey[i] = uint8_t(0xC0 + i);
            clientPeer->receiveKey[i] = serverPeer->sendKey[i] = uint8_t(0x50 + i);
        }
        for (int i = 0; i < 16; ++i) {
            clientPeer->sendNonce[i] = serverPeer->receiveNonce[i] = uint8_t(0x10 + i);
            clientPeer->receiveNonce[i] = serverPeer->sendNonce[i] = uint8_t(0xE0 + i);
        }
        ASSERT_TRUE(clientPeer->enableEncryption());
        ASSERT_TRUE(serverPeer->enableEncryption());
    }

    // A link end on the client host whose other end the test writes into.
    void connectRawReady() {
        clientPeer = clientNetwork->connectRaw(rawEnd);
        ASSERT_NE(clientPeer, nullptr);
        pump();
        ASSERT_EQ(clientPeer->getState(), Peer::Authenticating);
        clientPeer->setReady();
    }
    // The bytes the link sent into the raw end so far, without blocking.
    Bytes readRaw() {
        Bytes out;
        unsigned char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(rawEnd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0)
                return out;
            out.insert(out.end(), chunk, chunk + n);
        }
    }

    SmartPointer<Host> clientHost;
    SmartPointer<Host> serverHost;
    SmartPointer<SocketPairNetwork> clientNetwork;
    SmartPointer<SocketPairNetwork> serverNetwork;
    SmartPointer<RecordingService> clientService;
    SmartPointer<RecordingService> serverService;
    SmartPointer<Peer> clientPeer;
    SmartPointer<Peer> serverPeer;
    int rawEnd = -1;
};

// Packets each way.
constexpr int TrafficCount = 10000;

// Sizes from empty to 4 MiB, most of them small, as traffic is.
uint32_t mixedSize(qen::test::LinkTraffic& traffic, int index) {
    if (index == 17)
        return 4u << 20;
    if (index == TrafficCount * 43 / 100)
        return 1u << 20;
    if (index == 18 || index % 1000 == 999)
        return 0;
    const uint32_t kind = traffic.pick(1000);
    if (kind < 3)
        return 65536 + traffic.pick(3 << 16);
    if (kind < 50)
        return 4096 + traffic.pick(60000);
    if (kind < 400)
        return 64 + traffic.pick(4032);
    return traffic.pick(64);
}

struct TrafficCase {
    const char* name;
    bool encrypted;
    bool sendImmediately;
};

class SerialNetworkPeerTrafficTest : public SerialNetworkPeerTest,
                                     public ::testing::WithParamInterface<TrafficCase> {};

TEST_P(SerialNetworkPeerTrafficTest, DeliversEveryPacketBothWaysInOrder) {
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    LogCapture log;
    if (GetParam().encrypted) {
        enableEncryption();
        ASSERT_FALSE(HasFatalFailure());
    }
    std::vector<Seen> toServer, toClient;
    qen::test::LinkTraffic traffic(101);
    for (int i = 0; i < TrafficCount; ++i) {
        for (bool fromClient : {true, false}) {
            const Bytes payload = traffic.payload(mixedSize(traffic, i));
            const int16_t id = int16_t(i % 30000);
            const uint16_t flags = uint16_t(traffic.pick(4) & ~1u); // flags bit 0 picks another queue
            const short source = short(traffic.pick(9));
            SmartPointer<Packet> packet = rawPacket(payload, 1, source, id, flags);
            packet->setSendImmediately(GetParam().sendImmediately);
            (fromClient ? clientPeer : serverPeer)->sendPacket(packet.get(), false);
            (fromClient ? toServer : toClient).push_back(seenOf(payload, id, flags, source));
        }
        if (i % 500 == 0)
            pump();
    }
    ASSERT_TRUE(pumpUntil([&] {
        return serverService->received.size() >= toServer.size() &&
               clientService->received.size() >= toClient.size();
    })) << serverService->received.size()
        << " and " << clientService->received.size() << " received";
    EXPECT_EQ(serverService->received, toServer);
    EXPECT_EQ(clientService->received, toClient);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(clientPeer->rawBytesSent.load(), serverPeer->rawBytesReceived.load());
    EXPECT_EQ(serverPeer->rawBytesSent.load(), clientPeer->rawBytesReceived.load());
    EXPECT_EQ(clientPeer->payloadBytesSent.load(), serverPeer->payloadBytesReceived.load());
    EXPECT_FALSE(clientPeer->isClosed());
    EXPECT_FALSE(serverPeer->isClosed());
    // The key material never reaches a line: neither as bytes nor as hexadecimal text.
    const std::string text = log.text();
    EXPECT_THAT(text, Not(HasSubstr("c0c1c2c3"))) << "hexadecimal key";
    EXPECT_THAT(text, Not(HasSubstr("C0C1C2C3")));
    EXPECT_THAT(text, Not(HasSubstr("\xC0\xC1\xC2\xC3")));
}

INSTANTIATE_TEST_SUITE_P(Link, SerialNetworkPeerTrafficTest,
                         ::testing::Values(TrafficCase{"Plain_PumpFlush", false, false},
                                           TrafficCase{"Plain_SendImmediately", false, true},
                                           TrafficCase{"Encrypted_PumpFlush", true, false},
                                           TrafficCase{"Encrypted_SendImmediately", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialNetworkPeerTest, EnciphersTheStreamOnTheWire) {
    // The same packet twice, before and after the switch: the compressed bytes of the second
    // cannot be read as the link's plain stream.
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    const Bytes payload(3000, 'z');
    clientPeer->sendPacket(rawPacket(payload, 1, 0, 7, 0).get(), false);
    ASSERT_TRUE(quiet());
    const uint64_t plainBytes = clientPeer->rawBytesSent.load();
    enableEncryption();
    ASSERT_FALSE(HasFatalFailure());
    clientPeer->sendPacket(rawPacket(payload, 1, 0, 7, 0).get(), false);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(serverService->received.size(), 2u);
    EXPECT_EQ(serverService->received[0], serverService->received[1]);
    EXPECT_GT(clientPeer->rawBytesSent.load(), plainBytes);
}

TEST_F(SerialNetworkPeerTest, SendImmediatelyFlushesWithoutThePump) {
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    SerialNetworkPeer* sender = link(clientPeer);
    auto serverOnly = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            system().processEvents(0);
            serverHost->processEvents();
            std::this_thread::yield();
        }
        return done();
    };
    // Without the flag the frame stays in the compressor until a flush.
    clientPeer->sendPacket(rawPacket(Bytes(10, 'a'), 1, 0, 1, 0).get(), false);
    ASSERT_TRUE(serverOnly([&] { return sender->getQueuedSendBytes() == 0; }));
    const uint64_t sent = clientPeer->rawBytesSent.load();
    EXPECT_TRUE(serverService->received.empty());
    // With it, its frame and everything before it go out at once.
    SmartPointer<Packet> urgent = rawPacket(Bytes(10, 'b'), 1, 0, 2, 0);
    urgent->setSendImmediately(true);
    clientPeer->sendPacket(urgent.get(), false);
    ASSERT_TRUE(serverOnly([&] { return serverService->received.size() == 2; }));
    EXPECT_GT(clientPeer->rawBytesSent.load(), sent);
    // Again without: only the sender's flush sends it.
    clientPeer->sendPacket(rawPacket(Bytes(10, 'c'), 1, 0, 3, 0).get(), false);
    ASSERT_TRUE(serverOnly([&] { return sender->getQueuedSendBytes() == 0; }));
    EXPECT_EQ(serverService->received.size(), 2u);
    sender->flushPackets();
    ASSERT_TRUE(serverOnly([&] { return serverService->received.size() == 3; }));
}

TEST_F(SerialNetworkPeerTest, FlushQueuesAJobOnlyAfterPackets) {
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    SerialNetworkPeer* sender = link(clientPeer);
    qen::SerialNetwork::JobPool& pool = *clientNetwork->outgoingJobs;
    const size_t idle = pool.getIdleCount();
    ASSERT_GT(idle, 0u);
    const uint64_t taken = pool.getTakenCount();
    sender->flushPackets();
    EXPECT_EQ(pool.getTakenCount(), taken) << "nothing was sent since the last flush";
    // A packet's job comes back to the pool once its frame sits in the compressor; the client's
    // host is not pumped meanwhile, as its pump would flush.
    clientPeer->sendPacket(rawPacket(Bytes(5, 'x'), 1, 0, 1, 0).get(), false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sender->getQueuedSendBytes() != 0 || pool.getIdleCount() < idle) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(pool.getIdleCount(), idle);
    // The frame waits in the compressor: nothing reaches the server before the flush.
    for (int i = 0; i < 5; ++i)
        serverHost->processEvents();
    EXPECT_TRUE(serverService->received.empty());
    const uint64_t takenBeforeFlush = pool.getTakenCount();
    sender->flushPackets();
    EXPECT_EQ(pool.getTakenCount(), takenBeforeFlush + 1) << "the flush took a job";
    ASSERT_TRUE(pumpUntil([&] { return serverService->received.size() == 1; }));
}

TEST_F(SerialNetworkPeerTest, PacketsSentBeforeTheIntroductionGoFirstInOrder) {
    clientPeer = clientHost->connectTo("qsp://pair", false, 0);
    SocketPairPeer* serverEnd = serverNetwork->connection(0);
    serverEnd->carrierHeld = true;
    serverPeer = serverEnd->peer;
    ASSERT_TRUE(pumpUntil([&] { return clientPeer->getState() == Peer::Authenticating; }));
    std::vector<Seen> expected;
    auto send = [&](int id) {
        const Bytes payload(size_t(id % 50), uint8_t(id));
        clientPeer->sendPacket(rawPacket(payload, 1, 0, int16_t(id), 0).get(), false);
        expected.push_back(seenOf(payload, int16_t(id), 0, 0));
    };
    for (int id = 0; id < 100; ++id)
        send(id);
    pump();
    EXPECT_EQ(link(clientPeer)->getVersion(), 0) << "the server has not introduced itself";
    // The server's carrier comes up and it introduces itself; it is ready before it can read.
    serverEnd->carrierHeld = false;
    pump();
    serverPeer->setReady();
    for (int id = 100; id < 300; ++id) {
        send(id);
        if (id % 10 == 0)
            pump();
    }
    ASSERT_TRUE(pumpUntil([&] { return serverService->received.size() >= expected.size(); }));
    EXPECT_EQ(serverService->received, expected);
}

// A scheme with two versions: "a" in the first, "b" added in the second.
struct TwoVersionScheme : qen::PacketScheme {
    TwoVersionScheme()
        : PacketScheme("LinkTestProtocol", nullptr, "TwoVersions", 42) {
        add<int>("a", 1);
        closeVersion();
        add<int>("b", 1);
        closeVersion();
    }
};

TEST_F(SerialNetworkPeerTest, VersionOnePeerGetsTheCargoForm) {
    static TwoVersionScheme scheme;
    struct Row {
        unsigned char highest;
        uint16_t flags;
        size_t payload;
    };
    // Version 2: the current layout (a, b) and its suffix, flag 0x0002 set. Version 1: the
    // first version's layout (a) without suffix, the flag cleared.
    for (const Row& row : {Row{2, 2, 12}, Row{1, 0, 4}}) {
        SCOPED_TRACE(int(row.highest));
        connectRawReady();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(writeAll(rawEnd, {'Q', 'E', 'N', 0, 1, row.highest, 0, 0}));
        ASSERT_TRUE(pumpUntil([&] { return link(clientPeer)->getVersion() == row.highest; }));
        SmartPointer<Packet> packet(new Packet(&scheme, 1));
        packet->setInteger("a", 0x11223344);
        packet->setInteger("b", 0x55667788);
        clientPeer->sendPacket(packet.get(), false);

        // Read what the link wrote, as its peer would: its introduction, then the frames.
        qen::SerialReceiver receiver;
        std::vector<SmartPointer<Packet>> frames;
        Bytes introduction;
        ASSERT_TRUE(pumpUntil([&] {
            Bytes more = readRaw();
            qen::ConstByteSpan input{more.data(), uint32_t(more.size())};
            if (receiver.wantsIntroduction()) {
                const unsigned char* start = input.data;
                EXPECT_GE(receiver.takeIntroduction(input), 0);
                introduction.insert(introduction.end(), start, input.data);
            }
            if (!receiver.wantsIntroduction()) {
                EXPECT_TRUE(receiver.decode(input, [&](SmartPointer<Packet>&& p) { frames.push_back(p); }));
            }
            return frames.size() >= 2; // HostAuthentication, then ours
        }));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(introduction, Bytes({'Q', 'E', 'N', 0, 1, 2, 0, 0}));
        const Packet& received = *frames[1];
        EXPECT_EQ(received.getID(), 42);
        EXPECT_EQ(received.getFlags(), row.flags);
        ASSERT_EQ(received.getFixedSize(), row.payload);
        int32_t a;
        std::memcpy(&a, received.getFixedData(), 4);
        EXPECT_EQ(a, 0x11223344);
        clientPeer->close(NetCode::ClosedLocally);
        ::close(rawEnd);
        rawEnd = -1;
    }
}

TEST_F(SerialNetworkPeerTest, SaturationLimitFollowsTheSendRate) {
    SmartPointer<SocketPairPeer> alone(new SocketPairPeer(nullptr, -1));
    EXPECT_EQ(alone->getSaturationLimit(), 32768u) << "no history";
    struct Step {
        unsigned sent;
        uint32_t time;
        uint32_t rate; // expected bytes per second, 0 when no rate can be formed yet
        uint32_t limit;
    };
    const Step steps[] = {
        {5000, 1000, 0, 32768},            // one entry: no rate yet
        {5000, 1000, 0, 32768},            // the same millisecond: still one entry
        {3000, 3000, 1500, 32768},         // 3000 bytes more over 2 s
        {2000000, 4000, 667666, 667666},   // 2,003,000 bytes over 3 s
        {4000000, 5000, 1500750, 1048576}, // 6,003,000 bytes over 4 s, clamped
        {100, 13001, 1500750, 1048576},    // all older than 8 s dropped: one entry, rate kept
        {100, 14001, 100, 32768},          // 100 bytes over 1 s, clamped from below
    };
    for (const Step& step : steps) {
        alone->updateOutgoingStats(step.sent, step.time);
        SCOPED_TRACE(step.time);
        EXPECT_EQ(alone->getSendRate(), step.rate);
        EXPECT_EQ(alone->getSaturationLimit(), step.limit);
    }
}

// The system's clock for the send statistics, read by the send worker: an atomic the test sets.
std::atomic<int64_t> g_microseconds{0};
qen::Clock::TimeOfDay fakeTimeOfDay() {
    const int64_t now = g_microseconds.load();
    return {now / 1000000, now % 1000000};
}

TEST_F(SerialNetworkPeerTest, SustainedSendingRaisesTheLimitAndSaturates) {
    g_microseconds = 0;
    system().internals->frameClock = qen::Clock(fakeTimeOfDay);
    system().internals->frameClock.reset();
    system().getTime(); // the frame time the new Peers start from
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    SocketPairPeer* sender = link(clientPeer);
    EXPECT_EQ(sender->getSaturationLimit(), 32768u) << "everything so far went out in one millisecond";
    std::mt19937 random(5);
    Bytes payload(1 << 20);
    for (uint8_t& byte : payload)
        byte = uint8_t(random());
    // While the carrier takes nothing, a flushed packet larger than the limit saturates.
    sender->refuseBytes = true;
    SmartPointer<Packet> big = rawPacket(payload, 1, 0, 1, 0);
    big->setSendImmediately(true);
    clientPeer->sendPacket(big.get(), false);
    EXPECT_TRUE(sender->isSaturated());
    ASSERT_TRUE(pumpUntil([&] { return sender->waits.load() > 2; }));
    EXPECT_TRUE(sender->isSaturated());
    sender->refuseBytes = false;
    ASSERT_TRUE(pumpUntil([&] { return serverService->received.size() == 1; }));
    // The send job leaves the queue's workload just after its last byte has gone.
    EXPECT_TRUE(pumpUntil([&] { return !sender->isSaturated(); }));
    // A second later 4 MiB more: far above 1 MiB per second, so the limit is at its top.
    g_microseconds = 1000000;
    for (int i = 0; i < 4; ++i)
        clientPeer->sendPacket(rawPacket(payload, 1, 0, int16_t(2 + i), 0).get(), false);
    ASSERT_TRUE(pumpUntil([&] { return serverService->received.size() == 5; }));
    EXPECT_GT(sender->getSendRate(), 4000000u);
    EXPECT_EQ(sender->getSaturationLimit(), 1u << 20);
}

TEST_F(SerialNetworkPeerTest, CarrierThatTakesNothingWaitsUntilTheLinkCloses) {
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    SocketPairPeer* sender = link(clientPeer);
    sender->refuseBytes = true;
    SmartPointer<Packet> packet = rawPacket(Bytes(100, 'q'), 1, 0, 1, 0);
    packet->setSendImmediately(true);
    clientPeer->sendPacket(packet.get(), false);
    ASSERT_TRUE(pumpUntil([&] { return sender->waits.load() >= 3; }));
    // Closing disables the send queue: the waiting job gives up and the close returns.
    clientPeer->close(NetCode::ClosedLocally);
    EXPECT_TRUE(sender->isSendClosed());
}

TEST_F(SerialNetworkPeerTest, ClosedLinkStillTakesPacketsButOnlyRecyclesThem) {
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    SocketPairPeer* sender = link(clientPeer);
    sender->freeNetworkResources(true);
    qen::SerialNetwork::JobPool& pool = *clientNetwork->outgoingJobs;
    const size_t idle = pool.getIdleCount();
    const uint64_t sent = clientPeer->rawBytesSent.load();
    for (int i = 0; i < 5; ++i) {
        SmartPointer<Packet> packet = rawPacket(Bytes(100, 'q'), 1, 0, int16_t(i), 0);
        packet->setSendImmediately(true);
        sender->sendPacket(packet.get(), false);
    }
    sender->flushPackets();
    // Every job taken comes back without a byte written.
    ASSERT_TRUE(pumpUntil([&] { return sender->getQueuedSendBytes() == 0 && pool.getIdleCount() >= idle; }));
    EXPECT_EQ(clientPeer->rawBytesSent.load(), sent);
    EXPECT_TRUE(serverService->received.empty());
}

TEST_F(SerialNetworkPeerTest, DropsPayloadsThatNoFrameCanCarry) {
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t sent = clientPeer->payloadBytesSent.load();
    LogCapture log;
    // Untouched pages of a fresh block cost nothing.
    SmartPointer<Packet> huge(
        new Packet(std::unique_ptr<unsigned char[]>(new unsigned char[1u << 27]), 1u << 27));
    huge->setID(5);
    clientPeer->sendPacket(huge.get(), false);
    EXPECT_THAT(log.text(), HasSubstr("[NETWORK.SERIAL] dropping outgoing packet with too large payloadsize, "
                                      "id=5, payloadSize=134217728"));
    EXPECT_EQ(clientPeer->payloadBytesSent.load(), sent);
}

TEST_F(SerialNetworkPeerTest, WarnsAboutVeryLargePayloadsAndSendsThem) {
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    LogCapture log;
    clientPeer->sendPacket(rawPacket(Bytes(0x400000, 1), 1, 0, 9, 0).get(), false);
    ASSERT_TRUE(pumpUntil([&] { return serverService->received.size() == 1; }));
    EXPECT_THAT(log.text(), HasSubstr("[NETWORK.SERIAL] outgoing packet has a very large payloadsize, id=9, "
                                      "payloadSize=4194304"));
}

struct BadInputRow {
    const char* what;
    Bytes introduction;
    std::function<Bytes()> stream; // after the introduction; null for none
    std::vector<std::string> lines;
};

Bytes intro() {
    return {'Q', 'E', 'N', 0, 1, 2, 0, 0};
}

TEST_F(SerialNetworkPeerTest, BadInputClosesTheConnectionOnceAndDeliversNothingAfter) {
    SmartPointer<Packet> good = rawPacket({1, 2, 3}, 1, 0, 77, 0);
    const Bytes goodFrame = frameOf(*good);
    const std::vector<BadInputRow> rows = {
        {"wrong magic",
         {'Q', 'E', 'X', 0, 1, 2, 0, 0},
         nullptr,
         {"received corrupted stream, invalid intro", "received corrupted stream, invalid protocol header"}},
        {"lowest version above the highest",
         {'Q', 'E', 'N', 0, 2, 1, 0, 0},
         nullptr,
         {"received corrupted stream, invalid min max version",
          "received corrupted stream, invalid protocol header"}},
        {"no common version",
         {'Q', 'E', 'N', 0, 3, 9, 0, 0},
         nullptr,
         {"received corrupted stream, no protocol version negotiable",
          "received corrupted stream, invalid protocol header"}},
        {"fourth size byte with bit 7 set",
         intro(),
         [] {
             return compressed({0x40, 0x80, 0x80, 0x81, 0, 0, 0, 0});
         },
         {"invalid size4 end", "received corrupted stream, invalid packet frame"}},
        {"trailer mismatch",
         intro(),
         [&] {
             Bytes frame = goodFrame;
             frame.back() ^= 0x01;
             return compressed(frame);
         },
         {"received corrupted stream, packet checksum fail",
          "received corrupted stream, invalid packet frame"}},
        {"payload over the limit",
         intro(),
         [] {
             return compressed({0x41, 0x80, 0x80, 0x01, 0, 0, 0, 0});
         },
         {"received corrupted stream, invalid packet frame"}},
        {"bad compressed block",
         intro(),
         [] { return Bytes{0x04}; }, // a set bit in an alignment marker
         {"received corrupted stream, inflate failed"}},
    };
    for (const BadInputRow& row : rows) {
        SCOPED_TRACE(row.what);
        connectRawReady();
        ASSERT_FALSE(HasFatalFailure());
        // Payloads of more than 1 MiB are corrupt on this link.
        link(clientPeer)->setIncomingPayloadLimits(1u << 20, 1u << 20);
        clientService->received.clear();
        LogCapture log;
        size_t delivered = 0;
        Bytes bytes = row.introduction;
        if (row.stream) {
            // A good frame comes out before the fault.
            const Bytes first = compressed(goodFrame);
            bytes.insert(bytes.end(), first.begin(), first.end());
            ASSERT_TRUE(writeAll(rawEnd, bytes));
            ASSERT_TRUE(pumpUntil([&] { return clientService->received.size() == 1; }));
            delivered = 1;
            bytes = row.stream();
            // A good frame after the fault, in a stream of its own, must not come out.
            const Bytes more = compressed(goodFrame);
            bytes.insert(bytes.end(), more.begin(), more.end());
        }
        // The bytes arrive in small pieces, so the fault may lie in any job; the link may close
        // before the last ones.
        for (size_t at = 0; at < bytes.size(); at += 5) {
            if (!writeAll(rawEnd, Bytes(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 5))))
                break;
            pump();
        }
        ASSERT_TRUE(pumpUntil([&] { return clientPeer->isClosed(); }));
        pump();
        const std::string text = log.text();
        EXPECT_EQ(clientPeer->closeReason, NetCode::CorruptedStream);
        std::vector<std::string> lines;
        size_t from = 0;
        while ((from = text.find("[NETWORK.SERIAL] ", from)) != std::string::npos) {
            from += std::strlen("[NETWORK.SERIAL] ");
            lines.push_back(text.substr(from, text.find('\n', from) - from));
        }
        EXPECT_EQ(lines, row.lines) << text;
        EXPECT_EQ(countLines(text, {"[DISCONNECT] disconnected, reason=8"}), 1u) << text;
        EXPECT_EQ(clientService->received.size(), delivered);
        EXPECT_THAT(text, HasSubstr("[WARNING] [CONN:"));
        ::close(rawEnd);
        rawEnd = -1;
    }
}

TEST_F(SerialNetworkPeerTest, PayloadLimitIsSmallerBeforeThePeerIsReady) {
    SmartPointer<Packet> big = rawPacket(Bytes((1u << 20) + 1, 7), 1, 0, 3, 0);
    const Bytes stream = compressed(frameOf(*big));
    for (bool ready : {true, false}) {
        SCOPED_TRACE(ready);
        clientPeer = clientNetwork->connectRaw(rawEnd);
        pump();
        if (ready)
            clientPeer->setReady();
        LogCapture log;
        ASSERT_TRUE(writeAll(rawEnd, intro()));
        ASSERT_TRUE(writeAll(rawEnd, stream));
        if (ready) {
            ASSERT_TRUE(pumpUntil([&] { return clientService->received.size() == 1; }));
        } else {
            ASSERT_TRUE(pumpUntil([&] { return clientPeer->isClosed(); }));
            EXPECT_EQ(clientPeer->closeReason, NetCode::CorruptedStream);
        }
        clientPeer->close(NetCode::ClosedLocally);
        ::close(rawEnd);
        rawEnd = -1;
    }
}

TEST_F(SerialNetworkPeerTest, CarrierEndClosesWithCarrierFailed) {
    connectRawReady();
    ASSERT_FALSE(HasFatalFailure());
    ::close(rawEnd);
    rawEnd = -1;
    ASSERT_TRUE(pumpUntil([&] { return clientPeer->isClosed(); }));
    EXPECT_EQ(clientPeer->closeReason, NetCode::CarrierFailed);
}

TEST_F(SerialNetworkPeerTest, FailedCarrierWriteClosesOnce) {
    connectReady();
    ASSERT_FALSE(HasFatalFailure());
    SocketPairPeer* sender = link(clientPeer);
    sender->failSends = true;
    LogCapture log;
    for (int i = 0; i < 20; ++i) {
        SmartPointer<Packet> packet = rawPacket(Bytes(100, 'q'), 1, 0, int16_t(i), 0);
        packet->setSendImmediately(true);
        clientPeer->sendPacket(packet.get(), false);
    }
    ASSERT_TRUE(pumpUntil([&] { return clientPeer->isClosed(); }));
    pump();
    EXPECT_EQ(clientPeer->closeReason, NetCode::CarrierFailed);
    // One close line for the client's connection (the server's end sees the socket close).
    const std::string tag = qen::String::format("[CONN:%08x]", clientPeer->connectionId);
    EXPECT_EQ(countLines(log.text(), {tag, "[DISCONNECT] disconnected, reason=9"}), 1u) << log.text();
}

} // namespace
