// qen::Host: networks, the port table and service names, outgoing connections, the pump with
// its time budget, packet dispatch and the status report.
#include "net/qenHost.h"

#include "core/system/qenLogging.h"
#include "core/system/qenPerfMon.h"
#include "core/system/qenReportGenerator.h"
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "net/qenClientUserTable.h"
#include "net/qenExternalUserDirectory.h"
#include "net/qenNetCode.h"
#include "net/qenNetwork.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeer.h"
#include "net/qenPeerInternals.h"
#include "net/qenRootService.h"
#include "net/qenServerUserTable.h"
#include "net/qenService.h"
#include "net/qenURIParser.h"

#include <algorithm>
#include <list>
#include <vector>

namespace qen {

// A port as kept in the name table: -2 until registered.
struct InitializedNetPort {
    short port = Host::UnknownName;
};

// The host's state. Networks, peers, the root service, the client user table and the directory are
// held by reference; the port table and the tick list hold plain pointers, so a service must be
// unregistered before it goes away.
class HostInternals {
public:
    List<SmartPointer<Network>> networks;
    // One slot for every port a short can name, so a non-negative short is always in range.
    static_assert(Host::PortCount == 32768);
    std::vector<Service*> ports = std::vector<Service*>(Host::PortCount, nullptr);
    std::list<Service*> tickingServices;
    UnorderedMap<String, InitializedNetPort> serviceNames;
    List<SmartPointer<Peer>> peers;
    // Starting at -1 makes the first search try port 0, which the constructor thereby gives to the
    // root service.
    short lastPort = -1;
    String productName = "unknown";
    SmartPointer<RootService> rootService;
    std::unique_ptr<ServerUserTable> userTable;
    SmartPointer<ClientUserTable> clientUserDB;
    SmartPointer<ExternalUserDirectory> externalUserDirectory;
    bool guestsSupported = false;
    bool tokenLoginSupported = false;
    Item extensionsItem;
};

namespace {

// Without a system the clock stands at 0, so the time budget in packetSessionTick never runs out
// and its loop ends only when no peer has work left.
uint32_t systemTime() {
    System* system = internal::g_system;
    return system ? system->getTime() : 0;
}

// The URI as it may be logged: without the user-info part, which can carry a password.
String withoutUserInfo(const String& uri) {
    const size_t schemeEnd = uri.find("://");
    const size_t authority = schemeEnd == String::npos ? 0 : schemeEnd + 3;
    const size_t authorityEnd = uri.find_first_of("/?#", authority);
    const size_t at = uri.rfind('@', authorityEnd == String::npos ? String::npos : authorityEnd);
    if (at == String::npos || at < authority)
        return uri;
    return String(uri.substr(0, authority) + uri.substr(at + 1));
}

// The port text as a number, or -1 when it is not 1-65535 written in decimal digits.
int parsePort(const String& text) {
    // Five digits give at most 99999, so the sum below cannot overflow an int. "0" and "65536"
    // pass the digit test and fail the range test; "080" reads as 80.
    if (text.empty() || text.size() > 5)
        return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535 ? value : -1;
}

// Pairs begin and end of a measured section on every way out of a scope. The name is kept as a
// pointer, so it must outlive the section; the callers pass literals.
class Section {
public:
    Section(PerfMon* perfMon, const char* name)
        : m_perfMon(perfMon)
        , m_name(name) {
        if (m_perfMon)
            m_perfMon->begin(m_name);
    }
    ~Section() {
        if (m_perfMon)
            m_perfMon->end(m_name);
    }

private:
    PerfMon* m_perfMon;
    const char* m_name;
};

PerfMon* perfMon() {
    System* system = internal::g_system;
    return system ? system->getPerfMon() : nullptr;
}

} // namespace

Host::Host()
    : internals(new HostInternals) {
    // The root service must be registered before any other service, because only the first
    // registration can receive port 0, where the authentication exchange runs.
    internals->rootService = new RootService("root");
    registerService(internals->rootService.get());
}

Host::~Host() {
    // Services leave first, while the networks and peers that their sessions may still use exist.
    // Each gets a null host, so a later unregisterService for it returns at once.
    for (int port = 0; port < PortCount; ++port) {
        if (Service* service = internals->ports[port])
            unregisterService(service);
    }
    while (!internals->networks.empty()) {
        Network* network = internals->networks.front().get();
        removeNetwork(network);
        // removeNetwork normally erases the entry; this check removes one it refused, so the loop
        // always advances.
        if (!internals->networks.empty() && internals->networks.front() == network)
            internals->networks.pop_front();
    }
    // Peers without a network (created directly) close here.
    while (!internals->peers.empty()) {
        // Closing may drop the peer from the host's list, so this reference keeps it alive for the
        // comparison below.
        SmartPointer<Peer> peer = internals->peers.front();
        peer->close(NetCode::NetworkShutdown);
        if (!internals->peers.empty() && internals->peers.front() == peer)
            internals->peers.pop_front();
    }
    internals.reset();
}

void Host::addNetwork(Network* network) {
    if (!network)
        return;
    // A network's host pointer doubles as its "in use" mark: it serves one host at a time and can
    // be added again only after removeNetwork.
    if (network->host) {
        QEN_LOG_ERROR << "reattaching already used network";
        return;
    }
    internals->networks.push_back(SmartPointer<Network>(network));
    network->host = this;
}

void Host::removeNetwork(Network* network) {
    if (!network || network->host != this) {
        QEN_LOG_ERROR << "detaching non-used network";
        return;
    }
    // The list may hold the last reference, yet the network is still needed until its entry is
    // gone. Its host is cleared only after disconnect, so connections closing there can still
    // reach the host.
    SmartPointer<Network> keep(network);
    network->disconnect();
    network->host = nullptr;
    auto& list = internals->networks;
    list.remove_if([network](const SmartPointer<Network>& entry) { return entry.get() == network; });
}

Peer* Host::connectTo(const char* uriText, bool quiet, int defaultPort) {
    if (!uriText || !*uriText) {
        QEN_LOG_ERROR << "[CONNECT.FAIL] empty URI";
        return nullptr;
    }
    String uri = uriText;
    if (!uri.contains("://"))
        uri = "qsp://" + uri;
    URIParser parser;
    const bool decoded = parser.decodeURI(uri.c_str());
    // Three results are kept apart: 0 for no port in the URI, -1 for a malformed one, which fails
    // the call, and otherwise the port itself.
    const int uriPort = parser.port.empty() ? 0 : parsePort(parser.port);
    if (!decoded || uriPort < 0) {
        QEN_LOG_ERROR << "[CONNECT.FAIL] can not decode URI: " << Peer::escapeForLog(withoutUserInfo(uri));
        return nullptr;
    }
    if (parser.host.empty()) {
        QEN_LOG_ERROR << "[CONNECT.FAIL] no host found in URI: " << Peer::escapeForLog(withoutUserInfo(uri));
        return nullptr;
    }
    const int port = uriPort > 0 ? uriPort : (defaultPort >= 1 ? defaultPort : DefaultPort);
    for (const SmartPointer<Network>& network : internals->networks) {
        const char* scheme = network->getProtocolName();
        // The first network with exactly this scheme decides: if it cannot connect, the call
        // returns null without trying another network of the same scheme.
        if (!scheme || parser.scheme != scheme)
            continue;
        Peer* peer = network->connectTo(parser.host.c_str(), port);
        if (!peer)
            return nullptr;
        peer->quiet = quiet;
        QEN_LOG_INFO << peer->asLogTag() << "[CONNECT] initiating outgoing connection";
        return peer;
    }
    QEN_LOG_ERROR << "[CONNECT.FAIL] can not find suitable network for scheme: "
                  << Peer::escapeForLog(parser.scheme);
    return nullptr;
}

// One turn of the pump: networks run first, then received packets and sessions are worked on
// within the time budget, then services tick. Flushing comes last, so that what these steps sent
// need not wait for the next turn.
void Host::processEvents() {
    PerfMon* monitor = perfMon();
    Section host(monitor, "Host");
    // Networks may be removed while they run: walk a copy of the list.
    const List<SmartPointer<Network>> networks = internals->networks;
    {
        Section section(monitor, "Network");
        for (const SmartPointer<Network>& network : networks)
            network->processEvents();
    }
    packetSessionTick();
    {
        Section section(monitor, "ServiceTick");
        auto& list = internals->tickingServices;
        for (auto it = list.begin(); it != list.end();) {
            Service* service = *it;
            // Advance before the call: tick() may disable its own service, which erases the node
            // that was just read.
            ++it;
            service->tick();
        }
    }
    {
        Section section(monitor, "Flush");
        for (const SmartPointer<Network>& network : internals->networks)
            network->flush();
    }
}

void Host::packetSessionTick() {
    System* system = internal::g_system;
    // Elapsed time is an unsigned difference, which stays right when the 32-bit clock wraps: from
    // 0xFFFFFFF0 to 0x10 it gives 32 ms.
    const uint32_t start = systemTime();
    const uint32_t budget = system && system->backgroundMode ? BackgroundBudgetMs : ForegroundBudgetMs;
    RootService* rootService = internals->rootService.get();

    // Peers are held here, since a dispatch may close one and drop it from the host's list.
    std::vector<SmartPointer<Peer>> packetPeers;
    std::vector<SmartPointer<Peer>> sessionPeers;
    // A dispatch may close any Peer, not only its own: walk a snapshot and skip the departed.
    const std::vector<SmartPointer<Peer>> peers(internals->peers.begin(), internals->peers.end());
    for (const SmartPointer<Peer>& peer : peers) {
        // A peer that an earlier dispatch in this loop closed no longer names this host. One that
        // fails its timeout check gets no further work in this turn either.
        if (peer->getHost() != this || !peer->checkForTimeout())
            continue;
        // The external check is polled from the pump because its result comes without a packet
        // from the remote side.
        if (peer->pendingPasswordCheck)
            rootService->managePasswordCheck(peer.get());
        // This first round ignores the budget, so each remaining peer gets one packet step and one
        // session step per turn however busy the others are. A true result puts the peer on the
        // list for further rounds.
        if (peer->packetTick())
            packetPeers.push_back(peer);
        if (peer->sessionTick())
            sessionPeers.push_back(peer);
    }
    // Runs one step on each listed peer and closes the gaps in place. With A, B, C where only B is
    // done, A stays at index 0, C moves to index 1 and the list shrinks to two. The write index
    // never passes the read index, so no unread entry is lost.
    auto pass = [](std::vector<SmartPointer<Peer>>& list, bool (Peer::*step)()) {
        size_t kept = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if ((list[i].get()->*step)())
                list[kept++] = list[i];
        }
        list.resize(kept);
    };
    while (!packetPeers.empty() || !sessionPeers.empty()) {
        // The clock is read only between rounds. A round therefore always reaches all listed
        // peers, and a slow one can exceed the budget; what remains waits for the next turn.
        if (systemTime() - start >= budget)
            break;
        pass(packetPeers, &Peer::packetTick);
        pass(sessionPeers, &Peer::sessionTick);
    }
}

