// qen::Client and qen::Client::Query: packets held until the port is resolved, the order of
// session requests and terminations, failed resolution, foreign peers, and how queries end.
#include "net/qenClient.h"

#include "core/types/qenPacket.h"
#include "net/qenError.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenService.h"
#include "net/qenTwoHostFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Client;
using qen::Error;
using qen::Packet;
using qen::Peer;
using qen::SmartPointer;
using qen::test::LogCapture;
using qen::test::RecordingQuery;
using ::testing::HasSubstr;
namespace Root = qen::RootProtocol;

// Records every packet that reaches its port: ID, source port and, for RequestSession, the ID.
class RecordingService : public qen::Service {
    QEN_OBJECT(RecordingService)

public:
    // The name given to Service is what the clients look up, so "recorder" resolves to this
    // service's port while "nobody" resolves to none.
    RecordingService()
        : Service("recorder") {}
    // Returning true reports every packet as handled, so session packets and plain test packets
    // are logged alike and in order of arrival.
    bool packetReceived(Peer*, Packet* packet) override {
        std::string entry = std::to_string(packet->getID());
        // The ID is compared first and the payload is fitted to the template before sessionID is
        // read from it. A request for session 5 becomes "-6:5", while a termination carries no
        // suffix and becomes "-7".
        if (packet->getID() == Root::RequestSession->getID() && packet->fit(Root::RequestSession))
            entry += ":" + std::to_string(packet->getInteger("sessionID"));
        log.push_back(entry);
        // Both vectors grow by one entry for each packet, so the same index in log and sourcePorts
        // describes the same packet.
        sourcePorts.push_back(packet->getSourcePort());
        return true;
    }
    std::vector<std::string> log;
    std::vector<int> sourcePorts;
};

// Builds a packet with nothing but an ID. Tests that bypass Client or Query set the ports
// themselves; the others leave addressing to the object that sends.
SmartPointer<Packet> packetWithID(int16_t id) {
    SmartPointer<Packet> packet(new Packet(0u));
    packet->setID(id);
    return packet;
}

class ClientTest : public qen::test::TwoHostTest {
protected:
    // The base fixture has to run first, because serverHost is used right after it to register the
    // recorder.
    void SetUp() override {
        TwoHostTest::SetUp();
        recorder = new RecordingService;
        serverHost->registerService(recorder.get());
    }
    // Drops the fixture's reference to the recorder before the base class takes the hosts down.
    void TearDown() override {
        recorder = nullptr;
        TwoHostTest::TearDown();
    }
    SmartPointer<RecordingService> recorder;
};

// Sending before sign-in has finished must queue rather than fail or drop: three packets are
// pending, none arrives, and after sign-in all three arrive in the order they were sent.
TEST_F(ClientTest, HeldPacketsGoOutInOrderWithResolvedPort) {
    connect();
    SmartPointer<Client> client(new Client(clientPeer.get(), "recorder"));
    for (int16_t id : {101, 102, 103})
        client->sendPacket(packetWithID(id).get());
    EXPECT_EQ(client->getPendingPacketCount(), 3u);
    // Pumping before sign-in shows that traffic alone doesn't release the queue; the recorder's
    // log is still empty afterwards.
    pump(2);
    EXPECT_TRUE(recorder->log.empty());
    finishSignIn();
    pump(3);
    EXPECT_EQ(client->getServicePort(), recorder->getPort());
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"101", "102", "103"}));
    EXPECT_EQ(client->getPendingPacketCount(), 0u);
    // The lookup query is released once it has delivered the port, so a resolved client holds no
    // leftover query.
    EXPECT_EQ(client->portQuery, nullptr);
    // Once resolved, packets go out at once.
    client->sendPacket(packetWithID(104).get());
    EXPECT_EQ(client->getPendingPacketCount(), 0u);
}

// The query is opened and ended while the port is still unknown, so both session packets have to
// wait and then leave as request first, termination second.
TEST_F(ClientTest, SessionRequestAndTerminationWaitForThePortInOrder) {
    connect();
    SmartPointer<Client> client(new Client(clientPeer.get(), "recorder"));
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    query->endQuery(nullptr);
    // Ending a query twice is allowed, and the second call must not add another termination; the
    // log expected below holds a single "-7".
    query->endQuery(nullptr);
    finishSignIn();
    pump(3);
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"-6:5", "-7"}));
    // Request and termination must come from the same port, since both concern the same query. It
    // is also a real port above 0, not the -1 of an inactive query.
    EXPECT_EQ(recorder->sourcePorts[0], recorder->sourcePorts[1]);
    EXPECT_GT(recorder->sourcePorts[0], 0);
}

