// qen::Service and qen::Session: sessions opened by remote queries, their factories, their end
// from either side, their ticks on the Peer, and a session that ends inside its own receive.
#include "net/qenService.h"

#include "core/types/qenPacket.h"
#include "net/qenClient.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenSession.h"
#include "net/qenTwoHostFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Client;
using qen::Packet;
using qen::Peer;
using qen::Session;
using qen::SmartPointer;
using qen::test::LogCapture;
using qen::test::RecordingQuery;
using ::testing::HasSubstr;
namespace Root = qen::RootProtocol;

// What the sessions of the test service did, in order.
std::vector<std::string> g_events;
// Ms of the injected clock that one tick takes; the pump ticks due sessions until its budget
// is spent, so with a standing clock it would never stop.
uint64_t g_tickCost = 0;
// Lets CountingSession::tick, which is outside the fixture, move the fixture's clock. It is null
// until ServiceTest::SetUp assigns it, so a session must not tick before that.
void (*g_advanceClock)(uint64_t) = nullptr;

// Writes begin, packets and end to g_events as they happen; ticks go to a counter of their own and
// do not disturb comparisons of the sequence.
class CountingSession : public Session {
    QEN_OBJECT(CountingSession)

public:
    void begin() override { g_events.push_back("begin"); }
    void end() override { g_events.push_back("end"); }
    void tick() override {
        ++ticks;
        g_advanceClock(g_tickCost);
    }
    // The packet ID picks the outcome: 42 ends the session from within, 13 is reported as not
    // handled by returning false, and other IDs are simply recorded and accepted.
    bool packetReceived(Packet* packet) override {
        g_events.push_back("packet " + std::to_string(packet->getID()));
        if (packet->getID() == 42) {
            // Ends itself inside its own receive.
            endSession(true);
            // Reads a member after endSession has returned, so the object must outlive its own
            // end. begun prints as 0 here because ending has already cleared it.
            g_events.push_back("after end " + std::to_string(begun));
        }
        return packet->getID() != 13;
    }
    int ticks = 0;
};

class SessionService : public qen::Service {
    QEN_OBJECT(SessionService)

public:
    SessionService()
        : Service("sessions") {
        // 5 is the one session ID with a factory; the test for unknown IDs asks for 9.
        registerSessionFactory(5, new SessionFactory<CountingSession>);
    }
};

class ServiceTest : public qen::test::TwoHostTest {
protected:
    // The service is registered before the connection is made. The client has to learn the port
    // over the network, so the pumps must run before getServicePort can match; a mismatch stops
    // the test before its body.
    void SetUp() override {
        TwoHostTest::SetUp();
        // The events are global and outlive a test, so leftovers would break the exact comparisons
        // of the next one.
        g_events.clear();
        g_tickCost = 0;
        g_advanceClock = [](uint64_t ms) { advanceClock(ms); };
        service = new SessionService;
        serverHost->registerService(service.get());
        connectReady();
        client = new Client(clientPeer.get(), "sessions");
        pump(3);
        ASSERT_EQ(client->getServicePort(), service->getPort());
    }
    void TearDown() override {
        client = nullptr;
        service = nullptr;
        TwoHostTest::TearDown();
    }
    void sendFromQuery(Client::Query& query, int16_t id) {
        SmartPointer<Packet> packet(new Packet(0u));
        packet->setID(id);
        query.sendPacket(packet.get());
    }
    Session* onlySession() { return service->sessions.empty() ? nullptr : service->sessions.begin()->second; }

    SmartPointer<SessionService> service;
    SmartPointer<Client> client;
};