void Host::setProductName(const char* name) {
    internals->productName = String(name ? name : "");
}

const char* Host::getProductName() const {
    return internals->productName.c_str();
}

void Host::setGuestsSupported(bool supported) {
    internals->guestsSupported = supported;
}

bool Host::supportsGuests() const {
    return internals->guestsSupported;
}

// Takes ownership and destroys the previous table at once, so a pointer obtained from
// getUserTable() must not be used after a replacement.
void Host::setUserTable(std::unique_ptr<ServerUserTable> table) {
    internals->userTable = std::move(table);
}

ServerUserTable* Host::getUserTable() const {
    return internals->userTable.get();
}

void Host::setClientUserDB(ClientUserTable* table) {
    internals->clientUserDB = table;
}

ClientUserTable* Host::getClientUserDB() const {
    return internals->clientUserDB.get();
}

void Host::setTokenLoginSupported(bool supported) {
    internals->tokenLoginSupported = supported;
}

// The flag alone is not enough: without a user table the answer is false whatever was set.
bool Host::supportsTokenLogin() const {
    return getUserTable() && internals->tokenLoginSupported;
}

void Host::setExternalUserDirectorySynchronization(ExternalUserDirectory* directory) {
    internals->externalUserDirectory = directory;
}

ExternalUserDirectory* Host::getExternalUserDirectorySynchronization() const {
    return internals->externalUserDirectory.get();
}

