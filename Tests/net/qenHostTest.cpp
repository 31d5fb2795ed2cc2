// qen::Host: port allocation and name lookups, networks, opening connections from URIs, the
// pump's dispatch rules and time budget, and the status report.
#include "net/qenHost.h"

#include "core/system/qenReportGenerator.h"
#include "core/types/qenPacket.h"
#include "net/qenNetwork.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenRootService.h"
#include "net/qenService.h"
#include "net/qenTwoHostFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qen::Host;
using qen::Packet;
using qen::Peer;
using qen::Service;
using qen::SmartPointer;
using qen::test::LogCapture;
using qen::test::MemoryNetwork;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts what reaches it; optionally runs an action per packet.
class RecordingService : public Service {
    QEN_OBJECT(RecordingService)

public:
    explicit RecordingService(const char* name = nullptr, bool handled = true)
        : Service(name)
        , handled(handled) {}
    bool packetReceived(Peer* peer, Packet* packet) override {
        ++received;
        lastPeer = peer;
        lastID = packet->getID();
        if (action)
            action(packet);
        return handled;
    }
    void tick() override {
        ++ticks;
        if (tickAction)
            tickAction();
    }

    bool handled;
    int received = 0;
    int ticks = 0;
    int lastID = 0;
    Peer* lastPeer = nullptr;
    std::function<void(Packet*)> action;
    std::function<void()> tickAction;
};

SmartPointer<Packet> packetTo(short port, int16_t id = 100) {
    SmartPointer<Packet> packet(new Packet(0u));
    packet->setDestinationPort(port);
    packet->setSourcePort(1);
    packet->setID(id);
    return packet;
}

class HostTest : public qen::test::SystemTest {};

TEST_F(HostTest, RootServiceHoldsPortZeroAndOthersCountFromOne) {
    SmartPointer<Host> host(new Host);
    EXPECT_EQ(host->getRootService()->getPort(), 0);
    EXPECT_EQ(host->findService("root"), 0);
    RecordingService first, second;
    host->registerService(&first);
    host->registerService(&second);
    EXPECT_EQ(first.getPort(), 1);
    EXPECT_EQ(second.getPort(), 2);
    host->unregisterService(&first);
    host->unregisterService(&second);
}

TEST_F(HostTest, PortSearchWrapsToLowestFreePortAndStopsAfterOneCycle) {
    SmartPointer<Host> host(new Host);
    std::vector<std::unique_ptr<RecordingService>> services;
    for (int i = 1; i < Host::PortCount; ++i) {
        services.push_back(std::make_unique<RecordingService>());
        ASSERT_TRUE(host->registerService(services.back().get()));
    }
    EXPECT_EQ(services.back()->getPort(), 32767);
    // Every port taken: the search gives up instead of running forever.
    RecordingService extra;
    {
        LogCapture log;
        EXPECT_FALSE(host->registerService(&extra));
        EXPECT_THAT(log.text(), HasSubstr("[ERROR] no free service port"));
    }
    EXPECT_EQ(extra.getPort(), -1);
    EXPECT_EQ(extra.getHost(), nullptr);
    // Freed ports come back from 1 upward, never port 0.
    host->unregisterService(services[4].get());
    host->unregisterService(services[2].get());
    ASSERT_TRUE(host->registerService(&extra));
    EXPECT_EQ(extra.getPort(), 3);
    host->unregisterService(&extra);
    for (auto& service : services)
        host->unregisterService(service.get());
}

TEST_F(HostTest, FindsPublishedNamesAndTellsUnknownFromNull) {
    SmartPointer<Host> host(new Host);
    RecordingService echo("echo"), later("echo");
    host->registerService(&echo);
    EXPECT_EQ(host->findService("echo"), echo.getPort());
    host->registerService(&later);
    EXPECT_EQ(host->findService("echo"), later.getPort());
    EXPECT_EQ(host->findService(nullptr), -3);
    EXPECT_EQ(host->findService("never"), -2);
    host->unregisterService(&later);
    EXPECT_EQ(host->findService("echo"), -2);
    // The service keeps its port number after leaving.
    EXPECT_EQ(later.getPort(), 2);
    host->unregisterService(&echo);
}

