// qen::StoreClient: the one-shot read of a key-value store and its single answer.
#include "net/qenStoreClient.h"

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenStoreProtocol.h"

namespace qen {

// A get query sends its request from its own constructor, and the first packet to arrive settles
// it: signalValue fires with the value or null, then the query ends.
StoreClient::StoreClient(Peer* peer, const char* serviceName)
    : Client(peer, serviceName) {}

StoreClient::StoreGetQuery::StoreGetQuery(StoreClient* client, const Item& key)
    : Query(client, -1) {
    SmartPointer<Packet> packet(new Packet(StoreProtocol::Get, -1));
    packet->setItem("key", key);
    sendPacket(packet.get());
    expectingResponse = true;
}

bool StoreClient::StoreGetQuery::packetReceived(Packet* packet) {
    expectingResponse = false;
    // The ID picks the message, and fit must also accept the packet before "value" is read.
    if (packet->getID() == StoreProtocol::GetSuccess->getID() && packet->fit(StoreProtocol::GetSuccess)) {
        const Item value = packet->getItem("value");
        signalValue.send(&value);
    } else {
        signalValue.send(nullptr);
    }
    endQuery(nullptr);
    return true;
}

} // namespace qen
