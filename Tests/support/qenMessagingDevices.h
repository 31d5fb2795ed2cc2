// Two messaging devices over loopback TCP: alice and bob, each with its own host, SQLite file,
// client user table and messaging logic, signing in to a serving host that runs the test sync
// and contact list services. Device may extend MessagingDevice with what a test keeps per device.
#pragma once

#include "core/types/qenItem.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootService.h"
#include "pellix/qenMessagingLogic.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenListeningNetwork.h"
#include "support/qenServerUsers.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "tools/qenTestContactlistService.h"
#include "tools/qenTestSyncService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace qen::test {

// One device: its host, its local database and its messaging logic, with the keys the
// application logic passes.
struct MessagingDevice {
    SmartPointer<Host> host;
    SmartPointer<CFSNetwork> network;
    SmartPointer<SQLiteStore> store;
    SmartPointer<ClientUserTable> users;
    SmartPointer<MessagingLogic> logic;
    SmartPointer<Peer> peer;
    std::string login;
    std::string password;
    GUID user; // as the server knows it

    // Builds an Item on this device's store and appends the parts in order, so {"pellix",
    // "messaging"} becomes two strings, not one joined path. The store has to exist first, which
    // is why addDevice opens it before it asks for a key.
    Item key(std::initializer_list<const char*> parts) const {
        Item item(store.get());
        for (const char* part : parts)
            item.addString(part);
        return item;
    }
    // Uses the GUIDs held by the logic, which connect() copies from the signed-in Peer, so call it
    // after connect(). The key is the one that the user table and the logic were built with.
    SyncClientHandler handler() const {
        return SyncClientHandler(key({"pellix", "clientuserlist"}), logic->m_userGUID, logic->m_deviceGUID);
    }
};

