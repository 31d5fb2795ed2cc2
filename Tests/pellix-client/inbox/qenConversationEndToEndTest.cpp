// A conversation end to end over loopback TCP: alice and bob, each a device with its own SQLite
// file and messaging logic, sign in to a serving host with the test server's sync service. Each
// has the other's conversation open in a tree list. Alice sends "hello": her row shows it at once
// as a local copy; bob's open conversation shows it unread; after 1.5 s of bob's frame time his
// bubble acknowledges it, and alice's bubble shows the read mark.
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/inbox/qenMessagingContext.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootService.h"
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenListeningNetwork.h"
#include "support/qenLogLines.h"
#include "support/qenMessagingDevices.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTheme.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"
#include "tools/qenTestContactlistService.h"
#include "tools/qenTestSyncService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace conversation_end_to_end_test {

using qen::GUID;
using qen::Item;
using qen::MessageNode;
using qen::SmartPointer;
using qen::SyncEvent;

// One device with the tree list holding the partner's conversation.
struct Device : qen::test::MessagingDevice {
    qen::MessagingContext context;
    SmartPointer<qen::GadgetTreeList> list;
    SmartPointer<qen::ContactNode> row;

    // Runs f with this device's session as the rows' context.
    void as(const std::function<void()>& f) {
        qen::overrideMessagingContext(&context);
        f();
        qen::overrideMessagingContext(nullptr);
    }
    MessageNode* bubble(size_t i) const {
        return i < row->m_nodes.size() ? dynamic_cast<MessageNode*>(row->m_nodes[i].get()) : nullptr;
    }
};

class ConversationEndToEndTest : public qen::test::MessagingDevicesTest<Device> {
protected:
    void SetUp() override {
        MessagingDevicesTest::SetUp();
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::test::setWidgetTheme(system().getTheme());
        font = qen::test::useTestTextFont(system().getTheme());
        renderer->start();
    }
    void TearDown() override {
        qen::overrideMessagingContext(nullptr);
        for (Device* device : {&alice, &bob}) {
            device->row = nullptr;
            device->list = nullptr;
        }
        MessagingDevicesTest::TearDown();
    }
    // Signs in; the device's session becomes what its rows read.
    void connect(Device& device) {
        MessagingDevicesTest::connect(device);
        device.context.user = device.logic->m_userGUID;
        device.context.device = device.logic->m_deviceGUID;
        device.context.messaging = device.logic.get();
    }
    // The device's tree list with the partner's conversation open, fed as the inbox feeds it.
    void openConversation(Device& device, const Device& partner) {
        device.list = new qen::GadgetTreeList();
        SmartPointer<qen::Datum> item(new qen::Datum());
        SmartPointer<qen::DatumExtContact> contact(new qen::DatumExtContact());
        contact->userGUID = partner.user;
        contact->userName = partner.login;
        item->setContact(contact.get());
        device.row = new qen::ContactNode(device.list.get());
        device.row->m_private->m_datum = item;
        device.list->setRootNode(device.row.get(), nullptr);
        device.as([&] { device.row->onSelect(); });
        Device* self = &device;
        device.logic->signalEventReceived.connect(
            [self](const GUID&, const GUID& onDevice, SyncEvent* event) {
                self->as([&] { self->row->slotEventReceived(onDevice, event); });
            });
        device.logic->signalOutboxMessage.connect(
            [self](SyncEvent* event) { self->as([&] { self->row->createOutboxMessage(event); }); });
    }
    // One frame of the device's open conversation: every row shown for ms more, laid out, drawn.
    void frame(Device& device, unsigned ms) {
        device.as([&] {
            for (const auto& child : device.row->m_nodes) {
                child->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(480, 2000)});
                child->validateLayout();
                child->m_visibleMs += ms;
                child->onRender(renderer.get());
            }
        });
    }

    SmartPointer<qen::BitmapFont> font;
    // On the heap: a sprite prefetch of a drawn status icon holds the renderer for a while.
    SmartPointer<qen::test::RecordingRenderer> renderer{new qen::test::RecordingRenderer()};
};

