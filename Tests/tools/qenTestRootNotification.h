// qen::test::notifyListeners: what a server does when something a client may subscribe to has
// changed: the event's notification to every subscription of it on the host's root service.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenRootService.h"

namespace qen::test {

// Only the subscriptions of user's connections when user is given; the number reached.
inline int notifyListeners(RootService* root, const char* event, const GUID* user = nullptr) {
    static RootProtocol::typeNotification scheme;
    int reached = 0;
    for (const SmartPointer<RootService::Listener>& listener : root->listeners) {
        Peer* peer = listener->peer.get();
        if (!peer || listener->event != event || (user && peer->serverUserGUID != *user))
            continue;
        SmartPointer<Packet> packet(new Packet(&scheme, listener->port));
        packet->setSourcePort(0);
        peer->sendPacket(packet.get(), false);
        ++reached;
    }
    return reached;
}

} // namespace qen::test
