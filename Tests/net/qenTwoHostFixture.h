// qen::test::TwoHostTest: a calling host and a serving host in one process, joined by the
// in-memory transport and driven by the main-loop step with an injected frame clock.
#pragma once

#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenClient.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenMemoryNetwork.h"

#include <gtest/gtest.h>

#include <vector>

namespace qen::test {

// A query that records the IDs of the packets that come back to it; `handles` is its answer.
class RecordingQuery : public Client::Query {
    QEN_OBJECT(RecordingQuery)

public:
    RecordingQuery(Client* client, short sessionID)
        : Query(client, sessionID) {}
    bool packetReceived(Packet* packet) override {
        replies.push_back(packet->getID());
        return handles;
    }
    using Query::packetReceived;
    std::vector<int> replies;
    bool handles = true;
};

class TwoHostTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(1000);
        clientHost = new Host;
        serverHost = new Host;
        clientNetwork = new MemoryNetwork;
        serverNetwork = new MemoryNetwork;
        clientNetwork->remote = serverNetwork.get();
        serverNetwork->remote = clientNetwork.get();
        clientHost->addNetwork(clientNetwork.get());
        serverHost->addNetwork(serverNetwork.get());
        // The calling side signs in as a guest (its credentials are empty).
        serverHost->setGuestsSupported(true);
    }
    void TearDown() override {
        clientPeer = nullptr;
        serverPeer = nullptr;
        clientHost = nullptr;
        serverHost = nullptr;
        clientNetwork = nullptr;
        serverNetwork = nullptr;
        system().processEvents(0);
        FrameClockTest::TearDown();
    }

    // One main-loop step and one pump of each host, the clock moved on by ms first.
    void pump(int times = 1, uint32_t ms = 0) {
        for (int i = 0; i < times; ++i) {
            advanceClock(ms);
            system().processEvents(0);
            if (clientHost)
                clientHost->processEvents();
            if (serverHost)
                serverHost->processEvents();
        }
    }

    // Opens the connection and brings both ends up to authenticating.
    void connect() {
        clientPeer = clientHost->connectTo("qsp://server.test", false, 0);
        ASSERT_NE(clientPeer, nullptr);
        MemoryNetworkPeer* incoming = serverNetwork->connection(0);
        ASSERT_NE(incoming, nullptr);
        serverPeer = incoming->peer;
        pump();
        ASSERT_EQ(clientPeer->getState(), Peer::Authenticating);
        ASSERT_EQ(serverPeer->getState(), Peer::Authenticating);
    }

    // Connects and signs in as a guest, the shortest road of the authentication exchange; the
    // exchange itself is not this fixture's subject.
    void connectReady() {
        connect();
        if (HasFatalFailure())
            return;
        finishSignIn();
    }

    // Pumps until both ends of the connection are ready.
    void finishSignIn() {
        for (int i = 0; i < 20 && !(clientPeer->isReady() && serverPeer->isReady()); ++i)
            pump();
        ASSERT_TRUE(clientPeer->isReady());
        ASSERT_TRUE(serverPeer->isReady());
    }

    SmartPointer<Host> clientHost;
    SmartPointer<Host> serverHost;
    SmartPointer<MemoryNetwork> clientNetwork;
    SmartPointer<MemoryNetwork> serverNetwork;
    SmartPointer<Peer> clientPeer;
    SmartPointer<Peer> serverPeer;
};

} // namespace qen::test
