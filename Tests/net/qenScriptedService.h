// qen::test::ScriptedService: the serving end of a service for client tests, registered on the
// serving host of the two-host fixture. It opens a session for any session ID, records every
// request that reaches it (inside a session or not), and answers each request with the packets
// queued for it, sent back to the port the request came from. ScriptedServiceTest<C> is the
// fixture with such a service and a client of class C signed in to it.
#pragma once

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "net/qenTwoHostFixture.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace qen::test {

class ScriptedService : public Service {
    QEN_OBJECT(ScriptedService)

public:
    // One request as it arrived: the session it came in (-1: none) and the raw packet.
    struct Request {
        short sessionID;
        SmartPointer<Packet> packet;
    };

    explicit ScriptedService(const char* name)
        : Service(name) {}

    // The packets that answer the next request, in order; a request without a queued answer
    // gets none.
    void answerNextWith(std::vector<SmartPointer<Packet>> packets) { script.push_back(std::move(packets)); }

    // Sends a packet to the remote port now, as the service.
    void sendTo(Peer* peer, short remotePort, Packet* packet) {
        packet->setDestinationPort(remotePort);
        packet->setSourcePort(getPort());
        peer->sendPacket(packet, false);
    }

    Session* createSession(short sessionID) override {
        openedSessions.push_back(sessionID);
        return new ScriptedSession;
    }

    bool packetReceived(Peer* peer, Packet* packet) override {
        if (Service::packetReceived(peer, packet))
            return true;
        // Not a session's packet: a request of a query without a session.
        take(peer, packet->getSourcePort(), -1, packet);
        return true;
    }

    std::vector<Request> requests;
    // The IDs of the packets that came in the session from the remote port, in order.
    std::vector<int> packetIDs(short sessionID, short remotePort) const {
        std::vector<int> ids;
        for (const Request& request : requests)
            if (request.sessionID == sessionID && request.packet->getSourcePort() == remotePort)
                ids.push_back(request.packet->getID());
        return ids;
    }
    std::vector<short> openedSessions;
    std::deque<std::vector<SmartPointer<Packet>>> script;

private:
    class ScriptedSession : public Session {
        QEN_OBJECT(ScriptedSession)

    public:
        bool packetReceived(Packet* packet) override {
            static_cast<ScriptedService*>(service)->take(peer, remotePort, sessionID, packet);
            return true;
        }
    };

    void take(Peer* peer, short remotePort, short sessionID, Packet* packet) {
        requests.push_back({sessionID, SmartPointer<Packet>(packet)});
        if (script.empty())
            return;
        std::vector<SmartPointer<Packet>> answer = std::move(script.front());
        script.pop_front();
        for (SmartPointer<Packet>& reply : answer)
            sendTo(peer, remotePort, reply.get());
    }
};

// A packet of the scheme, to send.
inline SmartPointer<Packet> packetOf(PacketScheme* scheme) {
    return SmartPointer<Packet>(new Packet(scheme, -1));
}

// A packet as the link hands it over: the ID, the flags and the payload's bytes as given, so a
// test can send what no scheme would build.
inline SmartPointer<Packet> rawPacket(int16_t id, const std::string& payload,
                                      uint16_t flags = Packet::FlagVersionSuffix) {
    SmartPointer<Packet> packet(new Packet(unsigned(payload.size())));
    packet->setID(id);
    packet->setFlags(flags);
    if (!payload.empty())
        std::memcpy(packet->getFixedData(), payload.data(), payload.size());
    return packet;
}

// Two hosts signed in to each other, a scripted service of the client's service name on the
// serving one and a client of class C on the calling one, its port already resolved.
template <class C>
class ScriptedServiceTest : public TwoHostTest {
protected:
    explicit ScriptedServiceTest(const char* serviceName)
        : serviceName(serviceName) {}

    void SetUp() override {
        TwoHostTest::SetUp();
        service = new ScriptedService(serviceName);
        serverHost->registerService(service.get());
        connectReady();
        client = new C(clientPeer.get(), serviceName);
        pump(3);
    }
    void TearDown() override {
        client = nullptr;
        service = nullptr;
        TwoHostTest::TearDown();
    }

    const char* serviceName;
    SmartPointer<ScriptedService> service;
    SmartPointer<C> client;
};

} // namespace qen::test
