// qen::Session: the end of a conversation, its tick wishes and its log tag.
#include "net/qenSession.h"

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenService.h"

namespace qen {

// Ending a session runs its end hook, stops its tick, optionally tells the remote query, then
// leaves the service and finally the peer. Tick requests and the saturation test go through the
// peer; without one, the first do nothing and the second answers false.
Session::Session() = default;
Session::~Session() = default;

void Session::begin() {}
void Session::end() {}
void Session::tick() {}

bool Session::packetReceived(Packet*) {
    return false;
}

void Session::endSession(bool notifyRemote) {
    // Only a begun session gets end(), and it runs while service and peer are still set, so an
    // override can use both.
    if (begun) {
        end();
        begun = false;
    }
    if (peer)
        peer->disableSessionTick(this);
    if (notifyRemote && service && peer && peer->isReady()) {
        SmartPointer<Packet> packet(new Packet(RootProtocol::SessionAborted, remotePort));
        packet->setSourcePort(service->port);
        peer->sendPacket(packet.get(), false);
    }
    if (service) {
        // The entry goes only if it still holds this session; another one filed under the same
        // peer and port stays.
        auto it = service->sessions.find({peer, remotePort});
        if (it != service->sessions.end() && it->second == this)
            service->sessions.erase(it);
        service = nullptr;
    }
    if (peer)
        peer->unregisterSession(this);
}

void Session::enableTick(unsigned intervalMs) {
    if (peer)
        peer->enableSessionTick(this, intervalMs);
}

bool Session::isSaturated() const {
    if (!peer)
        return false;
    NetworkPeer* networkPeer = peer->getNetworkPeer();
    return networkPeer && networkPeer->isSaturated();
}

String Session::asLogTag() const {
    String tag = "[SESSION";
    if (!peer)
        tag += ".INACTIVE";
    tag += ":";
    tag += getDynamicClassName();
    tag += "] ";
    if (peer)
        tag += peer->asLogTag();
    return tag;
}

} // namespace qen
