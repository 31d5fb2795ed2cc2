// qen::NetworkPeer: one connection of a transport (qen::Network), under exactly one qen::Peer.
// The Peer sends through it and closes it; the transport implements the I/O.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenString.h"

namespace qen {

class Network;
class Packet;
class Peer;
class ReportGenerator;

class NetworkPeer : public Object {
    QEN_OBJECT(NetworkPeer)

public:
    // Appends the connection to the network's list, which takes its reference.
    explicit NetworkPeer(Network* network);
    ~NetworkPeer() override;

    // Encodes and sends the packet; counts its payload bytes on the Peer and the Host.
    virtual void sendPacket(Packet* packet, bool flag) = 0;
    virtual void freeNetworkResources(bool closing) = 0;
    // True while the connection cannot take more data.
    virtual bool isSaturated();
    // True when encryption is on; transports without it warn and answer false.
    virtual bool enableEncryption();
    // 0 (unusable) to 1 (perfect).
    virtual float getConnectionQuality();
    virtual bool isMobileConnectionLine();
    virtual void report(ReportGenerator* generator);

    // Frees the resources and leaves the network's list; a timed reference keeps the object
    // alive until the next main-loop step, since the caller may still be inside it.
    void close();

    String address = "unknown";
    Network* network = nullptr;
    Peer* peer = nullptr;
};

} // namespace qen
