// qen::Network: one transport of the packet host. It opens connections for one URI scheme and
// moves their bytes; each connection is a qen::NetworkPeer (qenNetworkPeer.h) under one
// qen::Peer. The host drives a transport only through the operations declared here.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class Host;
class NetworkPeer;
class Peer;
class ReportGenerator;
class SocketSelectSet;

class Network : public Object {
    QEN_OBJECT(Network)

public:
    Network();
    ~Network() override;

    // Creates the transport connection and its Peer (through Host::createPeer); null when it
    // cannot even start.
    virtual Peer* connectTo(const char* host, int port) = 0;
    // Moves the connections on: carriers up, arriving bytes, decoded packets, failures.
    virtual void processEvents() = 0;
    virtual void fillSelectSet(SocketSelectSet* set) = 0;
    // Sends what the connections queued.
    virtual void flush() = 0;
    virtual void freeNetworkResources() = 0;
    // The URI scheme the transport serves, compared exactly.
    virtual const char* getProtocolName() = 0;
    virtual void report(ReportGenerator* generator);

    // Closes every connection (their Peers with NetCode::NetworkShutdown), then frees resources.
    void disconnect();

    Host* host = nullptr;
    // In creation order; the list holds the reference that keeps a connection alive.
    List<SmartPointer<NetworkPeer>> peers;
    // The transport's host extensions, appended to the host's when announced.
    Item extensionsItem;
};

} // namespace qen
