// qen::CFSNetwork and qen::CFSNetworkPeer over loopback TCP: the carrier comes up without the
// send delay on both ends, each way a connection fails closes with its reason (a name that does
// not resolve, a refused port, a connect that never completes, a silent server, a server that
// hangs up), redials to an absent server log once a minute, bursts of every size arrive whole, no write
// raises SIGPIPE, freeing twice is harmless, a serving loop can block on the sockets, and the reachability
// rules run on reports from a fake source.
#include "glue-cfs/qenCFSNetworkPeer.h"

#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenReachabilitySource.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenNetCode.h"
#include "net/qenRootClient.h"
#include "support/qenLoopbackFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using qen::CFSNetworkPeer;
using qen::NetCode;
using qen::Peer;
using qen::SmartPointer;
using qen::test::LogCapture;

// A blocking connection to 127.0.0.1:port, made by the test itself.
int connectBlocking(int port) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return client;
}

// A TCP socket on 127.0.0.1 with an ephemeral port; listening with the given backlog, or only
// bound (connects to it are refused).
struct LoopbackSocket {
    explicit LoopbackSocket(int backlog) {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (backlog >= 0)
            ::listen(socket, backlog);
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { ::close(socket); }
    std::string uri() const { return "qsp://127.0.0.1:" + std::to_string(port); }
    int socket = -1;
    int port = 0;
};

bool noDelay(int socket) {
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 && value != 0;
}

CFSNetworkPeer* carrier(Peer* peer) {
    return peer ? static_cast<CFSNetworkPeer*>(peer->getNetworkPeer()) : nullptr;
}

// Counts SIGPIPE while it lives, and puts the earlier handling back.
class SigpipeCounter {
public:
    SigpipeCounter() {
        s_count = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { s_count.fetch_add(1); };
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, &m_previous);
    }
    ~SigpipeCounter() { sigaction(SIGPIPE, &m_previous, nullptr); }
    int count() const { return s_count.load(); }

private:
    static inline std::atomic<int> s_count{0};
    struct sigaction m_previous {};
};

class CFSNetworkPeerTest : public qen::test::LoopbackTest {
protected:
    // Connects to the URI and pumps until the client's Peer closes; its reason. With `advance`,
    // the clock moves on by that much once the connect is under way.
    int closeReasonConnectingTo(const std::string& uri, uint32_t advance) {
        clientPeer = clientHost->connectTo(uri.c_str(), false, 0);
        if (!clientPeer)
            return -1;
        if (advance) {
            if (!pumpUntil([&] {
                    CFSNetworkPeer* link = carrier(clientPeer.get());
                    return !link || link->getState() == CFSNetworkPeer::Connecting;
                }))
                return -1;
            pump(advance);
        }
        if (!pumpUntil([&] { return clientPeer->isClosed(); }))
            return -1;
        return int(clientPeer->closeReason);
    }
};

TEST_F(CFSNetworkPeerTest, CarrierComesUpWithoutSendDelayOnBothEnds) {
    serverHost->setGuestsSupported(true);
    LogCapture log;
    connect();
    ASSERT_NE(clientPeer, nullptr);
    // Resolution runs on a worker: the connection waits for it instead of the main thread.
    EXPECT_EQ(carrier(clientPeer.get())->getState(), CFSNetworkPeer::Resolving);
    EXPECT_EQ(clientPeer->getNetworkPeer()->address, serverURI());
    ASSERT_TRUE(pumpUntil([&] { return bothReady(); }));
    EXPECT_TRUE(noDelay(carrier(clientPeer.get())->getSocket()));
    EXPECT_TRUE(noDelay(carrier(serverPeer())->getSocket()));
    EXPECT_FALSE(clientPeer->isMobileConnectionLine());
    const std::string text = log.text();
    EXPECT_EQ(LogCapture::countOccurrences(text, "[CONNECT.SUCCESS] outgoing connection established"), 1);
    EXPECT_EQ(LogCapture::countOccurrences(text, "[CONNECT.SUCCESS] incoming connection established"), 1);
}

