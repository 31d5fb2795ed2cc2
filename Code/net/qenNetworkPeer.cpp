// qen::NetworkPeer: the defaults of a transport connection and its close.
#include "net/qenNetworkPeer.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenNetwork.h"

#include <algorithm>

namespace qen {

NetworkPeer::NetworkPeer(Network* network)
    : network(network) {
    // With a null network no list holds a reference, so whoever creates the object must keep it
    // alive.
    if (network)
        network->peers.push_back(SmartPointer<NetworkPeer>(this));
}

NetworkPeer::~NetworkPeer() = default;

bool NetworkPeer::isSaturated() {
    return false;
}

bool NetworkPeer::enableEncryption() {
    QEN_LOG_WARNING << "encryption enabled, though network protocol does not support it";
    return false;
}

float NetworkPeer::getConnectionQuality() {
    return 1.0f;
}

bool NetworkPeer::isMobileConnectionLine() {
    // Without a system object the line counts as not mobile.
    System* system = internal::g_system;
    return system && system->delegateIsMobileConnectionLine.send();
}

void NetworkPeer::report(ReportGenerator*) {}

void NetworkPeer::close() {
    // Runs before the network check, so a detached connection still frees its resources; a
    // repeated close gets here again.
    freeNetworkResources(true);
    if (!network)
        return;
    // Must precede the erase, which may drop the last other reference while this method is still
    // running.
    takeTimedReference();
    auto& list = network->peers;
    auto it = std::find_if(list.begin(), list.end(),
                           [this](const SmartPointer<NetworkPeer>& entry) { return entry.get() == this; });
    network = nullptr;
    if (it != list.end())
        list.erase(it);
}

} // namespace qen
