// qen::NotificationManager driven by the frame clock: the quiet interval to the millisecond,
// summaries and their texts, payload kinds and conversations, the notification levels, restarts
// on each offer, group and unknown senders, calls in the foreground and background, the payload's
// byte round trip, and that no message body or name leaves the process through the operating
// system or reaches the log.
#include "pellix/qenNotificationManager.h"

#include "core/system/qenNotification.h"
#include "core/types/qenItem.h"
#include "pellix/qenPellixTesting.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::Item;
using qen::Notification;
using qen::NotificationManager;
using qen::SmartPointer;
using qen::test::guidNumbered;
using qen::test::text;

// carol and unlisted are never added to the contacts, which gives the unknown sender and the
// unknown group. club is added but not marked as a group.
const GUID me = guidNumbered(1);
const GUID alice = guidNumbered(11);
const GUID bob = guidNumbered(12);
const GUID carol = guidNumbered(13); // no contact item
const GUID team = guidNumbered(21);  // a group contact
const GUID club = guidNumbered(22);  // a contact item that is not a group
const GUID unlisted = guidNumbered(23);
const GUID photoItem = guidNumbered(31);

std::string concat(const std::string& a, const char* b) {
    return a + b;
}

// One offer: a message (through createMessageNotification), a data notification as the logic
// tick makes it, or a notification with a payload of the test's own.
struct Offer {
    // Chooses the branch in the fixture's offer(). Message uses sender, group, flags, body and
    // attached; Data uses only count; Raw uses payload and count. The other fields are ignored.
    enum What { Message, Data, Raw } what;
    // Milliseconds after the start of the row, not a clock time. offer() adds the row's base.
    uint64_t at;
    GUID sender;
    GUID group;
    int flags = 0;
    std::string body = "see the scan";
    GUID attached;
    int count = 1;
    Item payload;
};
Offer message(uint64_t at, const GUID& sender, const GUID& group = GUID(), int flags = 0,
              const GUID& attached = GUID()) {
    // The values are matched to the fields by position, here and in the two helpers below, so a
    // field added to Offer or moved within it changes all three.
    return {Offer::Message, at, sender, group, flags, "see the scan", attached, 1, Item()};
}
Offer data(uint64_t at, int count) {
    return {Offer::Data, at, GUID(), GUID(), 0, "", GUID(), count, Item()};
}
Offer raw(uint64_t at, const Item& payload, int count = 1) {
    return {Offer::Raw, at, GUID(), GUID(), 0, "", GUID(), count, payload};
}

// Builds a payload as the manager writes it: the kind as an integer, then the conversation.
// Without a conversation the second element is missing altogether, which is not the same as a zero
// GUID. The tests use 1 for data, 2 for messages and 3 for both.
Item payloadOf(int kind, std::optional<GUID> conversation) {
    Item item;
    item.addInteger(kind);
    if (conversation)
        item.addGUID(*conversation);
    return item;
}

struct Expected {
    std::string channel; // empty: nothing shown
    std::string title;
    std::string message;
    std::string secondTitle;
    std::string secondMessage;
    // Left empty, it means that the payload has to come through as it was offered, not that it has
    // to be empty.
    Item payload;
    int dataSets = 0;
    int messages = 0;
};

// One run of a new manager: the offers are made in order, then the clock is stepped to the two
// times below and the result is compared with expected.
struct Row {
    const char* name;
    int level;
    bool background;
    std::vector<Offer> offers;
    // The last frame time that shows nothing and the first that shows.
    uint64_t notYet;
    uint64_t showAt;
    Expected expected;
};

// A single message shown as it was built: kind 2 with its conversation, counted as 0 data sets and
// 1 message. The title is the same in both pairs, while the second message may carry the body
// where the first has only a label.
Expected built(const std::string& title, const std::string& message, const std::string& secondMessage,
               const GUID& conversation, const char* channel = "in-app") {
    return {channel, title, message, title, secondMessage, payloadOf(2, conversation), 0, 1};
}
// Several offers merged into one. No sender and no body remain, so both pairs of title and message
// are equal and only the payload may still name a conversation.
Expected summary(const std::string& message, Item payload, int dataSets, int messages,
                 const char* channel = "in-app") {
    return {channel, text("new"), message, text("new"), message, payload, dataSets, messages};
}