// Ending the client before the port is known discards the waiting session request, and ending its
// query adds no termination either.
TEST_F(ClientTest, EndedClientSendsNeitherRequestNorTermination) {
    connect();
    SmartPointer<Client> client(new Client(clientPeer.get(), "recorder"));
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    client->endClient(nullptr);
    EXPECT_EQ(query->getClient(), nullptr);
    // The null error passed to endClient reaches the query unchanged, so a deliberate end leaves
    // no error behind.
    EXPECT_EQ(query->getError(), nullptr);
    finishSignIn();
    pump(3);
    EXPECT_TRUE(recorder->log.empty());
    EXPECT_EQ(clientPeer->getClientCount(), 1u);
}

TEST_F(ClientTest, QueryWithoutSessionSendsNoSessionPacketsAndIgnoresAbort) {
    connectReady();
    SmartPointer<Client> client(new Client(clientPeer.get(), "recorder"));
    pump(3);
    // A session ID of -1 means that no session is opened, so neither a "-6" request nor a "-7"
    // termination may show up in the recorder's log.
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), -1));
    SmartPointer<Packet> aborted(new Packet(Root::SessionAborted, query->getPort()));
    aborted->setSourcePort(recorder->getPort());
    serverPeer->sendPacket(aborted.get(), false);
    query->endQuery(nullptr);
    pump(3);
    EXPECT_TRUE(recorder->log.empty());
    EXPECT_EQ(query->getError(), nullptr);
}

// Two aborts are sent to the same query. The first ends it and emits the signal; the second finds
// the query's port already unregistered and must not emit again.
TEST_F(ClientTest, SessionAbortedEndsQueryWithItsErrorOnce) {
    connectReady();
    SmartPointer<Client> client(new Client(clientPeer.get(), "recorder"));
    pump(3);
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    int signals = 0;
    query->signalQueryEnded.connect([&](SmartPointer<Error> error) {
        ++signals;
        EXPECT_STREQ(error->what(), "session by peer aborted");
    });
    // The port is read while the query is alive, because it is needed later to check that the host
    // has released it.
    const short port = query->getPort();
    for (int i = 0; i < 2; ++i) {
        SmartPointer<Packet> aborted(new Packet(Root::SessionAborted, port));
        aborted->setSourcePort(recorder->getPort());
        serverPeer->sendPacket(aborted.get(), false);
    }
    pump(3);
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(query->getClient(), nullptr);
    EXPECT_EQ(clientHost->getService(port), nullptr);
    // Its end sent one termination after the request.
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"-6:5", "-7"}));
}

// No service called "nobody" is registered on the server, so the lookup fails and that one error
// ends the client and both its queries, the one created last going first.
TEST_F(ClientTest, FailedResolutionEndsEveryQueryNewestFirst) {
    connect();
    SmartPointer<Client> client(new Client(clientPeer.get(), "nobody"));
    SmartPointer<RecordingQuery> older(new RecordingQuery(client.get(), -1));
    SmartPointer<RecordingQuery> newer(new RecordingQuery(client.get(), -1));
    std::vector<std::string> ended;
    older->signalQueryEnded.connect(
        [&](SmartPointer<Error> error) { ended.push_back(std::string("older ") + error->what()); });
    newer->signalQueryEnded.connect(
        [&](SmartPointer<Error> error) { ended.push_back(std::string("newer ") + error->what()); });
    finishSignIn();
    pump(3);
    EXPECT_EQ(ended, (std::vector<std::string>{"newer service not found", "older service not found"}));
    EXPECT_EQ(client->getPeer(), nullptr);
    EXPECT_STREQ(client->getEndError()->getDescription(), "service not found");
}

TEST_F(ClientTest, QueryOnEndedClientIsInactive) {
    connectReady();
    // This client is given a port number instead of a service name, so there is no name to
    // resolve.
    SmartPointer<Client> client(new Client(clientPeer.get(), short(1)));
    client->endClient(nullptr);
    LogCapture log;
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    EXPECT_THAT(log.text(), HasSubstr("[WARNING] client is inactive for query"));
    // A query built on an ended client never gets a port or a client, yet calls on it must stay
    // harmless: a received packet counts as handled without being recorded, and sending does
    // nothing.
    EXPECT_EQ(query->getPort(), -1);
    EXPECT_EQ(query->getClient(), nullptr);
    SmartPointer<Packet> packet = packetWithID(1);
    EXPECT_TRUE(query->packetReceived(clientPeer.get(), packet.get()));
    query->sendPacket(packet.get());
    EXPECT_TRUE(query->replies.empty());
}