TEST_F(CFSNetworkPeerTest, FailuresBeforeTheCarrierCloseWithSixOrSeven) {
    const LoopbackSocket refusing(-1);
    LoopbackSocket full(0);
    // The one place of a backlog of 0 is taken: later handshakes are dropped unanswered.
    const int occupant = connectBlocking(full.port);
    struct Row {
        const char* name;
        std::string uri;
        uint32_t advance;
        int reason;
    };
    const Row rows[] = {
        // Two dots make a name the resolver refuses without asking any name server.
        {"unresolvable", "qsp://unresolvable..invalid:4000", 0, NetCode::CarrierFailedBeforeConnect},
        {"refused", refusing.uri(), 0, NetCode::CarrierFailedBeforeConnect},
        {"never answered", full.uri(), qen::Peer::ConnectTimeoutMs, NetCode::ConnectTimeout},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        EXPECT_EQ(closeReasonConnectingTo(row.uri, row.advance), row.reason);
        EXPECT_EQ(LogCapture::countOccurrences(log.text(), "[CONNECT.FAIL] failed connection attempt: " +
                                                               std::to_string(row.reason)),
                  1);
    }
    ::close(occupant);
}

TEST_F(CFSNetworkPeerTest, RedialsToAnAbsentServerWriteTheirFailureOnceAMinuteWithACount) {
    // A client redials once a second while its server is away (refused, or a name that does not
    // resolve): the first failure is written, then one line a minute counting the attempts it
    // stands for. A carrier that comes up starts a new run.
    const LoopbackSocket refusing(-1);
    const struct {
        const char* name;
        std::string uri;
        const char* line;
    } rows[] = {
        {"refused", refusing.uri(), "can not connect: "},
        {"unresolvable", "qsp://unresolvable..invalid:4000", "can not resolve host: "},
    };
    serverHost->setGuestsSupported(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto redial = [&](uint32_t afterMs) {
            pump(afterMs);
            ASSERT_EQ(closeReasonConnectingTo(row.uri, 0), NetCode::CarrierFailedBeforeConnect);
        };
        LogCapture log;
        redial(1000);
        for (int attempt = 1; attempt < 60; ++attempt)
            redial(1000);
        std::vector<std::string> lines;
        for (const std::string& line : log.lines())
            if (line.find(row.line) != std::string::npos)
                lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << log.text();
        EXPECT_EQ(lines[0].find("[WARNING] "), 0u) << lines[0];
        EXPECT_EQ(lines[0].find("failed attempts"), std::string::npos) << "the first stands for itself";

        LogCapture minute;
        redial(1000); // 60 s after the written line
        EXPECT_EQ(minute.count(std::string(row.line)), 1) << minute.text();
        EXPECT_EQ(minute.count("(60 failed attempts since the last line)"), 1) << minute.text();

        // The server answers: the next failure is written at once, as the first of a new run.
        LogCapture reached;
        redial(1000);
        connect();
        ASSERT_TRUE(pumpUntil([&] { return bothReady(); }));
        EXPECT_EQ(reached.count("carrier up after 1 more failed attempts"), 1) << reached.text();
        clientPeer->close(NetCode::ClosedLocally);
        serverPeers.clear();
        LogCapture again;
        redial(1000);
        EXPECT_EQ(again.count(std::string(row.line)), 1) << again.text();
        EXPECT_EQ(again.count("failed attempts"), 0) << again.text();
        // The next row starts a run of its own.
        connect();
        ASSERT_TRUE(pumpUntil([&] { return bothReady(); }));
        clientPeer->close(NetCode::ClosedLocally);
        serverPeers.clear();
    }
}

