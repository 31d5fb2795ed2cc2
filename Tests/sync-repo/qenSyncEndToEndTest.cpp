// Messaging sync end to end over loopback TCP: two devices of two users signed in with their
// passwords to a serving host that runs the test sync service. A message goes from user 1 to
// user 2, is delivered, acknowledged and read, and both sides see the states rise; messages
// queued while offline go out once the connection is ready, none twice across a reconnect.
#include "sync-repo/qenSyncClient.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenListeningNetwork.h"
#include "support/qenServerUsers.h"
#include "sync-repo/qenSyncTesting.h"
#include "tools/qenTestSyncService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::SmartPointer;
using qen::SyncClient;
using qen::SyncClientHandler;
using qen::SyncEvent;
using qen::SyncEventList;
using qen::SyncMessage;

// One device: its host, its local database (user table and messaging logs) and, while connected,
// its connection, sync client and queries.
struct Device {
    SmartPointer<qen::Host> host;
    SmartPointer<qen::CFSNetwork> network;
    SmartPointer<qen::MemoryStore> store;
    // Kept in the device's own store under a separate key, so it outlives a connection just as the
    // messaging logs do.
    SmartPointer<qen::ClientUserTable> users;
    SmartPointer<qen::Peer> peer;
    SmartPointer<SyncClient> client;
    SmartPointer<SyncClient::SyncIncomingEventsQuery> incoming;
    SmartPointer<SyncClient::SyncOutgoingEventsQuery> outgoing;
    // Created at the first connect, when the device GUID is known, and kept through hangUp(),
    // which is what allows messages to be queued offline.
    std::unique_ptr<SyncClientHandler> handler;
    std::string login;
    std::string password;
    GUID user;
    // Null until the first sign-in. Later sign-ins must yield the same value.
    GUID device;

    // The handler and every sync client of the device are built on this key, so they share one set
    // of logs.
    Item messaging() const {
        Item base(store.get());
        base.addString("messaging");
        return base;
    }
    // The device GUID is awaited as well, because the handler cannot be built without it.
    bool ready() const { return peer && peer->isReady() && peer->serverDeviceGUID != GUID(); }
};