RootService* Host::getRootService() const {
    return internals->rootService.get();
}

const Item& Host::getExtensionsItem() const {
    return internals->extensionsItem;
}

bool Host::registerService(Service* service) {
    if (!service)
        return false;
    // One full cycle over the ports; port 0 comes round only before the first service.
    short candidate = internals->lastPort;
    // The search starts after the port given out last, not at the lowest free one. A port just
    // released is thus not reused until the search comes round to it, which keeps late packets for
    // an ended query away from a new service.
    for (int tries = 0; tries < PortCount; ++tries) {
        // After port 32767 the next candidate would be 32768, outside the table, so the search
        // goes on at 1. With lastPort 5 and port 6 taken, the service gets 7.
        candidate = short(candidate + 1 < PortCount ? candidate + 1 : 1);
        if (internals->ports[candidate])
            continue;
        internals->lastPort = candidate;
        service->port = candidate;
        service->host = this;
        internals->ports[candidate] = service;
        // The newest registration takes over a name. If a service on port 3 and then one on port 9
        // share it, findService returns 9.
        if (!service->name.empty())
            internals->serviceNames[service->name].port = candidate;
        // Ticking can start only now that the service has a host whose tick list it can join.
        if (service->wantsTick)
            service->enableTick();
        return true;
    }
    QEN_LOG_ERROR << "no free service port";
    // A failed registration leaves port at -1 and returns false; host is not touched.
    service->port = -1;
    return false;
}

