// qen::Network and qen::NetworkPeer: the defaults of a transport connection, and how a network
// disconnects its connections before it frees its resources.
#include "net/qenNetwork.h"

#include "net/qenHost.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeer.h"
#include "net/qenTwoHostFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::NetCode;
using qen::Peer;
using qen::SmartPointer;
using qen::test::LogCapture;
using qen::test::MemoryNetwork;
using ::testing::HasSubstr;

// A transport that only has what the base class gives, and records the order of events.
class BareNetworkPeer : public qen::NetworkPeer {
public:
    BareNetworkPeer(qen::Network* network, std::vector<std::string>& events)
        : NetworkPeer(network)
        , events(events) {}
    void sendPacket(qen::Packet*, bool) override {}
    void freeNetworkResources(bool) override { events.push_back("free peer"); }
    std::vector<std::string>& events;
};

class NetworkTest : public qen::test::TwoHostTest {};

TEST_F(NetworkTest, DefaultConnectionHasNoEncryptionAndFullQuality) {
    std::vector<std::string> events;
    SmartPointer<BareNetworkPeer> connection(new BareNetworkPeer(nullptr, events));
    EXPECT_EQ(connection->address, "unknown");
    EXPECT_FALSE(connection->isSaturated());
    EXPECT_EQ(connection->getConnectionQuality(), 1.0f);
    EXPECT_FALSE(connection->isMobileConnectionLine());
    LogCapture log;
    EXPECT_FALSE(connection->enableEncryption());
    EXPECT_THAT(log.text(),
                HasSubstr("[WARNING] encryption enabled, though network protocol does not support it"));
}

TEST_F(NetworkTest, DisconnectClosesEveryPeerWithShutdownBeforeFreeing) {
    connect();
    SmartPointer<Peer> second(clientHost->connectTo("server.test", false, 0));
    pump();
    std::vector<int> reasons;
    clientPeer->signalClosed.connect([&] { reasons.push_back(clientPeer->closeReason); });
    second->signalClosed.connect([&] {
        reasons.push_back(second->closeReason);
        EXPECT_EQ(clientNetwork->freeCount, 0);
    });
    clientNetwork->disconnect();
    EXPECT_EQ(reasons, (std::vector<int>{NetCode::NetworkShutdown, NetCode::NetworkShutdown}));
    EXPECT_EQ(clientNetwork->freeCount, 1);
    EXPECT_TRUE(clientNetwork->peers.empty());
}

TEST_F(NetworkTest, ClosedConnectionLeavesItsNetworkButLivesUntilTheNextStep) {
    std::vector<std::string> events;
    qen::WeakPointer<BareNetworkPeer> watch;
    {
        auto* connection = new BareNetworkPeer(clientNetwork.get(), events);
        watch = connection;
        connection->close();
        EXPECT_EQ(connection->network, nullptr);
        EXPECT_TRUE(clientNetwork->peers.empty());
    }
    EXPECT_NE(watch.get(), nullptr);
    system().processEvents(0);
    EXPECT_EQ(watch.get(), nullptr);
    EXPECT_EQ(events, std::vector<std::string>{"free peer"});
}

} // namespace
