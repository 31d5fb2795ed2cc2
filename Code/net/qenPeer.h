// qen::Peer: one logical connection of the packet host to a remote host. It walks the
// connection states from carrier set-up to ready and closed, watches the link for silence and
// pings it, queues decoded packets until the host's pump dispatches them, holds the credentials
// of the authentication phase and the rights of the remote side, and keeps the books of the
// sessions and clients that run over it.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenNetCode.h"
#include "net/qenRootProtocol.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qen {

class Client;
class Host;
class NetworkPeer;
class Packet;
class PeerInternals;
class RootClient;
class SRPClient;
class SRPServer;
class Session;

class Peer : public Object {
    QEN_OBJECT(Peer)

public:
    enum State : int32_t {
        CarrierConnecting = 0,
        Gateway = 1,
        Authenticating = 2,
        Ready = 3,
        Closed = 4,
    };
    enum AuthenticationMode : int32_t {
        ModeGuest = 0,
        ModePassword = 1,
        ModeToken = 2,
        ModePasswordSyncByPin = 3,
    };

    // Idle limits in ms; a limit is exceeded from the millisecond after it.
    static constexpr uint32_t ConnectTimeoutMs = 15001;
    static constexpr uint32_t OutgoingIdleLimitMs = 30000;
    static constexpr uint32_t IncomingIdleLimitMs = 135000;
    static constexpr uint32_t PingAfterMs = 5000;

    // Built only by Host::createPeer.
    Peer(Host* host, NetworkPeer* networkPeer, bool outgoing);
    ~Peer() override;

    // Life cycle.
    void setGatewayConnected();
    void setConnected();
    void setReady();
    void close(NetCode::Type reason);
    bool checkForTimeout();
    // One queued packet to the host's dispatch; true while more are queued.
    bool packetTick();
    // One step of the session ticks; true while sessions are due.
    bool sessionTick();

    bool isConnecting() const { return state < Authenticating; }
    bool isAuthenticating() const { return state < Ready; }
    bool isReady() const { return state == Ready; }
    bool isClosed() const { return state > Ready; }
    bool isMuted() const { return mutedCode != AuthenticationCode::Message; }

    // Transport side; updateLastLifeSign and consumeIncomingPacket may run on a worker thread.
    void updateLastLifeSign();
    void consumeIncomingPacket(SmartPointer<Packet>&& packet);
    NetworkPeer* getNetworkPeer() const;

    // Sending: muted drops silently, closed warns and drops.
    void sendPacket(Packet* packet, bool flag);
    bool enableEncryption();

    // Credentials of the next authentication; a null text clears the string. Each call wipes the
    // secrets (password, PIN) it replaces.
    void setAuthentication(const char* login, const char* password);
    void setAuthentication(const GUID& userGUID, const GUID& deviceGUID, const char* devicePassword);
    void setAuthenticationPasswordSyncByPin(const char* login, const char* password, const char* pin);

    // Rights granted to the remote side.
    void grantRight(const char* name);
    bool hasRight(const char* name) const;

    void mute(AuthenticationCode code, const char* reason, const char* detail);
    void abortAuthentication(const char* reason, bool informLocal);

    // Account and remote identity.
    void selectGuestAccount();
    void setServerUserItem(const Item& item);
    void setServerUserGUID(const GUID& guid) { serverUserGUID = guid; }
    void setServerDeviceGUID(const GUID& guid) { serverDeviceGUID = guid; }
    bool isGuest() const;
    void setExtensionsItem(const Item& item);
    const Item& getExtensionsItem() const;
    // The running SRP-6a exchange of either role; the setters hold a reference, null drops it.
    SRPClient* getSRPClient() const;
    void setSRPClient(SRPClient* client);
    SRPServer* getSRPServer() const;
    void setSRPServer(SRPServer* server);