TEST_F(CFSNetworkPeerTest, SilentServerClosesWithAuthenticationTimeout) {
    const LoopbackSocket silent(8);
    clientPeer = clientHost->connectTo(silent.uri().c_str(), false, 0);
    ASSERT_TRUE(pumpUntil([&] { return clientPeer->isAuthenticating() && !clientPeer->isConnecting(); }));
    pump(qen::Peer::ConnectTimeoutMs - 1);
    EXPECT_FALSE(clientPeer->isClosed());
    pump(1);
    ASSERT_TRUE(clientPeer->isClosed());
    EXPECT_EQ(clientPeer->closeReason, NetCode::AuthenticationTimeout);
}

TEST_F(CFSNetworkPeerTest, ServerHangingUpClosesWithNineAndWritesRaiseNoSignal) {
    SigpipeCounter sigpipe;
    for (bool byWriting : {false, true}) {
        SCOPED_TRACE(byWriting ? "found by writing" : "found by reading");
        serverHost->setGuestsSupported(true);
        connect();
        ASSERT_TRUE(pumpUntil([&] { return bothReady(); }));
        if (byWriting) {
            // The connection can no longer send: every write fails as on a vanished peer.
            ::shutdown(carrier(clientPeer.get())->getSocket(), SHUT_WR);
            clientPeer->getRootClient()->sendPing();
            clientNetwork->flush();
        } else {
            serverPeer()->close(NetCode::ClosedLocally);
        }
        ASSERT_TRUE(pumpUntil([&] { return clientPeer->isClosed(); }));
        EXPECT_EQ(clientPeer->closeReason, NetCode::CarrierFailed);
        if (serverPeer())
            serverPeer()->close(NetCode::ClosedLocally);
        serverPeers.clear();
    }
    EXPECT_EQ(sigpipe.count(), 0);
}

TEST_F(CFSNetworkPeerTest, BurstsOfEverySizeArriveWholeThroughShortAndFullReads) {
    // The client reads without asking the socket first and ends a pass at a read that came back
    // short: what arrives after it must come in a later pass, none of it lost or read twice.
    serverHost->setGuestsSupported(true);
    connect();
    ASSERT_TRUE(pumpUntil([&] { return bothReady(); }));
    Peer* server = serverPeer();
    const uint64_t packetsBefore = clientPeer->packetsReceived.load();
    const uint64_t bytesBefore = clientPeer->payloadBytesReceived.load();
    const uint64_t sentPacketsBefore = server->packetsSent.load();
    const uint64_t sentBytesBefore = server->payloadBytesSent.load();
    // Payloads around the 64 KiB read buffer and well past it, single and in bursts; a burst is
    // flushed at once and the client steps once before the next, so reads meet partial frames.
    const unsigned sizes[] = {1, 700, 65535, 65536, 65537, 131072, 3, 250000, 40000, 64 * 1024 - 20};
    uint64_t packets = 0, bytes = 0;
    for (int burst = 0; burst < 24; ++burst) {
        for (int i = 0; i <= burst % 5; ++i) {
            const unsigned size = sizes[(burst * 3 + i) % std::size(sizes)];
            SmartPointer<qen::Packet> packet(new qen::Packet(size));
            packet->setID(int16_t(1 + burst));
            // A port without a service: the host counts the packet and drops it.
            packet->setDestinationPort(300);
            server->sendPacket(packet.get(), false);
            ++packets;
            bytes += packet->getPayloadSize();
        }
        serverNetwork->flush();
        pump();
    }
    ASSERT_EQ(server->packetsSent.load() - sentPacketsBefore, packets);
    ASSERT_EQ(server->payloadBytesSent.load() - sentBytesBefore, bytes);
    EXPECT_TRUE(pumpUntil([&] { return clientPeer->packetsReceived.load() - packetsBefore >= packets; }));
    // A few more steps: nothing beyond what was sent turns up.
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_EQ(clientPeer->packetsReceived.load() - packetsBefore, packets);
    EXPECT_EQ(clientPeer->payloadBytesReceived.load() - bytesBefore, bytes);
    EXPECT_FALSE(clientPeer->isClosed());
}