// Holds the contacts and a recorder that takes what the manager shows, along with the channel it
// went to. The manager itself is made by each test, because its start time and level differ.
class NotificationManagerTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        contacts = new qen::Repository(qen::Repository::Usage::Contacts);
        qen::test::addContact(*contacts, alice, "Alice");
        qen::test::addContact(*contacts, bob, "Bob");
        qen::test::addContact(*contacts, team, "Team", true);
        qen::test::addContact(*contacts, club, "Club", false);
        recorder = new qen::test::NotificationRecorder;
        // Once bound to the system, the recorder sees the in-app, the operating system's and the
        // alert channel in one list, in the order in which they fire.
        recorder->bind(system());
    }
    void TearDown() override {
        contacts = nullptr;
        recorder = nullptr;
        FrameClockTest::TearDown();
    }

    // A manager constructed at the clock's ms, its shown signal recorded.
    SmartPointer<NotificationManager> makeManager(uint64_t ms) {
        setClock(ms);
        SmartPointer<NotificationManager> manager(new NotificationManager);
        // The signal passes the data sets first and then the messages, and counts keeps them in
        // that order. One entry stands for one notification shown.
        manager->signalNotificationShown.connect([this](int dataSets, int messages) {
            counts.push_back({dataSets, messages});
        });
        return manager;
    }
    void offer(NotificationManager& manager, const Offer& offer, uint64_t base) {
        // The clock is set to the offer's own time before the call, because the quiet interval is
        // measured from there.
        setClock(base + offer.at);
        switch (offer.what) {
        case Offer::Message: {
            // Messages take the whole way through createMessageNotification(), which builds title,
            // label and payload from the event and the contacts. The other two kinds go straight
            // to showNotification().
            SmartPointer<qen::SyncEvent> event = qen::test::receivedEvent(
                offer.sender, me, offer.body, offer.flags, qen::SyncMessage::StatusSent, offer.group);
            event->message->attachedDatumGUID = offer.attached;
            manager.createMessageNotification(me, contacts.get(), event.get());
            break;
        }
        case Offer::Data: {
            SmartPointer<Notification> notification(new Notification);
            notification->title = text("new-data");
            notification->secondTitle = notification->title;
            // A data payload is the kind alone, with no conversation. The number of data sets is
            // not in it and is passed as the argument of showNotification().
            notification->extraData.addInteger(1);
            manager.showNotification(notification.get(), offer.count);
            break;
        }
        case Offer::Raw: {
            SmartPointer<Notification> notification(new Notification);
            // Only the title is set. The second title and both messages stay empty, and the row
            // that shows this offer expects them so.
            notification->title = "raw";
            notification->extraData = offer.payload;
            manager.showNotification(notification.get(), offer.count);
            break;
        }
        }
    }
    // An offer is only collected. It is shown from processEvents(), so time has to be advanced and
    // the events processed before a test can see anything.
    void step(NotificationManager& manager, uint64_t ms) {
        beginStep(ms);
        manager.processEvents();
    }

    qen::test::PellixTexts texts;
    SmartPointer<qen::Repository> contacts;
    SmartPointer<qen::test::NotificationRecorder> recorder;
    std::vector<std::pair<int, int>> counts;
};

