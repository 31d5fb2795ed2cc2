// qen::Peer: connection states and their timeouts, the keep-alive probe and ping, the received
// queues, sending, credentials and their wiping, rights, muting, connection quality, close lines
// and a Peer closed from inside its own packet step.
#include "net/qenPeer.h"

#include "core/types/qenPacket.h"
#include "net/qenClient.h"
#include "net/qenHost.h"
#include "net/qenNetworkPeer.h"
#include "net/qenRootClient.h"
#include "net/qenRootProtocol.h"
#include "net/qenRootService.h"
#include "net/qenService.h"
#include "net/qenTwoHostFixture.h"
#include "support/qenFreedSecretWatch.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qen::AuthenticationCode;
using qen::Client;
using qen::NetCode;
using qen::Packet;
using qen::Peer;
using qen::SmartPointer;
using qen::test::LogCapture;
using qen::test::MemoryNetworkPeer;
using ::testing::HasSubstr;
using ::testing::Not;
namespace Root = qen::RootProtocol;

// Gives the tests the client's end of the connection and the packets waiting there. Time stands
// still unless a test passes milliseconds as the second argument of pump, which is why limits are
// checked in pairs: one step that lands exactly on the limit, then one more millisecond.
class PeerTest : public qen::test::TwoHostTest {
protected:
    // Looked up anew on each call, so a test may connect first and ask afterwards. Index 0 is the
    // first connection the client's network made.
    MemoryNetworkPeer* clientConnection() { return clientNetwork->connection(0); }
    // Packets the client has put on the wire since the last call, by ID.
    std::vector<int> sentIDs() {
        // Copies the IDs and leaves the packets where they are; a test that wants a fresh start
        // clears the outbox itself, as the mute test does.
        std::vector<int> ids;
        for (const auto& packet : clientConnection()->outbox)
            ids.push_back(packet->getID());
        return ids;
    }
};

TEST_F(PeerTest, QuietAttemptWithoutCarrierTimesOutSilently) {
    // Set before connectTo, so the attempt can't leave CarrierConnecting and only that state's
    // timeout can end it.
    clientNetwork->carrierUp = false;
    SmartPointer<Peer> peer(clientHost->connectTo("server.test", true, 0));
    ASSERT_NE(peer, nullptr);
    LogCapture log;
    // The limit must be exceeded, not just reached: at 15000 ms the peer is still connecting, at
    // 15001 ms it is closed.
    pump(1, 15000);
    EXPECT_EQ(peer->getState(), Peer::CarrierConnecting);
    pump(1, 1);
    EXPECT_TRUE(peer->isClosed());
    EXPECT_EQ(peer->closeReason, NetCode::ConnectTimeout);
    EXPECT_THAT(log.text(), Not(HasSubstr(std::string(peer->asLogTag()) + "[CONNECT.FAIL]")));
    // The host drops a closed peer from its own list; the test's SmartPointer is what keeps the
    // object readable after that.
    EXPECT_EQ(clientHost->getPeerCount(), 0u) << log.text();
}

TEST_F(PeerTest, LoudAttemptLogsItsFailureReason) {
    clientNetwork->carrierUp = false;
    // The second argument is the only difference from the quiet attempt above: with false, the
    // same timeout leaves a line in the log.
    SmartPointer<Peer> peer(clientHost->connectTo("server.test", false, 0));
    LogCapture log;
    pump(1, 15001);
    EXPECT_THAT(log.text(), HasSubstr("[CONNECT.FAIL] failed connection attempt: 7"));
}

TEST_F(PeerTest, EachEarlyStateHasItsOwnTimeout) {
    connect();
    // Moves just the client's end by hand, so the two ends sit in different states and one pump
    // past 15000 ms closes each with its own reason.
    clientPeer->setGatewayConnected();
    EXPECT_EQ(clientPeer->getState(), Peer::Gateway);
    LogCapture log;
    pump(1, 15001);
    EXPECT_EQ(clientPeer->closeReason, NetCode::ResponseTimeout);
    EXPECT_EQ(serverPeer->closeReason, NetCode::AuthenticationTimeout);
    // This line comes from the server's end: the client's ResponseTimeout is logged as 14, as the
    // idle test below shows.
    EXPECT_THAT(log.text(), HasSubstr("[DISCONNECT] disconnected, reason=13, sent="));
}