void Host::unregisterService(Service* service) {
    // A second call, or one for a service of another host, does nothing.
    if (!service || service->host != this)
        return;
    // Sessions end and ticking stops while host and port are still set, since the tick entry sits
    // in this host's list.
    service->endSessions();
    service->disableTick();
    service->host = nullptr;
    if (!service->name.empty()) {
        auto it = internals->serviceNames.find(service->name);
        // The name is erased only if it still leads to this port. In the case of ports 3 and 9
        // under one name, removing the service on 3 leaves the name with 9.
        if (it != internals->serviceNames.end() && it->second.port == service->port)
            internals->serviceNames.erase(it);
    }
    // Only the slot is freed; the service keeps its old port number, so its null host is what
    // shows that it is unregistered.
    if (service->port >= 0 && internals->ports[service->port] == service)
        internals->ports[service->port] = nullptr;
}

short Host::findService(const char* name) const {
    // NoName answers a null name, UnknownName one that is not registered.
    if (!name)
        return NoName;
    auto it = internals->serviceNames.find(String(name));
    return it == internals->serviceNames.end() ? UnknownName : it->second.port;
}

Service* Host::getService(short port) const {
    return port >= 0 ? internals->ports[port] : nullptr;
}

void Host::enableServiceTickOn(Service* service) {
    // A set tickPosition means the service is already listed, so enabling twice does not make it
    // tick twice per turn.
    if (service->tickPosition)
        return;
    service->tickPosition = internals->tickingServices.insert(internals->tickingServices.end(), service);
}

void Host::disableServiceTickOn(Service* service) {
    if (!service->tickPosition)
        return;
    // The stored position allows removal without a search. It is reset right after, because the
    // erased iterator must not be used again.
    internals->tickingServices.erase(*service->tickPosition);
    service->tickPosition.reset();
}

Peer* Host::createPeer(NetworkPeer* networkPeer, bool outgoing) {
    SmartPointer<Peer> peer(new Peer(this, networkPeer, outgoing));
    // The list holds the lasting reference; the plain pointer returned is good only until
    // removePeer, unless the caller takes a reference of its own.
    internals->peers.push_back(peer);
    return peer.get();
}

void Host::removePeer(Peer* peer) {
    // This may release the last reference, so a caller that goes on using the peer must hold one.
    internals->peers.remove_if([peer](const SmartPointer<Peer>& entry) { return entry.get() == peer; });
}

std::size_t Host::getPeerCount() const {
    return internals->peers.size();
}

void Host::dispatchPacket(Peer* peer, Packet* packet) {
    const unsigned payload = packet->getPayloadSize();
    // Counted before any check, so packets dropped on a muted connection still show in the totals.
    peer->packetsReceived.fetch_add(1, std::memory_order_relaxed);
    peer->payloadBytesReceived.fetch_add(payload, std::memory_order_relaxed);
    packetsReceived.fetch_add(1, std::memory_order_relaxed);
    payloadBytesReceived.fetch_add(payload, std::memory_order_relaxed);
    if (peer->isMuted())
        return;
    // Until authentication is complete the destination port is not even read: all packets go to
    // the root service, so no other service sees a peer that has not signed in.
    if (peer->isAuthenticating()) {
        internals->rootService->authenticationPacketReceived(peer, packet);
        return;
    }
    const short port = packet->getDestinationPort();
    // The number comes from the remote side; a negative one would index before the start of the
    // table.
    if (port < 0) {
        QEN_LOG_WARNING << peer->asLogTag() << "packet received for an invalid service port=" << port
                        << " id=" << packet->getID();
        return;
    }
    Service* service = internals->ports[port];
    // A free port is no cause for a warning: a reply can arrive after its query has ended and left
    // the table.
    if (!service)
        return;
    // A service that is owned by reference may be released by its receiver; keep it for the call.
    SmartPointer<Service> keep;
    // A count of zero means that no smart pointer owns the service; a temporary one would delete
    // it on release.
    if (service->getReferenceCount() > 0)
        keep = service;
    if (!service->packetReceived(peer, packet))
        QEN_LOG_WARNING << peer->asLogTag() << "packet not handled by service "
                        << service->getDynamicClassName() << ", port=" << port
                        << ", packet->getID()=" << packet->getID();
}

