// qen::SyncEvent and qen::SyncMessage: a new event's defaults, both records through their
// packets (every field, an absent or empty body, a body past the bound), the other scheme's
// packet refused, the two-packet sequence, the item forms in a store (no position kept), and the
// class names.
#include "sync-repo/qenSyncEvent.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "net/qenScriptedService.h"
#include "support/qenMemoryNetwork.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenSyncMessage.h"
#include "sync-repo/qenSyncProtocol.h"
#include "sync-repo/qenSyncTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using qen::GUID;
using qen::Item;
using qen::Packet;
using qen::SmartPointer;
using qen::SyncEvent;
using qen::SyncMessage;
using qen::test::describe;
using qen::test::guidNumbered;
using qen::test::makeMessage;
using qen::test::receivedCopy;
namespace Sync = qen::SyncProtocol;

// The payload of a message packet whose body member holds exactly these bytes (no terminator
// added), laid out by hand: nine fixed members, the dynamic count, the bytes, the version suffix.
std::string messagePayloadWithBody(const std::string& body) {
    // An ordinary message's packet with only its body replaced, so the other members keep usable
    // values. The id 1 gives it the message GUID guidNumbered(0x1001), which the test of odd
    // bodies looks for afterwards.
    SmartPointer<Packet> packet = makeMessage(1, guidNumbered(1), guidNumbered(2))->serialize();
    // The length is passed separately, so zeros inside the body count as bytes like any others,
    // and an empty string gives a length of 0.
    packet->setBuffer("body", reinterpret_cast<const unsigned char*>(body.data()), unsigned(body.size()),
                      false);
    // The bytes are copied into a string that outlives both packets, so a table row can hold them
    // and build a packet from them later.
    SmartPointer<Packet> received = receivedCopy(*packet);
    return std::string(reinterpret_cast<const char*>(received->getFixedData()), received->getFixedSize());
}

TEST(SyncEventTest, ANewEventHasNoIndexesAndHoldsItsMessage) {
    SmartPointer<SyncMessage> message(new SyncMessage);
    SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::UpdateReceiverInbox, message.get()));
    EXPECT_EQ(event->type, SyncEvent::UpdateReceiverInbox);
    // -1 stands for no index here, because 0 is a usable one: the "sender update" row of the next
    // test sends 0 both as outbox index and as position.
    EXPECT_EQ(event->updateSenderInboxEventIndex, -1);
    EXPECT_EQ(event->updateReceiverInboxEventIndex, -1);
    EXPECT_EQ(event->outboxEventIndex, -1);
    EXPECT_EQ(event->position, -1);
    EXPECT_EQ(event->outboxDeviceGUID, GUID());
    EXPECT_EQ(event->message.get(), message.get());
    // One reference is the test's own pointer and the other is the event's, so an event keeps its
    // message alive after its creator lets go.
    EXPECT_EQ(message->getReferenceCount(), 2);
    EXPECT_EQ(message->status, 0);
    EXPECT_TRUE(message->body.empty());
}