TEST_F(PeerTest, IdleReadyPeerIsPingedOnceAfterLimitAndClosedFifteenSecondsLater) {
    connectReady();
    // The server hears the ping, but its answers are lost.
    serverNetwork->connection(0)->deliverPackets = false;
    // Connecting has already sent packets, so the counter is compared with this starting value and
    // not with zero.
    const uint64_t sent = clientPeer->packetsSent.load();
    // Exactly the idle limit passes here and nothing is sent; the ping goes out with the next
    // millisecond.
    pump(1, Peer::OutgoingIdleLimitMs);
    EXPECT_EQ(clientPeer->packetsSent.load(), sent);
    pump(1, 1);
    EXPECT_EQ(clientPeer->packetsSent.load(), sent + 1);
    // The probe's 15 s run from the ping. With L as the idle limit, the ping goes out at L + 1,
    // the peer is still ready at L + 15001 and closes at L + 15002, with no second ping in
    // between.
    pump(1, 15000);
    EXPECT_EQ(clientPeer->packetsSent.load(), sent + 1);
    EXPECT_TRUE(clientPeer->isReady());
    LogCapture log;
    pump(1, 1);
    EXPECT_TRUE(clientPeer->isClosed());
    EXPECT_EQ(clientPeer->closeReason, NetCode::ResponseTimeout);
    EXPECT_THAT(log.text(), HasSubstr("[DISCONNECT] disconnected, reason=14"));
}

TEST_F(PeerTest, ArrivingBytesEndTheProbe) {
    connectReady();
    serverNetwork->connection(0)->deliverPackets = false;
    pump(1, Peer::OutgoingIdleLimitMs + 1);
    pump(1, 10000);
    // One sign of life inside the probe's 15 s keeps the connection.
    clientPeer->updateLastLifeSign();
    // 10000 + 5001 is 15001 ms since the ping, enough to close a silent peer, but only 5001 ms
    // since the sign of life.
    pump(1, 5001);
    EXPECT_FALSE(clientPeer->isClosed());
}

TEST_F(PeerTest, WaitingQueryPingsAfterFiveSecondsNotBefore) {
    connectReady();
    serverNetwork->connection(0)->deliverPackets = false;
    SmartPointer<Client> client(new Client(clientPeer.get(), short(5)));
    SmartPointer<Client::Query> query(new Client::Query(client.get(), -1));
    // Set by hand because the test sends no request of its own; the flag marks the query as
    // waiting, which brings the ping forward from the idle limit to five seconds.
    query->expectingResponse = true;
    const uint64_t sent = clientPeer->packetsSent.load();
    // A step in which no time passes: the peer runs once with the query waiting before the five
    // seconds are counted.
    pump(1, 0);
    pump(1, 5000);
    EXPECT_EQ(clientPeer->packetsSent.load(), sent);
    pump(1, 1);
    EXPECT_EQ(clientPeer->packetsSent.load(), sent + 1);
    // The query still waits when the probe runs out: the connection closes.
    pump(1, 10000);
    // 5000 + 1 + 10000 makes 15001 ms of waiting, while the ping is only 10000 ms old. With a
    // query waiting, the ping therefore gets no full 15 s of its own as it does in the idle test.
    EXPECT_TRUE(clientPeer->isClosed());
    // Closing the peer also ends the queries of its clients, so a caller that waits for an answer
    // learns of the loss through the query's error.
    EXPECT_EQ(query->getError()->getDescription(), std::string("peer disconnected"));
}

TEST_F(PeerTest, AnsweredProbeEndsWithoutClosing) {
    connectReady();
    pump(1, Peer::OutgoingIdleLimitMs + 1);
    // More than one step, so the ping can reach the server and its answer can come back. Unlike in
    // the tests above, the server's packets are delivered here.
    pump(4, 5000);
    EXPECT_FALSE(clientPeer->isClosed());
    EXPECT_TRUE(clientPeer->isReady());
}

