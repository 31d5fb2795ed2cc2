// qen::SyncClientHandler on a memory store: one table of events applied to a user's inbox and
// what they leave in conversations and outbox (own message from another device, the echo of
// this device's message, group message, already read, status raised and never lowered, unknown
// type, queued messages, confirmed outbox), then the refusals of what the server names wrongly,
// and the writes and outermost transactions of events and composes against the former way.
#include "sync-repo/qenSyncClientHandler.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenSyncTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::SmartPointer;
using qen::SyncClientHandler;
using qen::SyncEvent;
using qen::SyncEventList;
using qen::SyncMessage;
using qen::test::guidNumbered;
using qen::test::makeEvent;
using qen::test::makeMessage;
using qen::test::positionsOf;

// Users take 1 to 3, devices 101 and 102 and the group 50. The numbers differ, so a mix-up of
// user, device and group in the handler shows up as a wrong conversation or outbox.
const GUID me = guidNumbered(1);
const GUID other = guidNumbered(2);
const GUID third = guidNumbered(3);
const GUID myDevice = guidNumbered(101);
const GUID otherDevice = guidNumbered(102);
const GUID group = guidNumbered(50);

// Fixture with one memory store per test and a handler acting as user `me` on `myDevice`. The
// table tests call reset() before each row, which moves the handler to an empty part of the same
// store.
class SyncClientHandlerTest : public ::testing::Test {
public:
    SyncClientHandlerTest()
        : store(new qen::MemoryStore)
        , base(store.get()) {
        base.addString("messaging");
        reset();
    }

    // Old rows are not deleted. The handler is rebuilt under a key that ends in a new instance
    // number, so what an earlier row stored lies outside its base. The database has to be
    // initialized again because the new base holds nothing yet.
    void reset() {
        base = Item(store.get());
        base.addString("messaging");
        // The constructor's reset takes 1, so the twelve rows of the first table run under 2 to
        // 13.
        base.addInteger(++instance);
        handler = std::make_unique<SyncClientHandler>(base, me, myDevice);
        handler->initializeDB();
    }

    // What a conversation holds: position and status of each event, in order.
    std::vector<std::pair<int64_t, int>> conversation(const GUID& partner) const {
        SyncEventList list;
        // The largest int64_t as the upper bound asks for the newest events, and 100 is far above
        // the two events that a row stores at most in a conversation.
        handler->getInboxEventsBefore(std::numeric_limits<int64_t>::max(), 100, partner, list);
        std::vector<std::pair<int64_t, int>> result;
        // An event whose message is gone yields status -1, which no table row expects, so the loss
        // shows as a mismatch and not as a null dereference.
        for (const SmartPointer<SyncEvent>& event : list)
            result.push_back({event->position, event->message ? event->message->status : -1});
        return result;
    }
    // The outbox's events: type and message status, in order.
    std::vector<std::pair<int, int>> outbox() const {
        SyncEventList list;
        // The range runs between the handler's own start and end, so events confirmed by moving
        // the start no longer appear in the result.
        handler->getOutboxEventsRange(handler->getOutboxStartPosition(), handler->getOutboxEndPosition(),
                                      list);
        std::vector<std::pair<int, int>> result;
        for (const SmartPointer<SyncEvent>& event : list)
            result.push_back({int(event->type), event->message ? event->message->status : -1});
        return result;
    }

    // Builds an event as the server would deliver it. The default device is the other one, so the
    // handler takes a message from `me` as an echo only where a row passes `myDevice`, together
    // with the outbox position it claims to confirm.
    SmartPointer<SyncEvent> incoming(SyncEvent::EventType type, SyncMessage* message, int64_t position,
                                     const GUID& device = otherDevice, int64_t outboxIndex = 0) {
        SmartPointer<SyncEvent> event = makeEvent(type, message, position);
        event->outboxDeviceGUID = device;
        event->outboxEventIndex = outboxIndex;
        return event;
    }

    SmartPointer<qen::MemoryStore> store;
    Item base;
    std::unique_ptr<SyncClientHandler> handler;
    int instance = 0;
};

using Conversation = std::vector<std::pair<int64_t, int>>;
using Outbox = std::vector<std::pair<int, int>>;

