// qen::MessagingLogic over loopback TCP: devices with their own SQLite files sign in to a serving
// host that runs the test sync and contact list services. Covered: the clients on connect and the
// subscription, contact list request and sync queries on ready (none for a connection without
// user or device), their end in order on disconnect, the contact list request re-sent on its open
// query and triggered by the server's change notification, the merge of the list, attachments
// holding the outbox upload, and one user's message reaching the other and being read.
#include "pellix/qenMessagingLogic.h"

#include "core/types/qenItem.h"
#include "core/types/qenWeakPointer.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootService.h"
#include "pellix/qenPellixTesting.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenListeningNetwork.h"
#include "support/qenLogLines.h"
#include "support/qenMessagingDevices.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "tools/qenTestContactlistService.h"
#include "tools/qenTestSyncService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::MessagingLogic;
using qen::SmartPointer;
using qen::SyncEvent;
using qen::SyncEventList;
using qen::test::TestContactlistService;

using Device = qen::test::MessagingDevice;

// The tests drive each device's logic directly and then pump, which lets requests travel to the
// serving host and answers come back. Results are checked on both sides: the logic's clients and
// queries on the device, and the services' counters on the host.
class MessagingLogicConnectionTest : public qen::test::MessagingDevicesTest<> {
protected:
    void SetUp() override {
        MessagingDevicesTest::SetUp();
        setUTC(133590960000000000);
    }

    // The conversation's messages with a partner: (body, status) in position order.
    static std::vector<std::pair<std::string, int>> conversation(const Device& device, const GUID& partner) {
        SyncEventList list;
        // The position bound and the limit of 1000 lie far above what these tests send, so the
        // whole conversation is returned. It is read from the device's own handler, so it shows
        // what has arrived there and not what the server holds.
        device.handler().getInboxEventsBefore(INT64_MAX, 1000, partner, list);
        std::vector<std::pair<std::string, int>> result;
        for (const SmartPointer<SyncEvent>& event : list)
            result.push_back({event->message->body, event->message->status});
        return result;
    }

    qen::test::PellixTexts texts;
};

// Counts the host's listeners for one event name. This is the server's view of a subscription,
// which the client's query pointer alone cannot prove.
size_t subscriptions(qen::Host& host, const char* event) {
    size_t count = 0;
    for (const auto& listener : host.getRootService()->listeners)
        count += listener->event == event;
    return count;
}

TEST_F(MessagingLogicConnectionTest, ConnectCreatesTheClientsAndReadyStartsTheQueries) {
    // With false the connection is made but onReady is left to the test, so the state between
    // connecting and being ready can be examined: clients present, queries still null.
    connect(alice, false);
    ASSERT_FALSE(HasFatalFailure());
    MessagingLogic& logic = *alice.logic;
    ASSERT_NE(logic.m_contactlistClient, nullptr);
    ASSERT_NE(logic.m_syncClient, nullptr);
    EXPECT_EQ(logic.m_contactlistClient->getPeer(), alice.peer.get());
    EXPECT_EQ(logic.m_contactlistClient->getServiceName(), "contactlist");
    EXPECT_EQ(logic.m_syncClient->getPeer(), alice.peer.get());
    EXPECT_EQ(logic.m_syncClient->getServiceName(), "SyncEventLog");
    EXPECT_EQ(logic.m_syncClient->getBase(), alice.key({"pellix", "clientuserlist"}));
    EXPECT_EQ(logic.m_contactsChangedQuery, nullptr);
    EXPECT_EQ(logic.m_incomingQuery, nullptr);
    // The new user's logs were made as the user table took the user in.
    EXPECT_EQ(alice.handler().getOutboxEndPosition(), 0);

    logic.onReady(alice.peer.get());
    ASSERT_NE(logic.m_contactsChangedQuery, nullptr);
    EXPECT_EQ(logic.m_contactsChangedQuery->event, "pellix.contacts_changed");
    EXPECT_NE(logic.m_contactlistQuery, nullptr);
    EXPECT_NE(logic.m_incomingQuery, nullptr);
    EXPECT_NE(logic.m_outgoingQuery, nullptr);
    // The queries exist as soon as onReady returns, but the server learns of them only while both
    // ends are pumped. Exactly one request and one subscription are expected, so a doubled start
    // would fail too.
    ASSERT_TRUE(pumpUntil([&] {
        return contactlistService->requests == 1 &&
               subscriptions(*serverHost, "pellix.contacts_changed") == 1;
    }));
}

