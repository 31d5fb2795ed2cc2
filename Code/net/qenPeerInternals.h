// qen::PeerInternals: the private state of a qen::Peer, shared only by the network layer's own
// classes (host, clients, root service). Application code goes through qen::Peer.
#pragma once

#include "core/db/qenMemoryStore.h"
#include "core/thread/qenMutex.h"
#include "core/types/qenContainers.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "crypto/qenSRPClient.h"
#include "crypto/qenSRPServer.h"
#include "net/qenNetworkPeer.h"
#include "net/qenRootClient.h"
#include "net/qenSession.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>

namespace qen {

class Client;
class Packet;

class PeerInternals : public Object {
    QEN_OBJECT(PeerInternals)

public:
    SmartPointer<NetworkPeer> networkPeer;
    // The SRP-6a exchange of the serving and of the calling role; at most one runs at a time.
    SmartPointer<SRPServer> srpServer;
    SmartPointer<SRPClient> srpClient;
    SmartPointer<RootClient> rootClient;
    SmartPointer<RootClient::StatusReportQuery> statusReportQuery;
    String lastStatusReport;
    // Newest first; not owning.
    std::list<Client*> clients;
    // Each right is the item ("legacyRight", name).
    Set<Item, Item::Less> rights;
    Item extensionsItem;
    // Received packets: flags bit 0 clear go to the first queue, set to the second.
    Mutex queueLock;
    std::deque<SmartPointer<Packet>> queues[2];
    // Newest first.
    std::list<SmartPointer<Session>> sessions;
    std::list<Session*> activeTicks;
    std::list<Session*> waitingTicks;
    // Written by the transport's worker threads as bytes arrive.
    std::atomic<uint32_t> lastLifeSign{0};
    std::atomic<bool> probing{false};
    bool pingSent = false;
    uint32_t probeStart = 0;
    SmartPointer<MemoryStore> guestStore;
    bool guest = false;
};

} // namespace qen
