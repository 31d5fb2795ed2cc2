// qen::SyncClient over a scripted serving session on the two-host fixture: one table of what the
// server sends and what the queries answer and apply (downloads requested once, the stale-server
// reset, equal ends, lone and doubled packets, the outbox upload, the outbox report sent once,
// packets before the server GUIDs are known), then the refused ranges and positions.
#include "sync-repo/qenSyncClient.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "net/qenScriptedService.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenSyncProtocol.h"
#include "sync-repo/qenSyncTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::Packet;
using qen::SmartPointer;
using qen::SyncClient;
using qen::SyncEvent;
using qen::SyncEventList;
using qen::SyncMessage;
using qen::test::guidNumbered;
using qen::test::makeEvent;
using qen::test::makeMessage;
using qen::test::positionsOf;
using qen::test::receivedCopy;
namespace Sync = qen::SyncProtocol;
namespace Incoming = qen::SyncProtocol::SyncIncomingEventsSession;
namespace Outgoing = qen::SyncProtocol::SyncOutgoingEventsSession;

// start() gives me and myDevice both to the handler and, when the GUIDs are known, to the peer.
// The client and the handler the tests look through then work on the same logs.
const GUID me = guidNumbered(1);
const GUID other = guidNumbered(2);
const GUID myDevice = guidNumbered(101);

// A packet as the server sends it, described for comparisons: "9913 [0, 10)", "991 @3", "993".
std::string describePacket(Packet* raw) {
    // Fitting and parsing are done on a copy, so the recorded request stays as it arrived.
    SmartPointer<Packet> packet = receivedCopy(*raw);
    const int id = packet->getID();
    // The end field is passed by name because the schemes differ: 9913 calls it
    // endPositionExclusive, 9922 endPosition. A packet that does not fit yields "misfit" and fails
    // the comparison instead of being read.
    auto range = [&](qen::PacketScheme* scheme, const char* endName) {
        if (!packet->fit(scheme))
            return std::to_string(id) + " misfit";
        return std::to_string(id) + " [" + std::to_string(packet->getInteger("startPosition")) + ", " +
               std::to_string(packet->getInteger(endName)) + ")";
    };
    if (id == 9913)
        return range(Incoming::WantRecentEvents, "endPositionExclusive");
    if (id == 9922)
        return range(Outgoing::OutboxPosition, "endPosition");
    if (id == 991) {
        SmartPointer<SyncEvent> event = SyncEvent::createFromPacket(packet.get());
        return event ? "991 @" + std::to_string(event->position) : "991 misfit";
    }
    if (id == 993) {
        SmartPointer<SyncMessage> message = SyncMessage::createFromPacket(packet.get());
        return message ? "993 " + message->body : "993 misfit";
    }
    // Other packets show as their bare number, so one that nobody expected still fails a
    // comparison of sent().
    return std::to_string(id);
}

// The members are public because the table rows are lambdas taking a SyncClientTest reference. A
// TEST_F body lives in a derived class, which could not reach protected members through such a
// reference.
class SyncClientTest : public qen::test::TwoHostTest {
public:
    using TwoHostTest::pump;
    using TwoHostTest::serverPeer;
    void SetUp() override {
        TwoHostTest::SetUp();
        // The service is registered before the hosts connect, so it is there for the first session
        // a query opens.
        service = new qen::test::ScriptedService("SyncEventLog");
        serverHost->registerService(service.get());
        connectReady();
        store = new qen::MemoryStore;
    }
    void TearDown() override {
        // Queries are released before the client they were built on, and all of them before the
        // base class takes the hosts down.
        incoming = nullptr;
        outgoing = nullptr;
        client = nullptr;
        service = nullptr;
        store = nullptr;
        TwoHostTest::TearDown();
    }