// Each row runs its action on a fresh handler and then checks one conversation, the outbox, the
// inbox end and the log. An event is handled in one call, so the rows also show which side effects
// belong together, such as a stored message and its two queued updates.
TEST_F(SyncClientHandlerTest, EventsLandInConversationsAndOutbox) {
    struct Row {
        const char* name;
        // The action gets the fixture as an argument because the table is built once while reset()
        // replaces the handler for each row. A handler captured when the table is built would be
        // gone by the time the action runs.
        std::function<void(SyncClientHandlerTest&)> act;
        GUID partner;
        Conversation conversation;
        Outbox outbox;
        // One past the position of the last event handled, or 0 where the row only composes or
        // moves the outbox start.
        int64_t inboxEnd;
        const char* warning; // null: none expected
    };
    const Row rows[] = {
        {"own message from another device",
         [](SyncClientHandlerTest& t) {
             // A message to oneself is both sent and received. It is filed under `me` with status
             // 1, and because it is also addressed to `me` it queues two updates with status 2.
             // Position 4 moves the inbox end to 5.
             t.handler->handleEvent(t.incoming(SyncEvent::Create, makeMessage(1, me, me).get(), 4).get());
         },
         me,
         {{4, 1}},
         {{SyncEvent::UpdateSenderInbox, 2}, {SyncEvent::UpdateReceiverInbox, 2}},
         5,
         nullptr},
        {"echo of this device's message",
         [](SyncClientHandlerTest& t) {
             // The message is first queued at an outbox position, and the echo brings back the
             // same message GUID, this device and that position. The match removes the queued
             // event, so the outbox ends empty and the message sits in the conversation at 0.
             SmartPointer<SyncMessage> message = makeMessage(2, me, other);
             SmartPointer<SyncEvent> queued = t.handler->sendMessage(message.get());
             t.handler->handleEvent(t.incoming(SyncEvent::Create, makeMessage(2, me, other).get(), 0,
                                               myDevice, queued->outboxEventIndex)
                                        .get());
         },
         other,
         {{0, 1}},
         {},
         1,
         nullptr},
        {"group message",
         [](SyncClientHandlerTest& t) {
             // The receiver is the empty GUID, so the message is filed under the group and not
             // under its sender. A group message queues no delivery updates, which leaves the
             // outbox empty.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(3, other, GUID(), 1, "g", group).get(), 2).get());
         },
         group,
         {{2, 1}},
         {},
         3,
         nullptr},
        {"incoming message already read",
         [](SyncClientHandlerTest& t) {
             // Status 3 is already above sent, so there is no delivery left to report and no
             // update is queued.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(4, other, me, 3).get(), 0).get());
         },
         other,
         {{0, 3}},
         {},
         1,
         nullptr},
        {"incoming message is marked delivered",
         [](SyncClientHandlerTest& t) {
             // The stored copy keeps status 1 while the two queued updates carry 2. The
             // conversation changes later, when an update for it arrives from the server.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(5, other, me, 1).get(), 6).get());
         },
         other,
         {{6, 1}},
         {{SyncEvent::UpdateSenderInbox, 2}, {SyncEvent::UpdateReceiverInbox, 2}},
         7,
         nullptr},
        {"sender update 3 then 2 stays 3",
         [](SyncClientHandlerTest& t) {
             // The message starts at status 2 in position 0. The two updates that follow have
             // inbox positions 1 and 2 of their own, which is why the inbox end becomes 3 although
             // the conversation holds one event.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(6, me, other, 2).get(), 0).get());
             SmartPointer<SyncEvent> read =
                 t.incoming(SyncEvent::UpdateSenderInbox, makeMessage(6, me, other, 3).get(), 1);
             // This index names the conversation position of the event to change, as opposed to
             // the update's own position in the inbox.
             read->updateSenderInboxEventIndex = 0;
             t.handler->handleEvent(read.get());
             // An update that arrives late carries 2 after 3 was stored. The status may only rise,
             // so it stays 3, and no warning is expected.
             SmartPointer<SyncEvent> late =
                 t.incoming(SyncEvent::UpdateSenderInbox, makeMessage(6, me, other, 2).get(), 2);
             late->updateSenderInboxEventIndex = 0;
             t.handler->handleEvent(late.get());
         },
         other,
         {{0, 3}},
         {},
         3,
         nullptr},
        {"receiver update raises the receiver's copy",
         [](SyncClientHandlerTest& t) {
             // Storing this message queues the two updates seen in the expected outbox. The update
             // handled afterwards raises the stored copy from 1 to 2 and adds nothing to the
             // outbox.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(7, other, me, 1).get(), 0).get());
             SmartPointer<SyncEvent> update =
                 t.incoming(SyncEvent::UpdateReceiverInbox, makeMessage(7, other, me, 2).get(), 1);
             update->updateReceiverInboxEventIndex = 0;
             t.handler->handleEvent(update.get());
         },
         other,
         {{0, 2}},
         {{SyncEvent::UpdateSenderInbox, 2}, {SyncEvent::UpdateReceiverInbox, 2}},
         2,
         nullptr},
        {"unknown type",
         [](SyncClientHandlerTest& t) {
             // The value 7 is no known event type. Nothing is stored, but the inbox end still
             // moves from 0 to 10, so the unknown event counts as consumed.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::EventType(7), makeMessage(8, other, me).get(), 9).get());
         },
         other,
         {},
         {},
         10,
         "[WARNING] unknown event type: 7"},
        {"two queued messages",
         [](SyncClientHandlerTest& t) {
             // Positions come from the outbox end, 0 and then 1, and the returned event carries
             // the same number as position and as outbox index. Composing alone writes nothing to
             // the conversation, which is filled when the echo arrives.
             SmartPointer<SyncEvent> first = t.handler->sendMessage(makeMessage(9, me, other).get());
             SmartPointer<SyncEvent> second = t.handler->sendMessage(makeMessage(10, me, other).get());
             EXPECT_EQ(first->position, 0);
             EXPECT_EQ(first->outboxEventIndex, 0);
             EXPECT_EQ(second->position, 1);
             EXPECT_EQ(second->outboxEventIndex, 1);
             EXPECT_EQ(second->outboxDeviceGUID, myDevice);
         },
         other,
         {},
         {{SyncEvent::Create, 1}, {SyncEvent::Create, 1}},
         0,
         nullptr},
        {"outbox start 0 on a fresh outbox",
         [](SyncClientHandlerTest& t) { t.handler->setOutboxStartPosition(0); },
         other,
         {},
         {},
         0,
         nullptr},
        {"outbox start 2 after three messages",
         [](SyncClientHandlerTest& t) {
             // The messages take positions 0, 1 and 2. A start of 2 drops the first two, so
             // position 1 reads as null and one event is left.
             for (uint64_t id : {11, 12, 13})
                 t.handler->sendMessage(makeMessage(id, me, other, 1).get());
             t.handler->setOutboxStartPosition(2);
             EXPECT_EQ(t.handler->getOutboxStartPosition(), 2);
             EXPECT_EQ(t.handler->getOutbox().getEventAt(1), nullptr);
         },
         other,
         {},
         {{SyncEvent::Create, 1}},
         0,
         nullptr},
        {"outbox start moved back",
         [](SyncClientHandlerTest& t) {
             // With the start at 2, a request for 1 is refused with a warning. The outbox still
             // holds just the event at position 2.
             for (uint64_t id : {14, 15, 16})
                 t.handler->sendMessage(makeMessage(id, me, other, 1).get());
             t.handler->setOutboxStartPosition(2);
             t.handler->setOutboxStartPosition(1);
         },
         other,
         {},
         {{SyncEvent::Create, 1}},
         0,
         "[WARNING] peer tries to reverse startpos"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        // The capture begins after reset(), so what the handler logs while setting up its database
        // does not count for the row.
        qen::test::LogCapture log;
        row.act(*this);
        EXPECT_EQ(conversation(row.partner), row.conversation);
        EXPECT_EQ(outbox(), row.outbox);
        EXPECT_EQ(handler->getGlobalInboxEndPosition(), row.inboxEnd);
        // A depth of zero shows that the handler closed every transaction it opened, also on the
        // paths that end in a warning.
        EXPECT_EQ(store->getTransactionDepth(), 0u);
        const std::string text = log.text();
        if (row.warning)
            EXPECT_NE(text.find(row.warning), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("[WARNING]"), std::string::npos) << text;
        // Checked on rows with and without an expected warning, since a warning about an event
        // could easily quote its message.
        EXPECT_EQ(text.find("hello"), std::string::npos) << "a body reached the log";
    }
}

// Two kinds of refusal differ in the inbox end, which is 1 after the setup. An event at a valid
// position that is refused or only partly applied still moves the end to 2, so it counts as
// consumed. An impossible position or a missing message leaves the end at 1.
TEST_F(SyncClientHandlerTest, WhatTheServerNamesWronglyChangesNothing) {
    struct Row {
        const char* name;
        std::function<void(SyncClientHandlerTest&)> act;
        Conversation conversation; // with `other`
        Outbox outbox;
        int64_t inboxEnd;
        const char* warning;
    };
    // Each row starts from: message 20 from me to other stored at inbox position 0 (status 1),
    // and message 21 queued in the outbox at position 0.
    const Row rows[] = {
        {"echo naming another message's outbox event",
         [](SyncClientHandlerTest& t) {
             // Outbox position 0 holds message 21, but the echo carries 22. The queued event
             // stays, as removing it would lose a message still waiting to be sent, while the
             // echoed message itself is stored at position 1.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(22, me, other).get(), 1, myDevice, 0).get());
         },
         {{0, 1}, {1, 1}},
         {{SyncEvent::Create, 1}},
         2,
         "[WARNING] outbox echo does not match"},
        {"echo naming an empty outbox position",
         [](SyncClientHandlerTest& t) {
             // The GUID is that of the queued message, but position 7 is empty. The lookup goes by
             // position and does not search the outbox, so message 21 stays queued at 0.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(21, me, other).get(), 1, myDevice, 7).get());
         },
         {{0, 1}, {1, 1}},
         {{SyncEvent::Create, 1}},
         2,
         "[WARNING] outbox echo does not match"},
        {"update naming another message",
         [](SyncClientHandlerTest& t) {
             // Position 0 exists but holds message 20, not 23. The GUIDs are compared before the
             // status changes, so the stored status stays 1.
             SmartPointer<SyncEvent> update =
                 t.incoming(SyncEvent::UpdateSenderInbox, makeMessage(23, me, other, 3).get(), 1);
             update->updateSenderInboxEventIndex = 0;
             t.handler->handleEvent(update.get());
         },
         {{0, 1}},
         {{SyncEvent::Create, 1}},
         2,
         "[WARNING] invalid update event, original event does not exist"},
        {"update for a missing event",
         [](SyncClientHandlerTest& t) {
             // The message is the right one this time, but the conversation has no event at
             // position 5.
             SmartPointer<SyncEvent> update =
                 t.incoming(SyncEvent::UpdateSenderInbox, makeMessage(20, me, other, 3).get(), 1);
             update->updateSenderInboxEventIndex = 5;
             t.handler->handleEvent(update.get());
         },
         {{0, 1}},
         {{SyncEvent::Create, 1}},
         2,
         "[WARNING] invalid update event, original event does not exist"},
        {"message between two other users",
         [](SyncClientHandlerTest& t) {
             // Neither sender nor receiver is `me` and there is no group, so no conversation fits.
             // The row's own check covers `other`, and this one makes sure that nothing was filed
             // under `third`.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(24, other, third).get(), 1).get());
             EXPECT_TRUE(t.conversation(third).empty());
         },
         {{0, 1}},
         {{SyncEvent::Create, 1}},
         2,
         "[WARNING] message for other users ignored"},
        {"negative position",
         [](SyncClientHandlerTest& t) {
             // A negative position must not reach the end calculation, since -3 would set the
             // inbox end back to -2.
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(25, other, me).get(), -3).get());
         },
         {{0, 1}},
         {{SyncEvent::Create, 1}},
         1,
         "[WARNING] invalid event position: -3"},
        {"largest position",
         [](SyncClientHandlerTest& t) {
             // The inbox end is the position plus one, which does not fit in an int64_t here. The
             // event is refused before anything is stored, and the end stays at 1.
             t.handler->handleEvent(t.incoming(SyncEvent::Create, makeMessage(26, other, me).get(),
                                               std::numeric_limits<int64_t>::max())
                                        .get());
         },
         {{0, 1}},
         {{SyncEvent::Create, 1}},
         1,
         "[WARNING] invalid event position"},
        {"event without message",
         [](SyncClientHandlerTest& t) {
             // Without a message there is no conversation to pick and no status to apply. The
             // event is dropped whole and the end does not move.
             t.handler->handleEvent(t.incoming(SyncEvent::Create, nullptr, 1).get());
         },
         {{0, 1}},
         {{SyncEvent::Create, 1}},
         1,
         "[WARNING] event without message"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        // This message comes from `me` on the other device, so it is neither an echo nor something
        // to confirm as delivered. The outbox is therefore still empty when message 21 is queued,
        // which puts that one at position 0.
        handler->handleEvent(incoming(SyncEvent::Create, makeMessage(20, me, other).get(), 0).get());
        handler->sendMessage(makeMessage(21, me, other).get());
        // Started after the two setup calls, so the warning searched for below can only come from
        // the row's action.
        qen::test::LogCapture log;
        row.act(*this);
        EXPECT_EQ(conversation(other), row.conversation);
        EXPECT_EQ(outbox(), row.outbox);
        EXPECT_EQ(handler->getGlobalInboxEndPosition(), row.inboxEnd);
        EXPECT_EQ(store->getTransactionDepth(), 0u);
        EXPECT_NE(log.text().find(row.warning), std::string::npos) << log.text();
    }
}