TEST_F(CFSNetworkPeerTest, FreeingTwiceClosesTheSocketOnce) {
    serverHost->setGuestsSupported(true);
    connect();
    ASSERT_TRUE(pumpUntil([&] { return bothReady(); }));
    SmartPointer<CFSNetworkPeer> link(carrier(clientPeer.get()));
    const int socket = link->getSocket();
    ASSERT_GE(socket, 0);
    link->freeNetworkResources(true);
    EXPECT_EQ(link->getSocket(), -1);
    EXPECT_EQ(link->getState(), CFSNetworkPeer::Closed);
    // The number is free again; give it to another file. A second free must leave that alone.
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::dup2(other, socket), socket);
    link->freeNetworkResources(true);
    EXPECT_NE(::fcntl(socket, F_GETFD), -1);
    ::close(socket);
    ::close(other);
    clientPeer->close(NetCode::ClosedLocally);
    EXPECT_EQ(link->getSocket(), -1);
}

TEST_F(CFSNetworkPeerTest, ServingLoopBlocksOnTheSocketsUntilAClientComes) {
    qen::SocketSelectSet set;
    serverNetwork->fillSelectSet(&set);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.wait(0), 0);
    const int client = connectBlocking(serverNetwork->getPort());
    EXPECT_EQ(set.wait(60000), 1);
    EXPECT_TRUE(set.isReady(serverNetwork->getListener()));
    pump();
    ASSERT_NE(serverPeer(), nullptr);
    // The accepted connection is watched for bytes from now on.
    set.clear();
    serverNetwork->fillSelectSet(&set);
    EXPECT_EQ(set.size(), 2u);
    ::close(client);
}

// A fake source: records what is watched and lets the test report.
class FakeReachability : public qen::ReachabilitySource {
    QEN_OBJECT(FakeReachability)

public:
    void watch(CFSNetworkPeer* peer, const char* host) override {
        watched = peer;
        hostName = host;
    }
    void unwatch(CFSNetworkPeer* peer) override {
        if (peer == watched)
            watched = nullptr;
        ++unwatches;
    }
    CFSNetworkPeer* watched = nullptr;
    std::string hostName;
    int unwatches = 0;
};

TEST_F(CFSNetworkPeerTest, MovingFromAMobileLineToWiFiClosesWithSixteen) {
    struct Report {
        bool reachable;
        bool mobile;
    };
    struct Row {
        const char* name;
        std::vector<Report> reports;
        bool closed;
        bool mobileAfter;
    };
    const Row rows[] = {
        {"mobile, then Wi-Fi", {{true, true}, {true, false}}, true, true},
        {"mobile twice, then Wi-Fi", {{true, true}, {true, true}, {true, false}}, true, true},
        {"Wi-Fi, then mobile", {{true, false}, {true, true}}, false, true},
        {"Wi-Fi twice", {{true, false}, {true, false}}, false, false},
        {"mobile, then unreachable, then Wi-Fi", {{true, true}, {false, false}, {true, false}}, false, false},
        {"Wi-Fi first, reported without reach", {{false, false}, {true, false}}, false, false},
    };
    SmartPointer<FakeReachability> source(new FakeReachability);
    clientNetwork->setReachabilitySource(source.get());
    serverHost->setGuestsSupported(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connect();
        ASSERT_TRUE(pumpUntil([&] { return bothReady(); }));
        ASSERT_EQ(source->watched, carrier(clientPeer.get()));
        EXPECT_EQ(source->hostName, "127.0.0.1");
        for (const Report& report : row.reports)
            source->watched->reachabilityChanged(report.reachable, report.mobile);
        EXPECT_EQ(clientPeer->isClosed(), row.closed);
        if (row.closed) {
            EXPECT_EQ(clientPeer->closeReason, NetCode::NetworkChanged);
            EXPECT_EQ(source->watched, nullptr);
        } else {
            EXPECT_EQ(clientPeer->isMobileConnectionLine(), row.mobileAfter);
            clientPeer->close(NetCode::ClosedLocally);
        }
        serverPeer()->close(NetCode::ClosedLocally);
        serverPeers.clear();
    }
    EXPECT_EQ(source->unwatches, int(std::size(rows)));
}

} // namespace
