// qen::storeEventMembers and qen::storeMessageMembers against the packets' rows: the member rows
// written from the fields are the rows storePacketMembers writes for serialize(), byte for byte
// and in the same order, over a table of edge values and random records.
#include "sync-repo/qenSyncEventMembers.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenRecordRows.h"
#include "sync-repo/qenSyncTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::SmartPointer;
using qen::SyncEvent;
using qen::SyncMessage;

// Every row set, as its key's and value's bytes, in order.
class MemberRowLog : public qen::MemoryStore {
public:
    void set(const Item& key, const Item& value) override {
        rows.emplace_back(std::string(reinterpret_cast<const char*>(key.data()), key.length()) + " = " +
                          std::string(reinterpret_cast<const char*>(value.data()), value.length()));
        MemoryStore::set(key, value);
    }
    std::vector<std::string> rows;
};

// A key of several elements under which the records are written, bound to the store.
Item recordKey(qen::Store* store, int64_t position) {
    Item key(store);
    key.addString("messaging");
    key.addGUID(qen::test::guidNumbered(9));
    key.addString("events");
    key.addInteger(position);
    return key;
}

GUID randomGUID(std::mt19937_64& random) {
    GUID guid;
    for (int word = 0; word < 4; ++word)
        guid.setWord(word, random());
    return guid;
}

// Integers from the edges of their widths and of the item form's integer sizes, or any.
int64_t randomInteger(std::mt19937_64& random) {
    static const int64_t edges[] = {0,
                                    -1,
                                    1,
                                    127,
                                    128,
                                    -129,
                                    32767,
                                    -32769,
                                    std::numeric_limits<int32_t>::max(),
                                    std::numeric_limits<int32_t>::min(),
                                    int64_t(std::numeric_limits<int32_t>::max()) + 1,
                                    std::numeric_limits<int64_t>::max(),
                                    std::numeric_limits<int64_t>::min()};
    if (random() % 2)
        return edges[random() % (sizeof edges / sizeof edges[0])];
    return int64_t(random()) >> (random() % 64);
}

std::string randomBody(std::mt19937_64& random) {
    static const std::string bodies[] = {"", "a", std::string("before\0after", 12), "Grüße, 你好",
                                         std::string(5000, 'x')};
    if (random() % 2)
        return bodies[random() % (sizeof bodies / sizeof bodies[0])];
    std::string body(random() % 300, ' ');
    for (char& c : body)
        c = char(random() % 256);
    return body;
}

// The event's or the message's rows written both ways to stores of their own.
struct BothWays {
    MemberRowLog composed;
    MemberRowLog packet;
};

void expectSameRows(const BothWays& stores) {
    ASSERT_FALSE(stores.packet.rows.empty());
    EXPECT_EQ(stores.composed.rows, stores.packet.rows);
}

TEST(SyncEventMembersTest, WriteThePacketsRowsForEdgeAndRandomRecords) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SmartPointer<SyncMessage> message(new SyncMessage);
        message->messageGUID = randomGUID(random);
        message->groupGUID = round % 3 ? GUID() : randomGUID(random);
        message->senderGUID = randomGUID(random);
        message->receiverGUID = randomGUID(random);
        message->createTime = randomInteger(random);
        message->postTime = randomInteger(random);
        message->status = int32_t(randomInteger(random));
        message->flags = int32_t(randomInteger(random));
        message->attachedDatumGUID = round % 2 ? GUID() : randomGUID(random);
        message->body = randomBody(random);
        // Every type, the ones applying refuses as well: they are stored as they came.
        SmartPointer<SyncEvent> event(
            new SyncEvent(SyncEvent::EventType(int32_t(randomInteger(random))), message.get()));
        event->updateSenderInboxEventIndex = randomInteger(random);
        event->updateReceiverInboxEventIndex = randomInteger(random);
        event->outboxDeviceGUID = randomGUID(random);
        event->outboxEventIndex = randomInteger(random);
        event->position = randomInteger(random);

        BothWays eventRows;
        ASSERT_TRUE(qen::storeEventMembers(recordKey(&eventRows.composed, event->position), *event));
        qen::storePacketMembers(recordKey(&eventRows.packet, event->position), event->serialize().get());
        expectSameRows(eventRows);

        BothWays messageRows;
        Item data = recordKey(&messageRows.composed, round);
        data.addString("data");
        ASSERT_TRUE(qen::storeMessageMembers(data, *message));
        data.setStore(&messageRows.packet);
        qen::storePacketMembers(data, message->serialize().get());
        expectSameRows(messageRows);
    }
}

// A key without store takes no rows either way, and the records still count as composed.
TEST(SyncEventMembersTest, AKeyWithoutStoreTakesNothing) {
    const SmartPointer<SyncMessage> message =
        qen::test::makeMessage(1, qen::test::guidNumbered(2), qen::test::guidNumbered(3));
    const SmartPointer<SyncEvent> event = qen::test::makeEvent(SyncEvent::Create, message.get(), 4);
    Item key = recordKey(nullptr, 4);
    EXPECT_TRUE(qen::storeEventMembers(key, *event));
    EXPECT_TRUE(qen::storeMessageMembers(key, *message));
}

} // namespace