// Every row of a store, key and value bytes, in key order.
std::vector<std::pair<std::string, std::string>> rowsOf(qen::Store& store) {
    // The length is passed along because keys and values are binary and may contain zero bytes.
    const auto bytes = [](const Item& item) {
        return std::string(reinterpret_cast<const char*>(item.data()), item.length());
    };
    std::vector<std::pair<std::string, std::string>> rows;
    Item key;
    // Walks the store from its first key. The successor goes into an item of its own, so the key
    // being searched from is not overwritten during the call, and an empty store skips the loop.
    for (bool more = store.first(key); more;) {
        // A key without a value is recorded with an empty string, so the row still counts in the
        // comparison.
        const Item* value = store.get(key);
        rows.emplace_back(bytes(key), value ? bytes(*value) : std::string());
        Item following;
        more = store.next(key, following);
        key = following;
    }
    return rows;
}

// A raised status writes only its own row: the store must end exactly as when the whole event
// is read, given the new status and stored again, for updates from both sides and a group.
TEST_F(SyncClientHandlerTest, ARaisedStatusLeavesTheRowsOfTheWholeEventStoredAgain) {
    // The message is a function because two stores and the update each need a fresh one whose
    // status nobody has changed. The conversation is the partner or group under which the message
    // is filed.
    struct Row {
        const char* name;
        std::function<SmartPointer<SyncMessage>()> message;
        GUID conversation;
        SyncEvent::EventType update;
        int status;
    };
    const Row rows[] = {
        {"delivered to the receiver", [] { return makeMessage(60, me, other); }, other,
         SyncEvent::UpdateSenderInbox, 2},
        {"read by the receiver", [] { return makeMessage(61, me, other); }, other,
         SyncEvent::UpdateSenderInbox, 3},
        {"read in my inbox", [] { return makeMessage(62, other, me, 2, "long body \xc3\xa4 text"); }, other,
         SyncEvent::UpdateReceiverInbox, 3},
        {"group message read", [] { return makeMessage(63, other, GUID(), 1, "g", group); }, group,
         SyncEvent::UpdateReceiverInbox, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both stores get the same message at position 9 through the same handler code, so a later
        // difference can only stem from the way the status was raised.
        SmartPointer<qen::MemoryStore> stores[2] = {new qen::MemoryStore, new qen::MemoryStore};
        for (auto& each : stores) {
            Item root(each.get());
            root.addString("messaging");
            SyncClientHandler side(root, me, myDevice);
            side.initializeDB();
            side.handleEvent(incoming(SyncEvent::Create, row.message().get(), 9).get());
        }
        // The first store takes the update as it comes from the server.
        Item root(stores[0].get());
        root.addString("messaging");
        SmartPointer<SyncMessage> raised = row.message();
        raised->status = row.status;
        // The update sits at position 10, right after the message it names, so handling it moves
        // the inbox end to 11.
        SmartPointer<SyncEvent> update = incoming(row.update, raised.get(), 10);
        // Both indexes name position 9, because the row's update type decides which of the two the
        // handler reads.
        update->updateSenderInboxEventIndex = 9;
        update->updateReceiverInboxEventIndex = 9;
        // A new handler is enough here, as everything the update needs is already in the store.
        SyncClientHandler(root, me, myDevice).handleEvent(update.get());
        // The second store rewrites the whole event the plain way.
        Item reference(stores[1].get());
        reference.addString("messaging");
        const SyncClientHandler plain(reference, me, myDevice);
        const qen::SyncEventDB log = plain.getConversation(row.conversation);
        // Reads the event, changes the status and stores it whole, which rewrites the rows that
        // the short way leaves alone.
        SmartPointer<SyncEvent> stored = log.getEventAt(9);
        ASSERT_TRUE(stored && stored->message);
        stored->message->status = row.status;
        log.storeEvent(stored.get());
        // The first store advanced its inbox end while handling the update. The same step is made
        // by hand here, or the end row alone would make the stores differ.
        plain.getGlobalInbox().overwriteEndPosition(11);

        EXPECT_EQ(log.getEventAt(9)->message->status, row.status);
        const auto raisedRows = rowsOf(*stores[0]);
        const auto referenceRows = rowsOf(*stores[1]);
        // Asserted and not just expected, because the loop below uses one index for both lists.
        ASSERT_EQ(raisedRows.size(), referenceRows.size());
        // Key and value are compared apart, so a failure tells whether a row is missing or merely
        // holds other bytes.
        for (size_t i = 0; i < raisedRows.size(); ++i) {
            EXPECT_EQ(raisedRows[i].first, referenceRows[i].first) << "row " << i;
            EXPECT_EQ(raisedRows[i].second, referenceRows[i].second) << "row " << i;
        }
    }
}

TEST_F(SyncClientHandlerTest, AnOutboxEventThatLostItsMessageCountsAsMissing) {
    // The message is stored in the conversation with `other` at position 0, the event whose
    // message row is taken away below.
    handler->handleEvent(incoming(SyncEvent::Create, makeMessage(30, me, other).get(), 0).get());
    // Spells out the stored path from the base: list, the user, inbox, the partner, events, the
    // position and data. The test thus depends on the key layout and has to follow when that
    // changes.
    Item data = base;
    for (const char* name : {"list"})
        data.addString(name);
    data.addGUID(me);
    data.addString("inbox");
    data.addGUID(other);
    data.addString("events");
    data.addInteger(0);
    data.addString("data");
    // If the layout changed, the remove below would hit nothing and the test would go on with an
    // intact event. The assertion stops it first.
    ASSERT_TRUE(data.exists());
    data.remove();
    qen::test::LogCapture log;
    handler->updateStatusOfEventAt(other, 0, 3);
    EXPECT_NE(log.text().find("invalid update event, original event does not exist"), std::string::npos);
    // The event itself can still be read and only its message is null, so the handler has to check
    // for both before it raises a status.
    EXPECT_EQ(handler->getConversation(other).getEventAt(0)->message, nullptr);
}

// The reset empties the conversations and sets the inbox end back to 0. The three outbox events
// are the two updates queued for message 40 and the composed message 41, which the server has not
// confirmed yet.
TEST_F(SyncClientHandlerTest, TheInboxResetKeepsTheOutbox) {
    handler->handleEvent(incoming(SyncEvent::Create, makeMessage(40, other, me).get(), 3).get());
    handler->sendMessage(makeMessage(41, me, other).get());
    handler->resetGlobalInbox();
    EXPECT_EQ(handler->getGlobalInboxEndPosition(), 0);
    EXPECT_TRUE(conversation(other).empty());
    EXPECT_EQ(outbox().size(), 3u);
    EXPECT_EQ(store->getTransactionDepth(), 0u);
}

// Both handlers share one base, so only the user in the key separates their logs. A message
// composed by `other` moves that user's outbox end to 1 and leaves the end of `me` at 0.
TEST_F(SyncClientHandlerTest, UsersKeepSeparateLogs) {
    SyncClientHandler second(base, other, otherDevice);
    second.initializeDB();
    second.sendMessage(makeMessage(50, other, me).get());
    EXPECT_EQ(second.getOutboxEndPosition(), 1);
    EXPECT_EQ(handler->getOutboxEndPosition(), 0);
}

} // namespace

