// qen::RootService: answers on port 0 of a ready connection (name resolution, status report,
// notification subscriptions, keep-alive, user messages, GUID domains, password changes) and
// the entry points of the authentication phase.
#include "net/qenRootService.h"

#include "core/system/qenLogging.h"
#include "core/system/qenReportGenerator.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "crypto/qenSRP.h"
#include "net/qenAuthenticationPhase.h"
#include "net/qenHost.h"
#include "net/qenRootClient.h"
#include "net/qenServerUserTable.h"

namespace qen {

namespace {

namespace Root = RootProtocol;

// Requests this service handles, fitting or not.
enum : int16_t {
    // Case labels must be compile-time constants, which getID on a scheme object is not, so the
    // ids are repeated here. Each must equal the number in the matching constructor of
    // qenRootProtocol.cpp, for example 61 for ChangeUserPassword; otherwise the request falls
    // through to the default case.
    IdNameResolveQuery = 2,
    IdStatusReportQuery = 4,
    IdRegisterNotification = 6,
    IdUnregisterNotification = 7,
    IdPing = 9,
    IdAck = 10,
    IdUserMessage = 11,
    IdAcquireGUIDDomainQuery = 50,
    IdChangeUserPassword = 61,
};

// Appended after the text has been cut, so a shortened report is longer than
// MaximumStatusReportBytes by the length of this note.
constexpr const char* ReportTooLarge =
    "\nATTENTION: status report is too large and has been limited to 500kilobytes!\n";

// A reply from port 0 to the asking query's port.
SmartPointer<Packet> replyTo(PacketScheme* scheme, Packet* request) {
    // The request's source port becomes the destination: a query sent from port 1234 is answered
    // from port 0 to port 1234.
    SmartPointer<Packet> reply(new Packet(scheme, request->getSourcePort()));
    reply->setSourcePort(0);
    return reply;
}

} // namespace

RootService::RootService(const char* name)
    : Service(name) {}

// Drops the subscriptions first and then the signal handlers, before the members' own destructors
// run.
RootService::~RootService() {
    listeners.clear();
    signalUserMessage.clear();
    signalFillStatusReport.clear();
    signalDeviceCreated.clear();
    signalLocalUserCreated.clear();
}

// True means that the id belongs to this service, not that the request succeeded: a request
// refused for its form or for missing rights also returns true. False leaves an unknown id to the
// caller.
bool RootService::packetReceived(Peer* peer, Packet* packet) {
    switch (packet->getID()) {
    case IdNameResolveQuery:
        answerNameResolve(peer, packet);
        return true;
    case IdStatusReportQuery:
        answerStatusReport(peer, packet);
        return true;
    case IdRegisterNotification:
        registerNotification(peer, packet);
        return true;
    case IdUnregisterNotification:
        unregisterNotification(peer, packet);
        return true;
    case IdPing:
        peer->getRootClient()->sendAck();
        return true;
    // Taken without a reply. Answering an Ack would keep two hosts replying to each other without
    // end.
    case IdAck:
        return true;
    case IdUserMessage:
        receiveUserMessage(peer, packet);
        return true;
    case IdAcquireGUIDDomainQuery:
        answerGUIDDomain(peer, packet);
        return true;
    case IdChangeUserPassword:
        changeUserPassword(peer, packet);
        return true;
    default:
        return false;
    }
}

void RootService::answerNameResolve(Peer* peer, Packet* packet) {
    if (!packet->fit(Root::NameResolveQuery) || !host)
        return;
    SmartPointer<Packet> reply = replyTo(Root::NameResolveReply, packet);
    // The result of findService is passed on unchanged, and the asking query reads a negative one
    // as "service not found".
    reply->setInteger("servicePort", host->findService(packet->getString("serviceName")));
    peer->sendPacket(reply.get(), false);
}

void RootService::answerStatusReport(Peer* peer, Packet* packet) {
    // The right is checked before the packet is fitted or any report is built. A refused peer gets
    // no reply, only a warning in this host's log.
    if (!peer->hasRight("root.status")) {
        QEN_LOG_WARNING << peer->asLogTag() << "peer tries accessing status report without rights";
        return;
    }
    if (!packet->fit(Root::StatusReportQuery))
        return;
    const int verbosity = int(packet->getInteger("verbosity"));
    SmartPointer<ReportGenerator> generator(new ReportGenerator);
    generator->setVerbosity(verbosity);
    if (System* system = internal::g_system)
        system->report(generator.get());
    if (host)
        host->report(generator.get());
    String text;
    signalFillStatusReport.send(text);
    // Text from the signal handlers comes first, and the heading is added only when there is such
    // text to separate. With a verbosity of 0 the generated report is collected but not sent.
    if (verbosity > 0) {
        if (!text.empty())
            text += "\ninternal server status report:\n\n";
        text += generator->getReport();
    }
    if (text.size() > MaximumStatusReportBytes) {
        text.resize(MaximumStatusReportBytes);
        text += ReportTooLarge;
    }
    SmartPointer<Packet> reply = replyTo(Root::StatusReport, packet);
    reply->setString("report", text);
    peer->sendPacket(reply.get(), false);
}

void RootService::registerNotification(Peer* peer, Packet* packet) {
    if (!packet->fit(Root::RegisterNotification))
        return;
    const char* event = packet->getString("event");
    // Built before the check so that the right is derived from the listener's own copy of the
    // event: an event "x" needs the right "notification:x". Without that right the listener is
    // never stored and goes away on return. Duplicates are not looked for, so registering twice
    // stores two listeners.
    SmartPointer<Listener> listener(new Listener(event, peer, packet->getSourcePort()));
    if (peer->hasRight(("notification:" + listener->event).c_str()))
        listeners.push_back(listener);
    else
        QEN_LOG_WARNING << peer->asLogTag() << "peer tries accessing notification event '"
                        << Peer::escapeForLog(listener->event) << "' without rights";
}

void RootService::unregisterNotification(Peer* peer, Packet* packet) {
    if (!packet->fit(Root::UnregisterNotification))
        return;
    const String event = packet->getString("event");
    const short port = packet->getSourcePort();
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        const Listener& listener = **it;
        // Peer, port and event must all match, so a peer cannot cancel another peer's
        // subscription, and two queries of one peer for the same event stay apart.
        if (listener.peer.get() == peer && listener.port == port && listener.event == event) {
            // Erasing invalidates the iterator and the reference, so the loop has to stop here.
            // Only the first match goes; a subscription registered twice takes two requests to
            // remove.
            listeners.erase(it);
            return;
        }
    }
}

