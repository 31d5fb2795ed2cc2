// qen::RemoteQRProtocol: the messages of the server's adapter to the hospital's DICOM archives:
// searches and retrievals (session "RemoteQRSession"), archive information and retrieval
// progress (session "RemoteQRInfoSession"), and the adapter's own messages without a session.
#pragma once

#include "core/types/qenPacketScheme.h"

#include <cstdint>

namespace qen {
namespace RemoteQRProtocol {

inline constexpr const char* ProtocolName = "RemoteQRProtocol";

// A search or retrieval names DICOM attributes by their tag as (group << 16) | element.
constexpr int32_t dicomTag(uint16_t group, uint16_t element) {
    return int32_t(uint32_t(group) << 16 | element);
}

// Between the server and its DICOM adapter; the client never sends or reads them. The
// AE-title member is "storeSCPAETitle" in DCMAdapterQuery and "storescpAetitle" in
// DCMAdapterRetrieve: each uses its own name on the wire.
struct typeDCMAdapterQuery : PacketScheme {
    typeDCMAdapterQuery();
};
struct typeDCMAdapterRetrieve : PacketScheme {
    typeDCMAdapterRetrieve();
};
struct typeDCMAdapterProgress : PacketScheme {
    typeDCMAdapterProgress();
};
// One batch of results, and the end of a search or retrieval, on the search query's session.
struct typeDCMAdapterQRResults : PacketScheme {
    typeDCMAdapterQRResults();
};
struct typeDCMAdapterQRFinished : PacketScheme {
    typeDCMAdapterQRFinished();
};

extern PacketScheme* const DCMAdapterQRResults;
extern PacketScheme* const DCMAdapterQRFinished;

namespace RemoteQRSession {

inline constexpr const char* SessionName = "RemoteQRSession";

// A search (retrieveFlag 0) or a retrieval (any other value).
struct typeRemoteQRQuery : PacketScheme {
    typeRemoteQRQuery();
};

extern PacketScheme* const RemoteQRQuery;

} // namespace RemoteQRSession

namespace RemoteQRInfoSession {

inline constexpr const char* SessionName = "RemoteQRInfoSession";

struct typeRemoteQRInfoQuery : PacketScheme {
    typeRemoteQRInfoQuery();
};
struct typeRemoteQRRequestInfo : PacketScheme {
    typeRemoteQRRequestInfo();
};
struct typeRemoteQRInformation : PacketScheme {
    typeRemoteQRInformation();
};
struct typeRemoteQRProgress : PacketScheme {
    typeRemoteQRProgress();
};
struct typeRemoteQRClearRetrieveNotification : PacketScheme {
    typeRemoteQRClearRetrieveNotification();
};

extern PacketScheme* const RemoteQRInfoQuery;
extern PacketScheme* const RemoteQRRequestInfo;
extern PacketScheme* const RemoteQRInformation;
extern PacketScheme* const RemoteQRProgress;
extern PacketScheme* const RemoteQRClearRetrieveNotification;

} // namespace RemoteQRInfoSession
} // namespace RemoteQRProtocol
} // namespace qen