// A memory store that writes down, in order, every row written or removed and every commit or
// rollback of an outermost transaction, the boundaries a crash can fall on.
class WriteLogStore : public qen::MemoryStore {
public:
    // The call is logged before it is passed on, with key and value as hex text, so a different
    // order or a single different byte shows up when two logs are compared.
    void set(const Item& key, const Item& value) override {
        log.push_back("set " + bytes(key) + " = " + bytes(value));
        MemoryStore::set(key, value);
    }
    void remove(const Item& from, const Item& to) override {
        log.push_back("remove " + bytes(from) + " .. " + bytes(to));
        MemoryStore::remove(from, to);
    }
    void begin() override {
        // The depth is read before the base class raises it, so zero means that no transaction is
        // open yet. Nested begins are left out, which lets code with many savepoints and code with
        // none produce equal logs.
        if (getTransactionDepth() == 0)
            log.push_back("begin");
        MemoryStore::begin();
    }
    void commit() override {
        // Here the depth is read after the base class has lowered it, so zero means that the
        // outermost transaction has just ended.
        MemoryStore::commit();
        if (getTransactionDepth() == 0)
            log.push_back("commit");
    }
    void rollback() override {
        MemoryStore::rollback();
        if (getTransactionDepth() == 0)
            log.push_back("rollback");
    }
    // Public, because the comparison test adds lines of its own between the writes.
    std::vector<std::string> log;

private:
    static std::string bytes(const Item& item) {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        // Two digits per byte, high half first, so the byte 0x2f becomes "2f". The text stays
        // printable in failure messages whatever the keys contain.
        for (uint32_t i = 0; i < item.length(); ++i) {
            text += digits[item.data()[i] >> 4];
            text += digits[item.data()[i] & 15];
        }
        return text;
    }
};