void Host::iterateAllIncomingFromUserExceptDevice(const GUID& user, const GUID& device,
                                                  const std::function<void(Peer*)>& function) {
    // Calling an empty std::function would throw.
    if (!function) {
        QEN_LOG_ERROR << "iterating incoming peers without a function";
        return;
    }
    // The function may close peers: walk a copy.
    const List<SmartPointer<Peer>> peers = internals->peers;
    for (const SmartPointer<Peer>& peer : peers) {
        // Only connections that others opened to this host are considered. The named device's own
        // connections are left out, so the one on whose behalf this runs can stay.
        if (!peer->outgoing && peer->serverUserGUID == user && peer->serverDeviceGUID != device)
            function(peer.get());
    }
}

void Host::muteAllIncomingFromUserExceptDevice(const GUID& user, const GUID& device, AuthenticationCode code,
                                               const char* reason) {
    // The lambda may capture by reference because the iteration finishes before this function
    // returns.
    iterateAllIncomingFromUserExceptDevice(user, device,
                                           [&](Peer* peer) { peer->mute(code, reason, nullptr); });
}

// Each begin needs its matching end, or the entries that follow nest too deep. Counters are passed
// as text, so the format strings do not depend on the width of the counter types.
void Host::report(ReportGenerator* generator) {
    generator->begin("host: product=%s", internals->productName.c_str());
    generator->add("total connections: %s", std::to_string(connectionsEstablished.load()).c_str());
    generator->add("total outgoing: packets=%s bytes=%s", std::to_string(packetsSent.load()).c_str(),
                   std::to_string(payloadBytesSent.load()).c_str());
    generator->add("total incoming: packets=%s bytes=%s", std::to_string(packetsReceived.load()).c_str(),
                   std::to_string(payloadBytesReceived.load()).c_str());

    generator->begin("networks: %d registered", int(internals->networks.size()));
    int index = 0;
    for (const SmartPointer<Network>& network : internals->networks) {
        generator->begin("network %d: protocolname=%s peers=%d", index++, network->getProtocolName(),
                         int(network->peers.size()));
        network->report(generator);
        generator->end();
    }
    generator->end();

    generator->begin("services:");
    index = 0;
    for (int port = 0; port < PortCount; ++port) {
        Service* service = internals->ports[port];
        if (!service)
            continue;
        // The text needs a named variable, since its c_str() is read by the call after this
        // statement.
        const String publish = service->name.empty() ? String() : String(" publishName=" + service->name);
        generator->begin("service %d: %s%s port=%d", index++, service->getDynamicClassName(), publish.c_str(),
                         port);
        service->report(generator);
        generator->end();
    }
    generator->end();

    generator->begin("peers: %d connected", int(internals->peers.size()));
    index = 0;
    // Starting a status query sends to the peer and may change the host's list, so a copy is
    // walked.
    const List<SmartPointer<Peer>> peers = internals->peers;
    for (const SmartPointer<Peer>& peer : peers) {
        // A peer created directly has no network peer, hence the "unknown" address and the check
        // before its report.
        NetworkPeer* networkPeer = peer->getNetworkPeer();
        generator->begin("peer %d: uri=%s login=%s", index++,
                         networkPeer ? networkPeer->address.c_str() : "unknown",
                         peer->loginName.empty() ? "n/a" : peer->loginName.c_str());
        generator->add("outgoing: packets=%s payload=%s raw=%s",
                       std::to_string(peer->packetsSent.load()).c_str(),
                       std::to_string(peer->payloadBytesSent.load()).c_str(),
                       std::to_string(peer->rawBytesSent.load()).c_str());
        generator->add("incoming: packets=%s payload=%s raw=%s",
                       std::to_string(peer->packetsReceived.load()).c_str(),
                       std::to_string(peer->payloadBytesReceived.load()).c_str(),
                       std::to_string(peer->rawBytesReceived.load()).c_str());
        if (networkPeer)
            networkPeer->report(generator);
        if (!peer->getLastStatusReport().empty()) {
            generator->begin("internal status report:");
            generator->addText(peer->getLastStatusReport().c_str());
            generator->end();
        }
        // The remote answer cannot arrive during this call, so the text printed above stems from
        // an earlier query and this one serves a later report.
        if (generator->getVerbosity() > 1)
            peer->startStatusReportQuery();
        generator->end();
    }
    generator->end();
    generator->end();
}

} // namespace qen