TEST_F(NotificationManagerTest, CollectsOffersIntoOneNotificationPerQuietInterval) {
    const std::string two = "2 ", three = "3 ";
    // A notification is due 2000 ms after the last offer. With offers at 0 and 500 nothing shows
    // at 2499 and one notification shows at 2500. Offers at 0, 1500 and 3000 move it to 5000,
    // although the first is by then long past its own interval.
    const std::vector<Row> rows = {
        {"one message, shown as built",
         2,
         false,
         {message(0, alice)},
         1999,
         2000,
         built("Alice", text("new-message"), "see the scan", alice)},
        {"two messages of one person",
         2,
         false,
         {message(0, alice), message(500, alice)},
         2499,
         2500,
         summary(concat(two, text("new-messages")), payloadOf(2, alice), 0, 2)},
        {"A then B names B: the first conversation is not recorded",
         2,
         false,
         {message(0, alice), message(10, bob)},
         2009,
         2010,
         summary(concat(two, text("new-messages")), payloadOf(2, bob), 0, 2)},
        {"A, B, A carries the kind only",
         2,
         false,
         {message(0, alice), message(10, bob), message(20, alice)},
         2019,
         2020,
         summary(concat(three, text("new-messages")), payloadOf(2, std::nullopt), 0, 3)},
        {"one data notification counting 3",
         2,
         false,
         {data(0, 3)},
         1999,
         2000,
         summary(concat(three, text("new-data-sets")), payloadOf(1, std::nullopt), 3, 0)},
        {"data and messages together",
         2,
         false,
         {data(0, 2), message(100, alice)},
         2099,
         2100,
         summary(two + text("new-data-sets") + ", 1 " + text("new-messages"), payloadOf(3, alice), 2, 1)},
        {"level 1 drops data, a message still notifies",
         1,
         false,
         {data(0, 3), message(100, alice)},
         2099,
         2100,
         built("Alice", text("new-message"), "see the scan", alice)},
        {"level 1 drops a kind-3 notification whole",
         1,
         false,
         {raw(0, payloadOf(3, std::nullopt), 4)},
         1999,
         5000,
         {}},
        {"level 0 builds no message notification",
         0,
         false,
         {message(0, alice), data(10, 1)},
         1999,
         5000,
         {}},
        {"level 3 counts as 2",
         3,
         false,
         {data(0, 1)},
         1999,
         2000,
         {"in-app", text("new-data"), "", text("new-data"), "", payloadOf(1, std::nullopt), 1, 0}},
        {"each offer restarts the interval",
         2,
         false,
         {message(0, alice), message(1500, alice), message(3000, alice)},
         4999,
         5000,
         summary(concat(three, text("new-messages")), payloadOf(2, alice), 0, 3)},
        {"group message of an unknown sender",
         2,
         false,
         {message(0, carol, team)},
         1999,
         2000,
         built(concat(text("unknown-contact"), " in Team"), text("new-message"), "see the scan", team)},
        {"group contact that is no group",
         2,
         false,
         {message(0, alice, club)},
         1999,
         2000,
         built("Alice in unknown group", text("new-message"), "see the scan", club)},
        {"group without contact item",
         2,
         false,
         {message(0, alice, unlisted)},
         1999,
         2000,
         built("Alice in unknown group", text("new-message"), "see the scan", unlisted)},
        {"audio message",
         2,
         false,
         {message(0, alice, GUID(), 0x02)},
         1999,
         2000,
         built("Alice", text("audiomessage"), text("audiomessage"), alice)},
        {"photo",
         2,
         false,
         {message(0, alice, GUID(), 0x20, photoItem)},
         1999,
         2000,
         built("Alice", text("photo"), text("photo"), alice)},
        {"photo flag without item reads as a message",
         2,
         false,
         {message(0, alice, GUID(), 0x20)},
         1999,
         2000,
         built("Alice", text("new-message"), "see the scan", alice)},
        {"attachment",
         2,
         false,
         {message(0, alice, GUID(), 0x08, photoItem)},
         1999,
         2000,
         built("Alice", text("attachment"), text("attachment"), alice)},
        {"audio wins over photo",
         2,
         false,
         {message(0, alice, GUID(), 0x22, photoItem)},
         1999,
         2000,
         built("Alice", text("audiomessage"), text("audiomessage"), alice)},
        {"flag 0x01 keeps the generic label",
         2,
         false,
         {message(0, alice, GUID(), 0x01)},
         1999,
         2000,
         built("Alice", text("new-message"), text("new-message"), alice)},
        {"unknown sender",
         2,
         false,
         {message(0, carol)},
         1999,
         2000,
         built(text("unknown-contact"), text("new-message"), "see the scan", carol)},
        {"background: the operating system gets no body",
         2,
         true,
         {message(0, alice)},
         1999,
         2000,
         built("Alice", text("new-message"), text("new-message"), alice, "os")},
        {"background summary",
         2,
         true,
         {message(0, alice), message(1, alice)},
         2000,
         2001,
         summary(concat(two, text("new-messages")), payloadOf(2, alice), 0, 2, "os")},
        {"a payload without an integer is shown, not counted",
         2,
         false,
         {raw(0,
              [] {
                  // The first element is a GUID where the kind is expected. Without a kind nothing
                  // can be counted, so the notification shows with 0 data sets and 0 messages.
                  Item item;
                  item.addGUID(alice);
                  return item;
              }())},
         1999,
         2000,
         {"in-app", "raw", "", "", "", Item(), 0, 0}},
    };
    uint64_t base = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row uses at most 15000 ms, so steps of 1000000 keep the clock running forward and the
        // rows well apart.
        base += 1000000;
        recorder->shown.clear();
        counts.clear();
        system().backgroundMode = row.background;
        // A new manager for each row, so no count, conversation or level is carried over from the
        // row before.
        SmartPointer<NotificationManager> manager = makeManager(base);
        // The level is set before the offers because it decides which of them are accepted.
        manager->setNotificationsEnabled(row.level);
        // The loop variable has the name of the fixture's method and hides it, which is why the
        // call goes through this.
        for (const Offer& offer : row.offers)
            this->offer(*manager, offer, base);
        // In the rows that show something, the two steps are one millisecond apart: the last offer
        // plus 1999 and plus 2000. An interval off by one fails one of the two checks.
        step(*manager, base + row.notYet);
        EXPECT_TRUE(recorder->shown.empty()) << "shown before the quiet interval passed";
        step(*manager, base + row.showAt);
        // Has to leave the round here, since shown[0] does not exist when nothing was shown.
        if (row.expected.channel.empty()) {
            EXPECT_TRUE(recorder->shown.empty());
            EXPECT_TRUE(counts.empty());
            continue;
        }
        ASSERT_EQ(recorder->shown.size(), 1u);
        const Notification& shown = *recorder->shown[0].notification;
        EXPECT_EQ(recorder->shown[0].channel, row.expected.channel);
        EXPECT_EQ(shown.title, row.expected.title);
        EXPECT_EQ(shown.message, row.expected.message);
        EXPECT_EQ(shown.secondTitle, row.expected.secondTitle);
        EXPECT_EQ(shown.secondMessage, row.expected.secondMessage);
        if (row.expected.payload.isEmpty()) {
            EXPECT_EQ(shown.extraData.asString(), row.offers[0].payload.asString());
        } else {
            // Payloads are compared in their text form, so a mismatch prints readable elements.
            EXPECT_EQ(shown.extraData.asString(), row.expected.payload.asString());
        }
        // Exactly one signal per notification shown. Data counting 2 and one message together give
        // the single pair 2 and 1.
        EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{row.expected.dataSets, row.expected.messages}}));
        // Idle again: nothing more to show, and the next offer starts a new collection.
        step(*manager, base + row.showAt + 10000);
        EXPECT_EQ(recorder->shown.size(), 1u);
        // The next collection must start from nothing: no counts, no conversation, and the
        // single-partner mark set again. A leftover count would turn the next single message into
        // a summary.
        EXPECT_EQ(manager->m_newMessages + manager->m_newDataSets, 0);
        EXPECT_TRUE(manager->m_singlePartner);
        EXPECT_EQ(manager->m_partnerGUID, GUID());
    }
    system().backgroundMode = false;
}