    // A fresh client on its own logs, the peer knowing (or not) both server GUIDs.
    void start(bool knowsGUIDs = true, bool withOutgoing = false) {
        // Table tests call this once per row over the same connection. The former queries and
        // client therefore go first, and the hosts are stepped before the peer's GUIDs change.
        incoming = nullptr;
        outgoing = nullptr;
        client = nullptr;
        pump(2);
        // A null GUID stands for one the server has not told yet.
        clientPeer->setServerUserGUID(knowsGUIDs ? me : GUID());
        clientPeer->setServerDeviceGUID(knowsGUIDs ? myDevice : GUID());
        // Each call works below its own number, so the third start uses ("messaging", 3) and finds
        // nothing that the first two stored, although the store is shared by the whole test.
        base = Item(store.get());
        base.addString("messaging");
        base.addInteger(++instance);
        handler = std::make_unique<qen::SyncClientHandler>(base, me, myDevice);
        // This must run before the client and its queries use the logs. Where the logs were not
        // set up, reading their end position fails, as the last row of the first table shows.
        handler->initializeDB();
        client = new SyncClient(clientPeer.get(), base, "SyncEventLog");
        pump(3);
        incoming = new SyncClient::SyncIncomingEventsQuery(client.get());
        incoming->signalInboxReset.connect([this] { ++resets; });
        // Only positions are kept. The order of applied is the order in which the events were
        // announced, and the GUIDs must be those given to the peer.
        incoming->signalEventReceived.connect([this](const GUID& user, const GUID& device, SyncEvent* event) {
            EXPECT_EQ(user, me);
            EXPECT_EQ(device, myDevice);
            applied.push_back(event->position);
        });
        // A new outgoing query reports the outbox range by itself. Tests that want messages in the
        // first report leave this off and create the query after queueing them.
        if (withOutgoing)
            outgoing = new SyncClient::SyncOutgoingEventsQuery(client.get());
        pump(3);
        // Whatever opening the queries caused is forgotten here, so the expectations cover only
        // what follows start().
        service->requests.clear();
        resets = 0;
        applied.clear();
    }

    // Sends packets from the server to a query's port and lets them arrive.
    void serverSends(qen::Client::Query* query, const std::vector<SmartPointer<Packet>>& packets) {
        // All packets are handed over before the hosts are stepped, so they arrive back to back.
        // An empty list merely steps the hosts.
        for (const SmartPointer<Packet>& packet : packets)
            service->sendTo(serverPeer.get(), query->getPort(), packet.get());
        pump(3);
    }
    // What reached the server since the client started, session opens and ends left out.
    std::vector<std::string> sent() const {
        // Descriptions come in the order of arrival at the server, and the tests compare that
        // order too.
        std::vector<std::string> result;
        for (const qen::test::ScriptedService::Request& request : service->requests)
            result.push_back(describePacket(request.packet.get()));
        return result;
    }

    SmartPointer<qen::test::ScriptedService> service;
    SmartPointer<qen::MemoryStore> store;
    Item base;
    // This is a second way into the client's logs. Tests queue messages and store events through
    // it, and read back what the queries changed.
    std::unique_ptr<qen::SyncClientHandler> handler;
    SmartPointer<SyncClient> client;
    SmartPointer<SyncClient::SyncIncomingEventsQuery> incoming;
    SmartPointer<SyncClient::SyncOutgoingEventsQuery> outgoing;
    // Counts the calls of start() and is the last part of the base key.
    int instance = 0;
    // Counts inbox resets signalled since the last start().
    int resets = 0;
    std::vector<int64_t> applied;
};

// Builds any packet that consists of a start and an end. Values are not checked, so negative and
// reversed ranges can be made as well.
SmartPointer<Packet> position(qen::PacketScheme* scheme, int64_t start, int64_t end, const char* endName) {
    SmartPointer<Packet> packet(new Packet(scheme, -1));
    packet->setInteger("startPosition", start);
    packet->setInteger(endName, end);
    return packet;
}
// The start is fixed at 0 and only the end varies: inboxAt(10) announces positions 0 to 9.
SmartPointer<Packet> inboxAt(int64_t end) {
    return position(Incoming::InboxPosition, 0, end, "endPosition");
}
// In this request from the server the start also acknowledges: everything below it may leave the
// outbox. want(3, 5) gives up 0 to 2 and asks for 3 and 4.
SmartPointer<Packet> want(int64_t start, int64_t end) {
    return position(Outgoing::WantRecentEvents, start, end, "endPositionExclusive");
}
// The event and message packets of a message from the other user at an inbox position.
std::vector<SmartPointer<Packet>> pair(int64_t at, const std::string& body) {
    // The position also numbers the message. Status 3 marks it as read, so storing it queues no
    // status update in the outbox.
    SmartPointer<SyncEvent> event =
        makeEvent(SyncEvent::Create, makeMessage(uint64_t(at), other, me, 3, body).get(), at);
    // The event packet comes at index 0 and its message at index 1. Rows below rely on this when
    // they replace or leave out one of the two.
    return event->asPacketSequence()->packets;
}