// Each row is set field by field, serialized, turned into the packet a receiver would get and read
// back. A field that was skipped, swapped or narrowed on the way comes back different.
TEST(SyncEventTest, EventsTravelThroughTheirPacket) {
    struct Row {
        const char* name;
        int32_t type;
        int64_t sender, receiver, outbox, position;
    };
    const int64_t big = std::numeric_limits<int64_t>::max();
    // The types 7 and -5 have to come back as the same numbers, since reading doesn't judge the
    // type. The 64-bit limits would not survive a pass through a narrower integer, and the zeros
    // of "sender update" tell a value that was read from the default -1.
    const Row rows[] = {
        {"create", SyncEvent::Create, -1, -1, 4, 17},
        {"sender update", SyncEvent::UpdateSenderInbox, 12, -1, 0, 0},
        {"receiver update", SyncEvent::UpdateReceiverInbox, -1, 99, 7, 100000},
        {"unknown type kept", 7, 1, 2, 3, 4},
        {"extremes", -5, big, std::numeric_limits<int64_t>::min(), big, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPointer<SyncEvent> sent(new SyncEvent(SyncEvent::EventType(row.type), nullptr));
        sent->updateSenderInboxEventIndex = row.sender;
        sent->updateReceiverInboxEventIndex = row.receiver;
        sent->outboxEventIndex = row.outbox;
        sent->position = row.position;
        sent->outboxDeviceGUID = guidNumbered(77);
        SmartPointer<Packet> packet = sent->serialize();
        EXPECT_EQ(packet->getID(), 991);
        // The record is read from a received copy rather than from the packet just built, which is
        // already bound to its scheme.
        SmartPointer<SyncEvent> back = SyncEvent::createFromPacket(receivedCopy(*packet).get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(int32_t(back->type), row.type);
        EXPECT_EQ(back->updateSenderInboxEventIndex, row.sender);
        EXPECT_EQ(back->updateReceiverInboxEventIndex, row.receiver);
        EXPECT_EQ(back->outboxEventIndex, row.outbox);
        EXPECT_EQ(back->position, row.position);
        EXPECT_EQ(back->outboxDeviceGUID, guidNumbered(77));
        // The event went out without a message, and reading its packet must not make one up.
        EXPECT_EQ(back->message, nullptr);
    }
}

TEST(SyncEventTest, MessagesTravelThroughTheirPacket) {
    // The literal is split after \xBC because a hex escape takes every hex digit that follows: the
    // "be" of "ber" would become part of it and no longer fit a char.
    const std::string unicode = "Befund \xC3\xBC"
                                "ber Station 7 \xE2\x9C\x93";
    struct Row {
        const char* name;
        std::string body;
    };
    // The longest body stays one byte under the bound, which leaves room for a terminator. The
    // body of 200000 bytes lies well beyond what a 16-bit length could count.
    const Row rows[] = {
        {"plain", "hello"},
        {"unicode", unicode},
        {"empty", ""},
        {"long", std::string(200000, 'x')},
        {"longest", std::string(Sync::MaximumBodyBytes - 1, 'y')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPointer<SyncMessage> sent = makeMessage(5, guidNumbered(1), guidNumbered(2), 3, row.body);
        // makeMessage leaves the group and the attached datum at their defaults and gives small
        // positive flags (5 for id 5). Values that stand out are set here so that a lost member or
        // a lost sign shows.
        sent->groupGUID = guidNumbered(9);
        sent->attachedDatumGUID = guidNumbered(10);
        sent->flags = -2;
        SmartPointer<Packet> packet = sent->serialize();
        EXPECT_EQ(packet->getID(), 993);
        SmartPointer<SyncMessage> back = SyncMessage::createFromPacket(receivedCopy(*packet).get());
        ASSERT_NE(back, nullptr);
        // Comparing the descriptions covers all ten members at once, and a failure prints both
        // records in full.
        EXPECT_EQ(describe(back.get()), describe(sent.get()));
    }
}

// The payloads here have bodies that a plain serialize() of a message would not give. They reach
// the reader as raw packets with the message's ID, and the body has to end at its first zero or,
// without one, at its last byte.
TEST(SyncEventTest, BodiesOutsideTheUsualFormReadSafely) {
    struct Row {
        const char* name;
        std::string payload;
        bool fits;
        std::string body;
    };
    // "ab\0cd\0" needs its explicit length of 6, as a string made from the bare literal would
    // already end after "ab". With it, all six bytes travel and it is the reader that cuts the
    // body to "ab".
    const Row rows[] = {
        {"absent body", messagePayloadWithBody(""), true, ""},
        {"only the terminator", messagePayloadWithBody(std::string(1, '\0')), true, ""},
        {"no terminator", messagePayloadWithBody("abc"), true, "abc"},
        {"text after the terminator", messagePayloadWithBody(std::string("ab\0cd\0", 6)), true, "ab"},
        {"one byte past the bound", messagePayloadWithBody(std::string(Sync::MaximumBodyBytes + 1, 'z')),
         false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qen::test::LogCapture log;
        SmartPointer<SyncMessage> back =
            SyncMessage::createFromPacket(qen::test::rawPacket(993, row.payload).get());
        // A body over the bound costs the whole record: no message with a shortened body comes
        // back, and the log gives the reason.
        if (!row.fits) {
            EXPECT_EQ(back, nullptr);
            EXPECT_NE(log.text().find("dynamic array exceeded bounds"), std::string::npos);
            continue;
        }
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->body, row.body);
        // The members in front of the body are still read correctly, whatever form the body has:
        // 0x1001 is makeMessage's 0x1000 plus the id 1.
        EXPECT_EQ(back->messageGUID, guidNumbered(0x1001));
        // An absent or unterminated body is accepted input, so it must not leave an error in the
        // log.
        EXPECT_EQ(log.text().find("[ERROR]"), std::string::npos) << log.text();
    }
}

TEST(SyncEventTest, APacketOfTheOtherSchemeGivesNoRecord) {
    SmartPointer<SyncMessage> message = makeMessage(1, guidNumbered(1), guidNumbered(2));
    SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::Create, message.get()));
    qen::test::LogCapture log;
    // Received copies come first: their bytes could be tried against any scheme, and reading them
    // as the other record still has to give null.
    EXPECT_EQ(SyncMessage::createFromPacket(receivedCopy(*event->serialize()).get()), nullptr);
    EXPECT_EQ(SyncEvent::createFromPacket(receivedCopy(*message->serialize()).get()), nullptr);
    // Built packets are bound to their scheme already and cannot be fitted to the other.
    EXPECT_EQ(SyncMessage::createFromPacket(event->serialize().get()), nullptr);
    EXPECT_EQ(SyncEvent::createFromPacket(message->serialize().get()), nullptr);
    EXPECT_EQ(SyncEvent::createFromPacket(nullptr), nullptr);
    // Five bytes cannot hold an event, whose four 64-bit members alone take 32. The ID is the
    // right one here, so it is the size that rules the packet out.
    EXPECT_EQ(SyncEvent::createFromPacket(qen::test::rawPacket(991, "short").get()), nullptr);
}

TEST(SyncEventTest, ThePacketSequenceIsTheEventThenItsMessage) {
    SmartPointer<SyncMessage> message = makeMessage(3, guidNumbered(1), guidNumbered(2), 1, "body text");
    SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::Create, message.get()));
    event->position = 41;
    SmartPointer<SyncEvent::PacketSequence> sequence = event->asPacketSequence();
    // The order matters to a reader that takes the packets one after the other. Swapped, each
    // would meet the other record's scheme and give null, as the test above shows.
    ASSERT_EQ(sequence->packets.size(), 2u);
    SmartPointer<SyncEvent> first = SyncEvent::createFromPacket(receivedCopy(*sequence->packets[0]).get());
    SmartPointer<SyncMessage> second =
        SyncMessage::createFromPacket(receivedCopy(*sequence->packets[1]).get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->position, 41);
    EXPECT_EQ(describe(second.get()), describe(message.get()));
}