// An event stored the first way: the event's packet through Item::storePacket and its message
// through SyncMessage::writeToStore, each in a savepoint of its own that reads back whether the
// keys it writes under are there.
void storeEventTheOldWay(const qen::SyncEventDB& log, SyncEvent* event) {
    Item key = log.getKey();
    key.addString("events");
    key.addInteger(event->position);
    Item data = key;
    data.addString("data");
    // Encloses the packet and the message in one more level around the savepoints the two calls
    // take. The packet is written first, and the message goes under the event's key at "data".
    key.begin();
    key.storePacket(event->serialize().get());
    event->message->writeToStore(data);
    key.commit();
}

// An event appended the first way: the end read at every append, the new end stored through
// Item::store, which looks for the end's parent every time.
void appendEventTheOldWay(const qen::SyncEventDB& log, SyncEvent* event) {
    Item end = log.getKey();
    end.addString("endPosition");
    end.begin();
    // The end is read inside the transaction and a negative value means there is none. Then
    // nothing is stored and the event keeps its position, but the transaction is still closed
    // below.
    const int64_t position = log.end();
    if (position >= 0) {
        event->position = position;
        // The event is written before the new end. The write log compares this order, so the
        // handler has to keep it too.
        storeEventTheOldWay(log, event);
        Item value;
        value.addInteger(position + 1);
        end.store(value);
    }
    end.commit();
}

