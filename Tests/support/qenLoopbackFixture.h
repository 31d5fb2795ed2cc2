// qen::test::LoopbackTest: a calling host with the socket transport and a serving host that
// listens on 127.0.0.1, in one process, driven by the main-loop step with an injected frame
// clock. Between pumps it waits on the sockets (never sleeping blindly), within a generous bound
// that only a broken build ever reaches. The client may reach the server through a recording
// relay, and either host may be left to the test to play by hand (its network still moves the
// bytes, but nothing is dispatched). Header-only: the support library stays free of the network
// layer.
#pragma once

#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-cfs/qenSocketSelectSet.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenListeningNetwork.h"
#include "support/qenRecordingRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qen::test {

class LoopbackTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        clientHost = new Host;
        serverHost = new Host;
        clientNetwork = new CFSNetwork;
        serverNetwork = new ListeningNetwork;
        clientHost->addNetwork(clientNetwork.get());
        serverHost->addNetwork(serverNetwork.get());
        ASSERT_TRUE(serverNetwork->listen(0));
        serverNetwork->onAccepted = [this](Peer* peer) { serverPeers.push_back(peer); };
    }
    void TearDown() override {
        for (Peer* peer : {clientPeer.get(), serverPeer()})
            if (peer)
                peer->close(NetCode::ClosedLocally);
        clientPeer = nullptr;
        serverPeers.clear();
        clientHost = nullptr;
        serverHost = nullptr;
        clientNetwork = nullptr;
        serverNetwork = nullptr;
        relay.reset();
        system().processEvents(0);
        FrameClockTest::TearDown();
    }

    // The server's address, or the relay's once one is started.
    std::string serverURI() const {
        return relay ? relay->uri() : "qsp://127.0.0.1:" + std::to_string(serverNetwork->getPort());
    }
    // Puts a recording relay between the hosts for the connections opened from now on; with
    // holdPumps above 0 each direction's bytes are held until that many pumps brought nothing.
    void startRelay(int holdPumps = 0) {
        relay = std::make_unique<RecordingRelay>();
        ASSERT_TRUE(relay->start(serverNetwork->getPort()));
        relay->clientToServer.holdPumps = holdPumps;
        relay->serverToClient.holdPumps = holdPumps;
    }
    // The incoming Peer of the first accepted connection, or null.
    Peer* serverPeer() const { return serverPeers.empty() ? nullptr : serverPeers.front().get(); }

    // One main-loop step and one pump of each host, the clock moved on by ms first.
    void pump(uint32_t ms = 0) {
        advanceClock(ms);
        system().processEvents(0);
        pumpHost(clientHost.get(), clientNetwork.get(), scriptedClient);
        if (relay)
            relay->pump();
        pumpHost(serverHost.get(), serverNetwork.get(), scriptedServer);
    }
    // A scripted host only moves bytes: its packets wait for the test in the Peer's queues.
    static void pumpHost(Host* host, Network* network, bool scripted) {
        if (!host)
            return;
        if (!scripted) {
            host->processEvents();
            return;
        }
        network->processEvents();
        network->flush();
    }
    // Pumps until the condition holds, waiting on the sockets in between; false after `limit`.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            SocketSelectSet set;
            clientNetwork->fillSelectSet(&set);
            serverNetwork->fillSelectSet(&set);
            for (int socket : extraSockets)
                set.add(socket, true, false);
            if (relay)
                for (int socket : relay->sockets())
                    set.add(socket, true, false);
            // The link's workers and resolutions report through the main queue: wait briefly.
            set.wait(1);
        }
    }
    // Opens the client's connection with the credentials set by `credentials` before the
    // exchange starts.
    Peer* connect(const std::function<void(Peer*)>& credentials = {}) {
        clientPeer = clientHost->connectTo(serverURI().c_str(), false, 0);
        if (clientPeer && credentials)
            credentials(clientPeer.get());
        return clientPeer.get();
    }
    bool bothReady() const {
        return clientPeer && clientPeer->isReady() && serverPeer() && serverPeer()->isReady();
    }

    SmartPointer<Host> clientHost;
    SmartPointer<Host> serverHost;
    SmartPointer<CFSNetwork> clientNetwork;
    SmartPointer<ListeningNetwork> serverNetwork;
    SmartPointer<Peer> clientPeer;
    std::vector<SmartPointer<Peer>> serverPeers;
    // Further sockets the waits between pumps watch (a test's raw ends).
    std::vector<int> extraSockets;
    std::unique_ptr<RecordingRelay> relay;
    // Hosts that the test plays by hand.
    bool scriptedClient = false;
    bool scriptedServer = false;
};

} // namespace qen::test