TEST_F(NotificationManagerTest, CallsAreNeitherQueuedNorCounted) {
    // channels lists what has to be recorded immediately after the call, before any step of the
    // clock.
    struct CallRow {
        const char* name;
        bool background;
        int level;
        std::vector<std::string> channels;
    };
    const std::vector<CallRow> rows = {
        {"foreground fires only the alert", false, 2, {"alert"}},
        {"background notifies the operating system at once", true, 2, {"os"}},
        {"the level does not apply to calls", true, 0, {"os"}},
    };
    uint64_t base = 0;
    for (const CallRow& row : rows) {
        SCOPED_TRACE(row.name);
        base += 1000000;
        recorder->shown.clear();
        counts.clear();
        system().backgroundMode = row.background;
        SmartPointer<NotificationManager> manager = makeManager(base);
        manager->setNotificationsEnabled(row.level);
        // At level 0 the message would be dropped, so none is offered and the row expects the call
        // alone.
        if (row.level > 0)
            offer(*manager, message(0, alice), base);
        // The call comes halfway through the message's interval. Had it restarted the interval,
        // the message would be due at 3000 and missing at the check at 2000.
        setClock(base + 1000);
        manager->notifyCall(bob, "Bob");
        std::vector<std::string> channels;
        for (const auto& shown : recorder->shown)
            channels.push_back(shown.channel);
        EXPECT_EQ(channels, row.channels);
        // The content is compared only where the recorded entry carries a notification. A bare
        // alert has none to look at.
        if (recorder->shown[0].notification) {
            const Notification& call = *recorder->shown[0].notification;
            EXPECT_EQ(call.title, text("incoming-call"));
            EXPECT_EQ(call.secondTitle, text("incoming-call"));
            EXPECT_EQ(call.message, "Bob");
            EXPECT_EQ(call.secondMessage, "Bob");
            // A call uses the same payload as a message, kind 2 with the caller, so opening it can
            // lead to the same conversation.
            EXPECT_EQ(call.extraData.asString(), payloadOf(2, bob).asString());
        }
        EXPECT_TRUE(counts.empty());
        // The pending message keeps its own interval: the call did not restart it.
        step(*manager, base + 2000);
        // With level 2 this is 1 for the call and 1 for the message. Only the message reaches
        // counts, so the call adds nothing there.
        EXPECT_EQ(recorder->shown.size(), row.channels.size() + (row.level > 0 ? 1 : 0));
        EXPECT_EQ(counts.size(), row.level > 0 ? 1u : 0u);
    }
    system().backgroundMode = false;
}