void queueUpdateTheOldWay(const SyncClientHandler& handler, SyncEvent::EventType type, SyncEvent* event) {
    // The received event itself is reused for the outbox: appending overwrites its position, and
    // its type is switched for the call. Both are put back, because the caller still needs the
    // inbox position to compute the new inbox end.
    const SyncEvent::EventType oldType = event->type;
    const int64_t oldPosition = event->position;
    event->type = type;
    appendEventTheOldWay(handler.getOutbox(), event);
    event->type = oldType;
    event->position = oldPosition;
}

// The way received events and composed messages were stored before the event's rows and the
// outbox updates it queues stopped taking savepoints of their own inside the enclosing
// transaction and stopped reading back what they had just written: every part through the
// calls that open a savepoint and read the end and the parents again.
void handleEventTheOldWay(const SyncClientHandler& handler, SyncEvent* event) {
    qen::Store& store = *handler.getGlobalInbox().getKey().getStore();
    const SyncMessage& message = *event->message;
    // Opens the outermost transaction when the event stands alone. Inside a burst it is a nested
    // level and does not appear in the write log.
    store.begin();
    if (event->type == SyncEvent::Create) {
        SyncMessage& created = *event->message;
        // For a message to oneself both flags are true, so it can be an echo and a delivery at
        // once.
        const bool fromMe = created.senderGUID == handler.getUserGUID();
        const bool toMe = created.receiverGUID == handler.getUserGUID();
        const bool inGroup = created.groupGUID != GUID();
        if (fromMe && event->outboxDeviceGUID == handler.getDeviceGUID()) {
            const qen::SyncEventDB queue = handler.getOutbox();
            // The queued event is removed only if the named position holds the same message GUID.
            // An echo that fails this check still goes on to be stored in its conversation.
            const SmartPointer<SyncEvent> queued = queue.getEventAt(event->outboxEventIndex);
            if (queued && queued->message && queued->message->messageGUID == created.messageGUID)
                queue.removeEventAt(event->outboxEventIndex);
        }
        // A message between two other users passes none of the three tests. It is not stored, but
        // the inbox end below moves past it.
        if (inGroup || fromMe || toMe) {
            const GUID& partner = inGroup  ? created.groupGUID
                                  : fromMe ? created.receiverGUID
                                           : created.senderGUID;
            // Stored before the status is raised, so the conversation keeps "sent" while the two
            // updates carry "delivered". Swapping the steps would change the stored row.
            storeEventTheOldWay(handler.getConversation(partner), event);
            if (toMe && !inGroup && created.status <= SyncMessage::StatusSent) {
                created.status = SyncMessage::StatusDelivered;
                queueUpdateTheOldWay(handler, SyncEvent::UpdateSenderInbox, event);
                queueUpdateTheOldWay(handler, SyncEvent::UpdateReceiverInbox, event);
            }
        }
    } else if (event->type == SyncEvent::UpdateSenderInbox) {
        // The sender's copy lies in the conversation with the receiver. For the other update type
        // it is the conversation with the sender, or the group if there is one.
        handler.updateStatusOfEventAt(message.receiverGUID, event->updateSenderInboxEventIndex,
                                      message.status, message.messageGUID);
    } else {
        handler.updateStatusOfEventAt(message.groupGUID == GUID() ? message.senderGUID : message.groupGUID,
                                      event->updateReceiverInboxEventIndex, message.status,
                                      message.messageGUID);
    }
    handler.getGlobalInbox().overwriteEndPosition(event->position + 1);
    store.commit();
}

SmartPointer<SyncEvent> sendMessageTheOldWay(const SyncClientHandler& handler, SyncMessage* message) {
    SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::Create, message));
    const qen::SyncEventDB queue = handler.getOutbox();
    qen::Store& store = *queue.getKey().getStore();
    store.begin();
    // Index and device are set before the event is appended, because appending serializes it. A
    // negative end means the outbox cannot take the message: the transaction commits without a
    // write and the caller gets null.
    event->outboxEventIndex = queue.end();
    event->outboxDeviceGUID = handler.getDeviceGUID();
    const bool stored = event->outboxEventIndex >= 0;
    if (stored)
        appendEventTheOldWay(queue, event.get());
    store.commit();
    return stored ? event : nullptr;
}