void RootService::receiveUserMessage(Peer* peer, Packet* packet) {
    if (!packet->fit(Root::UserMessage))
        return;
    const int32_t flags = int32_t(packet->getInteger("flags"));
    const String message = packet->getString("message");
    // The text comes from the other side, so it is escaped for the log. The peer and the signal
    // get it unescaped.
    QEN_LOG_INFO << peer->asLogTag() << "user message received: flags=" << flags
                 << " message=" << Peer::escapeForLog(message);
    // Any code other than 0 is recorded on the peer as a mute, including numbers without a name
    // such as 3. This happens before the signal is sent, so handlers already find the mute in
    // place.
    if (flags != 0) {
        QEN_LOG_WARNING << peer->asLogTag() << "remotely muted";
        peer->mutedCode = AuthenticationCode(flags);
        peer->mutedMessage = message;
    }
    signalUserMessage.send(AuthenticationCode(flags), message.c_str());
}

void RootService::answerGUIDDomain(Peer* peer, Packet* packet) {
    // Domains are a shared, finite resource: only signed-in peers granted the right get one.
    if (!peer->hasRight("root.guid_domain")) {
        QEN_LOG_WARNING << peer->asLogTag() << "peer tries acquiring GUID domain without rights";
        return;
    }
    if (!packet->fit(Root::AcquireGUIDDomainQuery))
        return;
    System* system = internal::g_system;
    if (!system)
        return;
    // Generated only after all the checks, so a refused or malformed request uses up no domain.
    const GUIDDomain domain = system->generateGUIDDomain();
    SmartPointer<Packet> reply = replyTo(Root::GUIDDomainReply, packet);
    // The count of 1 and the GUID type match the declared member and the singleGet with which the
    // asking query reads it.
    reply->set("guid", domain.base.data(), 1, typeid(GUID));
    reply->setInteger("num", domain.bitPosition);
    peer->sendPacket(reply.get(), false);
}