TEST_F(PeerTest, QueuesKeepFlagOrderFirstQueueBeforeSecond) {
    connectReady();
    std::vector<int> order;
    // Notes the ID of each packet in the order the host hands them over; returning true reports
    // the packet as handled.
    struct Recorder : qen::Service {
        Recorder(std::vector<int>& order)
            : Service(nullptr)
            , order(order) {}
        bool packetReceived(Peer*, Packet* packet) override {
            order.push_back(packet->getID());
            return true;
        }
        // A reference to the test's own vector, which is declared first and therefore outlives the
        // recorder.
        std::vector<int>& order;
    } recorder(order);
    serverHost->registerService(&recorder);
    const int16_t ids[] = {1, 2, 3, 4};
    // Flag 0 puts a packet in the first queue and flag 1 in the second. IDs 1 to 4 with flags 1,
    // 0, 1, 0 give {2, 4} and {1, 3}, each in order of arrival.
    const uint16_t flags[] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        SmartPointer<Packet> packet(new Packet(0u));
        packet->setID(ids[i]);
        packet->setFlags(flags[i]);
        packet->setDestinationPort(recorder.getPort());
        // Goes straight into the peer's queues without the network, and hands over the test's
        // reference.
        serverPeer->consumeIncomingPacket(std::move(packet));
    }
    // Dispatch happens here and not on arrival, otherwise the order would be 1, 2, 3, 4.
    serverHost->processEvents();
    EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
    // The recorder lives on the stack, so the host must forget it before the test body ends.
    serverHost->unregisterService(&recorder);
}

TEST_F(PeerTest, SendingOnClosedPeerWarnsAndOnMutedPeerIsSilent) {
    connectReady();
    SmartPointer<Packet> packet(new Packet(Root::Ping, 0));
    // Written directly instead of through mute(), which would send a user message and log a line
    // of its own.
    clientPeer->mutedCode = AuthenticationCode::AuthenticationFailed;
    const uint64_t sent = clientPeer->packetsSent.load();
    {
        LogCapture log;
        clientPeer->sendPacket(packet.get(), false);
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(clientPeer->packetsSent.load(), sent);
    // Message is the code of a peer that isn't muted. Without this reset the muted state could
    // keep the peer silent and hide the warning for the closed one.
    clientPeer->mutedCode = AuthenticationCode::Message;
    clientPeer->close(NetCode::ClosedLocally);
    LogCapture log;
    clientPeer->sendPacket(packet.get(), false);
    // The expected tag is taken after the close, because its address part disappears once the peer
    // is closed.
    EXPECT_THAT(log.text(), HasSubstr("[WARNING] " + std::string(clientPeer->asLogTag()) +
                                      "trying to send packet to a disconnected peer"));
}

TEST_F(PeerTest, AuthenticationModesFollowTheCredentials) {
    connect();
    struct Row {
        const char* login;
        const char* password;
        int mode;
    };
    // Null and empty count alike as not given. Guest mode needs both values missing; a login or a
    // password alone already selects password mode.
    const Row rows[] = {{"", "", Peer::ModeGuest},
                        {nullptr, nullptr, Peer::ModeGuest},
                        {nullptr, "secret", Peer::ModePassword},
                        {"alice", "", Peer::ModePassword}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << (row.login ? row.login : "null") << "/" << (row.password ? row.password : "null"));
        clientPeer->setAuthentication(row.login, row.password);
        EXPECT_EQ(clientPeer->authenticationMode, row.mode);
    }
    clientPeer->setAuthentication(qen::GUID(), qen::GUID(), "device");
    EXPECT_EQ(clientPeer->authenticationMode, Peer::ModeToken);
    clientPeer->setAuthenticationPasswordSyncByPin("alice", "secret", "1234");
    EXPECT_EQ(clientPeer->authenticationMode, Peer::ModePasswordSyncByPin);
}