// Each row runs on a new client: act plays the server's part, then the same checks are made for
// all rows on what was sent, applied, stored and logged.
TEST_F(SyncClientTest, WhatTheServerSendsAndWhatTheQueriesDo) {
    struct Row {
        const char* name;
        bool knowsGUIDs;
        std::function<void(SyncClientTest&)> act;
        // Compared exactly, so an empty list means that nothing at all may be sent.
        std::vector<std::string> sent;
        std::vector<int64_t> applied;
        // One past the highest stored position: an event at 4 gives 5.
        int64_t inboxEnd;
        const char* logged; // null: no warning or error
    };
    const Row rows[] = {
        {"announcements ask only beyond the last request",
         true,
         [](SyncClientTest& t) {
             // The first announcement asks for [0, 10). Nothing of it has come when 12 is
             // announced, and the second request starts at 10, the end of the first, not at the
             // inbox end, which is still 0.
             t.serverSends(t.incoming.get(), {inboxAt(10)});
             EXPECT_TRUE(t.incoming->isExpectingResponse());
             t.serverSends(t.incoming.get(), {inboxAt(12)});
         },
         {"9913 [0, 10)", "9913 [10, 12)"},
         {},
         0,
         nullptr},
        {"a server behind the client resets the inbox",
         true,
         [](SyncClientTest& t) {
             // An event stored at 14 puts the inbox end at 15. The announced 10 is lower, so the
             // inbox is emptied and everything is requested from 0.
             t.handler->handleEvent(
                 makeEvent(SyncEvent::Create, makeMessage(1, other, me, 3).get(), 14).get());
             t.serverSends(t.incoming.get(), {inboxAt(10)});
             EXPECT_EQ(t.resets, 1);
             SyncEventList list;
             t.handler->getInboxEventsBefore(100, 10, other, list);
             EXPECT_TRUE(list.empty());
         },
         {"9913 [0, 10)"},
         {},
         0,
         "[ERROR] server seems to have an old state of the inbox, resetting, m_serverPos=10, "
         "currentInboxPos=15"},
        {"after a reset the wiped range is asked for again",
         true,
         [](SyncClientTest& t) {
             // The first announcement leaves 10 as the end of the last request, and the forced end
             // of 20 then makes 12 look stale. The reset must drop the remembered 10 too, or only
             // [10, 12) would be asked for and the wiped events below it would stay away.
             t.serverSends(t.incoming.get(), {inboxAt(10)});
             t.handler->getGlobalInbox().overwriteEndPosition(20);
             t.serverSends(t.incoming.get(), {inboxAt(12)});
         },
         {"9913 [0, 10)", "9913 [0, 12)"},
         {},
         0,
         "server seems to have an old state of the inbox"},
        {"equal ends ask for nothing",
         true,
         [](SyncClientTest& t) {
             t.handler->getGlobalInbox().overwriteEndPosition(6);
             // Set by hand, so the row shows that an announcement equal to the inbox end clears
             // the flag and does not merely leave it unset.
             t.incoming->expectingResponse = true;
             t.serverSends(t.incoming.get(), {inboxAt(6)});
             EXPECT_FALSE(t.incoming->isExpectingResponse());
         },
         {},
         {},
         6,
         nullptr},
        {"events arrive in pairs",
         true,
         [](SyncClientTest& t) {
             // Two events are announced and two delivered. The second moves the end to 2, which
             // equals the announcement, and that ends the waiting.
             t.serverSends(t.incoming.get(), {inboxAt(2)});
             std::vector<SmartPointer<Packet>> packets = pair(0, "a");
             for (SmartPointer<Packet>& packet : pair(1, "b"))
                 packets.push_back(packet);
             t.serverSends(t.incoming.get(), packets);
             EXPECT_FALSE(t.incoming->isExpectingResponse());
         },
         {"9913 [0, 2)"},
         {0, 1},
         2,
         nullptr},
        {"a message whose event did not fit is ignored",
         true,
         [](SyncClientTest& t) {
             std::vector<SmartPointer<Packet>> first = pair(0, "a");
             // With the event of the first pair unreadable, its message finds nothing to belong
             // to. The second pair still applies at 1 and takes the end to 2, so position 0 stays
             // a gap.
             first[0] = qen::test::rawPacket(991, "bad");
             std::vector<SmartPointer<Packet>> second = pair(1, "b");
             t.serverSends(t.incoming.get(), {first[0], first[1], second[0], second[1]});
         },
         {},
         {1},
         2,
         "invalid packet received"},
        {"of two events in a row only the second applies",
         true,
         [](SyncClientTest& t) {
             // The event at 4 replaces the pending one at 3 before any message came. Message "b"
             // then completes 4, and the end becomes 5.
             std::vector<SmartPointer<Packet>> first = pair(3, "a");
             std::vector<SmartPointer<Packet>> second = pair(4, "b");
             t.serverSends(t.incoming.get(), {first[0], second[0], second[1]});
         },
         {},
         {4},
         5,
         nullptr},
        {"a message without pending event is ignored",
         true,
         [](SyncClientTest& t) { t.serverSends(t.incoming.get(), {pair(0, "a")[1]}); },
         {},
         {},
         0,
         nullptr},
        {"the outbox goes up as asked",
         true,
         [](SyncClientTest& t) {
             // Queued before the query exists, so its first report already reads [0, 5).
             for (uint64_t id = 0; id < 5; ++id)
                 t.handler->sendMessage(makeMessage(100 + id, me, other, 1, "m" + std::to_string(id)).get());
             t.outgoing = new SyncClient::SyncOutgoingEventsQuery(t.client.get());
             t.pump(3);
             t.serverSends(t.outgoing.get(), {want(3, 5)});
             // Asking from 3 tells that 0 to 2 have arrived, and those are removed. Event 3 was
             // just sent but stays, because sending alone does not acknowledge it.
             EXPECT_EQ(t.handler->getOutboxStartPosition(), 3);
             EXPECT_EQ(t.handler->getOutbox().getEventAt(2), nullptr);
             EXPECT_NE(t.handler->getOutbox().getEventAt(3), nullptr);
         },
         {"9922 [0, 5)", "991 @3", "993 m3", "991 @4", "993 m4"},
         {},
         0,
         nullptr},
        {"the outbox end is reported once",
         true,
         [](SyncClientTest& t) {
             // The query's own opening report and two more calls give a single [0, 0). Only when a
             // message moves the end to 1 does the next call send again, and the call after it is
             // silent.
             t.outgoing = new SyncClient::SyncOutgoingEventsQuery(t.client.get());
             t.outgoing->sendOutgoingPos();
             t.outgoing->sendOutgoingPos();
             t.handler->sendMessage(makeMessage(7, me, other).get());
             t.outgoing->sendOutgoingPos();
             t.outgoing->sendOutgoingPos();
             t.pump(3);
         },
         {"9922 [0, 0)", "9922 [0, 1)"},
         {},
         0,
         nullptr},
        {"before the server GUIDs are known nothing changes",
         false,
         [](SyncClientTest& t) {
             // This goes to the logs of me, while the queries run without a known user. It gives
             // the later packets something they could wrongly change.
             t.handler->sendMessage(makeMessage(8, me, other).get());
             t.outgoing = new SyncClient::SyncOutgoingEventsQuery(t.client.get());
             t.pump(3);
             // Drops what opening the query sent, since only the reaction to the packets below
             // counts.
             t.service->requests.clear();
             std::vector<SmartPointer<Packet>> packets = {inboxAt(5)};
             for (SmartPointer<Packet>& packet : pair(0, "a"))
                 packets.push_back(packet);
             // Each query also gets an empty packet of the other direction's scheme. Neither may
             // be reported as not handled, which is checked for every row.
             packets.push_back(SmartPointer<Packet>(new Packet(Outgoing::OutboxPosition, -1)));
             t.serverSends(t.incoming.get(), packets);
             t.serverSends(t.outgoing.get(),
                           {want(1, 1), SmartPointer<Packet>(new Packet(Incoming::InboxPosition, -1))});
             // Had want(1, 1) been carried out on these logs, the start would be 1.
             EXPECT_EQ(t.handler->getOutboxStartPosition(), 0);
         },
         // The queries' logs are those of a user without GUID, which nobody initialised.
         {},
         {},
         0,
         "can not read endposition"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start(row.knowsGUIDs);
        // Capturing begins after start(), so messages from setting up the client do not count for
        // the row.
        qen::test::LogCapture log;
        row.act(*this);
        const std::string text = log.text();
        EXPECT_EQ(sent(), row.sent);
        EXPECT_EQ(applied, row.applied);
        EXPECT_EQ(handler->getGlobalInboxEndPosition(), row.inboxEnd);
        if (row.logged) {
            EXPECT_NE(text.find(row.logged), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("[WARNING]"), std::string::npos) << text;
            EXPECT_EQ(text.find("[ERROR]"), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("not handled"), std::string::npos) << text;
        // Rows that stored events must have committed by now: an open transaction would carry over
        // into the next row, which shares the store.
        EXPECT_EQ(store->getTransactionDepth(), 0u);
    }
}

// Every row starts with three outbox events at 0 to 2 and one inbox event at 0, so the ends are 3
// and 1. The checks show how far a bad range is cut, and that neither log loses its end.
TEST_F(SyncClientTest, RangesAndPositionsFromTheServerAreBounded) {
    struct Row {
        const char* name;
        std::vector<SmartPointer<Packet>> outgoingPackets;
        std::vector<SmartPointer<Packet>> incomingPackets;
        std::vector<std::string> sent;
        // The outbox start after the packets. A refused range leaves it at 0, a range cut to fit
        // moves it.
        int64_t outboxStart;
        const char* logged;
    };
    // [1, 1000) is cut to [1, 3), so 1 and 2 go out. A start of 9 is cut to 3, which acknowledges
    // everything and sends nothing. After want(2, 2) has removed 0 and 1, want(1, 3) does take the
    // start back to 1, but only event 2 is left to send.
    const Row rows[] = {
        {"end beyond the outbox end",
         {want(1, 1000)},
         {},
         {"991 @1", "993 m1", "991 @2", "993 m2"},
         1,
         "[WARNING] outbox end from server beyond the outbox end: 1000 > 3"},
        {"start beyond the outbox end",
         {want(9, 12)},
         {},
         {},
         3,
         "[WARNING] outbox start from server beyond the outbox end: 9 > 3"},
        {"negative start", {want(-1, 2)}, {}, {}, 0, "[WARNING] invalid outbox range from server ignored"},
        {"negative end", {want(1, -2)}, {}, {}, 0, "[WARNING] invalid outbox range from server ignored"},
        {"start below the outbox start",
         {want(2, 2), want(1, 3)},
         {},
         {"991 @2", "993 m2"},
         1,
         "[WARNING] peer tries to reverse startpos"},
        {"misfit range", {qen::test::rawPacket(9923, "xy")}, {}, {}, 0, "invalid packet received"},
        {"misfit inbox position", {}, {qen::test::rawPacket(9912, "xy")}, {}, 0, "invalid packet received"},
        {"negative inbox position",
         {},
         {inboxAt(-4)},
         {},
         0,
         "[WARNING] invalid inbox position from server: -4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start(true);
        for (uint64_t id = 0; id < 3; ++id)
            handler->sendMessage(makeMessage(200 + id, me, other, 1, "m" + std::to_string(id)).get());
        // Being read already, this message adds no status updates, so the outbox end stays at 3.
        handler->handleEvent(makeEvent(SyncEvent::Create, makeMessage(9, other, me, 3).get(), 0).get());
        outgoing = new SyncClient::SyncOutgoingEventsQuery(client.get());
        pump(3);
        // The new query has reported [0, 3) by now, which is not part of the rows.
        service->requests.clear();
        qen::test::LogCapture log;
        // A row fills one of the two lists, and the call for the other only steps the hosts.
        serverSends(outgoing.get(), row.outgoingPackets);
        serverSends(incoming.get(), row.incomingPackets);
        const std::string text = log.text();
        EXPECT_EQ(sent(), row.sent);
        EXPECT_EQ(handler->getOutboxStartPosition(), row.outboxStart);
        EXPECT_EQ(handler->getOutboxEndPosition(), 3);
        // The position -4 is below the end of 1. Compared like any other it would count as a
        // server lagging behind and empty the inbox.
        EXPECT_EQ(handler->getGlobalInboxEndPosition(), 1) << "nothing stored was lost";
        EXPECT_NE(text.find(row.logged), std::string::npos) << text;
    }
}

TEST_F(SyncClientTest, AnOutboxEventWithoutMessageIsNeverSentHalf) {
    start(true);
    for (uint64_t id = 0; id < 2; ++id)
        handler->sendMessage(makeMessage(300 + id, me, other, 1, "m" + std::to_string(id)).get());
    // Removes only the data below event 0. The position stays inside the outbox range, but its
    // message can no longer be loaded.
    Item data = handler->getOutbox().getKey();
    data.addString("events");
    data.addInteger(0);
    data.addString("data");
    data.remove();
    outgoing = new SyncClient::SyncOutgoingEventsQuery(client.get());
    pump(3);
    service->requests.clear();
    qen::test::LogCapture log;
    serverSends(outgoing.get(), {want(0, 2)});
    // Position 0 gives no packet at all and 1 follows whole. A 991 sent alone would leave the
    // receiver with a pending event and no message.
    EXPECT_EQ(sent(), (std::vector<std::string>{"991 @1", "993 m1"}));
    EXPECT_NE(log.text().find("[WARNING] outbox event without message skipped at position 0"),
              std::string::npos);
}

// The events of a burst share one transaction until the inbox caught up with the server or the
// next main-loop step: a burst lost before that (what a killed writer loses) leaves the inbox, its
// end position and the outbox exactly as before it, never some of its events.
TEST_F(SyncClientTest, AnInterruptedBurstOfEventsLeavesTheLogsAsBeforeIt) {
    // Messages still "sent": each one delivered queues two status updates in the outbox.
    auto burst = [](int64_t from, int64_t to) {
        // The range is half open: burst(0, 3) makes the events 0, 1 and 2, each as an event packet
        // followed by its message packet.
        std::vector<SmartPointer<Packet>> packets;
        for (int64_t at = from; at < to; ++at) {
            SmartPointer<SyncEvent> event =
                makeEvent(SyncEvent::Create,
                          makeMessage(uint64_t(at), other, me, 1, "b" + std::to_string(at)).get(), at);
            const SmartPointer<SyncEvent::PacketSequence> sequence = event->asPacketSequence();
            packets.insert(packets.end(), sequence->packets.begin(), sequence->packets.end());
        }
        return packets;
    };
    auto conversation = [this] {
        SyncEventList list;
        handler->getInboxEventsBefore(100, 10, other, list);
        return positionsOf(list);
    };
    // Lost before its commit.
    start(true);
    // Four events are announced but only three sent. The inbox thus stays one short of the server,
    // and the burst's transaction remains open for the checks.
    serverSends(incoming.get(), {inboxAt(4)});
    serverSends(incoming.get(), burst(0, 3));
    EXPECT_EQ(applied, (std::vector<int64_t>{0, 1, 2}));
    // Reads through the same store see the uncommitted events.
    EXPECT_EQ(handler->getGlobalInboxEndPosition(), 3);
    ASSERT_EQ(store->getTransactionDepth(), 1u) << "the burst is not one open transaction";
    // Plays the lost writer. The applied list is plain memory and keeps its three entries, while
    // the logs must go back.
    store->rollback();
    EXPECT_EQ(handler->getGlobalInboxEndPosition(), 0);
    EXPECT_EQ(handler->getOutboxEndPosition(), 0) << "the burst's status updates stay with it";
    EXPECT_TRUE(conversation().empty());
    {
        // The query is released after its transaction was rolled back underneath it. Anything
        // logged about that is kept out of the test's output.
        qen::test::LogCapture quiet;
        incoming = nullptr;
    }

    // Committed at the next main-loop step, and at once when the inbox caught up.
    start(true);
    serverSends(incoming.get(), {inboxAt(4)});
    serverSends(incoming.get(), burst(0, 3));
    ASSERT_EQ(store->getTransactionDepth(), 1u);
    // The steps inside serverSends left the transaction open. This call, with its second argument,
    // takes the main-loop step that commits it.
    pump(1, 1);
    EXPECT_EQ(store->getTransactionDepth(), 0u);
    // The fourth event brings the end to the announced 4, so the commit happens without a further
    // main-loop step.
    serverSends(incoming.get(), burst(3, 4));
    EXPECT_EQ(store->getTransactionDepth(), 0u);
    EXPECT_EQ(handler->getGlobalInboxEndPosition(), 4);
    // Four delivered messages with two status updates each make 8.
    EXPECT_EQ(handler->getOutboxEndPosition(), 8);
    EXPECT_EQ(conversation(), (std::vector<int64_t>{0, 1, 2, 3}));
}

TEST_F(SyncClientTest, QueriesOpenTheirSessionsAndNameThemselves) {
    start(true, true);
    // The incoming query opens 9910 and the outgoing one 9920, in the order start() creates them.
    EXPECT_EQ(service->openedSessions, (std::vector<short>{9910, 9920}));
    EXPECT_STREQ(client->getDynamicClassName(), "SyncClient");
    EXPECT_STREQ(incoming->getDynamicClassName(), "SyncIncomingEventsQuery");
    EXPECT_STREQ(outgoing->getDynamicClassName(), "SyncOutgoingEventsQuery");
}

} // namespace
