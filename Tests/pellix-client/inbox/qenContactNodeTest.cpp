// The conversation row: its latest message and preview, the conversation it opens (last 500
// messages and the pending outbox), sent messages as local copies that their create event
// replaces, status updates that only raise, hidden audio and call notices, and its layout.
#include "pellix-client/inbox/qenContactNode.h"

#include "core/system/qenSystem.h"
#include "support/qenTemporaryDirectory.h"

#include "qenMessagingFixture.h"

#include <gtest/gtest.h>

namespace contact_node_test {

using qen::ContactNode;
using qen::Datum;
using qen::Float2;
using qen::GUID;
using qen::MessageNode;
using qen::Rect;
using qen::SmartPointer;
using qen::SyncEvent;
using qen::SyncMessage;

class ContactNodeTest : public qen::test::MessagingTest {
protected:
    void SetUp() override {
        MessagingTest::SetUp();
        anna = conversation(partner, "Anna");
        row = new ContactNode(list.get());
        row->m_private->m_datum = anna;
        row->m_private->m_nameText.setText("Anna");
        top->insertNode(row.get());
    }
    void TearDown() override {
        row = nullptr;
        MessagingTest::TearDown();
    }
    MessageNode* message(size_t i) const {
        return i < row->m_nodes.size() ? dynamic_cast<MessageNode*>(row->m_nodes[i].get()) : nullptr;
    }
    // A message the user sends to the partner, queued in the outbox as the messaging logic does.
    SmartPointer<SyncEvent> send(const char* body, const GUID& to) {
        SmartPointer<SyncEvent> e = event(user, body);
        e->message->receiverGUID = to;
        return handler().sendMessage(e->message.get());
    }
    // A status update of type 2 or 3 for the message at position.
    SmartPointer<SyncEvent> update(SyncEvent::EventType type, int64_t position, int32_t status) {
        SmartPointer<SyncEvent> e = event(user, "");
        e->type = type;
        e->message->status = status;
        (type == SyncEvent::UpdateReceiverInbox ? e->updateReceiverInboxEventIndex
                                                : e->updateSenderInboxEventIndex) = position;
        return e;
    }