TEST_F(PeerTest, SecretsAreWipedAndNeverLoggedOrReported) {
    connectReady();
    // The right belongs to the server's end, which decides whether the status query is answered.
    // Without it no report would arrive and the last checks would have nothing to search.
    serverPeer->grantRight("root.status");
    LogCapture log;
    clientPeer->setAuthenticationPasswordSyncByPin("alice", "s3cr3t-pass", "9876");
    // Nonzero patterns make the wipe visible: zeros found after the close can't be memory that was
    // never filled.
    std::memset(clientPeer->receiveKey, 0xA1, sizeof clientPeer->receiveKey);
    std::memset(clientPeer->receiveNonce, 0xA2, sizeof clientPeer->receiveNonce);
    std::memset(clientPeer->sendKey, 0xA3, sizeof clientPeer->sendKey);
    std::memset(clientPeer->sendNonce, 0xA4, sizeof clientPeer->sendNonce);
    clientPeer->startStatusReportQuery();
    pump(3);
    clientPeer->close(NetCode::ClosedLocally);
    pump();
    EXPECT_TRUE(clientPeer->password.empty());
    EXPECT_TRUE(clientPeer->pin.empty());
    // Counts the zero bytes and compares with the whole length, so a single byte left over fails
    // the check.
    for (const auto* secret : {clientPeer->receiveKey, clientPeer->sendKey})
        EXPECT_EQ(std::count(secret, secret + Peer::LinkKeyBytes, 0), int(Peer::LinkKeyBytes));
    for (const auto* secret : {clientPeer->receiveNonce, clientPeer->sendNonce})
        EXPECT_EQ(std::count(secret, secret + Peer::LinkNonceBytes, 0), int(Peer::LinkNonceBytes));
    EXPECT_THAT(log.text(), Not(HasSubstr("s3cr3t-pass")));
    EXPECT_THAT(log.text(), Not(HasSubstr("9876")));
    // Checked before the search, since an empty report would hold no password either.
    EXPECT_FALSE(clientPeer->getLastStatusReport().empty());
    EXPECT_THAT(clientPeer->getLastStatusReport(), Not(HasSubstr("s3cr3t-pass")));
}

// The secrets' bytes themselves are zero once replaced, closed or destroyed, not only out of
// sight: the PIN is short enough to live inside the Peer, where a pointer to it stays valid, and
// the password long enough for a block of its own, which must be wiped before it is released.
TEST_F(PeerTest, ReplacedClosedAndDestroyedSecretsAreWipedInMemory) {
    static constexpr const char* Password = "a password too long for in-place storage";
    static constexpr const char* Pin = "482915";
    const std::string zeros(std::strlen(Pin), '\0');
    connect();
    // Starts before the first secret is set and runs until the lone peer below is gone, so it sees
    // the blocks released in between.
    qen::test::FreedSecretWatch released;

    // The link's keys belong to the connection: new credentials leave them alone.
    std::memset(clientPeer->sendKey, 0xA3, sizeof clientPeer->sendKey);
    clientPeer->setAuthenticationPasswordSyncByPin("alice", Password, Pin);
    // Points at the PIN's bytes inside the Peer. It is read again after each new PIN, and used
    // after a replacement or close only to look at what is left there.
    const char* pin = clientPeer->pin.data();
    // Proves that the pointer really shows the PIN; otherwise finding zeros later would mean
    // nothing.
    ASSERT_EQ(std::string_view(pin, zeros.size()), Pin);
    clientPeer->setAuthentication("alice", "another");
    EXPECT_EQ(std::string_view(pin, zeros.size()), zeros) << "replaced PIN";
    EXPECT_EQ(std::count(clientPeer->sendKey, clientPeer->sendKey + Peer::LinkKeyBytes, 0xA3),
              int(Peer::LinkKeyBytes));
    clientPeer->setAuthenticationPasswordSyncByPin("alice", Password, Pin);
    pin = clientPeer->pin.data();
    clientPeer->setAuthentication(qen::GUID(), qen::GUID(), "device");
    EXPECT_EQ(std::string_view(pin, zeros.size()), zeros) << "PIN replaced by a device sign-in";

    clientPeer->setAuthenticationPasswordSyncByPin("alice", Password, Pin);
    pin = clientPeer->pin.data();
    clientPeer->close(NetCode::ClosedLocally);
    pump();
    EXPECT_EQ(std::string_view(pin, zeros.size()), zeros) << "closed";

    // A Peer that dies holding its secrets: its own block is searched as it is released.
    {
        // Never connected and never closed, so nothing but its destruction can wipe the secrets.
        // The inner block drops the last reference while the watch is still running.
        SmartPointer<Peer> lone(new Peer(nullptr, nullptr, true));
        lone->setAuthenticationPasswordSyncByPin("alice", Password, Pin);
    }
    released.stop();
    EXPECT_FALSE(released.sawReleased(Password));
    EXPECT_FALSE(released.sawReleased(Pin));
}

