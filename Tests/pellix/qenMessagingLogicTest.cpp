// qen::MessagingLogic on a real SQLite database without a connection: composing into the device
// outbox (fields, the outbox signal, hidden announcements), the refusal without a signed-in
// user's record, read acknowledgements and their outbox updates, received events (forwarded, or
// starting an announced download), contact names, and received events cut short anywhere.
#include "pellix/qenMessagingLogic.h"

#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixTesting.h"
#include "support/qenByteCollector.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::MessagingLogic;
using qen::SmartPointer;
using qen::SyncClientHandler;
using qen::SyncEvent;
using qen::SyncEventList;
using qen::SyncMessage;
using qen::test::guidNumbered;

// Each identity has its own number, so a value that lands in the wrong field, such as the partner
// in the sender's place, fails the comparison instead of matching by chance.
const GUID me = guidNumbered(1);
const GUID myDevice = guidNumbered(2);
const GUID alice = guidNumbered(11);
const GUID team = guidNumbered(21);
const GUID scan = guidNumbered(31);
// 2024-05-01 12:00:00 UTC in 100-ns ticks since 1601.
constexpr int64_t Now = 133590960000000000;

// The local database, noting the transactions its writes happen in.
class WatchedStore : public qen::SQLiteStore {
public:
    using SQLiteStore::SQLiteStore;
    void begin() override {
        // The depth is read before the base class opens its transaction, since it would no longer
        // be 0 afterwards. The comparison adds 1 for an outermost begin and 0 for a nested one:
        // begin, begin, commit, commit counts one.
        outermostBegins += getDepth() == 0;
        SQLiteStore::begin();
    }
    void set(const Item& key, const Item& value) override {
        // A write at depth 0 would be committed on its own and could survive a crash that loses
        // the writes belonging with it.
        writesOutsideTransactions += getDepth() == 0;
        SQLiteStore::set(key, value);
    }
    // Nothing in the store resets the counters. A test sets them to 0 just before the call it
    // measures, or the writes of its own preparation would count too.
    int outermostBegins = 0;
    int writesOutsideTransactions = 0;
};