    Datum* anna = nullptr;
    SmartPointer<ContactNode> row;
};

TEST_F(ContactNodeTest, OpensTheLast500MessagesAndThePendingOutbox) {
    EXPECT_EQ(row->getLastEventTime(), 0);
    for (int i = 0; i < 700; ++i)
        receive(partner, "m");
    send("to anna", partner);
    send("to someone else", guid(0xC0));
    send("also to anna", partner);

    row->loadLatestMessage();
    ASSERT_NE(row->m_private->m_latestEvent, nullptr);
    EXPECT_EQ(row->m_private->m_latestEvent->position, 699);
    ASSERT_NE(row->m_private->m_previewNode, nullptr);
    EXPECT_TRUE(row->m_private->m_previewNode->m_preview);
    EXPECT_EQ(row->m_private->m_previewNode->m_parentNode, row.get());
    EXPECT_GT(row->getLastEventTime(), 0);

    row->onSelect();
    EXPECT_EQ(list->getActiveNode(), row.get());
    EXPECT_TRUE(row->m_jumpToBottom);
    EXPECT_EQ(row->m_stickToBottomMs, 100);
    // 500 inbox messages and two outbox copies: the two oldest made room.
    ASSERT_EQ(row->m_nodes.size(), ContactNode::MaxMessages);
    EXPECT_EQ(message(0)->m_event->position, 202);
    EXPECT_EQ(message(497)->m_event->position, 699);
    EXPECT_EQ(message(498)->m_event->position, -1);
    EXPECT_EQ(message(498)->m_event->message->body, "to anna");
    EXPECT_EQ(message(499)->m_event->message->body, "also to anna");

    // Opening again rebuilds the same list, not twice of it.
    row->onSelect();
    EXPECT_EQ(row->m_nodes.size(), ContactNode::MaxMessages);
    EXPECT_EQ(message(0)->m_event->position, 202);
}

TEST_F(ContactNodeTest, ASentMessageIsReplacedByItsCreateEvent) {
    receive(partner, "first");
    row->onSelect();
    ASSERT_EQ(row->m_nodes.size(), 1u);

    // The new bubble is a visible change: the next steps must be full frames.
    qen::System* system = qen::internal::g_system;
    system->frameTime = 4242;
    system->changeStamp = 1;
    SmartPointer<SyncEvent> sent = send("hello", partner);
    row->createOutboxMessage(sent.get());
    ASSERT_EQ(row->m_nodes.size(), 2u);
    EXPECT_EQ(system->changeStamp, 4242u);
    EXPECT_EQ(message(1)->m_event->position, -1);
    EXPECT_EQ(row->m_private->m_latestEvent, sent);

    // Another device's message with the same outbox index replaces nothing.
    SmartPointer<SyncEvent> elsewhere = receive(user, "from my phone");
    elsewhere->outboxEventIndex = sent->outboxEventIndex;
    elsewhere->outboxDeviceGUID = guid(0xD1);
    row->slotEventReceived(guid(0xD1), elsewhere.get());
    ASSERT_EQ(row->m_nodes.size(), 3u);

    SmartPointer<SyncEvent> confirmed = receive(user, "hello");
    confirmed->outboxEventIndex = sent->outboxEventIndex;
    confirmed->outboxDeviceGUID = device;
    row->slotEventReceived(device, confirmed.get());
    ASSERT_EQ(row->m_nodes.size(), 3u);
    EXPECT_EQ(message(0)->m_event->message->body, "first");
    EXPECT_EQ(message(1)->m_event, elsewhere);
    EXPECT_EQ(message(2)->m_event, confirmed);
    EXPECT_EQ(row->m_private->m_latestEvent, confirmed);

    // A closed conversation only takes the latest message.
    list->setActiveNode(top.get());
    SmartPointer<SyncEvent> later = receive(partner, "later");
    row->slotEventReceived(device, later.get());
    EXPECT_EQ(row->m_nodes.size(), 3u);
    EXPECT_EQ(row->m_private->m_latestEvent, later);
}

TEST_F(ContactNodeTest, StatusesNeverFall) {
    SmartPointer<SyncEvent> mine = receive(user, "mine", 0, 1);
    row->loadLatestMessage();
    row->onSelect();
    ASSERT_EQ(row->m_nodes.size(), 1u);
    SyncEvent* shown = message(0)->m_event.get();
    SyncEvent* latest = row->m_private->m_latestEvent.get();
    // A status that rises changes the delivery or read mark in sight: the next steps must be full
    // frames, also when the update reaches a client that drew nothing for a while.
    struct Row {
        SyncEvent::EventType type;
        int64_t position;
        int32_t status;
        int32_t expected;
        bool drawn;
    };
    const Row rows[] = {
        {SyncEvent::UpdateSenderInbox, mine->position, 2, 2, true},
        {SyncEvent::UpdateReceiverInbox, mine->position, 3, 3, true},
        {SyncEvent::UpdateSenderInbox, mine->position, 2, 3, false},
        {SyncEvent::UpdateReceiverInbox, mine->position, 1, 3, false},
        {SyncEvent::UpdateReceiverInbox, mine->position + 1, 5, 3, false},
    };
    qen::System* system = qen::internal::g_system;
    system->frameTime = 9000;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        system->changeStamp = 1;
        SmartPointer<SyncEvent> u = update(r.type, r.position, r.status);
        row->slotEventReceived(device, u.get());
        EXPECT_EQ(shown->message->status, r.expected);
        EXPECT_EQ(latest->message->status, r.expected);
        EXPECT_EQ(row->m_nodes.size(), 1u);
        EXPECT_EQ(row->m_private->m_latestEvent.get(), latest);
        EXPECT_EQ(system->changeStamp, r.drawn ? 9000u : 1u);
    }