TEST_F(MessagingLogicConnectionTest, ReadyWithoutUserOrDeviceSubscribesNothing) {
    connect(alice, false);
    ASSERT_FALSE(HasFatalFailure());
    // Kept so that the real identities can be put back after the loop.
    const GUID user = alice.peer->serverUserGUID, device = alice.peer->serverDeviceGUID;
    // Each round clears one of the two GUIDs and keeps the other, because either one missing must
    // be enough to stop all four queries.
    for (bool zeroUser : {true, false}) {
        SCOPED_TRACE(zeroUser ? "zero user" : "zero device");
        alice.peer->setServerUserGUID(zeroUser ? GUID() : user);
        alice.peer->setServerDeviceGUID(zeroUser ? device : GUID());
        alice.logic->onReady(alice.peer.get());
        // The direct request has to be refused as well, not just the one that onReady would make.
        alice.logic->retrieveContactlist();
        EXPECT_EQ(alice.logic->m_contactsChangedQuery, nullptr);
        EXPECT_EQ(alice.logic->m_contactlistQuery, nullptr);
        EXPECT_EQ(alice.logic->m_incomingQuery, nullptr);
        EXPECT_EQ(alice.logic->m_outgoingQuery, nullptr);
    }
    alice.peer->setServerUserGUID(user);
    alice.peer->setServerDeviceGUID(device);
    // Gives a request sent by mistake time to reach the server. Without these steps the two zero
    // counts below would prove nothing.
    pumpSteps(20);
    EXPECT_EQ(contactlistService->requests, 0);
    EXPECT_EQ(subscriptions(*serverHost, "pellix.contacts_changed"), 0u);
}

// Records, in order, the end of objects that only their owner holds: each one dies the moment its
// owner drops it.
class EndOrder : public qen::PointerOwner {
public:
    // Only the pointer to the name is kept, as the weak pointer's user data, so the name must
    // outlive the watch. The callers pass string literals.
    void watch(qen::Object* object, const char* name) {
        watched.push_back(
            std::make_unique<qen::WeakPointer<qen::Object>>(object, this, const_cast<char*>(name)));
    }
    // Runs when a watched object is destroyed. The suffix is added if a client had already lost
    // its peer by then, so a wrong order between queries and clients shows up in the recorded
    // text.
    void pointedObjectGotDeleted(void* userData) override {
        ended.push_back(std::string(static_cast<const char*>(userData)) +
                        (stillAttached() ? "" : " after a client"));
    }

    // Must be set before the first watched object dies, since calling an empty std::function
    // throws.
    std::function<bool()> stillAttached;
    std::vector<std::string> ended;

private:
    // Each weak pointer is allocated on its own and keeps its address when the vector grows. As
    // the last member it is destroyed first, while the list of ends still exists.
    std::vector<std::unique_ptr<qen::WeakPointer<qen::Object>>> watched;
};

TEST_F(MessagingLogicConnectionTest, DisconnectEndsTheQueriesThenTheClients) {
    connect(alice);
    ASSERT_FALSE(HasFatalFailure());
    MessagingLogic& logic = *alice.logic;
    // Holding both clients keeps them alive after the logic drops them, so their peer and end
    // error can still be read below.
    SmartPointer<qen::ContactlistClient> contactlistClient = logic.m_contactlistClient;
    SmartPointer<qen::SyncClient> syncClient = logic.m_syncClient;
    // Plain pointers on purpose: a SmartPointer here would keep the queries alive, and their end
    // would not be recorded at the moment the logic drops them. They must not be used after
    // onDisconnect.
    const std::vector<qen::Client::Query*> queries = {
        logic.m_contactsChangedQuery.get(), logic.m_contactlistQuery.get(), logic.m_incomingQuery.get(),
        logic.m_outgoingQuery.get()};
    EndOrder order;
    order.stillAttached = [&] { return contactlistClient->getPeer() && syncClient->getPeer(); };
    order.watch(logic.m_contactsChangedQuery.get(), "subscription");
    order.watch(logic.m_contactlistQuery.get(), "contact list");
    order.watch(logic.m_incomingQuery.get(), "incoming");
    order.watch(logic.m_outgoingQuery.get(), "outgoing");
    // An end reported with an error would add an entry of its own and break the comparison below.
    // A deliberate disconnect has to end the queries quietly.
    for (qen::Client::Query* query : queries)
        query->signalQueryEnded.connect(
            [&](SmartPointer<qen::Error>) { order.ended.push_back("ended with an error"); });

    logic.onDisconnect();
    // Four bare names mean that each query died once, in this order, and while both clients were
    // still attached to their peer.
    EXPECT_EQ(order.ended,
              (std::vector<std::string>{"subscription", "contact list", "incoming", "outgoing"}));
    EXPECT_EQ(contactlistClient->getPeer(), nullptr);
    EXPECT_EQ(syncClient->getPeer(), nullptr);
    EXPECT_EQ(contactlistClient->getEndError(), nullptr);
    EXPECT_EQ(syncClient->getEndError(), nullptr);
    EXPECT_EQ(logic.m_contactlistClient, nullptr);
    EXPECT_EQ(logic.m_syncClient, nullptr);
    logic.onDisconnect(); // nothing left to end
}