TEST_F(ServiceTest, RequestOpensSessionThatReceivesAndEndsByTerminate) {
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    pump(2);
    ASSERT_EQ(service->getSessionCount(), 1u);
    Session* session = onlySession();
    EXPECT_EQ(session->remotePort, query->getPort());
    EXPECT_EQ(session->sessionID, 5);
    EXPECT_EQ(session->peer, serverPeer.get());
    EXPECT_TRUE(session->begun);
    sendFromQuery(*query, 7);
    pump(2);
    // Ending the query without an error makes the server end its session during the next pumps;
    // the session pointer is not used past this point.
    query->endQuery(nullptr);
    pump(2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"begin", "packet 7", "end"}));
    EXPECT_EQ(service->getSessionCount(), 0u);
    EXPECT_EQ(serverPeer->getSessionCount(), 0u);
    // Ended by the remote side: no SessionAborted comes back.
    EXPECT_TRUE(query->replies.empty());
}

// Asking for 9 leaves no session behind, so packet 7 from the same query has no session to go to
// and ends up in the service's own warning.
TEST_F(ServiceTest, UnknownSessionIDIsWarnedAndLaterPacketsAreUnhandled) {
    LogCapture log;
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 9));
    pump(2);
    sendFromQuery(*query, 7);
    pump(2);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("[WARNING] no session factory found for sessionID: 9"));
    EXPECT_THAT(text, HasSubstr("unknown session ID request for service SessionService, sessionID=9"));
    EXPECT_THAT(text, HasSubstr("packet not handled by service SessionService, port=1, packet->getID()=7"));
    EXPECT_EQ(service->getSessionCount(), 0u);
}

TEST_F(ServiceTest, TwoQueriesGetIndependentSessionsAndEndSessionsAbortsEach) {
    SmartPointer<RecordingQuery> first(new RecordingQuery(client.get(), 5));
    SmartPointer<RecordingQuery> second(new RecordingQuery(client.get(), 5));
    pump(2);
    ASSERT_EQ(service->getSessionCount(), 2u);
    std::vector<std::string> errors;
    auto record = [&](SmartPointer<qen::Error> error) { errors.push_back(error->getDescription()); };
    first->signalQueryEnded.connect(record);
    second->signalQueryEnded.connect(record);
    // An end from the serving side is reported to the client, unlike an end by the query itself:
    // during the pumps both queries signal the abort error.
    service->endSessions();
    pump(2);
    EXPECT_EQ(errors, (std::vector<std::string>{"session by peer aborted", "session by peer aborted"}));
    EXPECT_EQ(first->getClient(), nullptr);
    EXPECT_EQ(service->getSessionCount(), 0u);
}