    // A closed conversation: the preview's mark alone follows, and is drawn.
    list->setActiveNode(top.get());
    latest->message->status = 2;
    system->changeStamp = 1;
    SmartPointer<SyncEvent> read = update(SyncEvent::UpdateReceiverInbox, mine->position, 3);
    row->slotEventReceived(device, read.get());
    EXPECT_EQ(latest->message->status, 3);
    EXPECT_EQ(system->changeStamp, 9000u);
}

TEST_F(ContactNodeTest, HiddenAudioAndCallNoticesAreIgnored) {
    row->onSelect();
    SmartPointer<SyncEvent> hidden = receive(partner, "", 0x04);
    SmartPointer<SyncEvent> call = receive(partner, "", 0x100);
    {
        qen::test::LogCapture log;
        row->slotEventReceived(device, hidden.get());
        row->slotEventReceived(device, call.get());
        EXPECT_EQ(log.count("Contact Node Received Hidden Audio Message"), 1);
    }
    EXPECT_TRUE(row->m_nodes.empty());
    EXPECT_EQ(row->m_private->m_latestEvent, nullptr);
    EXPECT_EQ(row->getLastEventTime(), 0);

    // No path makes a row of hidden audio; the latest stored event is taken whatever it is.
    row->createOutboxMessage(event(user, "", 0x04).get());
    row->onSelect();
    // A stored call notice is a message row like any other; the hidden audio note is not.
    ASSERT_EQ(row->m_nodes.size(), 1u);
    EXPECT_EQ(message(0)->m_event->message->flags, 0x100);
    row->loadLatestMessage();
    EXPECT_EQ(row->m_private->m_latestEvent->position, call->position);
}

TEST_F(ContactNodeTest, Layout) {
    qen::Theme* theme = system().getTheme();
    theme->m_fontMediumLarge = theme->m_fontMedium;
    EXPECT_FLOAT_EQ(row->getVerticalNodeSize(100), 60);
    EXPECT_FLOAT_EQ(row->getVerticalNodeSize(1000), 60);

    auto layOut = [&](float width, float height = 60) {
        // The row's side columns take 20 each: the content is width wide from 0.
        row->setBounds(Rect{Float2(-20, 0), Float2(width + 20, height)});
        row->postLayout();
        row->validateLayout();
    };
    // Without a message the name takes the whole width.
    layOut(600);
    EXPECT_TRUE(row->m_private->m_previewHidden);
    EXPECT_FLOAT_EQ(row->m_private->m_nameText.m_bounds.rightBottom.x, 600);
    EXPECT_EQ(row->getTitleText(), "Anna");

    row->setLatestMessage(receive(partner, "hi").get());
    // A 40, text from 60: name 3 A = 120 wide, then half A and the preview up to the right edge.
    layOut(600);
    EXPECT_FALSE(row->m_private->m_previewHidden);
    EXPECT_FLOAT_EQ(row->m_private->m_icon.m_bounds.rightBottom.x, 40);
    EXPECT_FLOAT_EQ(row->m_private->m_nameText.m_bounds.leftTop.x, 60);
    EXPECT_FLOAT_EQ(row->m_private->m_nameText.m_bounds.rightBottom.x, 60 + 162);
    // The bubble as drawn: at the right edge, in the middle of the row's height (of a row
    // taller than the bubble, as the program's are).
    for (float height : {60.0f, 100.0f}) {
        layOut(600, height);
        const Rect bubble = row->m_private->m_previewNode->m_bubble.m_bounds;
        EXPECT_FLOAT_EQ(bubble.rightBottom.x, 600);
        EXPECT_GT(bubble.height(), 0);
        EXPECT_LE(bubble.height(), 60);
        EXPECT_NEAR(bubble.leftTop.y + bubble.rightBottom.y, height, 1)
            << "centred in a row " << height << " high";
    }

    // Less than 3 A beside the name: the preview goes and the name takes the width.
    layOut(60 + 120 + 119);
    EXPECT_TRUE(row->m_private->m_previewHidden);
    EXPECT_FLOAT_EQ(row->m_private->m_nameText.m_bounds.rightBottom.x, 299);
    layOut(60 + 120 + 120);
    EXPECT_FALSE(row->m_private->m_previewHidden);
}

} // namespace contact_node_test
