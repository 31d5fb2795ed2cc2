// qen::Peer: connection states, timeouts and the keep-alive probe, the received-packet queues,
// sending, credentials, rights, muting, session ticks and the connection's log tag.
#include "net/qenPeer.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "net/qenClient.h"
#include "net/qenError.h"
#include "net/qenHost.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeerInternals.h"
#include "net/qenRootClient.h"
#include "net/qenRootService.h"
#include "net/qenSession.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace qen {

namespace {

// Drives one connection from carrier set-up to closed. Transport threads queue packets and stamp
// the last life sign; the ticks then dispatch one packet, step one session or check for silence
// per call. What the methods share sits in `internals`, where only the packet queues are under a
// lock and the life sign and probe flag are atomic. Moving to Ready tells the registered clients;
// closing ends clients and sessions, wipes the secrets, then lets go of the transport and last of
// the host. Muting keeps the connection but stops sending, dispatch and session ticks.
uint32_t now() {
    // While there is no System the clock reads 0, so idle and probe times come out as 0 and no
    // timeout fires.
    System* system = internal::g_system;
    return system ? system->frameTime.load(std::memory_order_relaxed) : 0;
}

// Overwrites the text's bytes before it is cleared, so no copy of a secret stays in the heap.
void wipe(String& text) {
    // explicit_bzero is used because a compiler may drop a plain memset on a buffer that is about
    // to be freed.
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
    text.shrink_to_fit();
}

// grantRight and hasRight both build their key here, so a lookup matches what was inserted. A null
// name is the same right as the empty name.
Item rightItem(const char* name) {
    Item item;
    item.addString("legacyRight");
    item.addString(name ? name : "");
    return item;
}

// Serves both tick lists. The result tells whether the session was found, and disableSessionTick
// clears its flag only then.
template <class List>
bool removeFrom(List& list, Session* session) {
    auto it = std::find(list.begin(), list.end(), session);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

Peer::Peer(Host* host, NetworkPeer* networkPeer, bool outgoing)
    : internals(new PeerInternals)
    , outgoing(outgoing)
    , host(host) {
    internals->networkPeer = networkPeer;
    // The transport points back with a bare pointer; close and the destructor must reset it before
    // this Peer goes.
    if (networkPeer)
        networkPeer->peer = this;
    if (System* system = internal::g_system)
        connectionId = system->randomUInt();
    // Starts the clock for ConnectTimeoutMs, so a carrier that never answers is timed out from
    // construction on.
    internals->lastLifeSign = now();
    internals->probing = false;
    internals->rootClient = new RootClient(this);
}

Peer::~Peer() {
    // Clients still registered point back here; they end without an error.
    while (!internals->clients.empty()) {
        Client* client = internals->clients.front();
        client->endClient(nullptr);
        // endClient may or may not have unregistered the client. Only the pointer is compared,
        // never followed, since the client may be gone; the pop makes sure the loop advances
        // either way.
        if (!internals->clients.empty() && internals->clients.front() == client)
            internals->clients.pop_front();
    }
    // The loop ends only because ending a session takes it out of the list, as unregisterSession
    // does.
    while (!internals->sessions.empty())
        internals->sessions.front()->endSession(false);
    if (internals->networkPeer)
        internals->networkPeer->peer = nullptr;
    wipeSecrets();
}

void Peer::wipeCredentials() {
    wipe(password);
    wipe(pin);
}

// Runs on close and again in the destructor, which covers a Peer that was never closed. The keys
// and nonces are fixed arrays, so they are zeroed in place; the login name and GUIDs stay.
void Peer::wipeSecrets() {
    wipeCredentials();
    wipe(externalPassword);
    explicit_bzero(receiveKey, sizeof receiveKey);
    explicit_bzero(receiveNonce, sizeof receiveNonce);
    explicit_bzero(sendKey, sizeof sendKey);
    explicit_bzero(sendNonce, sizeof sendNonce);
}

void Peer::setGatewayConnected() {
    internals->probing = false;
    QEN_LOG_INFO << asLogTag() << "[CONNECT.GATEWAY] outgoing gateway connection established";
    if (host)
        host->connectionsEstablished.fetch_add(1, std::memory_order_relaxed);
    state = Gateway;
}

// Leaves the state at Authenticating and sends this host's authentication. The idle clock is not
// restarted here: it still runs from the last life sign.
void Peer::setConnected() {
    internals->probing = false;
    QEN_LOG_INFO << asLogTag() << "[CONNECT.SUCCESS] " << (outgoing ? "outgoing" : "incoming")
                 << " connection established";
    if (host)
        host->connectionsEstablished.fetch_add(1, std::memory_order_relaxed);
    state = Authenticating;
    expectedPacketID = 1;
    internals->rootClient->sendHostAuthentication();
}

void Peer::setReady() {
    if (isClosed())
        return;
    QEN_LOG_INFO << asLogTag() << "[AUTH.SUCCESS] authenticated";
    state = Ready;
    readySince = now();
    // A slot may close this Peer, which makes the host drop it; the reference keeps `this` and
    // `internals` valid for the rest of the method.
    SmartPointer<Peer> keep(this);
    // A client may end (and unregister) inside its slot: walk a copy, skipping the departed.
    const std::list<Client*> clients = internals->clients;
    for (Client* client : clients) {
        if (std::find(internals->clients.begin(), internals->clients.end(), client) !=
            internals->clients.end())
            client->slotPeerReady();
    }
    if (host)
        host->signalPeerReady.send(this);
}

// May be called repeatedly and from within itself. The first part runs once, guarded by the state;
// the transport and host parts each run once because their pointers are cleared before or as they
// are used.
void Peer::close(NetCode::Type reason) {
    if (!isClosed()) {
        closeReason = reason;
        if (state == CarrierConnecting) {
            // `quiet` silences only the message for a failed connection attempt; a connection that
            // got further is logged regardless.
            if (!quiet)
                QEN_LOG_INFO << asLogTag() << "[CONNECT.FAIL] failed connection attempt: " << int(reason);
        } else {
            QEN_LOG_INFO << asLogTag() << "[DISCONNECT] disconnected, reason=" << int(reason)
                         << ", sent=" << rawBytesSent.load() << ", received=" << rawBytesReceived.load();
        }
        // Set before clients and sessions end, so that what they try to send is refused and a
        // nested close skips this block instead of ending them a second time.
        state = Closed;
        SmartPointer<Error> error(new Error("peer disconnected"));
        while (!internals->clients.empty()) {
            Client* client = internals->clients.front();
            client->endClient(error);
            if (!internals->clients.empty() && internals->clients.front() == client)
                internals->clients.pop_front();
        }
        while (!internals->sessions.empty())
            internals->sessions.front()->endSession(false);
        // Wiped before signalClosed, so its listeners already find the secrets empty.
        wipeSecrets();
        signalClosed.send();
    }
    if (internals->networkPeer) {
        // Moved into a local first: a close that re-enters from the transport finds a null pointer
        // and does not shut it down twice.
        SmartPointer<NetworkPeer> networkPeer = std::move(internals->networkPeer);
        networkPeer->close();
        networkPeer->peer = nullptr;
    }
    if (host) {
        takeTimedReference();
        Host* owner = host;
        // Cleared before removePeer, so a nested close cannot remove the Peer again.
        host = nullptr;
        owner->removePeer(this);
    }
}

bool Peer::checkForTimeout() {
    const uint32_t time = now();
    // Unsigned subtraction stays right when the millisecond counter wraps: a last sign at
    // 0xFFFFFFF0 and a time of 0x10 give 32 ms.
    const uint32_t idle = time - internals->lastLifeSign.load(std::memory_order_relaxed);
    switch (state) {
    case CarrierConnecting:
        if (idle >= ConnectTimeoutMs) {
            close(NetCode::ConnectTimeout);
            return false;
        }
        return true;
    case Gateway:
        if (idle >= ConnectTimeoutMs) {
            close(NetCode::ResponseTimeout);
            return false;
        }
        return true;
    case Authenticating:
        if (idle >= ConnectTimeoutMs) {
            close(NetCode::AuthenticationTimeout);
            return false;
        }
        return true;
    case Ready: {
        const uint32_t limit = outgoing ? OutgoingIdleLimitMs : IncomingIdleLimitMs;
        // A client waiting for an answer starts a probe before the idle limit is reached, so a
        // dead link shows sooner.
        auto anyExpecting = [this] {
            for (Client* client : internals->clients) {
                if (client->isExpectingResponse())
                    return true;
            }
            return false;
        };
        // A probe begins on silence or on a waiting client. On an outgoing link silent for 30001
        // ms the ping leaves at once, and the close follows 15001 ms later if nothing arrives.
        if (!internals->probing.load(std::memory_order_relaxed)) {
            if (idle > limit || anyExpecting()) {
                internals->probing = true;
                internals->probeStart = time;
                internals->pingSent = false;
            } else {
                return true;
            }
        }
        const uint32_t since = time - internals->probeStart;
        // When only a waiting client started the probe, the ping is held back until more than 5000
        // ms have passed, which gives the answer time to arrive by itself. pingSent limits it to
        // one ping per probe.
        if (!internals->pingSent && (since > PingAfterMs || idle > limit)) {
            internals->rootClient->sendPing();
            internals->pingSent = true;
        }
        if (since < ConnectTimeoutMs)
            return true;
        // Any life sign clears `probing`, so reaching this point means the whole probe went by in
        // silence. It is fatal only if the reason for probing still holds; otherwise the probe is
        // dropped.
        if (idle > limit || anyExpecting()) {
            close(NetCode::ResponseTimeout);
            return false;
        }
        internals->probing = false;
        return true;
    }
    default:
        return true;
    }
}

bool Peer::packetTick() {
    // Packets of a muted Peer stay queued; they are neither dispatched nor discarded here.
    if (!host || isMuted())
        return false;
    SmartPointer<Packet> packet;
    bool more = false;
    {
        MutexLock lock(internals->queueLock);
        auto& first = internals->queues[0];
        auto& second = internals->queues[1];
        // The second queue is served only when the first is empty: with two packets in the first
        // and one in the second, the latter goes third.
        if (!first.empty()) {
            packet = std::move(first.front());
            first.pop_front();
        } else if (!second.empty()) {
            packet = std::move(second.front());
            second.pop_front();
        }
        // Read under the same lock as the pop. The lock is released before the dispatch, so worker
        // threads can go on queueing while a handler runs.
        more = !first.empty() || !second.empty();
    }
    if (!packet)
        return false;
    // The dispatch may close this Peer; the host's list then drops its reference.
    SmartPointer<Peer> keep(this);
    host->dispatchPacket(this, packet.get());
    return more;
}

void Peer::updateLastLifeSign() {
    internals->lastLifeSign.store(now(), std::memory_order_relaxed);
    internals->probing.store(false, std::memory_order_relaxed);
}

void Peer::consumeIncomingPacket(SmartPointer<Packet>&& packet) {
    // Comes before the null check, so even a call without a packet counts as a sign of life.
    updateLastLifeSign();
    if (!packet)
        return;
    // Only bit 0 decides: flags 2 go to the first queue, flags 3 to the second.
    const int queue = (packet->getFlags() & 1) ? 1 : 0;
    MutexLock lock(internals->queueLock);
    internals->queues[queue].push_back(std::move(packet));
}

NetworkPeer* Peer::getNetworkPeer() const {
    return internals->networkPeer.get();
}

void Peer::sendPacket(Packet* packet, bool flag) {
    // Tested before the closed state, so a muted Peer that is also closed drops the packet without
    // a warning.
    if (!packet || isMuted())
        return;
    if (isClosed() || !internals->networkPeer) {
        QEN_LOG_WARNING << asLogTag() << "trying to send packet to a disconnected peer";
        return;
    }
    packetsSent.fetch_add(1, std::memory_order_relaxed);
    if (host)
        host->packetsSent.fetch_add(1, std::memory_order_relaxed);
    internals->networkPeer->sendPacket(packet, flag);
}

bool Peer::enableEncryption() {
    return internals->networkPeer && internals->networkPeer->enableEncryption();
}

// Each way of signing in replaces every earlier credential: a PIN of an earlier password
// synchronisation must not wait in memory for the connection to close. The link's keys belong to
// the connection, not to the credentials, and stay.
void Peer::setAuthentication(const char* login, const char* password) {
    wipeCredentials();
    this->login = String(login ? login : "");
    this->password = String(password ? password : "");
    // Guest needs both texts empty; a login with an empty password still signs in by password.
    authenticationMode = (this->login.empty() && this->password.empty()) ? ModeGuest : ModePassword;
}

// The device password shares the `password` field, so it is wiped along with it. An earlier login
// text stays but the mode no longer selects it.
void Peer::setAuthentication(const GUID& userGUID, const GUID& deviceGUID, const char* devicePassword) {
    wipeCredentials();
    this->userGUID = userGUID;
    this->deviceGUID = deviceGUID;
    password = String(devicePassword ? devicePassword : "");
    authenticationMode = ModeToken;
}

void Peer::setAuthenticationPasswordSyncByPin(const char* login, const char* password, const char* pin) {
    wipeCredentials();
    this->login = String(login ? login : "");
    this->password = String(password ? password : "");
    this->pin = String(pin ? pin : "");
    authenticationMode = ModePasswordSyncByPin;
}

void Peer::grantRight(const char* name) {
    internals->rights.insert(rightItem(name));
}

bool Peer::hasRight(const char* name) const {
    return internals->rights.count(rightItem(name)) != 0;
}

void Peer::mute(AuthenticationCode code, const char* reason, const char* detail) {
    if (isMuted())
        return;
    QEN_LOG_INFO << asLogTag() << "[MUTED] muting client, reason: " << String(reason ? reason : "");
    // Must go out before mutedCode is set, because sendPacket drops everything once the Peer is
    // muted. The sessions end after it, so whatever they send on ending is dropped.
    internals->rootClient->sendUserMessage(code, reason, detail);
    mutedCode = code;
    while (!internals->sessions.empty())
        internals->sessions.front()->endSession(false);
}

// The given reason goes only to the local log; the remote side and the local signal get the fixed
// text.
void Peer::abortAuthentication(const char* reason, bool informLocal) {
    if (isMuted())
        return;
    QEN_LOG_INFO << asLogTag() << "[AUTH.FAIL] authentication failed: " << String(reason ? reason : "");
    mute(AuthenticationCode::AuthenticationFailed, "Authentication failed", nullptr);
    if (informLocal && host)
        host->getRootService()->signalUserMessage.send(AuthenticationCode::AuthenticationFailed,
                                                       "Authentication failed");
}

void Peer::selectGuestAccount() {
    // Held in `internals` rather than locally, because the user item set below is built on this
    // store.
    internals->guestStore = new MemoryStore;
    Item item(internals->guestStore.get());
    GUID guid;
    if (System* system = internal::g_system)
        guid = system->generateGUID();
    // The GUID is the item's only element and therefore its last, so setServerUserItem also takes
    // it as serverUserGUID.
    item.addGUID(guid);
    setServerUserItem(item);
    internals->guest = true;
}

SRPClient* Peer::getSRPClient() const {
    return internals->srpClient.get();
}

void Peer::setSRPClient(SRPClient* client) {
    internals->srpClient = client;
}

SRPServer* Peer::getSRPServer() const {
    return internals->srpServer.get();
}

void Peer::setSRPServer(SRPServer* server) {
    internals->srpServer = server;
}

// Walks the elements, remembering where each starts. With elements at 0, 5 and 9, `last` ends at
// 9. An empty item, or a last element that does not decode as a GUID, leaves serverUserGUID as it
// was.
void Peer::setServerUserItem(const Item& item) {
    serverUserItem = item;
    // The last element is the user's GUID.
    int pos = 0;
    int last = -1;
    while (pos < int(item.length())) {
        last = pos;
        // Stops on a decoding error and also when the position did not advance, which would
        // otherwise loop forever.
        if (item.decodeSkipElement(pos) < 0 || pos <= last)
            break;
    }
    if (last >= 0) {
        GUID guid;
        int at = last;
        if (item.decodeElementAsGUID(at, guid))
            serverUserGUID = guid;
    }
}

bool Peer::isGuest() const {
    return internals->guest;
}

void Peer::setExtensionsItem(const Item& item) {
    // getExtensionsItem hands out a reference to this very item, so a caller may pass it back.
    if (&item != &internals->extensionsItem)
        internals->extensionsItem = item;
}

const Item& Peer::getExtensionsItem() const {
    return internals->extensionsItem;
}

void Peer::registerClient(Client* client) {
    internals->clients.push_front(client);
    // setReady notifies only the clients registered at that moment; one that comes later is told
    // here.
    if (isReady())
        client->slotPeerReady();
}

void Peer::unregisterClient(Client* client) {
    auto it = std::find(internals->clients.begin(), internals->clients.end(), client);
    if (it != internals->clients.end())
        internals->clients.erase(it);
}

RootClient* Peer::getRootClient() const {
    return internals->rootClient.get();
}

void Peer::registerSession(Session* session) {
    internals->sessions.push_front(SmartPointer<Session>(session));
    session->peer = this;
}

void Peer::unregisterSession(Session* session) {
    // Taken before the erase, which drops the list's own reference to the session.
    session->takeTimedReference();
    session->peer = nullptr;
    auto& list = internals->sessions;
    auto it = std::find_if(list.begin(), list.end(),
                           [session](const SmartPointer<Session>& entry) { return entry.get() == session; });
    if (it != list.end())
        list.erase(it);
}

// A session is in at most one tick list. If it is already enabled, only the interval changes and
// its place is kept.
void Peer::enableSessionTick(Session* session, unsigned intervalMs) {
    if (!session->tickActive && !session->tickWaiting) {
        internals->activeTicks.push_front(session);
        session->tickActive = true;
    }
    session->tickInterval = intervalMs;
}

// The tick lists hold bare pointers, so a session must leave them before it is destroyed.
void Peer::disableSessionTick(Session* session) {
    if (session->tickActive && removeFrom(internals->activeTicks, session))
        session->tickActive = false;
    if (session->tickWaiting && removeFrom(internals->waitingTicks, session))
        session->tickWaiting = false;
}

// Runs at most one session per call. Active sessions take turns from the front; those not due or
// held back by saturation wait in the second list until they can run.
bool Peer::sessionTick() {
    if (!isReady() || isMuted())
        return false;
    const uint32_t time = now();
    auto& active = internals->activeTicks;
    auto& waiting = internals->waitingTicks;
    auto due = [time](const Session* session) {
        // Interval 0 is due on every call; with interval 20 and a last tick at 100, the session is
        // due from 120 on.
        return session->tickInterval == 0 || time - session->lastTick >= session->tickInterval;
    };
    auto heldBack = [](const Session* session) { return session->checkSaturation && session->isSaturated(); };

    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        Session* session = *it;
        if (due(session) && !heldBack(session)) {
            // Goes to the front so that it is the one looked at below. The splice moves the
            // iterator's node into the other list, so the loop must stop here.
            active.splice(active.begin(), waiting, it);
            session->tickWaiting = false;
            session->tickActive = true;
            break;
        }
    }
    if (active.empty())
        return false;
    Session* session = active.front();
    if (!due(session) || heldBack(session)) {
        waiting.splice(waiting.end(), active, active.begin());
        session->tickActive = false;
        session->tickWaiting = true;
        // The parked session used up this call; true asks for another one to try the next active
        // session.
        return !active.empty();
    }
    // The session may end itself in its tick; it must outlive the call.
    SmartPointer<Session> keep(session);
    SmartPointer<Peer> keepPeer(this);
    session->tick();
    session->lastTick = time;
    // The tick may have disabled this session or put another in front, so it is moved to the back
    // only if it is still first.
    if (!active.empty() && active.front() == session)
        active.splice(active.end(), active, active.begin());
    return !active.empty();
}

std::size_t Peer::getClientCount() const {
    return internals->clients.size();
}

std::size_t Peer::getSessionCount() const {
    return internals->sessions.size();
}

// Until the Peer is ready the value is capped at 0.25: a transport reporting 0.8 while
// authenticating gives 0.25, one reporting 0.1 stays at 0.1.
float Peer::getConnectionQuality() const {
    if (isClosed() || isMuted())
        return 0.0f;
    float quality = 0.25f;
    if ((state == Authenticating || state == Ready) && internals->networkPeer)
        quality = internals->networkPeer->getConnectionQuality();
    if (!isReady() && quality > 0.25f)
        quality = 0.25f;
    return quality;
}

bool Peer::isMobileConnectionLine() const {
    return internals->networkPeer && internals->networkPeer->isMobileConnectionLine();
}

void Peer::startStatusReportQuery() {
    // A query that still has its client is running and is left alone; a finished one is replaced.
    if (internals->statusReportQuery && internals->statusReportQuery->getClient())
        return;
    internals->statusReportQuery = nullptr;
    SmartPointer<RootClient::StatusReportQuery> query(new RootClient::StatusReportQuery(getRootClient(), 1));
    query->signalStatusReport.connect(this, &Peer::slotStatusReport);
    internals->statusReportQuery = query;
}

void Peer::slotStatusReport(const char* text) {
    internals->lastStatusReport = String(text ? text : "");
}

const String& Peer::getLastStatusReport() const {
    return internals->lastStatusReport;
}

String Peer::escapeForLog(const String& text) {
    String out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; as unsigned they pass through and UTF-8 text stays intact.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\n')
            out += "\\n";
        else if (byte == '\r')
            out += "\\r";
        else if (byte == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7f)
            out += String::format("\\x%02x", byte);
        else
            out.push_back(c);
    }
    return out;
}

// Starts each log line of this connection. The id is padded to eight hex digits, so 42 gives
// [CONN:0000002a]; address, gateway and login follow only once they are known.
String Peer::asLogTag() const {
    String tag = String::format("[CONN:%08x] ", connectionId);
    if (internals->networkPeer) {
        tag += "[URL:";
        tag += internals->networkPeer->address;
        tag += "] ";
    }
    if (!gatewayName.empty()) {
        tag += "[GATEWAY:";
        tag += gatewayName;
        tag += "] ";
    }
    if (!loginName.empty()) {
        tag += "[LOGIN:";
        tag += loginName;
        tag += "] ";
    }
    return tag;
}

} // namespace qen