TEST_F(MessagingLogicConnectionTest, ContactListIsAskedOnReadyAgainOnTheOpenQueryAndOnChange) {
    // The list includes Alice herself, as the server may send a user's own entry along with the
    // others.
    contactlistService->setContacts(alice.user, {{bob.user, "Bob", 0}, {alice.user, "Alice", 0}});
    // Not asked while the connection is not ready.
    startConnection(alice);
    ASSERT_FALSE(HasFatalFailure());
    MessagingLogic& logic = *alice.logic;
    logic.retrieveContactlist();
    EXPECT_EQ(logic.m_contactlistQuery, nullptr);
    connect(alice);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pumpUntil([&] { return logic.getContactNameByGUID(bob.user) == "Bob"; }));
    // One request in all: the early call before the connection was ready sent nothing and was not
    // queued for later.
    EXPECT_EQ(contactlistService->requests, 1);

    // A second request while the query is open goes out on the same query.
    const SmartPointer<qen::ContactlistClient::ContactlistQuery> first = logic.m_contactlistQuery;
    logic.retrieveContactlist();
    EXPECT_EQ(logic.m_contactlistQuery, first);
    ASSERT_TRUE(pumpUntil([&] { return contactlistService->requests == 2; }));

    // The server's change notification asks again; the renamed contact keeps its item, and no
    // name reaches the log.
    qen::test::LogLines log;
    // Kept only to compare addresses after the merge: an equal pointer means the contact was
    // updated in place and not removed and added again.
    const qen::Datum* bobItem = logic.m_contactsRepository->getDatumByContact(bob.user);
    contactlistService->setContacts(alice.user, {{bob.user, "Bob Builder", 0}, {alice.user, "Alice", 0}});
    // The return value of 1 says that one subscription was notified, so the request that follows
    // comes from the change event and not from a call in this test.
    ASSERT_EQ(TestContactlistService::notifyContactsChanged(serverHost->getRootService(), alice.user), 1);
    ASSERT_TRUE(pumpUntil([&] { return logic.getContactNameByGUID(bob.user) == "Bob Builder"; }));
    EXPECT_EQ(contactlistService->requests, 3);
    // Makes sure that the merge did write to the log, since the search for the name below would
    // also pass on an empty one.
    EXPECT_GE(log.count(0, "contact list merged"), 1);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("Builder"), std::string::npos) << line.text;
    EXPECT_EQ(logic.m_contactsRepository->getDatumByContact(bob.user), bobItem);
    EXPECT_EQ(logic.m_contactlistQuery, first);

    // An ended query is replaced by a new one.
    first->endQuery(nullptr);
    logic.retrieveContactlist();
    EXPECT_NE(logic.m_contactlistQuery, first);
    ASSERT_TRUE(pumpUntil([&] { return contactlistService->requests == 4; }));
}

