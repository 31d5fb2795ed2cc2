// qen::RootProtocol: the messages every connection carries on port 0 (authentication, host
// information, name resolution, keep-alive, user messages, GUID domains, password changes),
// the authentication option strings and qen::AuthenticationCode. The SRP exchange that runs
// inside the authentication phase has its own table in qenSRPProtocol.h.
#pragma once

#include "core/types/qenPacketScheme.h"

#include <cstdint>

namespace qen {

// Carried in the flags of a UserMessage, in mutes and in the root service's user-message signal.
// The numbers are fixed on the wire; values without a name (3, 4) are carried through unchanged.
enum class AuthenticationCode : int32_t {
    Message = 0,
    AuthenticationFailed = 2,
    PasswordChanged = 10,
    PinLoginRequired = 12,
    ReconnectWithoutPin = 13,
};

namespace RootProtocol {

// The protocol name of every scheme below.
inline constexpr const char* ProtocolName = "RootProtocol";

// Authentication options: offered in HostAuthentication's authOptions, selected in
// SelectAuthentication's authType. A serving host lists its offer in this order.
inline constexpr const char* AuthGuest = "GUEST";
inline constexpr const char* AuthSRP = "SRP6A-AES256";
inline constexpr const char* AuthToken = "TOKEN-SRP6A-AES256";
inline constexpr const char* AuthOptionalPin = "SRP6A-AES256-OPTIONALPIN";
inline constexpr const char* AuthSyncPassByPin = "SRP6A-AES256-SYNCPASSBYPIN";

// Byte limits that receivers enforce through fit.
inline constexpr uint32_t MaximumAuthOptionsBytes = 512;
inline constexpr uint32_t MaximumPreambleBytes = 512;
inline constexpr uint32_t MaximumUserMessageBytes = 255;

// One class per message; its constructor declares the members. Each has one static instance
// built before main, reached through the pointer of the same name further down.
struct typeError : PacketScheme {
    typeError();
};
struct typeResult : PacketScheme {
    typeResult();
};
struct typeTableQuery : PacketScheme {
    typeTableQuery();
};
struct typeTableBegin : PacketScheme {
    typeTableBegin();
};
struct typeTableEnd : PacketScheme {
    typeTableEnd();
};
struct typeRequestSession : PacketScheme {
    typeRequestSession();
};
struct typeTerminateSession : PacketScheme {
    typeTerminateSession();
};
struct typeSessionAborted : PacketScheme {
    typeSessionAborted();
};
struct typeHostAuthentication : PacketScheme {
    typeHostAuthentication();
};
struct typeNameResolveQuery : PacketScheme {
    typeNameResolveQuery();
};
struct typeNameResolveReply : PacketScheme {
    typeNameResolveReply();
};
struct typeStatusReportQuery : PacketScheme {
    typeStatusReportQuery();
};
struct typeStatusReport : PacketScheme {
    typeStatusReport();
};
struct typeRegisterNotification : PacketScheme {
    typeRegisterNotification();
};
struct typeUnregisterNotification : PacketScheme {
    typeUnregisterNotification();
};
struct typeNotification : PacketScheme {
    typeNotification();
};
struct typePing : PacketScheme {
    typePing();
};
struct typeAck : PacketScheme {
    typeAck();
};
struct typeUserMessage : PacketScheme {
    typeUserMessage();
};
struct typeHostInformation : PacketScheme {
    typeHostInformation();
};
struct typeHostExtensions : PacketScheme {
    typeHostExtensions();
};
struct typeSelectAuthentication : PacketScheme {
    typeSelectAuthentication();
};
struct typeInformUserGUID : PacketScheme {
    typeInformUserGUID();
};
struct typeInformExistingDeviceGUID : PacketScheme {
    typeInformExistingDeviceGUID();
};
struct typeAssignDeviceGUID : PacketScheme {
    typeAssignDeviceGUID();
};
struct typeExternalPassword : PacketScheme {
    typeExternalPassword();
};
struct typeAcquireGUIDDomainQuery : PacketScheme {
    typeAcquireGUIDDomainQuery();
};
struct typeGUIDDomainReply : PacketScheme {
    typeGUIDDomainReply();
};
struct typeChangeUserPassword : PacketScheme {
    typeChangeUserPassword();
};

// The schemes that senders build from and receivers fit to. Error, Result, TableQuery,
// TableBegin, TableEnd and Notification are declared above but nothing here sends or reads
// them, so they have no pointer.
extern PacketScheme* const RequestSession;
extern PacketScheme* const TerminateSession;
extern PacketScheme* const SessionAborted;
extern PacketScheme* const HostAuthentication;
extern PacketScheme* const NameResolveQuery;
extern PacketScheme* const NameResolveReply;
extern PacketScheme* const StatusReportQuery;
extern PacketScheme* const StatusReport;
extern PacketScheme* const RegisterNotification;
extern PacketScheme* const UnregisterNotification;
extern PacketScheme* const Ping;
extern PacketScheme* const Ack;
extern PacketScheme* const UserMessage;
extern PacketScheme* const HostInformation;
extern PacketScheme* const HostExtensions;
extern PacketScheme* const SelectAuthentication;
extern PacketScheme* const InformUserGUID;
extern PacketScheme* const InformExistingDeviceGUID;
extern PacketScheme* const AssignDeviceGUID;
extern PacketScheme* const ExternalPassword;
extern PacketScheme* const AcquireGUIDDomainQuery;
extern PacketScheme* const GUIDDomainReply;
extern PacketScheme* const ChangeUserPassword;

} // namespace RootProtocol
} // namespace qen