TEST_F(NotificationManagerTest, PayloadTravelsAsBytesAndCarriesOnlyKindAndConversation) {
    // In the background the notification goes to the operating system, where the payload leaves
    // the process.
    system().backgroundMode = true;
    SmartPointer<NotificationManager> manager = makeManager(1000);
    // A payload with more than kind and conversation: only those two go out.
    Item payload = payloadOf(2, alice);
    // A third element after kind and conversation, with text that can be searched for in the bytes
    // afterwards.
    payload.addString("Alice's scan of the left knee");
    offer(*manager, raw(0, payload), 1000);
    step(*manager, 3000);
    ASSERT_EQ(recorder->shown.size(), 1u);
    const Item& sent = recorder->shown[0].notification->extraData;

    // The platform keeps the bytes and hands them back when the user opens the notification.
    const std::string bytes(reinterpret_cast<const char*>(sent.data()), sent.length());
    Item returned;
    ASSERT_TRUE(returned.setData(bytes.data(), uint32_t(bytes.size())));
    int pos = 0;
    int kind = 0;
    GUID conversation;
    // Each decode moves pos past the element it read, so the kind has to be read before the
    // conversation. After both, pos equal to the length proves that there is no third element.
    ASSERT_TRUE(returned.decodeElementAsInteger(pos, kind));
    ASSERT_TRUE(returned.decodeElementAsGUID(pos, conversation));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(conversation, alice);
    EXPECT_EQ(pos, int(returned.length())) << "nothing follows the conversation";
    EXPECT_EQ(bytes.find("knee"), std::string::npos);

    // Reads the returned bytes a second time through the manager's own reader, which has to agree
    // with the element-by-element reading above.
    const NotificationManager::Payload read = NotificationManager::readPayload(returned);
    EXPECT_TRUE(read.hasKind);
    EXPECT_EQ(read.kind, 2);
    EXPECT_EQ(read.conversation, alice);
    system().backgroundMode = false;
}

