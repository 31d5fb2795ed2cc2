// qen::RootProtocol: the member declarations of the root protocol's messages and their static
// scheme objects, built before main and kept until the program ends.
#include "net/qenRootProtocol.h"
#include "core/types/qenGUID.h"
#include "net/qenProtocolMembers.h"

namespace qen {
namespace RootProtocol {

using namespace protocol;

// The constructors in this table share one pattern: the base receives the protocol name, the
// message name and the id, then the members are declared, and closeVersion comes last. Receivers
// dispatch on the id, so it must stay unique within the table. The member names are the keys that
// senders and receivers pass to calls such as setString and getInteger, so a spelling changed here
// must change there too.
typeError::typeError()
    : PacketScheme(ProtocolName, nullptr, "Error", -1) {
    addText(*this, "description");
    closeVersion();
}

typeResult::typeResult()
    : PacketScheme(ProtocolName, nullptr, "Result", -2) {
    add<int32_t>("code", 1);
    addText(*this, "description");
    closeVersion();
}

// A message without members says everything through its id. The scheme is still closed like the
// others.
typeTableQuery::typeTableQuery()
    : PacketScheme(ProtocolName, nullptr, "TableQuery", -3) {
    closeVersion();
}

typeTableBegin::typeTableBegin()
    : PacketScheme(ProtocolName, nullptr, "TableBegin", -4) {
    closeVersion();
}

typeTableEnd::typeTableEnd()
    : PacketScheme(ProtocolName, nullptr, "TableEnd", -5) {
    closeVersion();
}

typeRequestSession::typeRequestSession()
    : PacketScheme(ProtocolName, nullptr, "RequestSession", -6) {
    add<int16_t>("sessionID", 1);
    closeVersion();
}

typeTerminateSession::typeTerminateSession()
    : PacketScheme(ProtocolName, nullptr, "TerminateSession", -7) {
    closeVersion();
}

typeSessionAborted::typeSessionAborted()
    : PacketScheme(ProtocolName, nullptr, "SessionAborted", -8) {
    closeVersion();
}

// Both members carry a limit of 512 bytes, so a longer option list or preamble fails the
// receiver's fit. authOptions is declared as text, yet RootClient::sendHostAuthentication fills it
// with a whole list of strings.
typeHostAuthentication::typeHostAuthentication()
    : PacketScheme(ProtocolName, nullptr, "HostAuthentication", 1) {
    addText(*this, "authOptions", MaximumAuthOptionsBytes);
    addBlob(*this, "preamble", MaximumPreambleBytes);
    closeVersion();
}

typeNameResolveQuery::typeNameResolveQuery()
    : PacketScheme(ProtocolName, nullptr, "NameResolveQuery", 2) {
    addText(*this, "serviceName");
    closeVersion();
}

// The port has to stay signed: RootClient::ServicePortQuery reads a negative value as "service not
// found".
typeNameResolveReply::typeNameResolveReply()
    : PacketScheme(ProtocolName, nullptr, "NameResolveReply", 3) {
    add<int16_t>("servicePort", 1);
    closeVersion();
}

// At a verbosity of 0 or less, RootService::answerStatusReport leaves out the generated system and
// host report and sends only what its signal handlers wrote.
typeStatusReportQuery::typeStatusReportQuery()
    : PacketScheme(ProtocolName, nullptr, "StatusReportQuery", 4) {
    add<int32_t>("verbosity", 1);
    closeVersion();
}

// No limit is named for the report here. The serving side shortens the text itself before it sends
// it.
typeStatusReport::typeStatusReport()
    : PacketScheme(ProtocolName, nullptr, "StatusReport", 5) {
    addText(*this, "report");
    closeVersion();
}

// The event name is only part of a subscription's identity. The other parts, the peer and the
// source port, come from the connection and the packet rather than from a member.
typeRegisterNotification::typeRegisterNotification()
    : PacketScheme(ProtocolName, nullptr, "RegisterNotification", 6) {
    addText(*this, "event");
    closeVersion();
}

// Must name the same event and come from the same port as the registration it cancels.
typeUnregisterNotification::typeUnregisterNotification()
    : PacketScheme(ProtocolName, nullptr, "UnregisterNotification", 7) {
    addText(*this, "event");
    closeVersion();
}

typeNotification::typeNotification()
    : PacketScheme(ProtocolName, nullptr, "Notification", 8) {
    closeVersion();
}

// Ping and Ack carry no number to pair them, so an Ack shows that the other side answered but not
// which Ping it answers.
typePing::typePing()
    : PacketScheme(ProtocolName, nullptr, "Ping", 9) {
    closeVersion();
}

typeAck::typeAck()
    : PacketScheme(ProtocolName, nullptr, "Ack", 10) {
    closeVersion();
}

// The flags hold an AuthenticationCode, which has the same 32-bit width. The message member takes
// either one string or the list of message and detail, and its limit is 255 bytes.
typeUserMessage::typeUserMessage()
    : PacketScheme(ProtocolName, nullptr, "UserMessage", 11) {
    add<int32_t>("flags", 1);
    addText(*this, "message", MaximumUserMessageBytes);
    closeVersion();
}

// deviceId and deviceName are sent as empty text when the sender hides its identity, so receivers
// must accept empty values.
typeHostInformation::typeHostInformation()
    : PacketScheme(ProtocolName, nullptr, "HostInformation", 20) {
    addText(*this, "product");
    addText(*this, "version");
    addText(*this, "buildTags");
    add<int32_t>("deviceType", 1);
    addText(*this, "deviceId");
    addText(*this, "deviceName");
    closeVersion();
}

typeHostExtensions::typeHostExtensions()
    : PacketScheme(ProtocolName, nullptr, "HostExtensions", 21) {
    addBlob(*this, "extensions");
    closeVersion();
}

// Holds one of the option strings that HostAuthentication offers, such as "GUEST".
typeSelectAuthentication::typeSelectAuthentication()
    : PacketScheme(ProtocolName, nullptr, "SelectAuthentication", 22) {
    addText(*this, "authType");
    closeVersion();
}

// The flag is a member of its own beside the GUID, so a sender has to set both.
typeInformUserGUID::typeInformUserGUID()
    : PacketScheme(ProtocolName, nullptr, "InformUserGUID", 23) {
    add<GUID>("userGUID", 1);
    add<int32_t>("hasUserGUID", 1);
    closeVersion();
}

typeInformExistingDeviceGUID::typeInformExistingDeviceGUID()
    : PacketScheme(ProtocolName, nullptr, "InformExistingDeviceGUID", 24) {
    add<GUID>("deviceGUID", 1);
    add<int32_t>("hasDeviceGUID", 1);
    closeVersion();
}

typeAssignDeviceGUID::typeAssignDeviceGUID()
    : PacketScheme(ProtocolName, nullptr, "AssignDeviceGUID", 25) {
    add<GUID>("deviceGUID", 1);
    addText(*this, "devicePassword");
    closeVersion();
}

typeExternalPassword::typeExternalPassword()
    : PacketScheme(ProtocolName, nullptr, "ExternalPassword", 26) {
    addText(*this, "password");
    closeVersion();
}

typeAcquireGUIDDomainQuery::typeAcquireGUIDDomainQuery()
    : PacketScheme(ProtocolName, nullptr, "AcquireGUIDDomainQuery", 50) {
    closeVersion();
}

// guid is the base of the domain and num its bit position. The member could hold any 32-bit value,
// but RootClient::GUIDDomainQuery accepts only 0 to 255.
typeGUIDDomainReply::typeGUIDDomainReply()
    : PacketScheme(ProtocolName, nullptr, "GUIDDomainReply", 51) {
    add<GUID>("guid", 1);
    add<uint32_t>("num", 1);
    closeVersion();
}

// Carries the salt and the verifier as raw bytes, never the password. An empty salt is not ruled
// out by this declaration; RootService::storePassword checks for it.
typeChangeUserPassword::typeChangeUserPassword()
    : PacketScheme(ProtocolName, nullptr, "ChangeUserPassword", 61) {
    addBytes(*this, "salt");
    addBytes(*this, "verifyKey");
    closeVersion();
}

namespace {

// The instances are private to this source file and are reached from outside through the pointers
// below. Within this file they are constructed in the order written, but C++ fixes no order
// relative to static objects in other source files.
typeError instanceError;
typeResult instanceResult;
typeTableQuery instanceTableQuery;
typeTableBegin instanceTableBegin;
typeTableEnd instanceTableEnd;
typeRequestSession instanceRequestSession;
typeTerminateSession instanceTerminateSession;
typeSessionAborted instanceSessionAborted;
typeHostAuthentication instanceHostAuthentication;
typeNameResolveQuery instanceNameResolveQuery;
typeNameResolveReply instanceNameResolveReply;
typeStatusReportQuery instanceStatusReportQuery;
typeStatusReport instanceStatusReport;
typeRegisterNotification instanceRegisterNotification;
typeUnregisterNotification instanceUnregisterNotification;
typeNotification instanceNotification;
typePing instancePing;
typeAck instanceAck;
typeUserMessage instanceUserMessage;
typeHostInformation instanceHostInformation;
typeHostExtensions instanceHostExtensions;
typeSelectAuthentication instanceSelectAuthentication;
typeInformUserGUID instanceInformUserGUID;
typeInformExistingDeviceGUID instanceInformExistingDeviceGUID;
typeAssignDeviceGUID instanceAssignDeviceGUID;
typeExternalPassword instanceExternalPassword;
typeAcquireGUIDDomainQuery instanceAcquireGUIDDomainQuery;
typeGUIDDomainReply instanceGUIDDomainReply;
typeChangeUserPassword instanceChangeUserPassword;

} // namespace

// The addresses are constants, so the pointers hold their values before any constructor runs.
PacketScheme* const RequestSession = &instanceRequestSession;
// A const object at namespace scope would normally be visible in its own source file only; the
// extern declarations in the header give these pointers external linkage. A pointer holds its
// address early, but the scheme behind it is usable only once its constructor has run, so static
// initialisers elsewhere should not read through it.
PacketScheme* const TerminateSession = &instanceTerminateSession;
PacketScheme* const SessionAborted = &instanceSessionAborted;
PacketScheme* const HostAuthentication = &instanceHostAuthentication;
PacketScheme* const NameResolveQuery = &instanceNameResolveQuery;
PacketScheme* const NameResolveReply = &instanceNameResolveReply;
PacketScheme* const StatusReportQuery = &instanceStatusReportQuery;
PacketScheme* const StatusReport = &instanceStatusReport;
PacketScheme* const RegisterNotification = &instanceRegisterNotification;
PacketScheme* const UnregisterNotification = &instanceUnregisterNotification;
PacketScheme* const Ping = &instancePing;
PacketScheme* const Ack = &instanceAck;
PacketScheme* const UserMessage = &instanceUserMessage;
PacketScheme* const HostInformation = &instanceHostInformation;
PacketScheme* const HostExtensions = &instanceHostExtensions;
PacketScheme* const SelectAuthentication = &instanceSelectAuthentication;
PacketScheme* const InformUserGUID = &instanceInformUserGUID;
PacketScheme* const InformExistingDeviceGUID = &instanceInformExistingDeviceGUID;
PacketScheme* const AssignDeviceGUID = &instanceAssignDeviceGUID;
PacketScheme* const ExternalPassword = &instanceExternalPassword;
PacketScheme* const AcquireGUIDDomainQuery = &instanceAcquireGUIDDomainQuery;
PacketScheme* const GUIDDomainReply = &instanceGUIDDomainReply;
// A new message needs its struct and extern pointer in the header, and its constructor, instance
// and pointer here. If RootService is to handle it, its id also goes into the enum there.
PacketScheme* const ChangeUserPassword = &instanceChangeUserPassword;

} // namespace RootProtocol
} // namespace qen