// All three hosts run in this one thread and advance only while pump() is called, so a test that
// waits for something has to go through pumpUntil().
class SyncEndToEndTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        serverHost = new qen::Host;
        serverNetwork = new qen::test::ListeningNetwork;
        serverHost->addNetwork(serverNetwork.get());
        // Port 0 lets the system pick a free one, and connect() asks the network which it was.
        ASSERT_TRUE(serverNetwork->listen(0));
        serverUsers = std::make_unique<qen::test::ServerUsers>(*serverHost);
        service = new qen::test::TestSyncService;
        serverHost->registerService(service.get());
        addDevice(alice, "alice", "wonderland-7");
        addDevice(bob, "bob", "looking-glass-9");
    }
    void TearDown() override {
        for (Device* device : {&alice, &bob}) {
            // Hanging up steps the serving host too, so both devices are finished before that host
            // is released.
            hangUp(*device);
            device->host = nullptr;
            device->network = nullptr;
        }
        service = nullptr;
        serverHost = nullptr;
        serverNetwork = nullptr;
        system().processEvents(0);
        FrameClockTest::TearDown();
    }

    void addDevice(Device& device, const char* login, const char* password) {
        device.login = login;
        device.password = password;
        // The serving side assigns the user GUID, and connect() compares it with the one the peer
        // reports after signing in.
        device.user = serverUsers->add(login, password);

        device.host = new qen::Host;
        device.network = new qen::CFSNetwork;
        device.host->addNetwork(device.network.get());
        device.store = new qen::MemoryStore;
        Item root(device.store.get());
        root.addString("clientuserlist");
        device.users = new qen::ClientUserTable(root);
        device.host->setClientUserDB(device.users.get());
    }

    void pump() {
        system().processEvents(0);
        // A device without a host is skipped. That happens in TearDown, when the first device is
        // already gone while the second hangs up.
        for (Device* device : {&alice, &bob})
            if (device->host)
                device->host->processEvents();
        serverHost->processEvents();
    }
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The condition is tested after every round and before the deadline, so a result
            // reached in the last round still counts. The limit runs on real time.
            pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Sleeps briefly until a socket of any host has something to do, instead of spinning.
            // Both devices must still have their networks here.
            qen::SocketSelectSet set;
            serverNetwork->fillSelectSet(&set);
            for (Device* device : {&alice, &bob})
                device->network->fillSelectSet(&set);
            set.wait(1);
        }
    }

    // Signs the device in and starts the sync client and both queries, as the application logic
    // does once the connection is ready.
    void connect(Device& device) {
        device.peer = device.host->connectTo(
            ("qsp://127.0.0.1:" + std::to_string(serverNetwork->getPort())).c_str(), false, 0);
        // A failed ASSERT leaves only this function, so the tests look at HasFatalFailure() before
        // they go on.
        ASSERT_NE(device.peer, nullptr);
        device.peer->setAuthentication(device.login.c_str(), device.password.c_str());
        // A closed peer ends the wait too. A refused sign-in then fails on the next line at once
        // and not after 60 seconds.
        ASSERT_TRUE(pumpUntil([&] { return device.ready() || device.peer->isClosed(); }));
        ASSERT_TRUE(device.ready());
        ASSERT_EQ(device.peer->serverUserGUID, device.user);
        if (device.device != GUID()) {
            ASSERT_EQ(device.peer->serverDeviceGUID, device.device) << "the device keeps its identity";
        }
        device.device = device.peer->serverDeviceGUID;
        // A reconnect reuses the handler and its logs, which hold the messages queued in between.
        if (!device.handler) {
            device.handler =
                std::make_unique<SyncClientHandler>(device.messaging(), device.user, device.device);
            device.handler->initializeDB();
        }
        device.client = new SyncClient(device.peer.get(), device.messaging(), "SyncEventLog");
        device.incoming = new SyncClient::SyncIncomingEventsQuery(device.client.get());
        device.outgoing = new SyncClient::SyncOutgoingEventsQuery(device.client.get());
    }
    void hangUp(Device& device) {
        // Queries go before their client and the client before its peer. A device that never
        // connected, or was hung up already, passes through unharmed.
        device.incoming = nullptr;
        device.outgoing = nullptr;
        device.client = nullptr;
        if (device.peer)
            device.peer->close(qen::NetCode::ClosedLocally);
        device.peer = nullptr;
        pump();
    }

    // The conversation's messages: status by body, in position order.
    static std::vector<std::pair<std::string, int>> conversation(const Device& device, const GUID& partner) {
        SyncEventList list;
        // The limit of 1000 is far above the 23 messages of the largest test, so nothing is cut
        // off and a duplicate would show.
        device.handler->getInboxEventsBefore(INT64_MAX, 1000, partner, list);
        std::vector<std::pair<std::string, int>> result;
        for (const SmartPointer<SyncEvent>& event : list)
            result.push_back({event->message->body, event->message->status});
        return result;
    }
    // Has the device report its outbox, as the application logic does on every tick.
    void tick() {
        // Devices that are hung up have no outgoing query and are passed over. An unchanged outbox
        // is not reported again, so this can run in every round of a wait.
        for (Device* device : {&alice, &bob})
            if (device->outgoing)
                device->outgoing->sendOutgoingPos();
    }
    SmartPointer<SyncMessage> compose(const Device& from, const Device& to, const std::string& body) {
        SmartPointer<SyncMessage> message(new SyncMessage);
        // Each message gets its own GUID, whatever its body.
        message->messageGUID = system().generateGUID();
        message->senderGUID = from.user;
        message->receiverGUID = to.user;
        message->status = SyncMessage::StatusSent;
        message->body = body;
        return message;
    }
    bool outboxEmpty(const Device& device) const {
        // The start moves up as the server acknowledges, so equal positions mean that it has taken
        // everything queued.
        return device.handler->getOutboxStartPosition() == device.handler->getOutboxEndPosition();
    }

    SmartPointer<qen::Host> serverHost;
    SmartPointer<qen::test::ListeningNetwork> serverNetwork;
    std::unique_ptr<qen::test::ServerUsers> serverUsers;
    SmartPointer<qen::test::TestSyncService> service;
    Device alice;
    Device bob;
};

using Messages = std::vector<std::pair<std::string, int>>;

