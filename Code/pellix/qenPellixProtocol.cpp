// qen::PellixProtocol: the member declarations of the server-administration messages and their
// static scheme objects, built before main and kept until the program ends.
#include "pellix/qenPellixProtocol.h"
#include "core/types/qenGUID.h"
#include "net/qenProtocolMembers.h"

namespace qen {
namespace PellixProtocol {

using namespace protocol;

namespace {

// ServerSettings and UpdateServerSettingsQuery carry the same members; the first version ends
// after the alternate working path.
void addServerSettingsMembers(PacketScheme& scheme) {
    // One list serves both messages, so what the server reports and what an update sends cannot
    // drift apart. The first version holds 7 members, from servername to alternateWorkingPath.
    addText(scheme, "servername");
    scheme.add<int32_t>("keepFreespaceEnabled", 1);
    scheme.add<int32_t>("keepFreespaceAmount", 1);
    scheme.add<int32_t>("remoteAdminEnabled", 1);
    scheme.add<int32_t>("automaticDeviceAccess", 1);
    scheme.add<int32_t>("alternateWorkingPathEnabled", 1);
    addText(scheme, "alternateWorkingPath");
    scheme.closeVersion();
    // The second version adds 8 members, 15 in all. Further members belong behind the last
    // closeVersion with a closing call of their own; putting one higher up would change what the
    // existing versions contain.
    scheme.add<int32_t>("gatewayEnabled", 1);
    addText(scheme, "gatewayAddresses");
    scheme.add<int32_t>("externalUserDirectoryServiceEnabled", 1);
    addText(scheme, "externalUserDirectoryServiceHost");
    addText(scheme, "externalUserDirectoryServiceDomain");
    addText(scheme, "externalUserDirectoryServiceUsername");
    addText(scheme, "externalUserDirectoryServicePassword");
    scheme.add<uint32_t>("externalUserDirectoryServiceSyncInterval", 1);
    scheme.closeVersion();
}

// Pool, PoolAddQuery and PoolEditQuery end with the same settings of a pool, from its enabled
// flag on.
void addPoolSettingsMembers(PacketScheme& scheme) {
    // Adds 18 members and closes the version itself. A caller must therefore add its own leading
    // members first and must not call closeVersion again.
    scheme.add<int32_t>("poolEnabled", 1);
    addText(scheme, "storescpAETitle");
    scheme.add<int32_t>("storescpPort", 1);
    scheme.add<int32_t>("importAnonymizeEnabled", 1);
    scheme.add<int32_t>("importDeleteEnabled", 1);
    // The time is a double, as is localDeleteTime below, while the limit count is an int32_t. Each
    // of these values has its own enabled flag in front of it, so the value is part of the message
    // even when the flag is off.
    scheme.add<double>("importDeleteTime", 1);
    scheme.add<int32_t>("importLimitEnabled", 1);
    scheme.add<int32_t>("importLimitCount", 1);
    scheme.add<int32_t>("localDeleteEnabled", 1);
    scheme.add<double>("localDeleteTime", 1);
    addText(scheme, "pacsAETitle");
    scheme.add<int32_t>("pacsPort", 1);
    addText(scheme, "pacsAddress");
    scheme.add<int32_t>("allowJPEGCompression", 1);
    addText(scheme, "alternateWorkingPath");
    addText(scheme, "externalDicomFolderPath");
    scheme.add<int32_t>("autodownloadWifiEnabled", 1);
    scheme.add<int32_t>("autodownloadMobileEnabled", 1);
    scheme.closeVersion();
}

} // namespace

typeServerSettingsQuery::typeServerSettingsQuery()
    : PacketScheme(ProtocolName, nullptr, "ServerSettingsQuery", 100) {
    // A message without members still closes its one, empty version. The message itself is the
    // whole request.
    closeVersion();
}

typeServerSettings::typeServerSettings()
    : PacketScheme(ProtocolName, nullptr, "ServerSettings", 101) {
    // The helper closes both versions, so no closeVersion follows here.
    addServerSettingsMembers(*this);
}

typeUpdateServerSettingsQuery::typeUpdateServerSettingsQuery()
    : PacketScheme(ProtocolName, nullptr, "UpdateServerSettingsQuery", 102) {
    addServerSettingsMembers(*this);
}

typeShutdownServerQuery::typeShutdownServerQuery()
    : PacketScheme(ProtocolName, nullptr, "ShutdownServerQuery", 103) {
    closeVersion();
}

// The fullest user message, with 15 members. The calls that add a member return it, which lets the
// item flags be set in the same statement. Five members are marked FlagNotInItem: the id, the
// indirect access blob and the three device lists.
typeUser::typeUser()
    : PacketScheme(ProtocolName, nullptr, "User", 112) {
    add<GUID>("id", 1)->flags = FlagNotInItem;
    // Neither UserAddQuery nor UserEditQuery has this member, so an admin level cannot be set
    // through them.
    add<int32_t>("adminLevel", 1);
    addText(*this, "loginName");
    addText(*this, "fullName");
    add<int32_t>("userFlags", 1);
    // Both GUID lists are marked FlagRawInItem here; the add and edit queries declare the same two
    // lists without that flag.
    add<GUID>("allowedPools", -1)->flags = FlagRawInItem;
    add<GUID>("groupMembers", -1)->flags = FlagRawInItem;
    addBlob(*this, "indirectAccess")->flags = FlagNotInItem;
    add<GUID>("deviceGUIDs", -1)->flags = FlagNotInItem;
    add<int32_t>("deviceFlags", -1)->flags = FlagNotInItem;
    addText(*this, "deviceNames")->flags = FlagNotInItem;
    addText(*this, "externalLogin");
    addText(*this, "mailAddress");
    addText(*this, "externalMailAddress");
    add<int32_t>("userPolicies", 1);
    closeVersion();
}

// Carries no id, so the sender cannot choose one through this message. The login name is given
// here and is absent from UserEditQuery.
typeUserAddQuery::typeUserAddQuery()
    : PacketScheme(ProtocolName, nullptr, "UserAddQuery", 121) {
    addText(*this, "loginName");
    addText(*this, "fullName");
    addText(*this, "password");
    addText(*this, "mailAddress");
    add<int32_t>("userFlags", 1);
    add<int32_t>("userPolicies", 1);
    add<GUID>("allowedPools", -1);
    add<GUID>("groupMembers", -1);
    closeVersion();
}

typeUserEditQuery::typeUserEditQuery()
    : PacketScheme(ProtocolName, nullptr, "UserEditQuery", 122) {
    // The id selects the user. There is no loginName beside it, so an edit cannot rename the
    // login.
    add<GUID>("id", 1);
    addText(*this, "fullName");
    // A flag of its own accompanies the password, which UserAddQuery does without.
    add<int32_t>("setPassword", 1);
    addText(*this, "password");
    addText(*this, "mailAddress");
    add<int32_t>("userFlags", 1);
    add<int32_t>("userPolicies", 1);
    add<GUID>("allowedPools", -1);
    add<GUID>("groupMembers", -1);
    // The device lists have no counterpart in UserAddQuery. They carry the same FlagNotInItem as
    // in User, but deviceNames is not among them.
    add<GUID>("deviceGUIDs", -1)->flags = FlagNotInItem;
    add<int32_t>("deviceFlags", -1)->flags = FlagNotInItem;
    closeVersion();
}

typeUserDeleteQuery::typeUserDeleteQuery()
    : PacketScheme(ProtocolName, nullptr, "UserDeleteQuery", 123) {
    add<GUID>("id", 1);
    closeVersion();
}

typeDeviceDeleteQuery::typeDeviceDeleteQuery()
    : PacketScheme(ProtocolName, nullptr, "DeviceDeleteQuery", 124) {
    // The device is named together with its user; the device GUID does not travel alone.
    add<GUID>("userGUID", 1);
    add<GUID>("deviceGUID", 1);
    closeVersion();
}

typeTotalServerErase::typeTotalServerErase()
    : PacketScheme(ProtocolName, nullptr, "TotalServerErase", 141) {
    closeVersion();
}

// The three pool messages differ only in their leading members. Pool has id, name and type, 21
// members with the shared settings; PoolAddQuery lacks the id and PoolEditQuery lacks the type,
// which leaves 20 each.
typePool::typePool()
    : PacketScheme(ProtocolName, nullptr, "Pool", 150) {
    add<GUID>("id", 1)->flags = FlagNotInItem;
    addText(*this, "poolName");
    add<int32_t>("poolType", 1);
    addPoolSettingsMembers(*this);
}

typePoolAddQuery::typePoolAddQuery()
    : PacketScheme(ProtocolName, nullptr, "PoolAddQuery", 151) {
    addText(*this, "poolName");
    // The type is sent when a pool is added and is missing from PoolEditQuery, so an edit cannot
    // change it.
    add<int32_t>("poolType", 1);
    addPoolSettingsMembers(*this);
}

typePoolEditQuery::typePoolEditQuery()
    : PacketScheme(ProtocolName, nullptr, "PoolEditQuery", 152) {
    // Flagged as in Pool, whereas the ids in PoolDeleteQuery and PoolScanQuery carry no flag.
    add<GUID>("id", 1)->flags = FlagNotInItem;
    addText(*this, "poolName");
    addPoolSettingsMembers(*this);
}

typePoolDeleteQuery::typePoolDeleteQuery()
    : PacketScheme(ProtocolName, nullptr, "PoolDeleteQuery", 153) {
    add<GUID>("id", 1);
    closeVersion();
}

typePoolScanQuery::typePoolScanQuery()
    : PacketScheme(ProtocolName, nullptr, "PoolScanQuery", 154) {
    // Names the pool alone; no pool settings travel with the scan request.
    add<GUID>("id", 1);
    closeVersion();
}

typeScanDirectoryQuery::typeScanDirectoryQuery()
    : PacketScheme(ProtocolName, nullptr, "ScanDirectoryQuery", 1000) {
    // The pool comes first here, while ImportQuery below shares prepareType and preparePath but
    // names no pool.
    add<GUID>("poolGUID", 1);
    add<int32_t>("prepareType", 1);
    addText(*this, "preparePath");
    addText(*this, "receivePath");
    addText(*this, "archivePath");
    addText(*this, "prefix");
    add<int32_t>("isQueryRetrieve", 1);
    add<int32_t>("optionalSplitSeries", 1);
    closeVersion();
}

typeImportQuery::typeImportQuery()
    : PacketScheme(ProtocolName, nullptr, "ImportQuery", 1001) {
    add<int32_t>("prepareType", 1);
    addText(*this, "preparePath");
    addText(*this, "cachePath");
    add<int32_t>("anonymize", 1);
    add<int32_t>("charset", 1);
    closeVersion();
}

typeCreateBackup::typeCreateBackup()
    : PacketScheme(ProtocolName, nullptr, "CreateBackup", 1002) {
    addText(*this, "reason");
    addText(*this, "path");
    closeVersion();
}

// Number 2002 sits next to ExternalUserDirectoryInfo's 2001, but this message passes a null
// session name and so stands outside that session. Across all schemes here, sessions included, no
// number is used twice, and a new message needs a free one.
typeInitiateExternalUserDirectorySync::typeInitiateExternalUserDirectorySync()
    : PacketScheme(ProtocolName, nullptr, "InitiateExternalUserDirectorySync", 2002) {
    closeVersion();
}

namespace {

// Objects in one source file are constructed in the order of their definitions, but the order
// between source files is not fixed. Static initializers elsewhere must not use these schemes, as
// their members may not have been added yet.
typeServerSettingsQuery instanceServerSettingsQuery;
typeServerSettings instanceServerSettings;
typeUpdateServerSettingsQuery instanceUpdateServerSettingsQuery;
typeShutdownServerQuery instanceShutdownServerQuery;
typeUser instanceUser;
typeUserAddQuery instanceUserAddQuery;
typeUserEditQuery instanceUserEditQuery;
typeUserDeleteQuery instanceUserDeleteQuery;
typeDeviceDeleteQuery instanceDeviceDeleteQuery;
typeTotalServerErase instanceTotalServerErase;
typePool instancePool;
typePoolAddQuery instancePoolAddQuery;
typePoolEditQuery instancePoolEditQuery;
typePoolDeleteQuery instancePoolDeleteQuery;
typePoolScanQuery instancePoolScanQuery;
typeScanDirectoryQuery instanceScanDirectoryQuery;
typeImportQuery instanceImportQuery;
typeCreateBackup instanceCreateBackup;
typeInitiateExternalUserDirectorySync instanceInitiateExternalUserDirectorySync;

} // namespace

// The pointers expose the schemes by their base class and keep the concrete instances private to
// this file. A namespace-scope const is internal unless an extern declaration came before it, so a
// new pointer needs one in the header to be reachable from outside.
PacketScheme* const ServerSettingsQuery = &instanceServerSettingsQuery;
PacketScheme* const ServerSettings = &instanceServerSettings;
PacketScheme* const UpdateServerSettingsQuery = &instanceUpdateServerSettingsQuery;
PacketScheme* const ShutdownServerQuery = &instanceShutdownServerQuery;
PacketScheme* const User = &instanceUser;
PacketScheme* const UserAddQuery = &instanceUserAddQuery;
PacketScheme* const UserEditQuery = &instanceUserEditQuery;
PacketScheme* const UserDeleteQuery = &instanceUserDeleteQuery;
PacketScheme* const DeviceDeleteQuery = &instanceDeviceDeleteQuery;
PacketScheme* const TotalServerErase = &instanceTotalServerErase;
PacketScheme* const Pool = &instancePool;
PacketScheme* const PoolAddQuery = &instancePoolAddQuery;
PacketScheme* const PoolEditQuery = &instancePoolEditQuery;
PacketScheme* const PoolDeleteQuery = &instancePoolDeleteQuery;
PacketScheme* const PoolScanQuery = &instancePoolScanQuery;
PacketScheme* const ScanDirectoryQuery = &instanceScanDirectoryQuery;
PacketScheme* const ImportQuery = &instanceImportQuery;
PacketScheme* const CreateBackup = &instanceCreateBackup;
PacketScheme* const InitiateExternalUserDirectorySync = &instanceInitiateExternalUserDirectorySync;

namespace LogSession {

// The second constructor argument is now SessionName instead of null, which ties the message to a
// session. The other nested namespaces do the same.
typeLogQuery::typeLogQuery()
    : PacketScheme(ProtocolName, SessionName, "LogQuery", 130) {
    add<int32_t>("recentLines", 1);
    add<int32_t>("logIndex", 1);
    closeVersion();
}

// The one scheme here that passes a fifth argument, the cargo limit. The member called line is a
// 64-bit integer, not text.
typeLogLine::typeLogLine()
    : PacketScheme(ProtocolName, SessionName, "LogLine", 132, LogLineCargoLimit) {
    add<int64_t>("line", 1);
    add<int64_t>("time", 1);
    closeVersion();
}

namespace {

// Each session namespace keeps its own unnamed block of instances, defined ahead of the pointers
// that refer to them.
typeLogQuery instanceLogQuery;
typeLogLine instanceLogLine;

} // namespace

PacketScheme* const LogQuery = &instanceLogQuery;
PacketScheme* const LogLine = &instanceLogLine;

} // namespace LogSession

namespace OptionsSession {

typeOptionsQuery::typeOptionsQuery()
    : PacketScheme(ProtocolName, SessionName, "OptionsQuery", 170) {
    add<int32_t>("includeHidden", 1);
    closeVersion();
}

// OptionsData and OptionsMeta both consist of one blob called options. A receiver has to tell them
// apart by the message, 171 or 172, since the members give no hint.
typeOptionsData::typeOptionsData()
    : PacketScheme(ProtocolName, SessionName, "OptionsData", 171) {
    addBlob(*this, "options");
    closeVersion();
}

typeOptionsMeta::typeOptionsMeta()
    : PacketScheme(ProtocolName, SessionName, "OptionsMeta", 172) {
    addBlob(*this, "options");
    closeVersion();
}

typeOptionsChangeQuery::typeOptionsChangeQuery()
    : PacketScheme(ProtocolName, SessionName, "OptionsChangeQuery", 173) {
    // One key and one value make one change per message. The value is text whatever the option
    // holds, so numbers must be converted by both ends.
    addText(*this, "optionKey");
    addText(*this, "optionValue");
    closeVersion();
}

namespace {

typeOptionsQuery instanceOptionsQuery;
typeOptionsData instanceOptionsData;
typeOptionsMeta instanceOptionsMeta;
typeOptionsChangeQuery instanceOptionsChangeQuery;

} // namespace

PacketScheme* const OptionsQuery = &instanceOptionsQuery;
PacketScheme* const OptionsData = &instanceOptionsData;
PacketScheme* const OptionsMeta = &instanceOptionsMeta;
PacketScheme* const OptionsChangeQuery = &instanceOptionsChangeQuery;

} // namespace OptionsSession

namespace ExternalUserDirectoryInfoSession {

typeExternalUserDirectoryInfo::typeExternalUserDirectoryInfo()
    : PacketScheme(ProtocolName, SessionName, "ExternalUserDirectoryInfo", 2001) {
    // The status is text, while the groups travel as one blob whose layout the scheme does not
    // describe.
    addText(*this, "status");
    addBlob(*this, "groups");
    closeVersion();
}

namespace {

typeExternalUserDirectoryInfo instanceExternalUserDirectoryInfo;

} // namespace

PacketScheme* const ExternalUserDirectoryInfo = &instanceExternalUserDirectoryInfo;

} // namespace ExternalUserDirectoryInfoSession

namespace SmtpConnectionCheckSession {

typeSmtpConnectionCheckQuery::typeSmtpConnectionCheckQuery()
    : PacketScheme(ProtocolName, SessionName, "SmtpConnectionCheckQuery", 2101) {
    // The query has no members, so the sender cannot pass a mail server or credentials to be
    // tried.
    closeVersion();
}

typeSmtpConnectionCheckResult::typeSmtpConnectionCheckResult()
    : PacketScheme(ProtocolName, SessionName, "SmtpConnectionCheckResult", 2102) {
    // The result pairs a numeric code with a text, so a receiver can branch on the number without
    // parsing the message.
    add<int32_t>("code", 1);
    addText(*this, "message");
    closeVersion();
}

namespace {

typeSmtpConnectionCheckQuery instanceSmtpConnectionCheckQuery;
typeSmtpConnectionCheckResult instanceSmtpConnectionCheckResult;

} // namespace

PacketScheme* const SmtpConnectionCheckQuery = &instanceSmtpConnectionCheckQuery;
PacketScheme* const SmtpConnectionCheckResult = &instanceSmtpConnectionCheckResult;

} // namespace SmtpConnectionCheckSession

} // namespace PellixProtocol
} // namespace qen