    // Clients and sessions.
    void registerClient(Client* client);
    void unregisterClient(Client* client);
    RootClient* getRootClient() const;
    void registerSession(Session* session);
    void unregisterSession(Session* session);
    void enableSessionTick(Session* session, unsigned intervalMs);
    void disableSessionTick(Session* session);
    std::size_t getClientCount() const;
    std::size_t getSessionCount() const;

    // Diagnostics.
    float getConnectionQuality() const;
    bool isMobileConnectionLine() const;
    void startStatusReportQuery();
    const String& getLastStatusReport() const;
    String asLogTag() const;
    // Text received from the remote side, fit for one log line: control characters are written
    // as escapes (\n, \r, \t, \xHH), so the remote cannot forge or break lines.
    static String escapeForLog(const String& text);

    Host* getHost() const { return host; }
    bool isOutgoing() const { return outgoing; }
    int32_t getState() const { return state; }

    int32_t state = CarrierConnecting;
    uint32_t readySince = 0;
    Signal<void()> signalClosed;
    // Counters that the link's worker threads add to as well.
    std::atomic<uint64_t> packetsSent{0};
    std::atomic<uint64_t> packetsReceived{0};
    std::atomic<uint64_t> payloadBytesSent{0};
    std::atomic<uint64_t> payloadBytesReceived{0};
    std::atomic<uint64_t> rawBytesSent{0};
    std::atomic<uint64_t> rawBytesReceived{0};
    std::unique_ptr<PeerInternals> internals;
    bool outgoing = false;
    bool gateway = false;
    Host* host = nullptr;
    int16_t expectedPacketID = 0;
    String loginName;
    int32_t authenticationMode = ModeGuest;
    String login;
    GUID userGUID;
    GUID deviceGUID;
    // Secrets: never logged, never reported, wiped when the Peer closes and when it dies.
    String password;
    String pin;
    // The remote host's information.
    String product = "unknown";
    String version = "unknown";
    String buildTags = " unknown";
    int32_t deviceType = 0;
    String deviceId;
    String deviceName;
    AuthenticationCode mutedCode = AuthenticationCode::Message;
    // The text of the user message with which the remote host muted this Peer; empty when it
    // sent none (or the Peer muted itself).
    String mutedMessage;
    uint32_t connectionId = 0;
    NetCode::Type closeReason = NetCode::ClosedLocally;
    bool quiet = false;
    Item serverUserItem;
    GUID serverUserGUID;
    GUID serverDeviceGUID;
    String gatewayName;
    // While set, the host's pump hands the Peer to the root service's password check.
    SmartPointer<Object> pendingPasswordCheck;
    // When set, this host's HostInformation carries no device identifier and no device name.
    bool hideDeviceIdentity = false;
    // State that only the authentication phase keeps (qenAuthenticationPhase.h). Serving side:
    // the caller selected password synchronisation by PIN; the running SRP exchange proves the
    // user's PIN; the user's administration level; the entry of the device. Both sides: the
    // remote's preamble and its language. Calling side: the local user entry.
    int32_t syncPassByPin = 0;
    bool pinVerifierInUse = false;
    Item preambleItem;
    String remoteLanguage;
    int32_t adminLevel = 0;
    Item deviceItem;
    Item clientUserItem;
    // The password that a synchronisation by PIN hands over: a secret like the password.
    String externalPassword;
    // The link's key material, set by the authentication exchange and handed to the link by
    // enableEncryption: receiving and sending key (AES-256) and nonce. Secrets like the
    // password: never logged, wiped when the Peer closes and when it dies.
    static constexpr unsigned LinkKeyBytes = 32;
    static constexpr unsigned LinkNonceBytes = 16;
    unsigned char receiveKey[LinkKeyBytes] = {};
    unsigned char receiveNonce[LinkNonceBytes] = {};
    unsigned char sendKey[LinkKeyBytes] = {};
    unsigned char sendNonce[LinkNonceBytes] = {};

private:
    void slotStatusReport(const char* text);
    // The password and PIN; wipeSecrets also the link's keys and nonces.
    void wipeCredentials();
    void wipeSecrets();
};

} // namespace qen
