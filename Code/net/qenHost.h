// qen::Host: the packet-network endpoint of the process. It owns the transports, the
// connections they create and a table of 32768 service ports (port 0: the root service), opens
// outgoing connections from URIs and runs the pump that moves packets between them.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenRootProtocol.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace qen {

class ClientUserTable;
class ExternalUserDirectory;
class Network;
class NetworkPeer;
class Packet;
class Peer;
class ReportGenerator;
class RootService;
class ServerUserTable;
class Service;
class HostInternals;

class Host : public Object {
    QEN_OBJECT(Host)

public:
    static constexpr int PortCount = 32768;
    static constexpr int DefaultPort = 32000;
    // Dispatch budgets of one pump, in ms.
    static constexpr uint32_t ForegroundBudgetMs = 10;
    static constexpr uint32_t BackgroundBudgetMs = 250;
    // findService answers for a null name and for a name nobody published.
    static constexpr short NoName = -3;
    static constexpr short UnknownName = -2;

    Host();
    ~Host() override;

    void addNetwork(Network* network);
    void removeNetwork(Network* network);
    // Opens an outgoing connection; null on failure. A URI without "://" is read as "qsp://"
    // + URI; without a port, defaultPort (when 1 or more) or 32000.
    Peer* connectTo(const char* uri, bool quiet, int defaultPort);
    // The pump: transports, packets and sessions within the budget, service ticks, flush.
    void processEvents();

    void setProductName(const char* name);
    const char* getProductName() const;
    // The host offers guest sign-in only when asked to.
    void setGuestsSupported(bool supported);
    bool supportsGuests() const;
    // Sign-in with a device's token is offered only when asked to, and only with a user table.
    void setTokenLoginSupported(bool supported);
    bool supportsTokenLogin() const;
    // The serving side's user accounts. The client never holds one; a serving host (a test's,
    // or a server program) hands its table over here. Null clears it.
    void setUserTable(std::unique_ptr<ServerUserTable> table);
    ServerUserTable* getUserTable() const;
    // The outside directory of external accounts that password synchronisation by PIN asks
    // (the host holds a reference; null clears it). Only a serving host has one.
    void setExternalUserDirectorySynchronization(ExternalUserDirectory* directory);
    ExternalUserDirectory* getExternalUserDirectorySynchronization() const;
    // The on-device user table of the authentication phase; the host holds a reference.
    void setClientUserDB(ClientUserTable* table);
    ClientUserTable* getClientUserDB() const;
    RootService* getRootService() const;
    const Item& getExtensionsItem() const;

    void addRawBytesTransferred(unsigned bytes) {
        rawBytesTransferred.fetch_add(bytes, std::memory_order_relaxed);
    }
    uint64_t getRawBytesTransferred() const { return rawBytesTransferred.load(std::memory_order_relaxed); }

    // Gives the service a free port (1 upward, wrapping; 0 only to the first service). With
    // every port taken, logs "no free service port" and leaves it unregistered with port -1.
    bool registerService(Service* service);
    void unregisterService(Service* service);
    // The published port; NoName for a null name, UnknownName for a name nobody published.
    short findService(const char* name) const;
    Service* getService(short port) const;
    void enableServiceTickOn(Service* service);
    void disableServiceTickOn(Service* service);

    Peer* createPeer(NetworkPeer* networkPeer, bool outgoing);
    void removePeer(Peer* peer);
    std::size_t getPeerCount() const;
    void dispatchPacket(Peer* peer, Packet* packet);

    void iterateAllIncomingFromUserExceptDevice(const GUID& user, const GUID& device,
                                                const std::function<void(Peer*)>& function);
    void muteAllIncomingFromUserExceptDevice(const GUID& user, const GUID& device, AuthenticationCode code,
                                             const char* reason);

    void report(ReportGenerator* generator);

    Signal<void(Peer*)> signalPeerReady;
    std::atomic<uint64_t> packetsSent{0};
    std::atomic<uint64_t> packetsReceived{0};
    std::atomic<uint64_t> payloadBytesSent{0};
    std::atomic<uint64_t> payloadBytesReceived{0};
    std::atomic<uint64_t> connectionsEstablished{0};
    std::atomic<uint64_t> rawBytesTransferred{0};

private:
    void packetSessionTick();

    std::unique_ptr<HostInternals> internals;
};

} // namespace qen