TEST_F(HostTest, RefusesToReattachOrDetachForeignNetworks) {
    SmartPointer<Host> one(new Host), two(new Host);
    SmartPointer<MemoryNetwork> network(new MemoryNetwork);
    one->addNetwork(network.get());
    LogCapture log;
    two->addNetwork(network.get());
    two->removeNetwork(network.get());
    EXPECT_THAT(log.text(), HasSubstr("[ERROR] reattaching already used network"));
    EXPECT_THAT(log.text(), HasSubstr("[ERROR] detaching non-used network"));
    EXPECT_EQ(network->host, one.get());
}

class HostConnectTest : public qen::test::TwoHostTest {};

TEST_F(HostConnectTest, CompletesSchemeAndPort) {
    struct Row {
        const char* uri;
        int defaultPort;
        const char* host;
        int port;
    };
    const Row rows[] = {
        {"server.test", 0, "server.test", 32000},
        {"server.test", -5, "server.test", 32000},
        {"server.test", 4000, "server.test", 4000},
        {"server.test:4100", 4000, "server.test", 4100},
        {"qsp://server.test:1", 0, "server.test", 1},
        {"qsp://user:secret@server.test:65535/path", 0, "server.test", 65535},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        Peer* peer = clientHost->connectTo(row.uri, false, row.defaultPort);
        ASSERT_NE(peer, nullptr);
        EXPECT_TRUE(peer->isOutgoing());
        EXPECT_EQ(clientNetwork->lastHost, row.host);
        EXPECT_EQ(clientNetwork->lastPort, row.port);
    }
}

TEST_F(HostConnectTest, LogsEveryFailureWithoutUserInfo) {
    struct Row {
        const char* uri;
        const char* line;
    };
    const Row rows[] = {
        {"", "[ERROR] [CONNECT.FAIL] empty URI"},
        {"qsp://a b", "[ERROR] [CONNECT.FAIL] can not decode URI: qsp://a b"},
        {"qsp://user:secret@server.test:0", "[ERROR] [CONNECT.FAIL] can not decode URI: qsp://server.test:0"},
        {"qsp://server.test:65536", "[ERROR] [CONNECT.FAIL] can not decode URI: qsp://server.test:65536"},
        {"qsp://server.test:99999999999",
         "[ERROR] [CONNECT.FAIL] can not decode URI: qsp://server.test:99999999999"},
        {"qsp:///path", "[ERROR] [CONNECT.FAIL] no host found in URI: qsp:///path"},
        {"http://server.test", "[ERROR] [CONNECT.FAIL] can not find suitable network for scheme: http"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        LogCapture log;
        EXPECT_EQ(clientHost->connectTo(row.uri, false, 0), nullptr);
        EXPECT_THAT(log.text(), HasSubstr(row.line));
        EXPECT_THAT(log.text(), Not(HasSubstr("secret")));
    }
    EXPECT_EQ(clientHost->connectTo(nullptr, false, 0), nullptr);
}

TEST_F(HostConnectTest, FirstMatchingNetworkDecidesAndItsRefusalIsFinal) {
    SmartPointer<MemoryNetwork> other(new MemoryNetwork("qsp"));
    clientHost->addNetwork(other.get());
    clientNetwork->refuseConnect = true;
    EXPECT_EQ(clientHost->connectTo("server.test", false, 0), nullptr);
    EXPECT_EQ(other->lastPort, 0);
}

TEST_F(HostConnectTest, LogsConnectLineBehindTheConnectionTag) {
    LogCapture log;
    Peer* peer = clientHost->connectTo("server.test", true, 0);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->quiet);
    EXPECT_THAT(log.text(),
                HasSubstr(std::string(peer->asLogTag()) + "[CONNECT] initiating outgoing connection"));
}

TEST_F(HostConnectTest, RemovingNetworkClosesItsPeersWithShutdown) {
    connect();
    Peer* second = clientHost->connectTo("server.test", false, 0);
    ASSERT_NE(second, nullptr);
    SmartPointer<Peer> keep(second);
    clientHost->removeNetwork(clientNetwork.get());
    EXPECT_TRUE(clientPeer->isClosed());
    EXPECT_EQ(clientPeer->closeReason, qen::NetCode::NetworkShutdown);
    EXPECT_EQ(second->closeReason, qen::NetCode::NetworkShutdown);
    EXPECT_EQ(clientNetwork->freeCount, 1);
    EXPECT_EQ(clientNetwork->host, nullptr);
    EXPECT_EQ(clientHost->getPeerCount(), 0u);
}

class HostDispatchTest : public qen::test::TwoHostTest {};

