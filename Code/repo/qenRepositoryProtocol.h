// qen::RepositoryProtocol: the records the client exchanges with the server's repository and
// audio repository services, which double as the layouts of data items and of the repository
// record in the local store. One scheme class per record, one static instance each, built
// before main; code reaches a scheme through the pointer named after its record.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class Packet;

namespace RepositoryProtocol {

// The protocol name of every scheme below, and the services that speak it.
inline constexpr const char* ProtocolName = "RepositoryProtocol";
inline constexpr const char* ServiceName = "repository";
inline constexpr const char* AudioServiceName = "audiorepositoryservice";

// The cargo limit of the records that carry a coded cube or an audio frame as cargo.
inline constexpr uint32_t CargoLimit = 0xFFFFFF;

// Element records whose meaning belongs to the readers of the cube and presentation-state
// records: the schemes need only their sizes, and they travel as raw bytes.
struct CubeInfoRecord {
    unsigned char bytes[4];
};
struct ReferenceRecord {
    unsigned char bytes[44];
};
// The same reference followed by four bytes, as an older writer laid it out.
struct ReferenceFIXITRecord {
    unsigned char bytes[48];
};

// The lenient readers below, on a member's bytes as the packet hands them out (null when the
// member is missing); RecordMembers reads members found once through the same ones.
String textOfBytes(const unsigned char* bytes, unsigned length);
GUID guidOfBytes(const unsigned char* bytes, unsigned length);
Vector<GUID> guidsOfBytes(const unsigned char* bytes, unsigned length);

// A text member of an extension record, read leniently: a member that is missing or empty
// gives the empty text, one without a terminating NUL gives all of its bytes. Logs nothing,
// so what a server leaves out costs no error line.
String readText(const Packet& packet, const char* name);
// An item member as an item of its own: a copy that outlives the packet and names no store.
Item readItem(const Packet& packet, const char* name);
// A GUID member; the zero GUID when the member holds none.
GUID readGUID(const Packet& packet, const char* name);
// Every GUID of an array member, in packet order.
Vector<GUID> readGUIDs(const Packet& packet, const char* name);

// Top-level records, in declaration order.
struct typeRepository : PacketScheme {
    typeRepository();
};
struct typeEndOfRepository : PacketScheme {
    typeEndOfRepository();
};
struct typeDatum : PacketScheme {
    typeDatum();
};
struct typeEndOfDatum : PacketScheme {
    typeEndOfDatum();
};
struct typeDatumExtImage : PacketScheme {
    typeDatumExtImage();
};
struct typeDatumExtDICOM : PacketScheme {
    typeDatumExtDICOM();
};
struct typeDatumExtFile : PacketScheme {
    typeDatumExtFile();
};
struct typeDatumExtCube : PacketScheme {
    typeDatumExtCube();
};
struct typeDatumExtThumb : PacketScheme {
    typeDatumExtThumb();
};
struct typeDatumExtAnno : PacketScheme {
    typeDatumExtAnno();
};
struct typeDatumExtMeta_V2 : PacketScheme {
    typeDatumExtMeta_V2();
};
struct typeDatumExtAccess : PacketScheme {
    typeDatumExtAccess();
};
struct typeDatumExtThumbV2 : PacketScheme {
    typeDatumExtThumbV2();
};
struct typeDatumExtPolicy_V2 : PacketScheme {
    typeDatumExtPolicy_V2();
};
struct typeDatumExtUidIndexMap : PacketScheme {
    typeDatumExtUidIndexMap();
};
struct typeDatumExtPresentationState : PacketScheme {
    typeDatumExtPresentationState();
};
struct typeDatumExtPresentationState_FIXIT : PacketScheme {
    typeDatumExtPresentationState_FIXIT();
};
struct typeDatumExtContact : PacketScheme {
    typeDatumExtContact();
};
struct typeDatumExtAudioInfo : PacketScheme {
    typeDatumExtAudioInfo();
};
struct typeDatumExtAudioData : PacketScheme {
    typeDatumExtAudioData();
};
struct typeDatumExtStructuredReport : PacketScheme {
    typeDatumExtStructuredReport();
};
struct typeImportTransferFinished : PacketScheme {
    typeImportTransferFinished();
};
struct typeScanProgress : PacketScheme {
    typeScanProgress();
};

// The schemes that code builds from and fits to. DatumExtAnno, DatumExtThumbV2,
// ImportTransferFinished and ScanProgress are declared above but the client neither sends
// nor reads them, so they have no pointer.
extern PacketScheme* const Repository;
extern PacketScheme* const EndOfRepository;
extern PacketScheme* const Datum;
extern PacketScheme* const EndOfDatum;
extern PacketScheme* const DatumExtImage;
extern PacketScheme* const DatumExtDICOM;
extern PacketScheme* const DatumExtFile;
extern PacketScheme* const DatumExtCube;
extern PacketScheme* const DatumExtThumb;
extern PacketScheme* const DatumExtMeta_V2;
extern PacketScheme* const DatumExtAccess;
extern PacketScheme* const DatumExtPolicy_V2;
extern PacketScheme* const DatumExtUidIndexMap;
extern PacketScheme* const DatumExtPresentationState;
extern PacketScheme* const DatumExtPresentationState_FIXIT;
extern PacketScheme* const DatumExtContact;
extern PacketScheme* const DatumExtAudioInfo;
extern PacketScheme* const DatumExtAudioData;
extern PacketScheme* const DatumExtStructuredReport;

// Sessions: each is opened with its session ID; its records carry the session's name.

// Client: Datum, extension records, EndOfDatum. Server: UpdateDatumAck (and StayAliveHack).
namespace UploadDatumMetaSession {
inline constexpr const char* Name = "UploadDatumMetaSession";
inline constexpr int16_t SessionID = 1;
struct typeUploadDatumMetaQuery : PacketScheme {
    typeUploadDatumMetaQuery();
};
struct typeUpdateDatumAck : PacketScheme {
    typeUpdateDatumAck();
};
struct typeStayAliveHack : PacketScheme {
    typeStayAliveHack();
};
// UploadDatumMetaQuery and StayAliveHack have no pointer: nothing reads their members.
extern PacketScheme* const UpdateDatumAck;
} // namespace UploadDatumMetaSession

// Client: CubeDownloadSelectDatum, then requests and blocks. Server: one data record per cube
// and feedback.
namespace CubeDownloadSession {
inline constexpr const char* Name = "CubeDownloadSession";
inline constexpr int16_t SessionID = 2;
struct typeCubeDownloadSelectDatum : PacketScheme {
    typeCubeDownloadSelectDatum();
};
struct typeCubeDownloadRequest : PacketScheme {
    typeCubeDownloadRequest();
};
struct typeCubeDownloadData : PacketScheme {
    typeCubeDownloadData();
};
struct typeCubeDownloadFeedback : PacketScheme {
    typeCubeDownloadFeedback();
};
struct typeCubeDownloadBlock : PacketScheme {
    typeCubeDownloadBlock();
};
extern PacketScheme* const CubeDownloadSelectDatum;
extern PacketScheme* const CubeDownloadRequest;
extern PacketScheme* const CubeDownloadData;
extern PacketScheme* const CubeDownloadFeedback;
extern PacketScheme* const CubeDownloadBlock;
} // namespace CubeDownloadSession

// Client: RepositoryQuery. Server: Repository, each data item's records, EndOfRepository.
namespace RepositoryDownloadSession {
inline constexpr const char* Name = "RepositoryDownloadSession";
inline constexpr int16_t SessionID = 3;
struct typeRepositoryQuery : PacketScheme {
    typeRepositoryQuery();
};
extern PacketScheme* const RepositoryQuery;
} // namespace RepositoryDownloadSession

// Client: DatumExtThumbQuery. Server: DatumExtThumb.
namespace ThumbnailDownloadSession {
inline constexpr const char* Name = "ThumbnailDownloadSession";
inline constexpr int16_t SessionID = 4;
struct typeDatumExtThumbQuery : PacketScheme {
    typeDatumExtThumbQuery();
};
extern PacketScheme* const DatumExtThumbQuery;
} // namespace ThumbnailDownloadSession

// Client: SelectDatum with the byte position it holds. Server: Data frames.
namespace AudioDataDownloadSession {
inline constexpr const char* Name = "AudioDataDownloadSession";
inline constexpr int16_t SessionID = 6;
struct typeSelectDatum : PacketScheme {
    typeSelectDatum();
};
struct typeData : PacketScheme {
    typeData();
};
extern PacketScheme* const SelectDatum;
extern PacketScheme* const Data;
} // namespace AudioDataDownloadSession

// Client: SelectDatum, then Data frames. Server: ServerPos, then DataAck.
namespace AudioDataUploadSession {
inline constexpr const char* Name = "AudioDataUploadSession";
inline constexpr int16_t SessionID = 7;
struct typeSelectDatum : PacketScheme {
    typeSelectDatum();
};
struct typeServerPos : PacketScheme {
    typeServerPos();
};
struct typeData : PacketScheme {
    typeData();
};
struct typeDataAck : PacketScheme {
    typeDataAck();
};
extern PacketScheme* const SelectDatum;
extern PacketScheme* const ServerPos;
extern PacketScheme* const Data;
extern PacketScheme* const DataAck;
} // namespace AudioDataUploadSession

// Client: SelectDatum. Server: Datum, extension records, EndOfDatum.
namespace DownloadDatumMetaSession {
inline constexpr const char* Name = "DownloadDatumMetaSession";
inline constexpr int16_t SessionID = 8;
struct typeSelectDatum : PacketScheme {
    typeSelectDatum();
};
extern PacketScheme* const SelectDatum;
} // namespace DownloadDatumMetaSession

} // namespace RepositoryProtocol
} // namespace qen