TEST_F(PeerTest, RightsAreNamedItems) {
    connect();
    EXPECT_FALSE(serverPeer->hasRight("root.status"));
    serverPeer->grantRight("root.status");
    EXPECT_TRUE(serverPeer->hasRight("root.status"));
    // Rights match as whole items: the beginning of a granted name grants nothing.
    EXPECT_FALSE(serverPeer->hasRight("root.statu"));
}

TEST_F(PeerTest, MuteSendsOneUserMessageAndSilencesThePeer) {
    connectReady();
    // Drops what connecting left behind, so the IDs below come from the two mute calls alone.
    clientConnection()->outbox.clear();
    LogCapture log;
    clientPeer->mute(AuthenticationCode::PasswordChanged, "Your password has been changed", nullptr);
    // The first mute wins: the second one sends nothing and leaves the code at PasswordChanged.
    clientPeer->mute(AuthenticationCode::AuthenticationFailed, "again", nullptr);
    // 11 is the ID of RootProtocol::UserMessage.
    EXPECT_EQ(sentIDs(), std::vector<int>{11});
    EXPECT_EQ(clientPeer->mutedCode, AuthenticationCode::PasswordChanged);
    EXPECT_THAT(log.text(), HasSubstr("[MUTED] muting client, reason: Your password has been changed"));
    EXPECT_FALSE(clientPeer->packetTick());
    EXPECT_FALSE(clientPeer->sessionTick());
    EXPECT_EQ(clientPeer->getConnectionQuality(), 0.0f);
}

TEST_F(PeerTest, AbortedAuthenticationMutesAndTellsLocalSide) {
    connect();
    std::vector<int> codes;
    // The local side gets the general text only; the detailed reason, "bad proof", goes to the
    // log.
    serverHost->getRootService()->signalUserMessage.connect([&](AuthenticationCode code, const char* text) {
        codes.push_back(int(code));
        EXPECT_STREQ(text, "Authentication failed");
    });
    LogCapture log;
    serverPeer->abortAuthentication("bad proof", true);
    // The peer is already muted by the first call, so this one is neither signalled nor logged.
    serverPeer->abortAuthentication("again", true);
    EXPECT_EQ(codes, std::vector<int>{2});
    EXPECT_THAT(log.text(), HasSubstr("[AUTH.FAIL] authentication failed: bad proof"));
    EXPECT_THAT(log.text(), Not(HasSubstr("again")));
    EXPECT_TRUE(serverPeer->isMuted());
}

TEST_F(PeerTest, QualityIsCappedBeforeReady) {
    // Connects without the fixture's connect(), so the quality can be read before the first pump.
    clientPeer = clientHost->connectTo("server.test", true, 0);
    clientConnection()->quality = 1.0f;
    // Before Ready the result is the smaller of 0.25 and the connection's own value: 1.0 gives
    // 0.25, 0.1 gives 0.1. From Ready on, the value passes unchanged.
    EXPECT_EQ(clientPeer->getConnectionQuality(), 0.25f);
    pump();
    ASSERT_EQ(clientPeer->getState(), Peer::Authenticating);
    EXPECT_EQ(clientPeer->getConnectionQuality(), 0.25f);
    clientConnection()->quality = 0.1f;
    EXPECT_EQ(clientPeer->getConnectionQuality(), 0.1f);
    clientPeer->setReady();
    clientConnection()->quality = 0.8f;
    EXPECT_EQ(clientPeer->getConnectionQuality(), 0.8f);
    clientPeer->close(NetCode::ClosedLocally);
    EXPECT_EQ(clientPeer->getConnectionQuality(), 0.0f);
}