TEST_F(ConversationEndToEndTest, HelloIsShownUnreadThenReadAfterBobsFrames) {
    connect(alice);
    connect(bob);
    ASSERT_FALSE(HasFatalFailure());
    openConversation(alice, bob);
    openConversation(bob, alice);

    qen::test::LogLines log;
    alice.as([&] { alice.logic->slotComposeSendMessage("hello", GUID(), nullptr, false, bob.user, 0); });
    ASSERT_EQ(alice.row->m_nodes.size(), 1u);
    EXPECT_EQ(alice.bubble(0)->m_event->position, -1) << "a local copy at once";

    ASSERT_TRUE(pumpUntil([&] { return bob.row->m_nodes.size() == 1; }));
    MessageNode* hello = bob.bubble(0);
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->m_messageText.getText(), "hello");
    EXPECT_LT(hello->m_event->message->status, 3) << "unread";
    // Alice's copy was replaced by the confirmed message, not joined by it.
    ASSERT_TRUE(pumpUntil([&] { return alice.bubble(0) && alice.bubble(0)->m_event->position >= 0; }));
    EXPECT_EQ(alice.row->m_nodes.size(), 1u);

    // 1.5 s of bob's frames: nothing yet; the next frame acknowledges.
    for (int i = 0; i < 93; ++i)
        frame(bob, 16);
    EXPECT_LE(hello->m_visibleMs, 1500u);
    EXPECT_LT(hello->m_event->message->status, 3);
    frame(bob, 16);
    EXPECT_EQ(hello->m_event->message->status, 3);

    ASSERT_TRUE(pumpUntil([&] {
        frame(alice, 16);
        return alice.bubble(0)->m_statusIcon.m_sprite.get() == system().getSprite("icon-eye.png");
    }));
    EXPECT_TRUE(alice.bubble(0)->m_statusIcon.m_visible);
    EXPECT_EQ(alice.row->m_nodes.size(), 1u);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("hello"), std::string::npos) << "a body reached the log: " << line.text;
}

// Bob's session is locked (the sign-in form over his open chat): alice's message arrives, is
// kept and drawn behind the lock, unread, however long; alice sees no read mark. Once bob can
// see it again, 1.5 s more of his frames read it.
TEST_F(ConversationEndToEndTest, AMessageArrivingUnderTheLockIsReadOnlyAfterUnlocking) {
    connect(alice);
    connect(bob);
    ASSERT_FALSE(HasFatalFailure());
    openConversation(alice, bob);
    openConversation(bob, alice);
    bob.context.inSight = false;

    alice.as([&] { alice.logic->slotComposeSendMessage("while away", GUID(), nullptr, false, bob.user, 0); });
    ASSERT_TRUE(pumpUntil([&] { return bob.row->m_nodes.size() == 1; }));
    MessageNode* message = bob.bubble(0);
    ASSERT_NE(message, nullptr);
    const int64_t outbox = bob.handler().getOutboxEndPosition();
    for (int i = 0; i < 600; ++i)
        frame(bob, 16);
    EXPECT_LT(message->m_event->message->status, 3) << "read behind the lock";
    EXPECT_EQ(bob.handler().getOutboxEndPosition(), outbox) << "an acknowledgement went out";
    ASSERT_TRUE(pumpUntil([&] { return alice.bubble(0) && alice.bubble(0)->m_event->position >= 0; }));
    pumpSteps(50);
    frame(alice, 16);
    EXPECT_NE(alice.bubble(0)->m_statusIcon.m_sprite.get(), system().getSprite("icon-eye.png"));
    EXPECT_LT(alice.bubble(0)->m_event->message->status, 3);

    bob.context.inSight = true;
    for (int i = 0; i < 93; ++i)
        frame(bob, 16);
    EXPECT_LT(message->m_event->message->status, 3) << "the time behind the lock counted";
    frame(bob, 16);
    EXPECT_EQ(message->m_event->message->status, 3);
    ASSERT_TRUE(pumpUntil([&] {
        frame(alice, 16);
        return alice.bubble(0)->m_statusIcon.m_sprite.get() == system().getSprite("icon-eye.png");
    }));
}

} // namespace conversation_end_to_end_test