TEST_F(MessagingLogicConnectionTest, AttachmentsWaitingForTheirMetaUploadHoldTheOutbox) {
    connect(alice);
    connect(bob);
    ASSERT_FALSE(HasFatalFailure());
    MessagingLogic& logic = *alice.logic;
    const int attachment = MessagingLogic::FlagAttachment;
    // A user GUID in uploadMetaUserGUID marks an item whose meta upload is still pending, and a
    // zero GUID one that is done. The test later clears the field to play the part of a finished
    // upload. The numbers keep the items apart: item 3 gets GUID number 903.
    const auto item = [&](uint64_t n, bool uploaded) {
        SmartPointer<qen::Datum> datum(new qen::Datum);
        datum->datumGUID = qen::test::guidNumbered(900 + n);
        datum->uploadMetaUserGUID = uploaded ? GUID() : alice.user;
        return datum;
    };

    // Uploaded already, or not marked as an attachment: nothing is held.
    // Held here, so a fresh query can never take its address.
    const SmartPointer<qen::SyncClient::SyncOutgoingEventsQuery> original = logic.m_outgoingQuery;
    SmartPointer<qen::Datum> uploaded = item(1, true);
    logic.slotComposeSendMessage("uploaded", uploaded->datumGUID, uploaded.get(), false, bob.user,
                                 attachment);
    // Its upload is pending, but the message carries no attachment flag, so it must not hold the
    // outbox.
    SmartPointer<qen::Datum> notAttached = item(2, false);
    logic.slotComposeSendMessage("mentioned", notAttached->datumGUID, notAttached.get(), false, bob.user, 0);
    EXPECT_FALSE(logic.m_holdOutgoing);
    EXPECT_EQ(logic.m_outgoingQuery, original);
    // Both messages reach the server, so the unchanged query is not merely open but still working.
    // The counts below build on these 2.
    ASSERT_TRUE(pumpUntil([&] { return syncService->createsTaken == 2; }));

    // Two pending attachments: the upload resumes only once both are uploaded.
    SmartPointer<qen::Datum> first = item(3, false), second = item(4, false);
    // The first pending attachment closes the outgoing query at once, before any event is
    // processed.
    logic.slotComposeSendMessage("first", first->datumGUID, first.get(), false, bob.user, attachment);
    EXPECT_TRUE(logic.m_holdOutgoing);
    EXPECT_EQ(logic.m_outgoingQuery, nullptr);
    logic.slotComposeSendMessage("second", second->datumGUID, second.get(), false, bob.user, attachment);
    ASSERT_EQ(logic.m_pendingAttachments.size(), 2u);
    // One of two is done. The logic gets 30 steps to look at its list and must stay on hold for
    // the other.
    first->uploadMetaUserGUID = GUID();
    pumpSteps(30);
    EXPECT_TRUE(logic.m_holdOutgoing);
    EXPECT_EQ(logic.m_outgoingQuery, nullptr);
    EXPECT_EQ(syncService->createsTaken, 2) << "nothing left the outbox while held";

    // A reconnection while held opens no outgoing query either.
    disconnect(alice);
    connect(alice);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(logic.m_incomingQuery, nullptr);
    EXPECT_EQ(logic.m_outgoingQuery, nullptr);

    second->uploadMetaUserGUID = GUID();
    // A single pass is enough to find the last upload done, lift the hold and open a new query. It
    // is called directly, so the checks below see its result without waiting for the network.
    logic.processEvents();
    EXPECT_FALSE(logic.m_holdOutgoing);
    EXPECT_TRUE(logic.m_pendingAttachments.empty());
    ASSERT_NE(logic.m_outgoingQuery, nullptr);
    EXPECT_NE(logic.m_outgoingQuery, original);
    // The two messages sent earlier and the two that were held make 4. Bob must then have all of
    // them, so holding delays a message but does not lose it.
    ASSERT_TRUE(pumpUntil([&] { return syncService->createsTaken == 4; }));
    ASSERT_TRUE(pumpUntil([&] { return conversation(bob, alice.user).size() == 4; }));
}

TEST_F(MessagingLogicConnectionTest, AMessageReachesTheOtherUserAndIsRead) {
    connect(alice);
    connect(bob);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<SmartPointer<SyncEvent>> shownByAlice;
    // The events are kept in smart pointers, because they are still read after the signal has
    // returned.
    alice.logic->signalOutboxMessage.connect(
        [&](SyncEvent* event) { shownByAlice.push_back(SmartPointer<SyncEvent>(event)); });
    std::vector<SmartPointer<SyncEvent>> receivedByBob;
    bob.logic->signalEventReceived.connect([&](const GUID& user, const GUID& device, SyncEvent* event) {
        EXPECT_EQ(user, bob.user);
        EXPECT_EQ(device, bob.peer->serverDeviceGUID);
        // The signal also carries events of other types, such as those that follow a message being
        // read. Only new messages are collected, so the count of 1 below stays meaningful.
        if (event->type == SyncEvent::Create)
            receivedByBob.push_back(SmartPointer<SyncEvent>(event));
    });

    qen::test::LogLines log;
    alice.logic->slotComposeSendMessage("hello", GUID(), nullptr, false, bob.user, 0);
    // Checked before any pumping: the sender is shown the message from the local outbox, without
    // waiting for the server.
    ASSERT_EQ(shownByAlice.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return !receivedByBob.empty(); }));
    ASSERT_EQ(receivedByBob.size(), 1u);
    // Refers to the event itself, which the vector's smart pointer keeps alive, and so stays valid
    // even if the vector grows.
    SyncEvent& hello = *receivedByBob[0];
    EXPECT_EQ(hello.message->body, "hello");
    EXPECT_EQ(hello.message->senderGUID, alice.user);
    // The same message GUID on both devices is what lets the acknowledgement find Alice's copy.
    EXPECT_EQ(hello.message->messageGUID, shownByAlice[0]->message->messageGUID);

    // Bob's inbox shows it and acknowledges it: Alice's copy becomes read.
    bob.logic->slotSendMessageReadACK(&hello);
    using Messages = std::vector<std::pair<std::string, int>>;
    // Waits for both sides, since Bob's status can change before the acknowledgement has travelled
    // through the server to Alice. The body has to stay unchanged along with status 3.
    ASSERT_TRUE(pumpUntil([&] {
        return conversation(alice, bob.user) == Messages{{"hello", 3}} &&
               conversation(bob, alice.user) == Messages{{"hello", 3}};
    }));
    // The acknowledgement must not count as a new message: the server has still taken only the one
    // create.
    EXPECT_EQ(syncService->createsTaken, 1);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("hello"), std::string::npos) << "a body reached the log: " << line.text;
}

} // namespace