TEST_F(HostDispatchTest, RoutesByDestinationPortAndWarnsOnBadPorts) {
    connectReady();
    RecordingService service;
    serverHost->registerService(&service);
    RecordingService refusing(nullptr, false);
    serverHost->registerService(&refusing);
    const uint64_t before = serverPeer->packetsReceived.load();

    LogCapture log;
    serverHost->dispatchPacket(serverPeer.get(), packetTo(service.getPort()).get());
    serverHost->dispatchPacket(serverPeer.get(), packetTo(1000).get());
    serverHost->dispatchPacket(serverPeer.get(), packetTo(-4, 77).get());
    serverHost->dispatchPacket(serverPeer.get(), packetTo(refusing.getPort(), 78).get());
    const std::string text = log.text();
    EXPECT_EQ(service.received, 1);
    EXPECT_EQ(service.lastPeer, serverPeer.get());
    EXPECT_THAT(text, HasSubstr("[WARNING] " + std::string(serverPeer->asLogTag()) +
                                "packet received for an invalid service port=-4 id=77"));
    EXPECT_THAT(text,
                HasSubstr("packet not handled by service RecordingService, port=2, packet->getID()=78"));
    // A free port drops silently: two warnings, nothing else.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(serverPeer->packetsReceived.load() - before, 4u);
    serverHost->unregisterService(&service);
    serverHost->unregisterService(&refusing);
}

TEST_F(HostDispatchTest, UnknownRootPacketIsReportedUnhandled) {
    connectReady();
    LogCapture log;
    serverHost->dispatchPacket(serverPeer.get(), packetTo(0, 3).get());
    serverHost->dispatchPacket(serverPeer.get(), packetTo(0, 999).get());
    EXPECT_THAT(log.text(),
                HasSubstr("packet not handled by service RootService, port=0, packet->getID()=3"));
    EXPECT_THAT(log.text(),
                HasSubstr("packet not handled by service RootService, port=0, packet->getID()=999"));
}

TEST_F(HostDispatchTest, AuthenticatingAndMutedPeersNeverReachServices) {
    connect();
    RecordingService service;
    serverHost->registerService(&service);
    const uint64_t before = serverPeer->packetsReceived.load();
    serverHost->dispatchPacket(serverPeer.get(), packetTo(service.getPort()).get());
    EXPECT_EQ(service.received, 0);
    serverPeer->setReady();
    serverPeer->mutedCode = qen::AuthenticationCode::AuthenticationFailed;
    LogCapture log;
    serverHost->dispatchPacket(serverPeer.get(), packetTo(service.getPort()).get());
    EXPECT_EQ(service.received, 0);
    EXPECT_EQ(log.text(), "");
    // Both are still counted as received.
    EXPECT_EQ(serverPeer->packetsReceived.load() - before, 2u);
    serverHost->unregisterService(&service);
}

TEST_F(HostDispatchTest, PumpKeepsDispatchingUntilTheBudgetIsSpent) {
    connectReady();
    RecordingService service;
    serverHost->registerService(&service);
    // Every packet takes 1 ms of the injected clock.
    service.action = [](Packet*) { advanceClock(1); };
    for (int i = 0; i < 1000; ++i)
        serverPeer->consumeIncomingPacket(packetTo(service.getPort()));
    // The budgets the pump is given: 10 ms per tick in the foreground, 250 ms in the background.
    serverHost->processEvents();
    EXPECT_EQ(service.received, 10);
    system().setBackgroundMode(true);
    serverHost->processEvents();
    EXPECT_EQ(service.received, 10 + 250);
    system().setBackgroundMode(false);
    serverHost->unregisterService(&service);
}

TEST_F(HostDispatchTest, EveryPeerGetsOnePacketPerPumpWhateverItCosts) {
    connectReady();
    Peer* second = clientHost->connectTo("server.test", false, 0);
    ASSERT_NE(second, nullptr);
    pump();
    SmartPointer<Peer> secondServer = serverNetwork->connection(1)->peer;
    secondServer->setReady();
    RecordingService service;
    serverHost->registerService(&service);
    service.action = [](Packet*) { advanceClock(50); };
    for (int i = 0; i < 3; ++i) {
        serverPeer->consumeIncomingPacket(packetTo(service.getPort()));
        secondServer->consumeIncomingPacket(packetTo(service.getPort()));
    }
    serverHost->processEvents();
    EXPECT_EQ(service.received, 2);
    serverHost->unregisterService(&service);
}