TEST_F(ServiceTest, UnregisteringServiceEndsItsSessions) {
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    pump(2);
    serverHost->unregisterService(service.get());
    pump(2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_STREQ(query->getError()->getDescription(), "session by peer aborted");
    EXPECT_EQ(serverHost->findService("sessions"), -2);
}

TEST_F(ServiceTest, SessionEndingInsideItsReceiveSurvivesTheCall) {
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    pump(2);
    sendFromQuery(*query, 42);
    pump(3);
    // The order shows the nesting: endSession calls end() before it returns, and packetReceived
    // then carries on to its last event.
    EXPECT_EQ(g_events, (std::vector<std::string>{"begin", "packet 42", "end", "after end 0"}));
    EXPECT_STREQ(query->getError()->getDescription(), "session by peer aborted");
}

TEST_F(ServiceTest, UnhandledSessionPacketIsWarnedAndConsumed) {
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    pump(2);
    // Capture starts after the session is open, so the opening is not in the log. The session
    // warns when packetReceived returns false, and the packet is not passed on to the service,
    // whose own warning must be missing.
    LogCapture log;
    sendFromQuery(*query, 13);
    pump(2);
    EXPECT_THAT(log.text(), HasSubstr("[SESSION:CountingSession] "));
    EXPECT_THAT(log.text(), HasSubstr("packet not handled, packet->getID()=13"));
    EXPECT_THAT(log.text(), testing::Not(HasSubstr("packet not handled by service")));
}

TEST_F(ServiceTest, NegativeSourcePortIsNotHandled) {
    // Built by hand and not sent by a query, so it carries no query's source port. Session ID 5
    // has a factory, which leaves the port as the reason for the refusal.
    SmartPointer<Packet> packet(new Packet(Root::RequestSession, service->getPort()));
    packet->setInteger("sessionID", 5);
    EXPECT_FALSE(service->packetReceived(serverPeer.get(), packet.get()));
    EXPECT_EQ(service->getSessionCount(), 0u);
}

TEST_F(ServiceTest, PeerClosingOrMutingEndsSessionsSilently) {
    SmartPointer<RecordingQuery> query(new RecordingQuery(client.get(), 5));
    pump(2);
    serverPeer->mute(qen::AuthenticationCode::PasswordChanged, "muted", nullptr);
    // No pump in between: mute must have ended the session by the time it returns.
    EXPECT_EQ(g_events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(service->getSessionCount(), 0u);
}

TEST_F(ServiceTest, SessionTicksTakeTurnsAndRespectIntervalAndSaturation) {
    SmartPointer<RecordingQuery> first(new RecordingQuery(client.get(), 5));
    SmartPointer<RecordingQuery> second(new RecordingQuery(client.get(), 5));
    pump(2);
    ASSERT_EQ(service->getSessionCount(), 2u);
    auto* a = static_cast<CountingSession*>(service->sessions.begin()->second);
    auto* b = static_cast<CountingSession*>(std::next(service->sessions.begin())->second);
    // From here the test calls sessionTick itself instead of pumping. a is due at every moment and
    // g_tickCost is 0, so a pump would never spend its budget.
    a->enableTick(0);
    b->enableTick(100);
    // a ticks every step; b only when 100 ms have passed since its last tick.
    for (int i = 0; i < 4; ++i)
        serverPeer->sessionTick();
    EXPECT_GE(a->ticks, 2);
    // The clock stands still during the loop, so after b's first tick its 100 ms cannot pass
    // again.
    EXPECT_EQ(b->ticks, 1);
    advanceClock(100);
    system().getTime();
    const int before = b->ticks;
    for (int i = 0; i < 4; ++i)
        serverPeer->sessionTick();
    EXPECT_EQ(b->ticks, before + 1);
    // A saturated link holds back a session that asks for it.
    a->checkSaturation = true;
    serverNetwork->connection(0)->saturated = true;
    const int held = a->ticks;
    for (int i = 0; i < 4; ++i)
        serverPeer->sessionTick();
    EXPECT_EQ(a->ticks, held);
    serverNetwork->connection(0)->saturated = false;
    serverPeer->sessionTick();
    serverPeer->sessionTick();
    EXPECT_GT(a->ticks, held);
    a->endSession(false);
    EXPECT_FALSE(a->tickActive || a->tickWaiting);
}

// With three sessions due throughout, taking turns gives 4 + 3 + 3 = 10 ticks; the bounds of 3 and
// 4 would fail if one session used up the budget alone.
TEST_F(ServiceTest, DueSessionsShareThePumpBudgetInTurn) {
    std::vector<SmartPointer<RecordingQuery>> queries;
    for (int i = 0; i < 3; ++i)
        queries.emplace_back(new RecordingQuery(client.get(), 5));
    pump(2);
    ASSERT_EQ(service->getSessionCount(), 3u);
    for (auto& entry : service->sessions)
        entry.second->enableTick(0);
    // Each tick costs 1 ms of the 10 ms budget: ten ticks, spread over the three.
    g_tickCost = 1;
    serverHost->processEvents();
    int total = 0;
    for (auto& entry : service->sessions) {
        const int ticks = static_cast<CountingSession*>(entry.second)->ticks;
        EXPECT_GE(ticks, 3);
        EXPECT_LE(ticks, 4);
        total += ticks;
    }
    EXPECT_EQ(total, 10);
}

// The session is made directly and never opened by a request, so its tag carries INACTIVE, and
// without a connection isSaturated is false.
TEST_F(ServiceTest, SessionLogTagTellsInactiveSessions) {
    SmartPointer<CountingSession> session(new CountingSession);
    EXPECT_EQ(session->asLogTag(), "[SESSION.INACTIVE:CountingSession] ");
    EXPECT_FALSE(session->isSaturated());
}

} // namespace
