// qen::RemoteQRProtocol: the member declarations of the archive adapter's messages and their
// static scheme objects, built before main.
#include "repo-dicom/qenRemoteQRProtocol.h"

#include "core/types/qenGUID.h"
#include "net/qenProtocolMembers.h"

namespace qen {
namespace RemoteQRProtocol {

using namespace protocol;

namespace {

// The members DCMAdapterQuery and DCMAdapterRetrieve share up to the AE title.
void addAdapterTarget(PacketScheme& scheme) {
    // These four members come first in both adapter requests. The helper stops before the store AE
    // title because the two requests spell that name differently, and it leaves closeVersion to
    // the caller, which still has members to add.
    scheme.add<int32_t>("verboseLog", 1);
    addText(scheme, "pacsUrl");
    scheme.add<int32_t>("pacsPort", 1);
    addText(scheme, "pacsAetitle");
}

} // namespace

// The null session name marks a message outside the two named sessions, as with all five adapter
// messages here.
typeDCMAdapterQuery::typeDCMAdapterQuery()
    : PacketScheme(ProtocolName, nullptr, "DCMAdapterQuery", 10000) {
    addAdapterTarget(*this);
    addText(*this, "storeSCPAETitle");
    add<int32_t>("rootLevel", 1);
    add<int32_t>("qrLevel", 1);
    addBlob(*this, "searchParams");
    closeVersion();
}

// Differs from DCMAdapterQuery in the spelling of the store title and in privateInformation, which
// sits between that title and rootLevel.
typeDCMAdapterRetrieve::typeDCMAdapterRetrieve()
    : PacketScheme(ProtocolName, nullptr, "DCMAdapterRetrieve", 10001) {
    addAdapterTarget(*this);
    addText(*this, "storescpAetitle");
    addText(*this, "privateInformation");
    add<int32_t>("rootLevel", 1);
    add<int32_t>("qrLevel", 1);
    addBlob(*this, "searchParams");
    closeVersion();
}

// RemoteQRQuery::packetReceived reads these four members by name, so a renamed member or changed
// type must be followed there. The results blob is read back as an Item.
typeDCMAdapterQRResults::typeDCMAdapterQRResults()
    : PacketScheme(ProtocolName, nullptr, "DCMAdapterQRResults", 10002) {
    add<GUID>("poolGUID", 1);
    addText(*this, "aetitle");
    add<int32_t>("status", 1);
    addBlob(*this, "results");
    closeVersion();
}

// No members: the ID 10003 is the entire message.
typeDCMAdapterQRFinished::typeDCMAdapterQRFinished()
    : PacketScheme(ProtocolName, nullptr, "DCMAdapterQRFinished", 10003) {
    closeVersion();
}

// The ID is 10005, not 10004: the adapter IDs do not run on without a gap, so do not derive one
// from its neighbour.
typeDCMAdapterProgress::typeDCMAdapterProgress()
    : PacketScheme(ProtocolName, nullptr, "DCMAdapterProgress", 10005) {
    add<float>("progress", 1);
    closeVersion();
}

namespace RemoteQRSession {

// Filled by performDicomQuery. For a search at level 1, for example, dicomQueryLevel is 1 and
// retrieveFlag is 0; the same packet with retrieveFlag 1 asks for a retrieval.
typeRemoteQRQuery::typeRemoteQRQuery()
    : PacketScheme(ProtocolName, SessionName, "RemoteQRQuery", 15001) {
    add<GUID>("poolGUID", 1);
    add<int32_t>("dicomQueryLevel", 1);
    addBlob(*this, "dicomQueryTags");
    add<int32_t>("retrieveFlag", 1);
    closeVersion();
}

} // namespace RemoteQRSession

namespace RemoteQRInfoSession {

// Sent by the constructor of the client's RemoteQRInfoQuery, which makes it the first message that
// query sends.
typeRemoteQRInfoQuery::typeRemoteQRInfoQuery()
    : PacketScheme(ProtocolName, SessionName, "RemoteQRInfoQuery", 16000) {
    closeVersion();
}

typeRemoteQRRequestInfo::typeRemoteQRRequestInfo()
    : PacketScheme(ProtocolName, SessionName, "RemoteQRRequestInfo", 16001) {
    closeVersion();
}

// The client passes this single number on through signalNumberOfPacs.
typeRemoteQRInformation::typeRemoteQRInformation()
    : PacketScheme(ProtocolName, SessionName, "RemoteQRInformation", 16002) {
    add<int32_t>("numberOfPacs", 1);
    closeVersion();
}

// The blob is read back as an Item and kept by the client as its latest progress.
typeRemoteQRProgress::typeRemoteQRProgress()
    : PacketScheme(ProtocolName, SessionName, "RemoteQRProgress", 16003) {
    addBlob(*this, "information");
    closeVersion();
}

// The client holds IDs as int16_t, so an ID must not exceed 32767; 16004, the highest here, fits.
typeRemoteQRClearRetrieveNotification::typeRemoteQRClearRetrieveNotification()
    : PacketScheme(ProtocolName, SessionName, "RemoteQRClearRetrieveNotification", 16004) {
    closeVersion();
}

} // namespace RemoteQRInfoSession

namespace {

// One object per message type, local to this file. Their constructors run in this order, but the
// order relative to static objects of other source files is not fixed, so no static constructor
// elsewhere should use a scheme.
typeDCMAdapterQuery instanceDCMAdapterQuery;
typeDCMAdapterRetrieve instanceDCMAdapterRetrieve;
typeDCMAdapterQRResults instanceDCMAdapterQRResults;
typeDCMAdapterQRFinished instanceDCMAdapterQRFinished;
typeDCMAdapterProgress instanceDCMAdapterProgress;
RemoteQRSession::typeRemoteQRQuery instanceRemoteQRQuery;
RemoteQRInfoSession::typeRemoteQRInfoQuery instanceRemoteQRInfoQuery;
RemoteQRInfoSession::typeRemoteQRRequestInfo instanceRemoteQRRequestInfo;
RemoteQRInfoSession::typeRemoteQRInformation instanceRemoteQRInformation;
RemoteQRInfoSession::typeRemoteQRProgress instanceRemoteQRProgress;
RemoteQRInfoSession::typeRemoteQRClearRetrieveNotification instanceRemoteQRClearRetrieveNotification;

} // namespace

// The extern declarations in the header give these const pointers external linkage; without them
// each would be private to this file. Only the two adapter messages that the client reads get a
// pointer.
PacketScheme* const DCMAdapterQRResults = &instanceDCMAdapterQRResults;
PacketScheme* const DCMAdapterQRFinished = &instanceDCMAdapterQRFinished;

namespace RemoteQRSession {
// The client has a nested class of the same name, so code inside it must reach this pointer
// through its namespace.
PacketScheme* const RemoteQRQuery = &instanceRemoteQRQuery;
} // namespace RemoteQRSession

namespace RemoteQRInfoSession {
// The client sends the first two and the last of these, and compares incoming IDs against
// RemoteQRInformation and RemoteQRProgress.
PacketScheme* const RemoteQRInfoQuery = &instanceRemoteQRInfoQuery;
PacketScheme* const RemoteQRRequestInfo = &instanceRemoteQRRequestInfo;
PacketScheme* const RemoteQRInformation = &instanceRemoteQRInformation;
PacketScheme* const RemoteQRProgress = &instanceRemoteQRProgress;
PacketScheme* const RemoteQRClearRetrieveNotification = &instanceRemoteQRClearRetrieveNotification;
} // namespace RemoteQRInfoSession

} // namespace RemoteQRProtocol
} // namespace qen