// Device needs a default constructor and the members of MessagingDevice. Because the base class
// depends on the template parameter, a test class that is itself a template reaches these members
// through this->.
template <class Device = MessagingDevice>
class MessagingDevicesTest : public FrameClockTest {
protected:
    // The server side comes up first: addDevice creates each account through serverUsers.
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        serverHost = new Host;
        serverNetwork = new ListeningNetwork;
        serverHost->addNetwork(serverNetwork.get());
        // Port 0 lets the system pick a free port, which startConnection reads back with
        // getPort().
        ASSERT_TRUE(serverNetwork->listen(0));
        serverUsers = std::make_unique<ServerUsers>(*serverHost);
        syncService = new TestSyncService;
        contactlistService = new TestContactlistService;
        serverHost->registerService(syncService.get());
        serverHost->registerService(contactlistService.get());
        serverHost->signalPeerReady.connect([](Peer* peer) {
            if (!peer->isOutgoing())
                peer->grantRight("notification:pellix.contacts_changed");
        });
        addDevice(alice, "alice", "wonderland-7");
        addDevice(bob, "bob", "looking-glass-9");
    }
    void TearDown() override {
        // The logic hears of the disconnect while its Peer is still open, in the same order as in
        // disconnect(). The null checks cover devices that never connected and a SetUp that
        // stopped early.
        for (Device* device : {&alice, &bob}) {
            if (device->logic)
                device->logic->onDisconnect();
            if (device->peer)
                device->peer->close(NetCode::ClosedLocally);
            device->peer = nullptr;
        }
        // One more step while hosts and logic still exist, so that they can process the closes.
        pump();
        // The logic and the user table go before the store is closed, since both were built with
        // keys on it.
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
        // Keeps the GUID the server gave the account; connect() compares the signed-in user with
        // it.
        device.user = serverUsers->add(login, password);
        device.host = new Host;
        device.network = new CFSNetwork;
        device.host->addNetwork(device.network.get());
        device.store = new SQLiteStore((temp / (std::string(login) + ".db")).c_str(), true, nullptr);
        ASSERT_TRUE(device.store->good());
        device.users = new ClientUserTable(device.key({"pellix", "clientuserlist"}));
        device.host->setClientUserDB(device.users.get());
        device.logic =
            new MessagingLogic(device.key({"pellix", "messaging"}), device.key({"pellix", "clientuserlist"}));
        // Connected before any connection is opened, so the logic does not miss the user created
        // at the first sign-in.
        device.host->getRootService()->signalLocalUserCreated.connect(
            device.logic, &MessagingLogic::slotInitializeClientUserItem);
    }

    // One main-loop step of the process: the System, each host and the devices' logic ticks.
    void pump() {
        // The devices run before the server, so the server's answer to what it reads in this step
        // reaches a device in the next step at the earliest.
        system().processEvents(0);
        for (Device* device : {&alice, &bob}) {
            if (device->host)
                device->host->processEvents();
            if (device->logic)
                device->logic->processEvents();
        }
        serverHost->processEvents();
    }
    // The condition is tested after each pump and before the deadline, so even a limit of 0 gives
    // it one chance. Both devices must have their networks.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            SocketSelectSet set;
            serverNetwork->fillSelectSet(&set);
            for (Device* device : {&alice, &bob})
                device->network->fillSelectSet(&set);
            set.wait(1);
        }
    }
    // A fixed number of steps, for what must not happen.
    void pumpSteps(int steps) {
        for (int i = 0; i < steps; ++i) {
            pump();
            SocketSelectSet set;
            serverNetwork->fillSelectSet(&set);
            set.wait(1);
        }
    }

    // Connects and signs in; the logic hears of the connection, of the local sign-in and of the
    // ready connection as the application logic tells it.
    void startConnection(Device& device) {
        device.peer = device.host->connectTo(
            ("qsp://127.0.0.1:" + std::to_string(serverNetwork->getPort())).c_str(), false, 0);
        ASSERT_NE(device.peer, nullptr);
        // Set before the next pump, so the credentials are in place when the exchange starts.
        device.peer->setAuthentication(device.login.c_str(), device.password.c_str());
        device.logic->onConnect(device.peer.get());
    }
    // With ready false the caller is left to call onReady, and can look at the state between
    // sign-in and readiness.
    void connect(Device& device, bool ready = true) {
        if (!device.peer)
            startConnection(device);
        // A failed ASSERT in startConnection only leaves that function; this one stops connect()
        // too.
        ASSERT_NE(device.peer, nullptr);
        // Readiness alone is not enough, as the device GUID is copied below. A closed Peer ends
        // the wait too, so a refused sign-in fails at the next check instead of after 60 seconds.
        ASSERT_TRUE(pumpUntil([&] {
            return (device.peer->isReady() && device.peer->serverDeviceGUID != GUID()) ||
                   device.peer->isClosed();
        }));
        ASSERT_TRUE(device.peer->isReady());
        ASSERT_EQ(device.peer->serverUserGUID, device.user);
        // The logic gets its identity before onReady.
        device.logic->m_userGUID = device.peer->serverUserGUID;
        device.logic->m_deviceGUID = device.peer->serverDeviceGUID;
        device.logic->m_userItem = device.peer->clientUserItem;
        ASSERT_FALSE(device.logic->m_userItem.isEmpty());
        if (ready)
            device.logic->onReady(device.peer.get());
    }
    // Needs a connected device. Host, store and logic stay, and the cleared Peer makes a later
    // connect() open a new connection on the same database.
    void disconnect(Device& device) {
        device.logic->onDisconnect();
        device.peer->close(NetCode::ClosedLocally);
        device.peer = nullptr;
        pump();
    }

    // Declared before the devices, so it is destroyed after them and their database files.
    TemporaryDirectory temp;
    SmartPointer<Host> serverHost;
    SmartPointer<ListeningNetwork> serverNetwork;
    std::unique_ptr<ServerUsers> serverUsers;
    SmartPointer<TestSyncService> syncService;
    SmartPointer<TestContactlistService> contactlistService;
    Device alice;
    Device bob;
};

} // namespace qen::test