TEST(SyncEventTest, MessagesLiveInTheStoreInTheirItemForm) {
    SmartPointer<qen::MemoryStore> store(new qen::MemoryStore);
    Item key(store.get());
    key.addString("m");
    key.addInteger(3);
    // Whatever lay under the key goes.
    Item stray = key;
    // Adding an element to a copy of the key makes a child row. No member of a message is called
    // "stray", so writing the members can't overwrite the row by chance: it goes only if the write
    // clears what is under the key.
    stray.addString("stray");
    stray.store(Item());

    SmartPointer<SyncMessage> message = makeMessage(4, guidNumbered(1), guidNumbered(2), 2, "stored body");
    message->writeToStore(key);
    EXPECT_FALSE(stray.exists());
    // Any transaction the write opened has to be closed again by the time it returns.
    EXPECT_EQ(store->getTransactionDepth(), 0u);
    // Plain reads of the item form: one child per member.
    Item bodyKey = key;
    bodyKey.addString("body");
    const Item* body = bodyKey.fetch();
    ASSERT_NE(body, nullptr);
    int pos = 0;
    qen::String text;
    ASSERT_TRUE(body->decodeElementAsString(pos, text));
    EXPECT_EQ(text, "stored body");
    Item statusKey = key;
    statusKey.addString("status");
    ASSERT_NE(statusKey.fetch(), nullptr);
    // The decoding takes its position by reference, so it is set back to the start before another
    // value is read.
    pos = 0;
    int64_t status = 0;
    ASSERT_TRUE(statusKey.fetch()->decodeElementAsInteger(pos, status));
    EXPECT_EQ(status, 2);

    SmartPointer<SyncMessage> back = SyncMessage::createFromStore(key);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(describe(back.get()), describe(message.get()));

    // A second write replaces the first.
    SmartPointer<SyncMessage> other = makeMessage(8, guidNumbered(3), guidNumbered(4), 1, "");
    // This message differs from the first in its GUIDs, times, status and flags, and its body is
    // empty. A leftover "stored body" would therefore show in the comparison.
    other->writeToStore(key);
    EXPECT_EQ(describe(SyncMessage::createFromStore(key).get()), describe(other.get()));

    // Nothing was stored under this key, and that gives null rather than a message full of
    // defaults.
    Item empty(store.get());
    empty.addString("nothing");
    EXPECT_EQ(SyncMessage::createFromStore(empty), nullptr);
}

TEST(SyncEventTest, TheEventsItemFormKeepsNoPosition) {
    SmartPointer<qen::MemoryStore> store(new qen::MemoryStore);
    Item key(store.get());
    key.addString("e");
    SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::Create, nullptr));
    // A position other than the default -1, so that there is a real value to leave out.
    event->position = 12;
    key.storePacket(event->serialize().get());
    for (const char* member : {"outboxDeviceGUID", "updateSenderInboxEventIndex",
                               "updateReceiverInboxEventIndex", "outboxEventIndex", "type"}) {
        Item child = key;
        child.addString(member);
        EXPECT_TRUE(child.exists()) << member;
    }
    // The protocol marks position with FlagNotInItem: it travels in the packet but gets no row of
    // its own in the store, unlike the five members checked above.
    Item position = key;
    position.addString("position");
    EXPECT_FALSE(position.exists());
}

TEST(SyncEventTest, ClassNames) {
    SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::Create, nullptr));
    // The names come from the objects at run time. The nested PacketSequence gives its bare name,
    // without SyncEvent in front.
    EXPECT_STREQ(event->getDynamicClassName(), "SyncEvent");
    EXPECT_STREQ(SmartPointer<SyncMessage>(new SyncMessage)->getDynamicClassName(), "SyncMessage");
    EXPECT_STREQ(event->asPacketSequence()->getDynamicClassName(), "PacketSequence");
}

} // namespace