TEST_F(NotificationManagerTest, NoBodyOrNameLeavesTheProcessOrReachesTheLog) {
    // Created before the first manager, so the lines of both rounds are collected. They are
    // searched once at the end.
    qen::test::LogLines log;
    const std::string body = "biopsy result: malignant";
    // The background round uses the base 1000000 and the foreground round 2000000, so in this
    // order the clock only moves forward.
    for (bool background : {true, false}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        recorder->shown.clear();
        system().backgroundMode = background;
        SmartPointer<NotificationManager> manager = makeManager(background ? 1000000 : 2000000);
        // A group message puts both the sender's and the group's name into the title, which gives
        // the search of the log two names to look for besides the caller's.
        Offer sent = message(0, alice, team);
        sent.body = body;
        offer(*manager, sent, background ? 1000000 : 2000000);
        step(*manager, (background ? 1000000 : 2000000) + 2000);
        // The call is made after the message was shown, so the first recorded entry is the message
        // in both rounds.
        setClock((background ? 1000000 : 2000000) + 3000);
        manager->notifyCall(bob, "Bob");
        ASSERT_FALSE(recorder->shown.empty());
        const Notification& shown = *recorder->shown[0].notification;
        if (background) {
            // Only the body is searched for here. The names may appear in the title, as the
            // system's notification has to say who wrote.
            for (const qen::String* field :
                 {&shown.title, &shown.message, &shown.secondTitle, &shown.secondMessage})
                EXPECT_EQ(field->find("malignant"), std::string::npos) << *field;
            const std::string payload(reinterpret_cast<const char*>(shown.extraData.data()),
                                      shown.extraData.length());
            EXPECT_EQ(payload.find("malignant"), std::string::npos);
        } else {
            // The banner in the process shows the body while the device is unlocked.
            EXPECT_EQ(shown.secondMessage, body);
        }
    }
    for (const auto& line : log.lines()) {
        // A word from the body is enough to find it, and it also matches when only a part of the
        // text was logged.
        for (const char* secret : {"malignant", "Alice", "Team", "Bob"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
    system().backgroundMode = false;
}

TEST_F(NotificationManagerTest, TheBannerShowsOtherUsersTextsAsTypedNotAsMarkup) {
    const GUID mallory = guidNumbered(19);
    // Name and body both contain a brace sequence that the banner could take for formatting, since
    // both are typed by other users.
    qen::test::addContact(*contacts, mallory, "Mallory {b}");
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        recorder->shown.clear();
        system().backgroundMode = background;
        const uint64_t base = background ? 1000000 : 2000000;
        SmartPointer<NotificationManager> manager = makeManager(base);
        Offer sent = message(0, mallory);
        sent.body = "{c:ff0000}urgent";
        offer(*manager, sent, base);
        step(*manager, base + 2000);
        ASSERT_EQ(recorder->shown.size(), 1u);
        const Notification& shown = *recorder->shown[0].notification;
        if (background) {
            // The operating system draws plain text: it gets the name as it is.
            EXPECT_EQ(shown.title, "Mallory {b}");
        } else {
            // The added exclamation mark turns the tag into plain text: "{b}" becomes "{!b}" and
            // "{c:ff0000}" becomes "{!c:ff0000}". The words around it are unchanged.
            EXPECT_EQ(shown.title, "Mallory {!b}");
            EXPECT_EQ(shown.secondMessage, "{!c:ff0000}urgent");
        }
    }
    system().backgroundMode = false;
}

TEST_F(NotificationManagerTest, IgnoresNullOffersAndMessagesWithoutContactsOrMessage) {
    SmartPointer<NotificationManager> manager = makeManager(1000);
    // The count of 5 must not be added when there is no notification to go with it.
    manager->showNotification(nullptr, 5);
    manager->createMessageNotification(me, nullptr, qen::test::receivedEvent(alice, me, "x").get());
    manager->createMessageNotification(me, contacts.get(), nullptr);
    // An event whose message is null, as it arises when the message part of a received event could
    // not be read.
    SmartPointer<qen::SyncEvent> bare(new qen::SyncEvent(qen::SyncEvent::Create, nullptr));
    manager->createMessageNotification(me, contacts.get(), bare.get());
    // Checked before time moves on, to show that nothing was even collected. The step that follows
    // goes far beyond the quiet interval.
    EXPECT_EQ(manager->m_pendingNotification, nullptr);
    step(*manager, 10000);
    EXPECT_TRUE(recorder->shown.empty());
    EXPECT_TRUE(counts.empty());
}

// Messages read on screen before their notification showed: a pending notification of that
// conversation's messages alone goes uncounted; one that also holds data items or another
// conversation's messages shows as it would have.
TEST_F(NotificationManagerTest, MessagesReadBeforeTheirNotificationShowedAreWithdrawn) {
    const struct {
        const char* name;
        std::vector<Offer> offers;
        // The conversation that was read: the group for a group message, otherwise the sender.
        // bob's message in team is therefore withdrawn by team.
        GUID read;
        bool withdrawn;
    } rows[] = {
        {"one message of that conversation", {message(0, alice)}, alice, true},
        {"two of that conversation", {message(0, alice), message(100, alice)}, alice, true},
        {"of that group", {message(0, bob, team)}, team, true},
        {"of another conversation", {message(0, bob)}, alice, false},
        {"that conversation, then another", {message(0, alice), message(100, bob)}, alice, false},
        {"another conversation, then that one", {message(0, bob), message(100, alice)}, alice, false},
        {"with data items", {data(0, 1), message(100, alice)}, alice, false},
    };
    uint64_t base = 1000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPointer<NotificationManager> manager = makeManager(base);
        recorder->shown.clear();
        counts.clear();
        for (const Offer& o : row.offers)
            offer(*manager, o, base);
        // Called while the notification is still pending, with the clock at the last offer. Once
        // it has been shown there would be nothing left to withdraw.
        manager->withdrawMessagesOf(row.read);
        step(*manager, base + 10000);
        // Both have to agree: a withdrawn notification is neither shown nor reported through the
        // signal, and a kept one does both.
        EXPECT_EQ(recorder->shown.empty(), row.withdrawn);
        EXPECT_EQ(counts.empty(), row.withdrawn);
        // The last step of a row is at base + 10000, so the next row starts 10000 ms after it.
        base += 20000;
    }

    // Nothing pending: nothing happens; a later offer is shown as ever.
    SmartPointer<NotificationManager> manager = makeManager(base);
    // Must leave no mark behind: the message offered afterwards comes from the same alice and
    // still has to be counted, as 0 data sets and 1 message.
    manager->withdrawMessagesOf(alice);
    recorder->shown.clear();
    counts.clear();
    offer(*manager, message(0, alice), base);
    step(*manager, base + 10000);
    EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F(NotificationManagerTest, LevelsSetBothSwitches) {
    const struct {
        int level;
        bool messages;
        bool data;
    } rows[] = {{-1, false, false}, {0, false, false}, {1, true, false}, {2, true, true}, {7, true, true}};
    SmartPointer<NotificationManager> manager = makeManager(1000);
    // Before any level is set, both kinds are on, so a new manager behaves as at level 2.
    EXPECT_TRUE(manager->m_messagesEnabled);
    EXPECT_TRUE(manager->m_dataEnabled);
    // All rows run on one manager, so going from 0 up to 2 also shows that a switch turned off can
    // be turned on again.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        manager->setNotificationsEnabled(row.level);
        EXPECT_EQ(manager->m_messagesEnabled, row.messages);
        EXPECT_EQ(manager->m_dataEnabled, row.data);
    }
}

} // namespace
