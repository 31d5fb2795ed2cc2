// qen::PellixProtocol: the packet layouts of the server's administration service (server
// settings, users and devices, the server log, storage pools, options, directory import, backup,
// the external user directory and the mail-server check). The client declares them so that its
// scheme set matches the server's; none of its own code sends or reads them.
#pragma once

#include "core/types/qenPacketScheme.h"

#include <cstdint>

namespace qen {
namespace PellixProtocol {

// The protocol name of every scheme below.
inline constexpr const char* ProtocolName = "PellixProtocol";

// A log line carries its text as cargo, up to 2^24 - 1 bytes.
inline constexpr uint32_t LogLineCargoLimit = 0xFFFFFF;

// One class per message; its constructor declares the members. Each has one static instance
// built before main, reached through the pointer of the same name. The password fields keep their
// place in the layout because the server reads them there; the client never fills them.
struct typeServerSettingsQuery : PacketScheme {
    typeServerSettingsQuery();
};
struct typeServerSettings : PacketScheme {
    typeServerSettings();
};
struct typeUpdateServerSettingsQuery : PacketScheme {
    typeUpdateServerSettingsQuery();
};
struct typeShutdownServerQuery : PacketScheme {
    typeShutdownServerQuery();
};
struct typeUser : PacketScheme {
    typeUser();
};
struct typeUserAddQuery : PacketScheme {
    typeUserAddQuery();
};
struct typeUserEditQuery : PacketScheme {
    typeUserEditQuery();
};
struct typeUserDeleteQuery : PacketScheme {
    typeUserDeleteQuery();
};
struct typeDeviceDeleteQuery : PacketScheme {
    typeDeviceDeleteQuery();
};
struct typeTotalServerErase : PacketScheme {
    typeTotalServerErase();
};
struct typePool : PacketScheme {
    typePool();
};
struct typePoolAddQuery : PacketScheme {
    typePoolAddQuery();
};
struct typePoolEditQuery : PacketScheme {
    typePoolEditQuery();
};
struct typePoolDeleteQuery : PacketScheme {
    typePoolDeleteQuery();
};
struct typePoolScanQuery : PacketScheme {
    typePoolScanQuery();
};
struct typeScanDirectoryQuery : PacketScheme {
    typeScanDirectoryQuery();
};
struct typeImportQuery : PacketScheme {
    typeImportQuery();
};
struct typeCreateBackup : PacketScheme {
    typeCreateBackup();
};
struct typeInitiateExternalUserDirectorySync : PacketScheme {
    typeInitiateExternalUserDirectorySync();
};

extern PacketScheme* const ServerSettingsQuery;
extern PacketScheme* const ServerSettings;
extern PacketScheme* const UpdateServerSettingsQuery;
extern PacketScheme* const ShutdownServerQuery;
extern PacketScheme* const User;
extern PacketScheme* const UserAddQuery;
extern PacketScheme* const UserEditQuery;
extern PacketScheme* const UserDeleteQuery;
extern PacketScheme* const DeviceDeleteQuery;
extern PacketScheme* const TotalServerErase;
extern PacketScheme* const Pool;
extern PacketScheme* const PoolAddQuery;
extern PacketScheme* const PoolEditQuery;
extern PacketScheme* const PoolDeleteQuery;
extern PacketScheme* const PoolScanQuery;
extern PacketScheme* const ScanDirectoryQuery;
extern PacketScheme* const ImportQuery;
extern PacketScheme* const CreateBackup;
extern PacketScheme* const InitiateExternalUserDirectorySync;

namespace LogSession {

inline constexpr const char* SessionName = "LogSession";

struct typeLogQuery : PacketScheme {
    typeLogQuery();
};
struct typeLogLine : PacketScheme {
    typeLogLine();
};

extern PacketScheme* const LogQuery;
extern PacketScheme* const LogLine;

} // namespace LogSession

namespace OptionsSession {

inline constexpr const char* SessionName = "OptionsSession";

struct typeOptionsQuery : PacketScheme {
    typeOptionsQuery();
};
struct typeOptionsData : PacketScheme {
    typeOptionsData();
};
struct typeOptionsMeta : PacketScheme {
    typeOptionsMeta();
};
struct typeOptionsChangeQuery : PacketScheme {
    typeOptionsChangeQuery();
};

extern PacketScheme* const OptionsQuery;
extern PacketScheme* const OptionsData;
extern PacketScheme* const OptionsMeta;
extern PacketScheme* const OptionsChangeQuery;

} // namespace OptionsSession

namespace ExternalUserDirectoryInfoSession {

inline constexpr const char* SessionName = "ExternalUserDirectoryInfoSession";

struct typeExternalUserDirectoryInfo : PacketScheme {
    typeExternalUserDirectoryInfo();
};

extern PacketScheme* const ExternalUserDirectoryInfo;

} // namespace ExternalUserDirectoryInfoSession

namespace SmtpConnectionCheckSession {

inline constexpr const char* SessionName = "SmtpConnectionCheckSession";

struct typeSmtpConnectionCheckQuery : PacketScheme {
    typeSmtpConnectionCheckQuery();
};
struct typeSmtpConnectionCheckResult : PacketScheme {
    typeSmtpConnectionCheckResult();
};

extern PacketScheme* const SmtpConnectionCheckQuery;
extern PacketScheme* const SmtpConnectionCheckResult;

} // namespace SmtpConnectionCheckSession

} // namespace PellixProtocol
} // namespace qen