TEST_F(ClientTest, ForeignPeerSendingToQueryIsWarnedAndIgnored) {
    connectReady();
    SmartPointer<Client> client(new Client(clientPeer.get(), short(1)));
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), -1));
    // A second connection to the same server gives a peer other than the client's own, which is
    // what the query has to tell apart.
    Peer* other = clientHost->connectTo("server.test", false, 0);
    SmartPointer<Packet> packet = packetWithID(1);
    packet->setDestinationPort(query->getPort());
    LogCapture log;
    // The query is called directly, without the host's routing. It returns true, so the foreign
    // packet counts as dealt with and leaves just the warning.
    EXPECT_TRUE(query->packetReceived(other, packet.get()));
    EXPECT_THAT(log.text(), HasSubstr(std::string(other->asLogTag()) + "peer sending to a not owned query"));
    EXPECT_TRUE(query->replies.empty());
}

TEST_F(ClientTest, UnhandledReplyIsReportedByTheHost) {
    connectReady();
    SmartPointer<Client> client(new Client(clientPeer.get(), short(1)));
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), -1));
    // Makes the query refuse the packet while still recording it, so the test can show that the
    // reply arrived and that the host reported the refusal.
    query->handles = false;
    SmartPointer<Packet> reply = packetWithID(77);
    reply->setDestinationPort(query->getPort());
    reply->setSourcePort(1);
    LogCapture log;
    serverPeer->sendPacket(reply.get(), false);
    pump(2);
    EXPECT_EQ(query->replies, std::vector<int>{77});
    EXPECT_THAT(log.text(), HasSubstr("packet not handled by service RecordingQuery"));
}

TEST_F(ClientTest, ClosingPeerEndsClientsAndQueriesWithPeerDisconnected) {
    connectReady();
    SmartPointer<Client> client(new Client(clientPeer.get(), short(1)));
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), -1));
    // The client's answer is derived from its queries: one waiting query is enough to make the
    // client expect a response.
    query->expectingResponse = true;
    EXPECT_TRUE(client->isExpectingResponse());
    const short port = query->getPort();
    // Nothing is pumped between this call and the checks, so closing must end the client and its
    // query before it returns.
    clientPeer->close(qen::NetCode::ClosedLocally);
    EXPECT_STREQ(query->getError()->getDescription(), "peer disconnected");
    EXPECT_STREQ(client->getEndError()->getDescription(), "peer disconnected");
    EXPECT_EQ(clientHost->getService(port), nullptr);
    // An ended client drops what it is asked to send.
    client->sendPacket(packetWithID(5).get());
    EXPECT_EQ(client->getPendingPacketCount(), 0u);
}

TEST_F(ClientTest, QueryReleasedInsideItsOwnEndSignalIsSafe) {
    connectReady();
    SmartPointer<Client> client(new Client(clientPeer.get(), short(1)));
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    // The handler drops the test's reference while the query is still emitting. The code that ends
    // a query must therefore keep it alive until the signal and the cleanup after it are done.
    query->signalQueryEnded.connect([&](SmartPointer<Error>) { query = nullptr; });
    SmartPointer<Packet> aborted(new Packet(Root::SessionAborted, query->getPort()));
    aborted->setSourcePort(1);
    serverPeer->sendPacket(aborted.get(), false);
    pump(3);
    EXPECT_EQ(query, nullptr);
}

TEST_F(ClientTest, PacketWriterSendsThroughItsQuery) {
    connectReady();
    SmartPointer<Client> client(new Client(clientPeer.get(), "recorder"));
    pump(3);
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), -1));
    SmartPointer<qen::QueryPacketWriter> writer(new qen::QueryPacketWriter(query.get()));
    writer->write(packetWithID(55).get());
    pump(2);
    EXPECT_EQ(recorder->log, std::vector<std::string>{"55"});
    // The packet carries the query's port as its source, which shows that the writer sends through
    // the query and that replies can find their way back to it.
    EXPECT_EQ(recorder->sourcePorts, std::vector<int>{query->getPort()});
}

} // namespace
