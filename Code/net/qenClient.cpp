// qen::Client and qen::Client::Query: port resolution, held-back packets, query registration,
// the session a query opens, and how clients and queries end.
#include "net/qenClient.h"

#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootClient.h"
#include "net/qenRootProtocol.h"

#include <algorithm>

namespace qen {

// Without a port, servicePort stays -1, so sendPacket holds back everything until slotPeerReady
// has looked the name up.
Client::Client(Peer* peer, const char* serviceName)
    : peer(peer)
    , serviceName(String(serviceName ? serviceName : "")) {
    if (peer)
        peer->registerClient(this);
}

// With the port given, slotPeerReady skips the lookup, but packets still wait until the connection
// is ready.
Client::Client(Peer* peer, short servicePort)
    : peer(peer)
    , servicePort(servicePort) {
    if (peer)
        peer->registerClient(this);
}

Client::~Client() {
    endClient(nullptr);
}

void Client::endClient(SmartPointer<Error> error) {
    if (!peer)
        return;
    // Ending a query may release the last reference to this client through its owner.
    SmartPointer<Client> keep;
    // The destructor arrives here with a count of zero; a smart pointer taken then would release
    // the object a second time.
    if (getReferenceCount() > 0)
        keep = this;
    // Ending a query erases it from this list and may end others, so each round starts again from
    // the front. The pointer check afterwards drops an entry that did not remove itself, which
    // keeps the loop finite.
    while (!queries.empty()) {
        Query* query = queries.front();
        query->endQuery(error);
        if (!queries.empty() && queries.front() == query)
            queries.pop_front();
    }
    // Cleared after the loop, because queries ended before the port was known have just queued
    // their TerminateSession packets here.
    pendingPackets.clear();
    // The port query belongs to the peer's root client, not to the list above. It ends without an
    // error, so its end signal does not call back into endClient.
    if (portQuery) {
        SmartPointer<Query> query = std::move(portQuery);
        query->endQuery(nullptr);
    }
    // Clearing peer before leaving it turns a nested endClient or sendPacket into a no-op.
    Peer* owner = peer;
    peer = nullptr;
    owner->unregisterClient(this);
    if (error)
        endError = error;
}

void Client::sendPacket(Packet* packet) {
    if (!peer || !packet)
        return;
    if (servicePort >= 0 && peer->isReady()) {
        packet->setDestinationPort(servicePort);
        peer->sendPacket(packet, false);
        return;
    }
    pendingPackets.push_back(SmartPointer<Packet>(packet));
}

bool Client::isExpectingResponse() const {
    for (const Query* query : queries) {
        if (query->expectingResponse)
            return true;
    }
    return false;
}

void Client::slotPeerReady() {
    if (!peer)
        return;
    if (servicePort < 0) {
        SmartPointer<RootClient::ServicePortQuery> query(
            new RootClient::ServicePortQuery(peer->getRootClient(), serviceName.c_str()));
        portQuery = query;
        // The lookup either delivers a port or ends with an error, and that error then ends this
        // client with all its queries.
        query->signalServicePort.connect(this, &Client::slotOnRetrieveServicePort);
        query->signalQueryEnded.connect(this, &Client::endClient);
    } else {
        slotOnRetrieveServicePort(servicePort);
    }
}

void Client::slotOnRetrieveServicePort(short port) {
    if (!peer)
        return;
    if (portQuery) {
        // This runs inside the port query's own signal: its last reference goes at the next step.
        Query* query = portQuery.get();
        // A null error sends no signalQueryEnded, so a successful lookup does not run endClient.
        query->endQuery(nullptr);
        query->increaseReferenceCount();
        portQuery = nullptr;
        query->decreaseReferenceCountAsync();
    }
    servicePort = port;
    std::list<SmartPointer<Packet>> pending;
    // Sending may end this client, which clears pendingPackets, so the loop walks a list of its
    // own and checks peer before each packet.
    pending.swap(pendingPackets);
    for (SmartPointer<Packet>& packet : pending) {
        if (!peer)
            break;
        packet->setDestinationPort(servicePort);
        peer->sendPacket(packet.get(), false);
    }
}

// On an inactive client the query keeps a null client, and sendPacket and endQuery then do
// nothing. Session 0 is a real session; only negative numbers mean none.
Client::Query::Query(Client* client, short sessionID)
    : Service(nullptr)
    , hasSession(sessionID >= 0) {
    if (!client || !client->peer) {
        QEN_LOG_WARNING << "client is inactive for query";
        return;
    }
    client->queries.push_front(this);
    this->client = client;
    // Registration assigns the port, so it must precede the session request, which names that port
    // as the address for replies.
    if (Host* host = client->peer->getHost())
        host->registerService(this);
    if (hasSession) {
        SmartPointer<Packet> packet(new Packet(RootProtocol::RequestSession, -1));
        packet->setInteger("sessionID", sessionID);
        packet->setSourcePort(port);
        client->sendPacket(packet.get());
    }
}

Client::Query::~Query() {
    endQuery(nullptr);
    error = nullptr;
    signalQueryEnded.clear();
}

bool Client::Query::packetReceived(Peer* peer, Packet* packet) {
    if (!client)
        return true;
    // Another connection can address this port too; its packet is dropped but reported as handled.
    if (peer != client->peer) {
        QEN_LOG_WARNING << peer->asLogTag() << "peer sending to a not owned query";
        return true;
    }
    if (hasSession && packet->getID() == RootProtocol::SessionAborted->getID()) {
        if (packet->fit(RootProtocol::SessionAborted))
            endQuery(SmartPointer<Error>(new Error("session by peer aborted")));
        return true;
    }
    return packetReceived(packet);
}

bool Client::Query::packetReceived(Packet*) {
    return false;
}

void Client::Query::sendPacket(Packet* packet) {
    if (!client || !packet)
        return;
    packet->setSourcePort(port);
    client->sendPacket(packet);
}

void Client::Query::endQuery(SmartPointer<Error> endError) {
    if (!client)
        return;
    // The receivers of the end may drop the last reference to this query.
    SmartPointer<Query> keep;
    if (getReferenceCount() > 0)
        keep = this;
    // The termination needs both the client and the port, so it goes out before either is given
    // up.
    if (hasSession) {
        SmartPointer<Packet> packet(new Packet(RootProtocol::TerminateSession, -1));
        packet->setSourcePort(port);
        client->sendPacket(packet.get());
    }
    if (host)
        host->unregisterService(this);
    Client* owner = client;
    // From here a second endQuery returns at once, even when a signal receiver calls it.
    client = nullptr;
    auto it = std::find(owner->queries.begin(), owner->queries.end(), this);
    if (it != owner->queries.end())
        owner->queries.erase(it);
    // A null error ends the query silently, as the destructor and a finished port lookup do.
    if (endError) {
        error = endError;
        signalQueryEnded.send(endError);
    }
}

void QueryPacketWriter::write(Packet* packet) {
    if (query)
        query->sendPacket(packet);
}

} // namespace qen