TEST_F(SyncEndToEndTest, AMessageIsDeliveredAcknowledgedAndRead) {
    connect(alice);
    connect(bob);
    ASSERT_FALSE(HasFatalFailure());
    // What Bob holds and queues right as the message arrives.
    Messages bobOnArrival;
    std::vector<int> bobQueued;
    bob.incoming->signalEventReceived.connect([&](const GUID&, const GUID&, SyncEvent* event) {
        // Only the first new message is recorded. A filled bobQueued marks that it was seen, and
        // status updates arriving later are passed over.
        if (event->type != SyncEvent::Create || !bobQueued.empty())
            return;
        bobOnArrival = conversation(bob, alice.user);
        SyncEventList outbox;
        bob.handler->getOutboxEventsRange(0, 10, outbox);
        // Type and status are packed into one number, with the status as last digit: an update of
        // type t to status 2 becomes t * 10 + 2.
        for (const SmartPointer<SyncEvent>& queued : outbox)
            bobQueued.push_back(int(queued->type) * 10 + queued->message->status);
    });
    alice.handler->sendMessage(compose(alice, bob, "hello").get());
    tick();
    // Alice's copy has to reach status 2 and both outboxes have to drain, so no update is still on
    // its way up when the arrival is examined.
    ASSERT_TRUE(pumpUntil([&] {
        tick();
        return conversation(alice, bob.user) == Messages{{"hello", 2}} && outboxEmpty(alice) &&
               outboxEmpty(bob);
    }));
    // Bob's stored copy still has status 1 although the updates to 2 are queued already. It is
    // raised only when the update comes back through the server.
    EXPECT_EQ(bobOnArrival, (Messages{{"hello", 1}}));
    EXPECT_EQ(bobQueued, (std::vector<int>{SyncEvent::UpdateSenderInbox * 10 + 2,
                                           SyncEvent::UpdateReceiverInbox * 10 + 2}));
    // The update routed to Bob's own inbox raised his copy too.
    ASSERT_TRUE(pumpUntil([&] { return conversation(bob, alice.user) == Messages{{"hello", 2}}; }));

    // Bob reads it.
    SyncEventList held;
    bob.handler->getInboxEventsBefore(INT64_MAX, 1, alice.user, held);
    ASSERT_EQ(held.size(), 1u);
    // Changes the loaded event only. Set before the two inserts, it makes both updates carry
    // status 3, and the stored copies follow when those arrive.
    held.front()->message->status = SyncMessage::StatusRead;
    bob.handler->insertInboxUpdateInOutbox(SyncEvent::UpdateSenderInbox, held.front().get());
    bob.handler->insertInboxUpdateInOutbox(SyncEvent::UpdateReceiverInbox, held.front().get());
    ASSERT_TRUE(pumpUntil([&] {
        tick();
        return conversation(alice, bob.user) == Messages{{"hello", 3}} &&
               conversation(bob, alice.user) == Messages{{"hello", 3}};
    }));
    // The status updates do not count here, only the one new message.
    EXPECT_EQ(service->createsTaken, 1);
}

TEST_F(SyncEndToEndTest, OfflineMessagesGoOutOnceAcrossAReconnect) {
    // Queued before any connection: the logs exist, the device is not signed in yet.
    connect(bob);
    connect(alice);
    ASSERT_FALSE(HasFatalFailure());
    // The earlier connect gave Alice her device GUID and handler, without which nothing could be
    // queued now.
    hangUp(alice);
    for (int i = 0; i < 3; ++i)
        alice.handler->sendMessage(compose(alice, bob, "offline " + std::to_string(i)).get());
    connect(alice);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pumpUntil([&] {
        tick();
        return conversation(bob, alice.user).size() == 3;
    }));

    // More messages; the connection drops while they are on their way.
    for (int i = 0; i < 20; ++i)
        alice.handler->sendMessage(compose(alice, bob, "burst " + std::to_string(i)).get());
    tick();
    // Only three rounds, with no condition to wait for. How much of the burst got across is left
    // open, and the checks below must hold in each case.
    for (int i = 0; i < 3; ++i)
        pump();
    hangUp(alice);
    connect(alice);
    ASSERT_FALSE(HasFatalFailure());
    // Waiting for at least 23, the 3 offline messages plus the burst of 20, lets a duplicate end
    // the wait and be caught by the exact checks instead of running into the limit.
    ASSERT_TRUE(pumpUntil([&] {
        tick();
        return conversation(bob, alice.user).size() >= 23 && outboxEmpty(alice);
    }));
    ASSERT_TRUE(pumpUntil([&] { return conversation(alice, bob.user).size() == 23; }));
    std::set<std::string> bodies;
    for (const auto& [body, status] : conversation(bob, alice.user))
        bodies.insert(body);
    // 23 different bodies show that none is missing, and 23 entries in total that none is doubled.
    EXPECT_EQ(bodies.size(), 23u);
    EXPECT_EQ(conversation(bob, alice.user).size(), 23u) << "a message arrived twice";
    // The service too must have taken each message once, so a repeated upload cannot hide behind a
    // client that drops duplicates.
    EXPECT_EQ(service->createsTaken, 23);
}

} // namespace