TEST_F(HostDispatchTest, DispatchMayCloseAnotherPeerOfTheSamePump) {
    connectReady();
    Peer* second = clientHost->connectTo("server.test", false, 0);
    ASSERT_NE(second, nullptr);
    pump();
    Peer* secondServer = serverNetwork->connection(1)->peer;
    secondServer->setReady();
    RecordingService service;
    serverHost->registerService(&service);
    service.action = [&](Packet*) { secondServer->close(qen::NetCode::ClosedLocally); };
    serverPeer->consumeIncomingPacket(packetTo(service.getPort()));
    secondServer->consumeIncomingPacket(packetTo(service.getPort()));
    serverHost->processEvents();
    EXPECT_EQ(service.received, 1);
    EXPECT_EQ(serverHost->getPeerCount(), 1u);
    pump(2);
    serverHost->unregisterService(&service);
}

TEST_F(HostDispatchTest, ServiceMayStopItsOwnTickAndOthersStillRun) {
    SmartPointer<Host> host(new Host);
    RecordingService first, second;
    first.tickAction = [&] { first.disableTick(); };
    host->registerService(&first);
    second.wantsTick = true;
    host->registerService(&second);
    first.enableTick();
    host->processEvents();
    host->processEvents();
    EXPECT_EQ(first.ticks, 1);
    EXPECT_EQ(second.ticks, 2);
    host->unregisterService(&first);
    host->unregisterService(&second);
}

TEST_F(HostDispatchTest, MutesOtherDevicesOfTheSameUserOnly) {
    connectReady();
    SmartPointer<Peer> other(clientHost->connectTo("server.test", false, 0));
    pump();
    SmartPointer<Peer> otherServer = serverNetwork->connection(1)->peer;
    qen::GUID user, device, otherDevice;
    user.setWord(0, 1);
    device.setWord(0, 2);
    otherDevice.setWord(0, 3);
    serverPeer->setServerUserGUID(user);
    serverPeer->setServerDeviceGUID(device);
    otherServer->setServerUserGUID(user);
    otherServer->setServerDeviceGUID(otherDevice);
    serverHost->muteAllIncomingFromUserExceptDevice(user, device, qen::AuthenticationCode::PasswordChanged,
                                                    "Your password has been changed");
    EXPECT_FALSE(serverPeer->isMuted());
    EXPECT_EQ(otherServer->mutedCode, qen::AuthenticationCode::PasswordChanged);
    LogCapture log;
    serverHost->iterateAllIncomingFromUserExceptDevice(user, device, {});
    EXPECT_THAT(log.text(), HasSubstr("[ERROR]"));
}

TEST_F(HostDispatchTest, ReportListsNetworksServicesAndPeers) {
    connectReady();
    serverHost->setProductName("Test Server");
    RecordingService echo("echo");
    serverHost->registerService(&echo);
    serverPeer->loginName = "alice";
    SmartPointer<qen::ReportGenerator> generator(new qen::ReportGenerator);
    serverHost->report(generator.get());
    const std::string text = generator->getReport();
    EXPECT_THAT(text, HasSubstr("host: product=Test Server\n"));
    EXPECT_THAT(text, HasSubstr("networks: 1 registered\n"));
    EXPECT_THAT(text, HasSubstr("network 0: protocolname=qsp peers=1\n"));
    EXPECT_THAT(text, HasSubstr("service 0: RootService publishName=root port=0\n"));
    EXPECT_THAT(text, HasSubstr("service 1: RecordingService publishName=echo port=1\n"));
    EXPECT_THAT(text, HasSubstr("peers: 1 connected\n"));
    EXPECT_THAT(text, HasSubstr("peer 0: uri=memory-client login=alice\n"));
    serverHost->unregisterService(&echo);
}

TEST_F(HostDispatchTest, VerboseReportShowsRemoteReportAndAsksAgain) {
    connectReady();
    serverPeer->grantRight("root.status");
    SmartPointer<qen::ReportGenerator> generator(new qen::ReportGenerator);
    generator->setVerbosity(2);
    clientHost->report(generator.get());
    EXPECT_THAT(std::string(generator->getReport()), Not(HasSubstr("internal status report:")));
    pump(3);
    ASSERT_FALSE(clientPeer->getLastStatusReport().empty());
    SmartPointer<qen::ReportGenerator> second(new qen::ReportGenerator);
    second->setVerbosity(2);
    clientHost->report(second.get());
    EXPECT_THAT(std::string(second->getReport()), HasSubstr("internal status report:\n"));
}

} // namespace