TEST_F(PeerTest, LogTagNamesConnectionAddressGatewayAndLogin) {
    connect();
    clientPeer->connectionId = 0xab;
    clientPeer->gatewayName = "gw";
    clientPeer->loginName = "alice";
    // The ID is padded to eight hex digits, and each part ends in a space so that log text can
    // follow directly.
    EXPECT_EQ(clientPeer->asLogTag(), "[CONN:000000ab] [URL:server.test:32000] [GATEWAY:gw] [LOGIN:alice] ");
    clientPeer->close(NetCode::ClosedLocally);
    EXPECT_EQ(clientPeer->asLogTag(), "[CONN:000000ab] [GATEWAY:gw] [LOGIN:alice] ");
}

TEST_F(PeerTest, CloseEndsClientsSignalsOnceAndLogsTraffic) {
    connectReady();
    SmartPointer<Client> client(new Client(clientPeer.get(), short(3)));
    int closed = 0;
    clientPeer->signalClosed.connect([&] { ++closed; });
    LogCapture log;
    clientPeer->close(NetCode::ClosedLocally);
    // A second close changes nothing: the signal has fired once and the first reason stays.
    clientPeer->close(NetCode::CarrierFailed);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(clientPeer->closeReason, NetCode::ClosedLocally);
    EXPECT_EQ(client->getPeer(), nullptr);
    EXPECT_STREQ(client->getEndError()->getDescription(), "peer disconnected");
    // Reason 0 is ClosedLocally. The byte counter can still be read after the close and must agree
    // with the logged number.
    EXPECT_THAT(log.text(), HasSubstr("[DISCONNECT] disconnected, reason=0, sent=" +
                                      std::to_string(clientPeer->rawBytesSent.load()) + ", received="));
    EXPECT_EQ(clientPeer->getNetworkPeer(), nullptr);
    EXPECT_EQ(clientHost->getPeerCount(), 0u);
}

TEST_F(PeerTest, RegisteringClientOnReadyPeerResolvesAtOnce) {
    connectReady();
    SmartPointer<Client> client(new Client(clientPeer.get(), short(7)));
    EXPECT_EQ(client->getServicePort(), 7);
    // A port number is known at once, but a name must be resolved by the other end. As the peer is
    // ready, the constructor already starts that query.
    SmartPointer<Client> named(new Client(clientPeer.get(), "echo"));
    EXPECT_NE(named->portQuery, nullptr);
}

TEST_F(PeerTest, PeerClosedInsideItsOwnPacketStepStaysValid) {
    connectReady();
    // Closes the peer from within the dispatch of that peer's own packet, while two more packets
    // wait in its queue.
    struct Closer : qen::Service {
        Closer()
            : Service(nullptr) {}
        bool packetReceived(Peer* peer, Packet*) override {
            peer->close(NetCode::ClosedLocally);
            ++count;
            return true;
        }
        int count = 0;
    } closer;
    serverHost->registerService(&closer);
    Peer* raw = serverPeer.get();
    // Gives up the fixture's reference, so the test no longer keeps the peer alive. The raw
    // pointer is for queueing the packets only and must not be used after processEvents.
    serverPeer = nullptr;
    for (int i = 0; i < 3; ++i) {
        SmartPointer<Packet> packet(new Packet(0u));
        packet->setDestinationPort(closer.getPort());
        raw->consumeIncomingPacket(std::move(packet));
    }
    serverHost->processEvents();
    // The first packet closes the peer and the two behind it are no longer dispatched.
    EXPECT_EQ(closer.count, 1);
    EXPECT_EQ(serverHost->getPeerCount(), 0u);
    pump(2);
    serverHost->unregisterService(&closer);
}

} // namespace
