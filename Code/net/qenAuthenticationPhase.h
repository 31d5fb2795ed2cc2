// qen::AuthenticationPhase: the exchange on port 0 between a link coming up and a connection
// becoming ready, for both roles. The hosts trade HostAuthentication, the calling side selects one
// of the serving side's options and runs SRP-6a (qenSRPClient.h, qenSRPServer.h) where it asks
// for it, both switch the link to AES-256 in counter mode, the serving side names the user and
// assigns the device identity, and both trade HostInformation and HostExtensions. It also runs
// the password synchronisation by PIN against an external user directory
// (qenExternalUserDirectory.h). qen::RootService's three authentication hooks call it; the state
// lives on the qen::Peer, so one object serves one call.
//
// The switch to encryption keeps every read of a link either wholly plain or wholly enciphered:
// the serving side keys both directions right after sending S2C_HAMK and sends nothing more
// until the caller's C2S_AUTHACK, which the caller sends, enciphered, only after keying both of
// its directions. So no enciphered byte can reach a side before the last plain one it reads.
//
// Every failure mutes the connection through qen::Peer::abortAuthentication with its reason;
// nothing the remote sends after it is dispatched. Secrets (passwords, PINs, device passwords,
// keys, nonces, proofs) never reach a log line, and remote texts are escaped before they do.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenString.h"
#include "crypto/qenSRPServer.h"

#include <cstdint>

namespace qen {

class ClientUserTable;
class Host;
class Packet;
class Peer;
class RootService;
class ServerUserTable;

class AuthenticationPhase {
public:
    // Bytes of the device password the serving side draws for a new device (as 32 hex digits).
    static constexpr unsigned DevicePasswordBytes = 16;

    AuthenticationPhase(RootService& root, Peer* peer);

    // Every packet of a connection that is authenticating and not muted.
    void packetReceived(Packet* packet);
    // The credentials are proven (or a guest was accepted): on to the identities.
    void successful();
    // Polls the external password check of a serving connection; nothing while none runs.
    void managePasswordCheck();

private:
    void fail(const String& reason);
    // Sends to port 0 of the remote host.
    void send(Packet* packet);
    bool isServing() const;

    void receiveHostAuthentication(Packet* packet);
    void selectOption(const Vector<String>& options);
    void receiveSelectAuthentication(Packet* packet);
    void receiveUserA(Packet* packet);
    void requestPIN();
    void receiveUserDeviceA(Packet* packet);
    void startSRPServer(Packet* packet, SRPServer::UserRecord* record);
    void receiveSaltB(Packet* packet);
    void receiveM(Packet* packet);
    void receiveHAMK(Packet* packet);
    void receiveAuthAck(Packet* packet);
    void receiveInformUserGUID(Packet* packet);
    void receiveInformExistingDeviceGUID(Packet* packet);
    void receiveAssignDeviceGUID(Packet* packet);
    void receiveExternalPassword(Packet* packet);
    void receiveHostInformation(Packet* packet);
    void receiveHostExtensions(Packet* packet);
    void receiveUserMessage(Packet* packet);

    RootService& m_root;
    Peer* m_peer;
    Host* m_host;
    ServerUserTable* m_userTable;
    ClientUserTable* m_clientUserTable;
};

} // namespace qen