// The conditions run in order: the right, then the storing, then the muting of the user's other
// devices. Each later step needs the earlier one to have succeeded. Once the packet fits, exactly
// one answer goes back, and it stays the success text unless a step replaces it.
void RootService::changeUserPassword(Peer* peer, Packet* packet) {
    if (!packet->fit(Root::ChangeUserPassword))
        return;
    const char* answer = "Password has been successfully changed";
    if (!peer->hasRight("root.change_password")) {
        answer = "You have no rights to change the password";
    } else if (!storePassword(peer, packet)) {
        answer = "Internal error occurred when changing the password";
    } else if (host && internal::g_system) {
        // Muting from inside this dispatch would change the peers the pump is walking; the main
        // queue runs it in the next step instead.
        SmartPointer<Host> owner(host);
        // These values are copied because the call runs later, when the peer may be gone; owner
        // keeps the host alive until then. The device GUID spares the device that asked for the
        // change.
        const GUID user = peer->serverUserGUID;
        const GUID device = peer->serverDeviceGUID;
        const String reason = "Your password has been changed";
        internal::g_system->deferredMainThreadCall.add([owner, user, device, reason] {
            owner->muteAllIncomingFromUserExceptDevice(user, device, AuthenticationCode::PasswordChanged,
                                                       reason.c_str());
        });
    }
    // Sent with the code Message (0), so the asking side shows or logs the answer without being
    // muted by it.
    peer->getRootClient()->sendUserMessage(AuthenticationCode::Message, answer, nullptr);
}

bool RootService::storePassword(Peer* peer, Packet* packet) {
    ServerUserTable* table = host ? host->getUserTable() : nullptr;
    if (!table) {
        QEN_LOG_ERROR << peer->asLogTag() << "can not change the password: no user table";
        return false;
    }
    // Both spans are only views of bytes, so the packet must outlive their use below.
    ConstByteSpan salt = packet->getBuffer("salt");
    ConstByteSpan verifier = packet->getBuffer("verifyKey");
    // A verifier of 0 or 1 (mod N) would let anyone sign in as this user, and an empty salt
    // is no salt: such a change is refused before anything is stored.
    if (salt.length == 0 || !srp::srp_verifier_key_is_usable(srp::DefaultGroup, verifier)) {
        QEN_LOG_ERROR << peer->asLogTag() << "can not change the password: unusable salt or verifier";
        return false;
    }
    String error;
    // The user comes from the signed-in connection and not from the packet, so a peer can change
    // only the password of its own account. On failure the table's reason goes to the log, while
    // the peer is told only of an internal error.
    if (!table->userSetPassword(peer->serverUserItem, peer->serverDeviceGUID, salt, verifier, error)) {
        QEN_LOG_ERROR << peer->asLogTag() << "can not change the password, err=" << error;
        return false;
    }
    return true;
}

// The phase object is a temporary that lives for this one call. Whatever has to last from one
// authentication packet to the next must therefore be kept outside it, for instance on the peer.
void RootService::authenticationPacketReceived(Peer* peer, Packet* packet) {
    AuthenticationPhase(*this, peer).packetReceived(packet);
}

void RootService::authenticationSuccessful(Peer* peer) {
    AuthenticationPhase(*this, peer).successful();
}

// Uses a fresh phase object like the two methods above, so it cannot rely on anything an earlier
// one held in its own fields.
void RootService::managePasswordCheck(Peer* peer) {
    AuthenticationPhase(*this, peer).managePasswordCheck();
}

} // namespace qen
