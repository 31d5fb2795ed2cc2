// qen::RootClient: the root protocol messages one host addresses to the other, and the four
// queries whose replies come back to their own ports.
#include "net/qenRootClient.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "crypto/qenSRPServer.h"
#include "net/qenHost.h"
#include "net/qenNetwork.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeer.h"

#include <string>

namespace qen {

namespace {

namespace Root = RootProtocol;

// Calls the delegate and turns a null answer into an empty string, so sendHostInformation always
// has text to put in the packet.
const char* delegateText(Delegate<const char*()>& delegate) {
    const char* text = delegate.send();
    return text ? text : "";
}

} // namespace

// Port 0 is the fixed port of the root protocol, so this client needs no name lookup to find its
// service.
RootClient::RootClient(Peer* peer)
    : Client(peer, short(0)) {}

// Common exit of the messages that go straight to the peer. It stamps port 0 on both ends, so
// callers need not set ports themselves, and drops the packet quietly when there is no peer.
// sendChangeUserPassword uses the inherited sendPacket instead, because its message has to wait
// until the connection is ready.
void RootClient::sendToRoot(Packet* packet) {
    if (!peer)
        return;
    packet->setDestinationPort(0);
    packet->setSourcePort(0);
    peer->sendPacket(packet, false);
}

void RootClient::sendHostAuthentication() {
    if (!peer)
        return;
    SmartPointer<Packet> packet(new Packet(Root::HostAuthentication, 0));
    Vector<String> options;
    Host* host = peer->getHost();
    // Only the side that accepted the connection offers ways to sign in. An outgoing connection,
    // or one without a host, still sends the message but with an empty list.
    if (!peer->isOutgoing() && host) {
        if (host->supportsGuests())
            options.push_back(Root::AuthGuest);
        if (host->getUserTable())
            options.push_back(Root::AuthSRP);
        if (host->supportsTokenLogin())
            options.push_back(Root::AuthToken);
        // The two PIN options need the user table as well, so they never appear without AuthSRP.
        // With everything enabled the five strings come to 85 characters, well inside the 512
        // bytes that the receiver's fit allows for authOptions.
        if (host->getUserTable() && host->getExternalUserDirectorySynchronization()) {
            options.push_back(Root::AuthOptionalPin);
            options.push_back(Root::AuthSyncPassByPin);
        }
    }
    packet->setStringList("authOptions", options);
    System* system = internal::g_system;
    // The preamble is a key, "lang", followed by its value. Without a configured language the
    // member is not set at all.
    if (system && !system->language.empty()) {
        Item preamble;
        preamble.addString("lang");
        preamble.addString(system->language);
        packet->setBuffer("preamble", preamble.data(), preamble.length(), false);
    }
    sendToRoot(packet.get());
}

void RootClient::sendHostInformation() {
    if (!peer)
        return;
    SmartPointer<Packet> packet(new Packet(Root::HostInformation, 0));
    Host* host = peer->getHost();
    packet->setString("product", host ? host->getProductName() : "unknown");
    packet->setString("version", Version::getVersionString());
    packet->setString("buildTags", Version::getBuildTags());
    System* system = internal::g_system;
    packet->setInteger("deviceType", system ? system->deviceType : 0);
    // A missing system counts as hidden. That also protects the two lines below, which dereference
    // system only when hide is false. The device type above is sent even when the identity is
    // hidden.
    const bool hide = peer->hideDeviceIdentity || !system;
    packet->setString("deviceId", hide ? "" : delegateText(system->delegateGetDeviceUID));
    packet->setString("deviceName", hide ? "" : delegateText(system->delegateGetDeviceName));
    sendToRoot(packet.get());
}

void RootClient::sendHostExtensions() {
    if (!peer)
        return;
    Item extensions;
    if (Host* host = peer->getHost())
        extensions = host->getExtensionsItem();
    NetworkPeer* networkPeer = peer->getNetworkPeer();
    if (networkPeer && networkPeer->network) {
        const Item& transport = networkPeer->network->extensionsItem;
        // The host's own store wins and the transport's is the fallback. It is picked here, before
        // setData replaces the contents of extensions.
        Store* store = extensions.getStore() ? extensions.getStore() : transport.getStore();
        // The bytes are joined in a separate string because the result is written back into
        // extensions, which is itself one of the sources. The lengths are passed explicitly so
        // that zero bytes survive. Host bytes come first: 40 from the host and 24 from the
        // transport give 64.
        std::string bytes(reinterpret_cast<const char*>(extensions.data()), extensions.length());
        bytes.append(reinterpret_cast<const char*>(transport.data()), transport.length());
        extensions.setData(bytes.data(), uint32_t(bytes.size()));
        extensions.setStore(store);
    }
    SmartPointer<Packet> packet(new Packet(Root::HostExtensions, 0));
    packet->setBuffer("extensions", extensions.data(), extensions.length(), false);
    sendToRoot(packet.get());
}

// The code is more than a label: RootService::receiveUserMessage on the other side treats every
// value except Message (0) as a mute of the connection.
void RootClient::sendUserMessage(AuthenticationCode code, const char* message, const char* detail) {
    if (!peer)
        return;
    SmartPointer<Packet> packet(new Packet(Root::UserMessage, 0));
    packet->setInteger("flags", int32_t(code));
    // A null message becomes empty text in both forms.
    if (detail)
        packet->setStringList("message", Vector<String>{String(message ? message : ""), String(detail)});
    else
        packet->setString("message", message ? message : "");
    sendToRoot(packet.get());
}

bool RootClient::sendChangeUserPassword(const char* newPassword) {
    if (!peer)
        return false;
    // The serving side checks sign-ins against its own login name; a verifier made for another
    // identity (a device-token connection has no login) would lock the user out everywhere.
    if (peer->login.empty()) {
        QEN_LOG_ERROR << peer->asLogTag() << "can not change the password without a login";
        return false;
    }
    // The login is part of what the verifier is computed from, so the record only fits sign-ins
    // under that same name.
    SmartPointer<SRPServer::UserRecord> record =
        SRPServer::createUserRecord(peer->login.c_str(), newPassword);
    if (!record) {
        QEN_LOG_ERROR << peer->asLogTag() << "can not create the verifier of the new password";
        return false;
    }
    SmartPointer<Packet> packet(new Packet(Root::ChangeUserPassword, 0));
    packet->setSourcePort(0);
    packet->setBuffer("salt", record->salt.data(), unsigned(record->salt.size()), false);
    packet->setBuffer("verifyKey", record->verifier.data(), unsigned(record->verifier.size()), false);
    sendPacket(packet.get());
    // True means only that the request was handed over. The outcome arrives later as a user
    // message with the code Message, sent by RootService::changeUserPassword.
    return true;
}

// The other side's RootService answers with sendAck. A missing peer is dealt with in sendToRoot.
void RootClient::sendPing() {
    SmartPointer<Packet> packet(new Packet(Root::Ping, 0));
    sendToRoot(packet.get());
}

// An Ack is not answered in turn, which ends the exchange started by a Ping.
void RootClient::sendAck() {
    SmartPointer<Packet> packet(new Packet(Root::Ack, 0));
    sendToRoot(packet.get());
}

RootClient::ServicePortQuery::ServicePortQuery(Client* client, const char* serviceName)
    : Query(client, -1) {
    // The request goes to port 0, and the reply is addressed to the port this query sent from.
    SmartPointer<Packet> packet(new Packet(Root::NameResolveQuery, 0));
    packet->setString("serviceName", serviceName ? serviceName : "");
    sendPacket(packet.get());
    expectingResponse = true;
}

// The id is compared before fit is tried, and the packet counts as handled whatever the outcome. A
// negative port means that the host knows no such service: 7 is signalled, while -1 ends the query
// with the error below.
bool RootClient::ServicePortQuery::packetReceived(Packet* packet) {
    if (packet->getID() == Root::NameResolveReply->getID() && packet->fit(Root::NameResolveReply)) {
        const short port = short(packet->getInteger("servicePort"));
        if (port >= 0) {
            // Signalled before endQuery, so handlers run while the query is still open.
            signalServicePort.send(port);
            endQuery(nullptr);
            return true;
        }
    }
    endQuery(SmartPointer<Error>(new Error("service not found")));
    return true;
}

RootClient::StatusReportQuery::StatusReportQuery(RootClient* client, int verbosity)
    : Query(client, -1) {
    SmartPointer<Packet> packet(new Packet(Root::StatusReportQuery, 0));
    packet->setInteger("verbosity", verbosity);
    sendPacket(packet.get());
    expectingResponse = true;
}

// Ends after the first packet, whatever it is. A packet that is not a fitting report ends the
// query without an error, so the caller can tell only from the signal not having fired.
bool RootClient::StatusReportQuery::packetReceived(Packet* packet) {
    if (packet->getID() == Root::StatusReport->getID() && packet->fit(Root::StatusReport))
        signalStatusReport.send(packet->getString("report"));
    endQuery(nullptr);
    return true;
}

RootClient::NotificationQuery::NotificationQuery(RootClient* client, const char* event)
    : Query(client, -1)
    , event(String(event ? event : "")) {
    SmartPointer<Packet> packet(new Packet(Root::RegisterNotification, 0));
    // The member is used rather than the parameter of the same name, which may be null.
    packet->setString("event", this->event);
    sendPacket(packet.get());
}

// Hands the packet on without checking its id or fitting it, so handlers must do that before they
// read members. The query stays open, since one subscription can bring many notifications.
bool RootClient::NotificationQuery::packetReceived(Packet* packet) {
    signalNotification.send(packet);
    return true;
}

RootClient::GUIDDomainQuery::GUIDDomainQuery(RootClient* client)
    : Query(client, -1) {
    SmartPointer<Packet> packet(new Packet(Root::AcquireGUIDDomainQuery, 0));
    sendPacket(packet.get());
}

bool RootClient::GUIDDomainQuery::packetReceived(Packet* packet) {
    if (packet->getID() == Root::GUIDDomainReply->getID() && packet->fit(Root::GUIDDomainReply)) {
        // The unsigned cast lets one comparison cover both ends of the range: a negative number
        // turns into a huge one and is refused, 255 passes and 256 does not.
        const uint64_t bitPosition = uint64_t(packet->getInteger("num"));
        const void* base = packet->singleGet("guid", typeid(GUID));
        // A domain placed past the last bit would hand out the base itself, over and over.
        if (base && bitPosition <= 255) {
            GUIDDomain domain;
            // Copied out of the packet, so the domain does not depend on the packet's memory.
            std::memcpy(domain.base.data(), base, GUID::Size);
            domain.bitPosition = int32_t(bitPosition);
            signalGUIDDomain.send(domain);
            endQuery(nullptr);
            return true;
        }
    }
    endQuery(SmartPointer<Error>(new Error("invalid guiddomain reply")));
    return true;
}

} // namespace qen