// Runs the logic on a fresh database in a temporary directory. The tests call its slots directly,
// read the results back through a SyncClientHandler on the same keys, and find the signals it
// emitted in the three vectors.
class MessagingLogicTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        setUTC(Now);
        // The store comes first because key() binds each item to it, and the logic is constructed
        // from those items.
        store = new WatchedStore((temp / "local.db").c_str(), true, nullptr);
        // A fatal failure in SetUp() keeps the test body from running, so no test works on a
        // database that did not open.
        ASSERT_TRUE(store->good());
        rootKey = key({"pellix", "messaging"});
        userTableKey = key({"pellix", "clientuserlist"});
        logic = new MessagingLogic(rootKey, userTableKey);
        signIn();
        handler().initializeDB();
        // The signal passes a bare pointer. Wrapping it keeps the event alive until the test has
        // compared it, after the slot that emitted it has returned.
        logic->signalOutboxMessage.connect(
            [this](SyncEvent* event) { outboxSignals.push_back(SmartPointer<SyncEvent>(event)); });
        logic->signalEventReceived.connect([this](const GUID& user, const GUID& device, SyncEvent* event) {
            forwarded.push_back({user, device, SmartPointer<SyncEvent>(event)});
        });
        logic->signalStartDownload.connect([this](const GUID& item, const GUID& user) {
            downloads.push_back({item, user});
        });
    }
    // Takes down in the reverse order of SetUp(): the logic goes while the store is still open,
    // then the store is closed and released, and the clock fixture ends last.
    void TearDown() override {
        logic = nullptr;
        store->close();
        store = nullptr;
        FrameClockTest::TearDown();
    }

    // Builds a database key with one string element per part, bound to the fixture's store. The
    // order of the parts matters, as the items are compared whole.
    Item key(std::initializer_list<const char*> parts) {
        Item item(store.get());
        for (const char* part : parts)
            item.addString(part);
        return item;
    }
    // As the application logic does at local sign-in.
    void signIn() {
        // Tests sign out by changing one of these members: a zero m_userGUID or an empty
        // m_userItem. Calling signIn() again restores all three.
        logic->m_userGUID = me;
        logic->m_deviceGUID = myDevice;
        // The record's key is the user table's key followed by "list" and the user's GUID, so here
        // it reads pellix, clientuserlist, list, me.
        logic->m_userItem = userTableKey;
        logic->m_userItem.addString("list");
        logic->m_userItem.addGUID(me);
    }
    // Each call makes a new handler from the fixture's keys, not from the logic's members. It
    // therefore still reads the outbox while a test has the logic signed out.
    SyncClientHandler handler() const { return SyncClientHandler(userTableKey, me, myDevice); }
    // The outbox events from position from on.
    std::vector<SmartPointer<SyncEvent>> outboxFrom(int64_t from) const {
        // With from equal to the end position the list is empty. Tests take the end before an
        // action and pass it here afterwards, which yields just the events the action added.
        SyncEventList list;
        handler().getOutboxEventsRange(from, handler().getOutboxEndPosition(), list);
        return {list.begin(), list.end()};
    }
    // Stores an incoming message in its conversation as the incoming query does, at the end of
    // the global inbox.
    SmartPointer<SyncEvent> receive(const GUID& sender, int32_t status, const GUID& group = GUID()) {
        // The position is read before the event is stored, so it is the one the new event takes.
        // handleEvent() may also queue updates in the outbox, so callers read the outbox end only
        // after receive().
        const int64_t position = handler().getGlobalInboxEndPosition();
        SmartPointer<SyncEvent> event =
            qen::test::receivedEvent(sender, me, "ok?", 0, status, group, position);
        handler().handleEvent(event.get());
        return event;
    }
    // Reads the status from the database rather than from the event in memory. The conversation is
    // the group for a group message and otherwise the partner. A missing event or message gives
    // -1, which no test expects, so it shows as a failed comparison and not as a crash.
    int storedStatus(const GUID& conversation, int64_t position) const {
        SmartPointer<SyncEvent> stored = handler().getConversation(conversation).getEventAt(position);
        return stored && stored->message ? stored->message->status : -1;
    }

    struct Forwarded {
        GUID user;
        GUID device;
        SmartPointer<SyncEvent> event;
    };

    qen::test::TemporaryDirectory temp;
    qen::test::PellixTexts texts;
    SmartPointer<WatchedStore> store;
    Item rootKey;
    Item userTableKey;
    SmartPointer<MessagingLogic> logic;
    std::vector<SmartPointer<SyncEvent>> outboxSignals;
    std::vector<Forwarded> forwarded;
    std::vector<std::pair<GUID, GUID>> downloads;
};

