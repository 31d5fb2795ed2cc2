// qen::Network: the transport base's list of connections and its disconnect.
#include "net/qenNetwork.h"

#include "net/qenNetCode.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeer.h"

namespace qen {

Network::Network() = default;

Network::~Network() {
    for (SmartPointer<NetworkPeer>& networkPeer : peers)
        networkPeer->network = nullptr;
    peers.clear();
}

void Network::report(ReportGenerator*) {}

void Network::disconnect() {
    while (!peers.empty()) {
        const SmartPointer<NetworkPeer> first = peers.front();
        if (first->peer)
            first->peer->close(NetCode::NetworkShutdown);
        else
            first->close();
        // A connection that stays in the list would loop forever: drop it regardless.
        if (!peers.empty() && peers.front() == first) {
            first->network = nullptr;
            peers.pop_front();
        }
    }
    freeNetworkResources();
}

} // namespace qen
