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

// One device: host, database, messaging logic, and the tree list with the partner's conversation.
struct Device {
    SmartPointer<qen::Host> host;
    SmartPointer<qen::CFSNetwork> network;
    SmartPointer<qen::SQLiteStore> store;
    SmartPointer<qen::ClientUserTable> users;
    SmartPointer<qen::MessagingLogic> logic;
    SmartPointer<qen::Peer> peer;
    std::string login;
    std::string password;
    GUID user;
    qen::MessagingContext context;
    SmartPointer<qen::GadgetTreeList> list;
    SmartPointer<qen::ContactNode> row;

    Item key(const char* a, const char* b) const {
        Item item(store.get());
        item.addString(a);
        item.addString(b);
        return item;
    }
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

class ConversationEndToEndTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::test::setWidgetTheme(system().getTheme());
        font = qen::test::useTestTextFont(system().getTheme());
        serverHost = new qen::Host;
        serverNetwork = new qen::test::ListeningNetwork;
        serverHost->addNetwork(serverNetwork.get());
        ASSERT_TRUE(serverNetwork->listen(0));
        serverUsers = std::make_unique<qen::test::ServerUsers>(*serverHost);
        syncService = new qen::test::TestSyncService;
        contactlistService = new qen::test::TestContactlistService;
        serverHost->registerService(syncService.get());
        serverHost->registerService(contactlistService.get());
        addDevice(alice, "alice", "wonderland-7");
        addDevice(bob, "bob", "looking-glass-9");
        renderer->start();
    }
    void TearDown() override {
        qen::overrideMessagingContext(nullptr);
        for (Device* device : {&alice, &bob}) {
            device->row = nullptr;
            device->list = nullptr;
            if (device->logic)
                device->logic->onDisconnect();
            if (device->peer)
                device->peer->close(qen::NetCode::ClosedLocally);
            device->peer = nullptr;
        }
        pump();
        for (Device* device : {&alice, &bob}) {
            device->logic = nullptr;
            device->users = nullptr;
            device->host = nullptr;
            device->network = nullptr;
            if (device->store)
                device->store->close();
            device->store = nullptr;
        }
        syncService = nullptr;
        contactlistService = nullptr;
        serverHost = nullptr;
        serverNetwork = nullptr;
        system().processEvents(0);
        FrameClockTest::TearDown();
    }

    void addDevice(Device& device, const char* login, const char* password) {
        device.login = login;
        device.password = password;
        device.user = serverUsers->add(login, password);
        device.host = new qen::Host;
        device.network = new qen::CFSNetwork;
        device.host->addNetwork(device.network.get());
        device.store = new qen::SQLiteStore((temp / (std::string(login) + ".db")).c_str(), true, nullptr);
        ASSERT_TRUE(device.store->good());
        device.users = new qen::ClientUserTable(device.key("pellix", "clientuserlist"));
        device.host->setClientUserDB(device.users.get());
        device.logic = new qen::MessagingLogic(device.key("pellix", "messaging"),
                                               device.key("pellix", "clientuserlist"));
        device.host->getRootService()->signalLocalUserCreated.connect(
            device.logic, &qen::MessagingLogic::slotInitializeClientUserItem);
    }
    void connect(Device& device) {
        device.peer = device.host->connectTo(
            ("qsp://127.0.0.1:" + std::to_string(serverNetwork->getPort())).c_str(), false, 0);
        ASSERT_NE(device.peer, nullptr);
        device.peer->setAuthentication(device.login.c_str(), device.password.c_str());
        device.logic->onConnect(device.peer.get());
        ASSERT_TRUE(pumpUntil([&] {
            return (device.peer->isReady() && device.peer->serverDeviceGUID != GUID()) ||
                   device.peer->isClosed();
        }));
        ASSERT_TRUE(device.peer->isReady());
        device.logic->m_userGUID = device.peer->serverUserGUID;
        device.logic->m_deviceGUID = device.peer->serverDeviceGUID;
        device.logic->m_userItem = device.peer->clientUserItem;
        device.logic->onReady(device.peer.get());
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

    void pump() {
        system().processEvents(0);
        for (Device* device : {&alice, &bob}) {
            if (device->host)
                device->host->processEvents();
            if (device->logic)
                device->logic->processEvents();
        }
        serverHost->processEvents();
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            qen::SocketSelectSet set;
            serverNetwork->fillSelectSet(&set);
            for (Device* device : {&alice, &bob})
                device->network->fillSelectSet(&set);
            set.wait(1);
        }
    }

    qen::test::TemporaryDirectory temp;
    SmartPointer<qen::BitmapFont> font;
    // On the heap: a sprite prefetch of a drawn status icon holds the renderer for a while.
    SmartPointer<qen::test::RecordingRenderer> renderer{new qen::test::RecordingRenderer()};
    SmartPointer<qen::Host> serverHost;
    SmartPointer<qen::test::ListeningNetwork> serverNetwork;
    std::unique_ptr<qen::test::ServerUsers> serverUsers;
    SmartPointer<qen::test::TestSyncService> syncService;
    SmartPointer<qen::test::TestContactlistService> contactlistService;
    Device alice;
    Device bob;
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

} // namespace conversation_end_to_end_test