TEST_F(MessagingLogicTest, ComposesIntoTheOutbox) {
    // Appending and signalling are separate expectations because an event can go into the outbox
    // silently, as the last row shows.
    struct Row {
        const char* name;
        bool signedIn;
        const char* text;
        bool toGroup;
        int flags;
        bool appended;
        bool signalled;
    };
    const Row rows[] = {
        {"to a person", true, "hello", false, 0, true, true},
        {"to a group", true, "hello all", true, 0, true, true},
        {"zero user GUID appends nothing", false, "hello", false, 0, false, false},
        {"null text makes an empty body", true, nullptr, false, 0, true, true},
        {"flags are passed on", true, "look", false, 0x30, true, true},
        {"hidden announcement is not signalled", true, "", false, 0x06, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        outboxSignals.clear();
        // Ten million ticks of 100 ns are one second. Each row gets a time of its own, so a time
        // stamp left from the row before cannot pass.
        advanceUTC(10000000);
        const int64_t at = system().getUTCDateTime();
        // Only the GUID is cleared and the record's key stays set. The refusal for a missing
        // record is a separate case with its own test below.
        logic->m_userGUID = row.signedIn ? me : GUID();
        const int64_t before = handler().getOutboxEndPosition();
        const GUID partner = row.toGroup ? team : alice;
        logic->slotComposeSendMessage(row.text, scan, nullptr, row.toGroup, partner, row.flags);
        const std::vector<SmartPointer<SyncEvent>> added = outboxFrom(before);
        // Must be fatal, since added[0] is read next. The outbox keeps growing over the rows, so
        // only the events from the old end on are counted.
        ASSERT_EQ(added.size(), row.appended ? 1u : 0u);
        EXPECT_EQ(outboxSignals.size(), row.signalled ? 1u : 0u);
        if (!row.appended)
            continue;
        const SyncEvent& event = *added[0];
        const SyncMessage& message = *event.message;
        EXPECT_EQ(event.type, SyncEvent::Create);
        EXPECT_EQ(event.position, before) << "appended at the outbox end";
        EXPECT_EQ(event.outboxDeviceGUID, myDevice);
        EXPECT_EQ(message.status, 1);
        EXPECT_EQ(message.createTime, at);
        EXPECT_EQ(message.postTime, at);
        EXPECT_EQ(message.senderGUID, me);
        EXPECT_NE(message.messageGUID, GUID());
        // The partner goes into exactly one of the two fields and the other stays zero: alice as
        // receiver for a person, team as group for a group.
        EXPECT_EQ(message.receiverGUID, row.toGroup ? GUID() : partner);
        EXPECT_EQ(message.groupGUID, row.toGroup ? partner : GUID());
        EXPECT_EQ(message.body, row.text ? row.text : "");
        EXPECT_EQ(message.flags, row.flags);
        EXPECT_EQ(message.attachedDatumGUID, scan);
        if (row.signalled) {
            EXPECT_EQ(outboxSignals[0]->message->messageGUID, message.messageGUID);
            // The signalled event must name its place in the outbox, which is the end position
            // read before the message was appended.
            EXPECT_EQ(outboxSignals[0]->outboxEventIndex, before);
        }
    }
}

TEST_F(MessagingLogicTest, RefusesToSendWithoutTheSignedInUsersRecord) {
    qen::test::LogLines log;
    // The user's GUID remains set here, so the empty record key alone has to cause the refusal.
    logic->m_userItem = Item();
    // The pending item belongs to the signed-in user and is the very one the message attaches, so
    // the logic would have a reason to hold it if the message were accepted.
    SmartPointer<qen::Datum> pending(new qen::Datum);
    pending->datumGUID = scan;
    pending->uploadMetaUserGUID = me;
    logic->slotComposeSendMessage("hello", scan, pending.get(), false, alice, MessagingLogic::FlagAttachment);
    // The database is new, so position 0 means that nothing was ever appended.
    EXPECT_EQ(handler().getOutboxEndPosition(), 0);
    EXPECT_TRUE(outboxSignals.empty());
    EXPECT_TRUE(logic->m_pendingAttachments.empty()) << "nothing is held for a refused message";
    EXPECT_FALSE(logic->m_holdOutgoing);
    EXPECT_EQ(log.count(1, "message not sent: no signed-in user record"), 1);

    // Without clearing, the line logged for the slot would be counted again and the second count
    // could not show that sendMessage() reports the refusal itself.
    log.clear();
    SmartPointer<SyncMessage> message = qen::test::makeMessage(1, me, alice);
    // Called directly and not through the compose slot, to show that sendMessage() makes the check
    // on its own and returns false.
    EXPECT_FALSE(logic->sendMessage(message.get()));
    EXPECT_EQ(handler().getOutboxEndPosition(), 0);
    EXPECT_TRUE(outboxSignals.empty());
    EXPECT_EQ(log.count(1, "message not sent: no signed-in user record"), 1);

    // The same message object is accepted once the record is back, so the refusal depends on the
    // sign-in and not on the message. The outbox end moves from 0 to 1.
    signIn();
    EXPECT_TRUE(logic->sendMessage(message.get()));
    EXPECT_EQ(handler().getOutboxEndPosition(), 1);
    EXPECT_EQ(outboxSignals.size(), 1u);
}

TEST_F(MessagingLogicTest, ReadAcknowledgementRaisesTheStatusAndQueuesUpdates) {
    // updates lists the expected outbox events in their order. An empty list also means that the
    // status must stay as it was.
    struct Row {
        const char* name;
        bool group;
        int32_t status;
        std::vector<SyncEvent::EventType> updates;
    };
    // Status 3 is read. Values below it are raised to 3, while 3 and above are left alone: 9 stays
    // 9 and is not lowered. A direct message updates both inboxes, a group message only the
    // receiver's.
    const Row rows[] = {
        {"direct, sent", false, 1, {SyncEvent::UpdateSenderInbox, SyncEvent::UpdateReceiverInbox}},
        {"direct, delivered", false, 2, {SyncEvent::UpdateSenderInbox, SyncEvent::UpdateReceiverInbox}},
        {"direct, status missing (0)",
         false,
         0,
         {SyncEvent::UpdateSenderInbox, SyncEvent::UpdateReceiverInbox}},
        {"group", true, 2, {SyncEvent::UpdateReceiverInbox}},
        {"already read", false, 3, {}},
        {"above 2 counts as read", false, 9, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPointer<SyncEvent> event = receive(alice, row.status, row.group ? team : GUID());
        const GUID conversation = row.group ? team : alice;
        // Taken after receive(), whose own delivery updates would otherwise be counted as updates
        // of the acknowledgement.
        const int64_t before = handler().getOutboxEndPosition();
        logic->slotSendMessageReadACK(event.get());
        const std::vector<SmartPointer<SyncEvent>> added = outboxFrom(before);
        std::vector<SyncEvent::EventType> types;
        for (const SmartPointer<SyncEvent>& update : added) {
            types.push_back(update->type);
            EXPECT_EQ(update->message->status, 3);
            EXPECT_EQ(update->message->messageGUID, event->message->messageGUID);
        }
        EXPECT_EQ(types, row.updates);
        // The status exists in three places that have to agree: the event the caller holds, the
        // copy stored in the conversation and each queued update.
        const int32_t expected = row.updates.empty() ? row.status : 3;
        EXPECT_EQ(event->message->status, expected);
        EXPECT_EQ(storedStatus(conversation, event->position), expected);
        EXPECT_EQ(event->type, SyncEvent::Create) << "the shown event keeps its type";
    }
}

// A crash must not leave the message read locally without its updates queued: it would never be
// acknowledged again.
TEST_F(MessagingLogicTest, ReadAcknowledgementWritesInOneTransaction) {
    // Both kinds are tried because they queue different updates, two for a direct message and one
    // for a group message.
    for (bool group : {false, true}) {
        SCOPED_TRACE(group ? "group" : "direct");
        SmartPointer<SyncEvent> event = receive(alice, 1, group ? team : GUID());
        // Reset only after receive(), which has already written to the same store.
        store->outermostBegins = 0;
        store->writesOutsideTransactions = 0;
        logic->slotSendMessageReadACK(event.get());
        // Nested begins are allowed. A second outermost begin would mean that the new status and
        // its updates could be committed apart from each other.
        EXPECT_EQ(store->outermostBegins, 1);
        EXPECT_EQ(store->writesOutsideTransactions, 0);
        EXPECT_EQ(storedStatus(group ? team : alice, event->position), 3);
    }
}

TEST_F(MessagingLogicTest, ReadAcknowledgementNeedsAUserRecordAndAnEvent) {
    // Storing it queued the delivery updates; the acknowledgement would add to them.
    SmartPointer<SyncEvent> event = receive(alice, 1);
    // The status is read back instead of being taken as 1, since storing the event may already
    // have raised it.
    const int32_t delivered = event->message->status;
    const int32_t stored = storedStatus(alice, event->position);
    const int64_t before = handler().getOutboxEndPosition();
    logic->m_userItem = Item();
    logic->slotSendMessageReadACK(event.get());
    EXPECT_EQ(event->message->status, delivered);
    // Signed in again, so that the next two calls do nothing because of their arguments and not
    // because the record is missing.
    signIn();
    logic->slotSendMessageReadACK(nullptr);
    SmartPointer<SyncEvent> bare(new SyncEvent(SyncEvent::Create, nullptr));
    logic->slotSendMessageReadACK(bare.get());
    // This one comparison covers all three calls: without a record, without an event, and with an
    // event that has no message.
    EXPECT_EQ(handler().getOutboxEndPosition(), before);
    EXPECT_EQ(storedStatus(alice, event->position), stored);
}

TEST_F(MessagingLogicTest, ReceivedEventsAreForwardedOrStartTheAnnouncedDownload) {
    struct Row {
        const char* name;
        int flags;
        int32_t status;
        GUID attached;
        bool download;
        bool forward;
    };
    // The 0x04 bit makes an announcement, also when combined as in 0x06. An attached item alone
    // does not: the read message has one and is still forwarded. An announcement is never
    // forwarded, even when it starts no download.
    const Row rows[] = {
        {"message", 0, 1, GUID(), false, true},
        {"read message", 0, 3, scan, false, true},
        {"call notice", 0x100, 1, GUID(), false, true},
        {"announcement, sent", 0x04, 1, scan, true, false},
        {"announcement, delivered", 0x06, 2, scan, true, false},
        {"announcement, read", 0x04, 3, scan, false, false},
        {"announcement above read", 0x04, 4, scan, false, false},
        {"announcement without item", 0x04, 1, GUID(), false, false},
    };
    // Neither GUID occurs in the message, so the forwarded pair can only come from the slot's
    // arguments.
    const GUID server = guidNumbered(500), device = guidNumbered(501);
    qen::test::LogLines log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        forwarded.clear();
        downloads.clear();
        log.clear();
        SmartPointer<SyncEvent> event = qen::test::receivedEvent(alice, me, "x", row.flags, row.status);
        event->message->attachedDatumGUID = row.attached;
        logic->slotEventReceived(server, device, event.get());
        ASSERT_EQ(downloads.size(), row.download ? 1u : 0u);
        if (row.download) {
            EXPECT_EQ(downloads[0].first, scan);
            EXPECT_EQ(downloads[0].second, me);
        }
        // Holds for the last row alone: flag 0x04, status 1 and a zero item. A read announcement
        // is dropped without this line, whether or not it has an item.
        const bool unreadWithoutItem = (row.flags & 0x04) && row.status <= 2 && row.attached == GUID();
        EXPECT_EQ(log.count(0, "announcement without attached item"), unreadWithoutItem ? 1 : 0);
        ASSERT_EQ(forwarded.size(), row.forward ? 1u : 0u);
        if (row.forward) {
            EXPECT_EQ(forwarded[0].user, server);
            EXPECT_EQ(forwarded[0].device, device);
            EXPECT_EQ(forwarded[0].event.get(), event.get());
        }
    }
    forwarded.clear();
    logic->slotEventReceived(server, device, nullptr);
    SmartPointer<SyncEvent> bare(new SyncEvent(SyncEvent::Create, nullptr));
    logic->slotEventReceived(server, device, bare.get());
    EXPECT_TRUE(forwarded.empty());
}

TEST_F(MessagingLogicTest, NamesContactsFromTheContactsRepository) {
    // The last argument marks the contact as a group. People and groups are looked up by GUID in
    // the same repository.
    qen::test::addContact(*logic->m_contactsRepository, alice, "Alice");
    qen::test::addContact(*logic->m_contactsRepository, team, "Team", true);
    EXPECT_EQ(logic->getContactNameByGUID(alice), "Alice");
    EXPECT_EQ(logic->getContactNameByGUID(team), "Team");
    EXPECT_EQ(logic->getContactNameByGUID(guidNumbered(99)), qen::test::text("unknown-contact"));
    EXPECT_EQ(logic->getContactNameByGUID(GUID()), qen::test::text("unknown-contact"));
    // The static form takes the repository as an argument and has to cope with none, giving the
    // same text as for an unknown or zero GUID.
    EXPECT_EQ(MessagingLogic::contactName(nullptr, alice), qen::test::text("unknown-contact"));
}

TEST_F(MessagingLogicTest, KeepsTheContactsRepositoryUnderItsKey) {
    const qen::Repository& contacts = *logic->m_contactsRepository;
    EXPECT_EQ(contacts.getUsage(), qen::Repository::Usage::Contacts);
    Item expected = key({"pellix", "messaging", "contactsRepository"});
    EXPECT_EQ(contacts.storeItem, expected);
    // The keys are compared by content above. This checks separately that the repository's key is
    // bound to the fixture's database.
    EXPECT_EQ(contacts.storeItem.getStore(), store.get());
    EXPECT_EQ(contacts.cacheDirectory, "/contacts/");
}

// Received events cut short at every length: what fits is handed on with its defaults, what does
// not is never read past its end.
TEST_F(MessagingLogicTest, ReceivedEventsCutShortAreReadSafely) {
    namespace Sync = qen::SyncProtocol;
    // An unread announcement with an item, so a message that survives the cut has a visible
    // effect: it starts one download.
    SmartPointer<SyncEvent> full =
        qen::test::receivedEvent(alice, me, std::string(300, 'b'), 0x04 | 0x08, 1, team, 7);
    full->message->attachedDatumGUID = scan;
    // The sequence carries the event in its first packet and the message in its second, so each
    // can be cut by itself.
    const SmartPointer<SyncEvent::PacketSequence> sequence = full->asPacketSequence();
    ASSERT_EQ(sequence->packets.size(), 2u);
    qen::test::ByteCollector collector;
    sequence->packets[0]->getPayloadConsumed(&collector);
    const qen::test::Bytes eventBytes = collector.take();
    sequence->packets[1]->getPayloadConsumed(&collector);
    const qen::test::Bytes messageBytes = collector.take();

    SmartPointer<qen::NotificationManager> manager(new qen::NotificationManager);
    std::vector<size_t> cuts = {
        0, 1, 7, 31, 32, 33, 64, 100, messageBytes.size() / 2, messageBytes.size() - 1, messageBytes.size()};
    int fitted = 0;
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        // Each length is tried twice: first with the event whole and only the message cut, then
        // with both cut. An event shorter than the cut is left whole, which std::min ensures.
        for (bool cutEvent : {false, true}) {
            const qen::test::Bytes eventPart(
                eventBytes.begin(),
                eventBytes.begin() + (cutEvent ? std::min(cut, eventBytes.size()) : eventBytes.size()));
            const qen::test::Bytes messagePart(messageBytes.begin(),
                                               messageBytes.begin() + std::min(cut, messageBytes.size()));
            SmartPointer<qen::Packet> eventPacket = qen::test::rawPacket(
                eventPart, 0, 0, sequence->packets[0]->getID(), qen::Packet::FlagVersionSuffix);
            SmartPointer<qen::Packet> messagePacket = qen::test::rawPacket(
                messagePart, 0, 0, sequence->packets[1]->getID(), qen::Packet::FlagVersionSuffix);
            SmartPointer<SyncEvent> event;
            // fit() decides whether the packet may be read at all. An event that does not pass
            // stays null and the round ends there.
            if (eventPacket->fit(Sync::SyncEvent))
                event = SyncEvent::createFromPacket(eventPacket.get());
            if (!event)
                continue;
            // A message that does not fit is left out, and the event goes on without one. The
            // three calls below have to accept that.
            if (messagePacket->fit(Sync::SyncMessage))
                event->message = SyncMessage::createFromPacket(messagePacket.get());
            fitted += event->message ? 1 : 0;
            forwarded.clear();
            downloads.clear();
            logic->slotEventReceived(me, myDevice, event.get());
            // The notification and the acknowledgement read the same event, so they are tried on
            // the cut input as well.
            manager->createMessageNotification(me, logic->m_contactsRepository.get(), event.get());
            logic->slotSendMessageReadACK(event.get());
            if (event->message) {
                // The whole message arrived: the announcement starts its download.
                EXPECT_EQ(downloads.size(), 1u);
                EXPECT_TRUE(forwarded.empty());
            } else {
                EXPECT_TRUE(downloads.empty());
                EXPECT_TRUE(forwarded.empty());
            }
        }
    }
    // If no message ever fitted, the loop would pass without having tried the branch with a
    // message.
    EXPECT_GE(fitted, 1) << "the uncut message must fit";
}

} // namespace