// Received events and composed messages leave the rows the old way left, written in the same
// order, with the same outermost transactions around them, one burst transaction or none
// around the events, and on an outbox that lost its end as well.
TEST_F(SyncClientHandlerTest, EventsAndComposesWriteWhatTheSavepointPerPartWrote) {
    // The steps of a script that is run against both ways of storing. Besides receiving and
    // composing, some steps damage or prepare the store, so that less common states are compared
    // as well.
    enum Step {
        Receive,
        Compose,
        EchoOfCompose,
        ConfirmOutbox,
        OccupyOutboxEnd,
        DropOutboxEnd,
        CheckRaised,
        DropInbox
    };
    struct Action {
        Step step;
        // A function, because the script runs four times, on two stores in two modes, and handling
        // an event can change it. Steps without an event leave it empty.
        std::function<SmartPointer<SyncEvent>()> event;
        int64_t confirmedEnd = 0;
    };
    // index: the outbox position of an echo, the conversation position an update names.
    const auto received = [](SyncEvent::EventType type, SmartPointer<SyncMessage> message, int64_t position,
                             const GUID& device = otherDevice, int64_t index = 0) {
        // Captures by copy, including the GUID behind the reference, since the returned function
        // runs long after this call has ended.
        return [=] {
            // Handling may raise the message's status from sent to delivered. A shared message
            // would then reach the second store as already delivered and queue no updates there.
            SmartPointer<SyncMessage> copy(new SyncMessage(*message));
            SmartPointer<SyncEvent> event = makeEvent(type, copy.get(), position);
            event->outboxDeviceGUID = device;
            event->outboxEventIndex = index;
            // One number fills all three index fields, as the type of the event decides which of
            // them is read.
            event->updateSenderInboxEventIndex = index;
            event->updateReceiverInboxEventIndex = index;
            return event;
        };
    };
    const auto raised = [](SmartPointer<SyncMessage> message, int status) {
        // Works on a copy, so the message handed in keeps its old status for the step that first
        // creates it.
        SmartPointer<SyncMessage> copy(new SyncMessage(*message));
        copy->status = status;
        return copy;
    };
    const SmartPointer<SyncMessage> sentToMe = makeMessage(70, other, me);
    const SmartPointer<SyncMessage> readByMe = makeMessage(71, other, me, SyncMessage::StatusRead, "read");
    const SmartPointer<SyncMessage> composed = makeMessage(72, me, other, SyncMessage::StatusSent, "mine");
    const SmartPointer<SyncMessage> inGroup = makeMessage(73, other, GUID(), 1, "g", group);
    const SmartPointer<SyncMessage> fromMyOtherDevice = makeMessage(74, me, third);
    const SmartPointer<SyncMessage> strangers = makeMessage(75, other, third);
    const SmartPointer<SyncMessage> afterLoss = makeMessage(76, third, me);
    // Outbox positions along the script: message 70 queues updates at 0 and 1, the compose takes 2
    // and its echo removes it, the next composes take 3 and 4. The server confirms up to 5, so
    // message 82 lands at 5. A stray event then sits at 6 without moving the end, and message 84
    // replaces it there. Message 77 takes 7, and receiving message 79 twice queues 8 to 11. After
    // the end is dropped, nothing more is queued.
    const std::vector<Action> actions = {
        {Receive, received(SyncEvent::Create, sentToMe, 0)},
        {Receive, received(SyncEvent::Create, readByMe, 1)},
        {Compose, [&] { return makeEvent(SyncEvent::Create, composed.get(), 0); }},
        // The two updates queued for the first message took outbox positions 0 and 1.
        {EchoOfCompose, received(SyncEvent::Create, composed, 2, myDevice, 2)},
        {Receive, received(SyncEvent::Create, inGroup, 3)},
        // Composes in a row, each in its own transaction on the end the one before wrote, one
        // into an outbox the server confirmed whole (only the events' parent is left), and one at
        // an end where an event is stored already.
        {Compose, [&] { return makeEvent(SyncEvent::Create, makeMessage(80, me, other).get(), 0); }},
        {Compose, [&] { return makeEvent(SyncEvent::Create, makeMessage(81, me, third).get(), 0); }},
        {ConfirmOutbox, nullptr, 5},
        {Compose, [&] { return makeEvent(SyncEvent::Create, makeMessage(82, me, other).get(), 0); }},
        {OccupyOutboxEnd, [&] { return makeEvent(SyncEvent::Create, makeMessage(83, me, other).get(), 0); }},
        {Compose, [&] { return makeEvent(SyncEvent::Create, makeMessage(84, me, other).get(), 0); }},
        {Receive, received(SyncEvent::Create, fromMyOtherDevice, 4)},
        {Receive, received(SyncEvent::Create, strangers, 5)},
        {Receive, received(SyncEvent::UpdateReceiverInbox, raised(sentToMe, SyncMessage::StatusRead), 6,
                           otherDevice, 0)},
        {Receive, received(SyncEvent::UpdateSenderInbox, raised(composed, SyncMessage::StatusRead), 7,
                           otherDevice, 2)},
        {Compose, [&] { return makeEvent(SyncEvent::Create, makeMessage(77, me, group).get(), 0); }},
        // Received again at its own position, with another text: the stored event is replaced.
        {Receive,
         received(SyncEvent::Create, makeMessage(79, third, me, SyncMessage::StatusSent, "before"), 8)},
        {Receive,
         received(SyncEvent::Create, makeMessage(79, third, me, SyncMessage::StatusSent, "again"), 8)},
        {DropOutboxEnd, nullptr},
        {Receive, received(SyncEvent::Create, afterLoss, 9)},
        {Compose, [&] { return makeEvent(SyncEvent::Create, makeMessage(78, me, other).get(), 0); }},
        // Into an inbox whose key is gone with every row below it: the event stores its ancestors.
        {CheckRaised, nullptr},
        {DropInbox, nullptr},
        {Receive, received(SyncEvent::Create, makeMessage(85, other, me), 10)},
        {Receive, received(SyncEvent::Create, makeMessage(86, other, me), 11)},
    };
    // With one burst transaction the outermost begin and commit enclose the whole script. Alone,
    // each received event and each compose brings its own pair, so the second mode checks the
    // transaction boundaries of single calls.
    for (const bool burst : {false, true}) {
        SCOPED_TRACE(burst ? "in one burst transaction" : "each on its own");
        // The first store is written by the handler, the second by the old-way functions above.
        SmartPointer<WriteLogStore> stores[2] = {new WriteLogStore, new WriteLogStore};
        for (int side = 0; side < 2; ++side) {
            const bool old = side == 1;
            Item root(stores[side].get());
            root.addString("messaging");
            const SyncClientHandler h(root, me, myDevice);
            h.initializeDB();
            if (burst)
                root.begin();
            for (const Action& action : actions) {
                switch (action.step) {
                case Receive:
                // Runs exactly like Receive. The separate name only marks in the table that this
                // event confirms an earlier compose.
                case EchoOfCompose: {
                    const SmartPointer<SyncEvent> event = action.event();
                    if (old)
                        handleEventTheOldWay(h, event.get());
                    else
                        h.handleEvent(event.get());
                    break;
                }
                case Compose: {
                    // Only the message is used, as the position comes from the outbox end. The
                    // smart pointer keeps the message alive after the temporary event is gone.
                    SmartPointer<SyncMessage> message = action.event()->message;
                    const SmartPointer<SyncEvent> queued =
                        old ? sendMessageTheOldWay(h, message.get()) : h.sendMessage(message.get());
                    // The result goes into the same log as the writes, so the two ways must also
                    // agree on the returned position or on refusing the message.
                    stores[side]->log.push_back(queued ? "queued at " + std::to_string(queued->position)
                                                       : "not queued");
                    break;
                }
                case ConfirmOutbox:
                    h.setOutboxStartPosition(action.confirmedEnd);
                    break;
                case OccupyOutboxEnd: {
                    const SmartPointer<SyncEvent> stray = action.event();
                    // Stores an event at the end position without advancing the end, so the next
                    // compose writes onto rows that already exist.
                    stray->position = h.getOutboxEndPosition();
                    h.getOutbox().storeEvent(stray.get());
                    break;
                }
                case DropOutboxEnd: {
                    // Without this row the outbox reports no valid end. Later deliveries are then
                    // stored without queued updates, and the last compose is refused.
                    Item end = h.getOutbox().getKey();
                    end.addString("endPosition");
                    end.remove();
                    break;
                }
                // Has to run before the inbox is dropped, since that removes the conversation it
                // reads. Position 0 was raised by the receiver update and position 2 by the sender
                // update.
                case CheckRaised:
                    // The updates raised the statuses of the first two messages in their rows.
                    for (const int64_t position : {0, 2}) {
                        const SmartPointer<SyncEvent> stored = h.getConversation(other).getEventAt(position);
                        ASSERT_TRUE(stored && stored->message) << position;
                        EXPECT_EQ(stored->message->status, SyncMessage::StatusRead) << position;
                    }
                    break;
                case DropInbox:
                    h.getGlobalInbox().getKey().remove();
                    break;
                }
            }
            if (burst)
                root.commit();
            EXPECT_EQ(stores[side]->getTransactionDepth(), 0u);
        }
        const std::vector<std::string>& writes = stores[0]->log;
        const std::vector<std::string>& oldWrites = stores[1]->log;
        EXPECT_EQ(writes.size(), oldWrites.size());
        // The form with four iterators stops at the end of the shorter log, so logs of different
        // length are reported at the first missing line and not read past their end.
        const auto differ = std::mismatch(writes.begin(), writes.end(), oldWrites.begin(), oldWrites.end());
        EXPECT_TRUE(differ.first == writes.end() && differ.second == oldWrites.end())
            << "first difference at write " << (differ.first - writes.begin()) << ": "
            << (differ.first == writes.end() ? "<end>" : *differ.first) << " against the old "
            << (differ.second == oldWrites.end() ? "<end>" : *differ.second);
        // Also compares what the stores hold in the end, independent of what the write log
        // recorded.
        EXPECT_EQ(rowsOf(*stores[0]), rowsOf(*stores[1]));
        // The table reached every branch: updates queued, the echo removed, a compose refused.
        const std::string log = [&] {
            // Joins the lines so that a plain text search finds a marker anywhere. Without these
            // checks both ways could agree simply because the script missed a case.
            std::string all;
            for (const std::string& line : stores[0]->log)
                all += line + "\n";
            return all;
        }();
        EXPECT_NE(log.find("queued at 2"), std::string::npos);
        EXPECT_NE(log.find("queued at 5"), std::string::npos);
        EXPECT_NE(log.find("queued at 6"), std::string::npos);
        EXPECT_NE(log.find("not queued"), std::string::npos);
        EXPECT_NE(log.find("remove "), std::string::npos);
        // The events received after the inbox was dropped stored it again with their ancestors.
        Item root(stores[0].get());
        root.addString("messaging");
        const SyncClientHandler after(root, me, myDevice);
        // The last event had position 11, so the end is 12 even though the inbox was removed
        // shortly before. A new handler reads it, which shows that the value comes from the store.
        EXPECT_EQ(after.getGlobalInboxEndPosition(), 12);
        EXPECT_TRUE(after.getConversation(other).getEventAt(11));
    }
}
