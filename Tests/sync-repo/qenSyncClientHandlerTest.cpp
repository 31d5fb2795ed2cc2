// qen::SyncClientHandler on a memory store: one table of events applied to a user's inbox and
// what they leave in conversations and outbox (own message from another device, the echo of
// this device's message, group message, already read, status raised and never lowered, unknown
// type, queued messages, confirmed outbox), then the refusals of what the server names wrongly.
#include "sync-repo/qenSyncClientHandler.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenSyncTesting.h"

#include <gtest/gtest.h>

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

const GUID me = guidNumbered(1);
const GUID other = guidNumbered(2);
const GUID third = guidNumbered(3);
const GUID myDevice = guidNumbered(101);
const GUID otherDevice = guidNumbered(102);
const GUID group = guidNumbered(50);

class SyncClientHandlerTest : public ::testing::Test {
public:
    SyncClientHandlerTest()
        : store(new qen::MemoryStore)
        , base(store.get()) {
        base.addString("messaging");
        reset();
    }

    void reset() {
        base = Item(store.get());
        base.addString("messaging");
        base.addInteger(++instance);
        handler = std::make_unique<SyncClientHandler>(base, me, myDevice);
        handler->initializeDB();
    }

    // What a conversation holds: position and status of each event, in order.
    std::vector<std::pair<int64_t, int>> conversation(const GUID& partner) const {
        SyncEventList list;
        handler->getInboxEventsBefore(std::numeric_limits<int64_t>::max(), 100, partner, list);
        std::vector<std::pair<int64_t, int>> result;
        for (const SmartPointer<SyncEvent>& event : list)
            result.push_back({event->position, event->message ? event->message->status : -1});
        return result;
    }
    // The outbox's events: type and message status, in order.
    std::vector<std::pair<int, int>> outbox() const {
        SyncEventList list;
        handler->getOutboxEventsRange(handler->getOutboxStartPosition(), handler->getOutboxEndPosition(),
                                      list);
        std::vector<std::pair<int, int>> result;
        for (const SmartPointer<SyncEvent>& event : list)
            result.push_back({int(event->type), event->message ? event->message->status : -1});
        return result;
    }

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

TEST_F(SyncClientHandlerTest, EventsLandInConversationsAndOutbox) {
    struct Row {
        const char* name;
        std::function<void(SyncClientHandlerTest&)> act;
        GUID partner;
        Conversation conversation;
        Outbox outbox;
        int64_t inboxEnd;
        const char* warning; // null: none expected
    };
    const Row rows[] = {
        {"own message from another device",
         [](SyncClientHandlerTest& t) {
             t.handler->handleEvent(t.incoming(SyncEvent::Create, makeMessage(1, me, me).get(), 4).get());
         },
         me,
         {{4, 1}},
         {{SyncEvent::UpdateSenderInbox, 2}, {SyncEvent::UpdateReceiverInbox, 2}},
         5,
         nullptr},
        {"echo of this device's message",
         [](SyncClientHandlerTest& t) {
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
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(6, me, other, 2).get(), 0).get());
             SmartPointer<SyncEvent> read =
                 t.incoming(SyncEvent::UpdateSenderInbox, makeMessage(6, me, other, 3).get(), 1);
             read->updateSenderInboxEventIndex = 0;
             t.handler->handleEvent(read.get());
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
        qen::test::LogCapture log;
        row.act(*this);
        EXPECT_EQ(conversation(row.partner), row.conversation);
        EXPECT_EQ(outbox(), row.outbox);
        EXPECT_EQ(handler->getGlobalInboxEndPosition(), row.inboxEnd);
        EXPECT_EQ(store->getTransactionDepth(), 0u);
        const std::string text = log.text();
        if (row.warning)
            EXPECT_NE(text.find(row.warning), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("[WARNING]"), std::string::npos) << text;
        EXPECT_EQ(text.find("hello"), std::string::npos) << "a body reached the log";
    }
}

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
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(22, me, other).get(), 1, myDevice, 0).get());
         },
         {{0, 1}, {1, 1}},
         {{SyncEvent::Create, 1}},
         2,
         "[WARNING] outbox echo does not match"},
        {"echo naming an empty outbox position",
         [](SyncClientHandlerTest& t) {
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(21, me, other).get(), 1, myDevice, 7).get());
         },
         {{0, 1}, {1, 1}},
         {{SyncEvent::Create, 1}},
         2,
         "[WARNING] outbox echo does not match"},
        {"update naming another message",
         [](SyncClientHandlerTest& t) {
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
             t.handler->handleEvent(
                 t.incoming(SyncEvent::Create, makeMessage(25, other, me).get(), -3).get());
         },
         {{0, 1}},
         {{SyncEvent::Create, 1}},
         1,
         "[WARNING] invalid event position: -3"},
        {"largest position",
         [](SyncClientHandlerTest& t) {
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
        handler->handleEvent(incoming(SyncEvent::Create, makeMessage(20, me, other).get(), 0).get());
        handler->sendMessage(makeMessage(21, me, other).get());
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
    const auto bytes = [](const Item& item) {
        return std::string(reinterpret_cast<const char*>(item.data()), item.length());
    };
    std::vector<std::pair<std::string, std::string>> rows;
    Item key;
    for (bool more = store.first(key); more;) {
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
        SmartPointer<SyncEvent> update = incoming(row.update, raised.get(), 10);
        update->updateSenderInboxEventIndex = 9;
        update->updateReceiverInboxEventIndex = 9;
        SyncClientHandler(root, me, myDevice).handleEvent(update.get());
        // The second store rewrites the whole event the plain way.
        Item reference(stores[1].get());
        reference.addString("messaging");
        const SyncClientHandler plain(reference, me, myDevice);
        const qen::SyncEventDB log = plain.getConversation(row.conversation);
        SmartPointer<SyncEvent> stored = log.getEventAt(9);
        ASSERT_TRUE(stored && stored->message);
        stored->message->status = row.status;
        log.storeEvent(stored.get());
        plain.getGlobalInbox().overwriteEndPosition(11);

        EXPECT_EQ(log.getEventAt(9)->message->status, row.status);
        const auto raisedRows = rowsOf(*stores[0]);
        const auto referenceRows = rowsOf(*stores[1]);
        ASSERT_EQ(raisedRows.size(), referenceRows.size());
        for (size_t i = 0; i < raisedRows.size(); ++i) {
            EXPECT_EQ(raisedRows[i].first, referenceRows[i].first) << "row " << i;
            EXPECT_EQ(raisedRows[i].second, referenceRows[i].second) << "row " << i;
        }
    }
}

TEST_F(SyncClientHandlerTest, AnOutboxEventThatLostItsMessageCountsAsMissing) {
    handler->handleEvent(incoming(SyncEvent::Create, makeMessage(30, me, other).get(), 0).get());
    Item data = base;
    for (const char* name : {"list"})
        data.addString(name);
    data.addGUID(me);
    data.addString("inbox");
    data.addGUID(other);
    data.addString("events");
    data.addInteger(0);
    data.addString("data");
    ASSERT_TRUE(data.exists());
    data.remove();
    qen::test::LogCapture log;
    handler->updateStatusOfEventAt(other, 0, 3);
    EXPECT_NE(log.text().find("invalid update event, original event does not exist"), std::string::npos);
    EXPECT_EQ(handler->getConversation(other).getEventAt(0)->message, nullptr);
}

TEST_F(SyncClientHandlerTest, TheInboxResetKeepsTheOutbox) {
    handler->handleEvent(incoming(SyncEvent::Create, makeMessage(40, other, me).get(), 3).get());
    handler->sendMessage(makeMessage(41, me, other).get());
    handler->resetGlobalInbox();
    EXPECT_EQ(handler->getGlobalInboxEndPosition(), 0);
    EXPECT_TRUE(conversation(other).empty());
    EXPECT_EQ(outbox().size(), 3u);
    EXPECT_EQ(store->getTransactionDepth(), 0u);
}

TEST_F(SyncClientHandlerTest, UsersKeepSeparateLogs) {
    SyncClientHandler second(base, other, otherDevice);
    second.initializeDB();
    second.sendMessage(makeMessage(50, other, me).get());
    EXPECT_EQ(second.getOutboxEndPosition(), 1);
    EXPECT_EQ(handler->getOutboxEndPosition(), 0);
}

} // namespace
