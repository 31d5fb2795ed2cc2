// qen::RepositoryProtocol: the member declarations of the repository records and their static
// scheme objects, built before main and kept until the program ends. The declaration order
// fixes every offset, so it follows the records' wire layout member by member.
#include "repo/qenRepositoryProtocol.h"
#include "core/types/qenFormat.h"
#include "core/types/qenGUID.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenPacket.h"

#include <cstring>

namespace qen {
namespace RepositoryProtocol {

// These records are used below as element types of arrays, so their size is part of the wire
// layout. If padding or a new field changed one of them, the build stops here instead of shifting
// every element after the first.
static_assert(sizeof(CubeInfoRecord) == 4 && sizeof(ReferenceRecord) == 44 &&
              sizeof(ReferenceFIXITRecord) == 48);
// Dates travel as the date record's 8 bytes.
static_assert(sizeof(GregorianDate) == 8);

// Turns a received character member into a String, cutting it at the first zero byte. The
// terminator is optional: text that fills its whole length is taken in full.
String textOfBytes(const unsigned char* bytes, unsigned length) {
    // Null or empty input ends here, so memchr and the pointer subtraction below never see a null
    // pointer.
    if (!bytes || !length)
        return String();
    // The search is bounded by length, so text without a terminator does not lead the scan past
    // the received bytes.
    const void* end = std::memchr(bytes, 0, length);
    // For the four bytes 'a', 'b', 0, 'c' the terminator is found at offset 2 and the text is
    // "ab"; for 'a', 'b', 'c' without a zero, end is null and all 3 bytes count.
    const size_t size = end ? size_t(static_cast<const unsigned char*>(end) - bytes) : length;
    // The size is passed along because the bytes need not end in a zero, which a constructor
    // taking only a pointer would rely on.
    return String(reinterpret_cast<const char*>(bytes), size);
}

// Reads one GUID from the start of a byte range. Too few bytes are not reported as an error: the
// caller gets a default GUID and has to test for it if the member is required.
GUID guidOfBytes(const unsigned char* bytes, unsigned length) {
    GUID guid;
    // Longer input is accepted and only its first GUID::Size bytes are used; shorter input is not
    // copied in part, so the result is either a complete GUID or the untouched default.
    if (bytes && length >= GUID::Size)
        std::memcpy(guid.data(), bytes, GUID::Size);
    return guid;
}

// Splits a byte range into whole GUIDs, keeping their order and any duplicates.
Vector<GUID> guidsOfBytes(const unsigned char* bytes, unsigned length) {
    // The division drops an incomplete GUID at the end: bytes for two and a half GUIDs give two
    // entries. Null bytes give a count of 0 whatever the length says, so the loop below never
    // reads through a null pointer.
    Vector<GUID> guids(bytes ? length / GUID::Size : 0);
    // Copied byte by byte: a received array need not sit on an 8-byte boundary.
    for (size_t i = 0; i < guids.size(); ++i)
        std::memcpy(guids[i].data(), bytes + i * GUID::Size, GUID::Size);
    return guids;
}

// Looks the member up by name and lets textOfBytes decide where the text ends, so a member without
// bytes reads as an empty String.
String readText(const Packet& packet, const char* name) {
    // Starts at 0 so that textOfBytes gets a defined length even if getBuffer were to leave it
    // alone.
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(name, length);
    return textOfBytes(bytes, length);
}

// Returns an item that can outlive the packet it was read from.
Item readItem(const Packet& packet, const char* name) {
    // The packet hands out a view of its bytes; assigning it copies them.
    const Item view = packet.getItem(name);
    // Built empty and assigned in a second step. Folding both into one declaration would run the
    // copy constructor instead of the assignment, and the note above promises a copy of the bytes
    // only for assignment.
    Item copy;
    copy = view;
    // The caller gets an item with no store set, whatever the view had.
    copy.setStore(nullptr);
    return copy;
}

// A missing or short member comes back as the default GUID through guidOfBytes, so the caller
// cannot tell it from a default GUID that was really sent.
GUID readGUID(const Packet& packet, const char* name) {
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(name, length);
    return guidOfBytes(bytes, length);
}

// The number of GUIDs follows from the member's byte length alone; no separate count is read or
// compared.
Vector<GUID> readGUIDs(const Packet& packet, const char* name) {
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(name, length);
    return guidsOfBytes(bytes, length);
}

namespace {

// The second argument of add is the element count: 1 declares a single value and -1 a member whose
// length varies from packet to packet. The class set on the returned member is what marks these
// chars as text.
void addText(PacketScheme& scheme, const char* name) {
    scheme.add<char>(name, -1)->typeClass = PacketScheme::ClassText;
}

// The encoded bytes of a qen::Item.
void addItem(PacketScheme& scheme, const char* name) {
    // Items, keys and plain bytes are all declared as unsigned char of varying length, so the
    // class is the only thing that separates them in the scheme.
    scheme.add<unsigned char>(name, -1)->typeClass = PacketScheme::ClassBlob;
}

// A cipher key: its own class, so the item form and readers can tell it from other bytes.
void addKey(PacketScheme& scheme, const char* name) {
    scheme.add<unsigned char>(name, -1)->typeClass = PacketScheme::ClassKey;
}

// Plain bytes (flags, signatures, pixels) of the integer class.
void addBytes(PacketScheme& scheme, const char* name) {
    // Leaves the class as add set it, unlike the two helpers above.
    scheme.add<unsigned char>(name, -1);
}

// A format code is an int32 on the wire, but a record kept raw in the item form, apart from
// the counts and sizes beside it.
void addFormat(PacketScheme& scheme, const char* name) {
    scheme.add<FormatID>(name, 1)->typeClass = PacketScheme::ClassOther;
}

void addGUID(PacketScheme& scheme, const char* name) {
    scheme.add<GUID>(name, 1);
}

// The counterpart of readGUIDs: a list of any length, including none, with the GUIDs packed one
// after another.
void addGUIDs(PacketScheme& scheme, const char* name) {
    scheme.add<GUID>(name, -1);
}

// T cannot be deduced from the arguments, so each call names it. That type sets the member's width
// on the wire: changing int32_t to int64_t in one call would move every member declared after it.
template <class T>
void addScalar(PacketScheme& scheme, const char* name) {
    scheme.add<T>(name, 1);
}

// Every member of the two presentation-state layouts but the element size of the references.
template <class Reference>
void addPresentationStateMembers(PacketScheme& scheme) {
    // Both layouts start with the same twelve members, so a change made here alters the two of
    // them together.
    addText(scheme, "contentDescription");
    addScalar<double>(scheme, "level");
    addScalar<double>(scheme, "window");
    addScalar<double>(scheme, "topLeftX");
    addScalar<double>(scheme, "topLeftY");
    addScalar<double>(scheme, "bottomRightX");
    addScalar<double>(scheme, "bottomRightY");
    addItem(scheme, "graphicObjects");
    addItem(scheme, "textObjects");
    addText(scheme, "referencedSeriesUID");
    addText(scheme, "referencedSopClassUid");
    addItem(scheme, "referencedSopInstanceUids");
    // Only these two arrays depend on Reference. Three references take 3 * 44 = 132 bytes in one
    // layout and 3 * 48 = 144 in the other. The byte length does not always tell which one was
    // used: 528 bytes are 12 records of 44 or 11 of 48.
    scheme.add<Reference>("qenReferences", -1);
    scheme.add<Reference>("dicomReferences", -1);
    // Closes the version for both callers, so their constructors do not close one themselves.
    scheme.closeVersion();
}

} // namespace

// The null second argument stands where the session records further down pass their session's
// Name. The last argument is the number of the record, which both ends have to agree on.
typeRepository::typeRepository()
    : PacketScheme(ProtocolName, nullptr, "Repository", 100) {
    // Version 0 has no members; both pool GUIDs came with version 1.
    closeVersion();
    addGUID(*this, "pacsUploadPoolGUID");
    addGUID(*this, "sharePoolGUID");
    closeVersion();
}

typeEndOfRepository::typeEndOfRepository()
    : PacketScheme(ProtocolName, nullptr, "EndOfRepository", 101) {
    // A record without members still closes its version 0, as the others do.
    closeVersion();
}

// Version 0 ends after finalVersion, and flags came with version 1. Moving flags above the first
// closeVersion would change the layout of version 0 as well.
typeDatum::typeDatum()
    : PacketScheme(ProtocolName, nullptr, "Datum", 200) {
    addGUID(*this, "datumGUID");
    addGUID(*this, "creatorUserGUID");
    addScalar<int32_t>(*this, "version");
    addScalar<int32_t>(*this, "finalVersion");
    closeVersion();
    addScalar<int32_t>(*this, "flags");
    closeVersion();
}

typeEndOfDatum::typeEndOfDatum()
    : PacketScheme(ProtocolName, nullptr, "EndOfDatum", 201) {
    closeVersion();
}

typeDatumExtImage::typeDatumExtImage()
    : PacketScheme(ProtocolName, nullptr, "DatumExtImage", 202) {
    addFormat(*this, "externalFormat");
    addFormat(*this, "internalFormat");
    addScalar<int32_t>(*this, "resolutionReduce");
    addScalar<int32_t>(*this, "dimensionInterpretation");
    // The scheme does not fix how many numbers these three arrays hold, so a reader has to check
    // the received length before it indexes them.
    add<int32_t>("extents", -1);
    add<double>("origin", -1);
    add<double>("spacing", -1);
    addScalar<double>(*this, "scaleScalar");
    addScalar<double>(*this, "biasScalar");
    addScalar<double>(*this, "minScalar");
    addScalar<double>(*this, "maxScalar");
    closeVersion();
}

typeDatumExtDICOM::typeDatumExtDICOM()
    : PacketScheme(ProtocolName, nullptr, "DatumExtDICOM", 203) {
    // The twelve text members are declared in the order of this list, which is therefore wire
    // order: sorting the names or inserting one in the middle moves the members behind it.
    for (const char* name :
         {"patientID", "patientName", "patientBirth", "patientSex", "studyInstanceUID", "studyDescription",
          "studyID", "seriesInstanceUID", "seriesDescription", "seriesNumber", "modality", "sopClassUid"})
        addText(*this, name);
    addScalar<int32_t>(*this, "windowAvailable");
    addScalar<double>(*this, "windowCenter");
    addScalar<double>(*this, "windowWidth");
    addScalar<int32_t>(*this, "windowInverted");
    addScalar<int32_t>(*this, "dateAvailable");
    addScalar<int32_t>(*this, "timeAvailable");
    // The date is declared as a single raw record, so it relies on the size check at the top of
    // the file.
    addScalar<GregorianDate>(*this, "date");
    addScalar<int32_t>(*this, "pseudonymization");
    addScalar<int32_t>(*this, "interpret3DasMulti2D");
    addScalar<GregorianDate>(*this, "studyDate");
    addScalar<int32_t>(*this, "bitsStored");
    addItem(*this, "extraTags");
    closeVersion();
}

typeDatumExtFile::typeDatumExtFile()
    : PacketScheme(ProtocolName, nullptr, "DatumExtFile", 205) {
    // Passed to add by address. Static storage keeps the value valid after the constructor
    // returns, so it does not matter whether the scheme copies it or keeps the pointer.
    static const int32_t defaultDataType = 1;
    addGUID(*this, "poolGUID");
    addText(*this, "multiFileID");
    // 64 bits wide because a set of files can exceed the 2147483647 bytes an int32 can count.
    addScalar<int64_t>(*this, "totalByteSize");
    addScalar<int32_t>(*this, "numberOfFiles");
    addBytes(*this, "signatures");
    // The one member here declared with a default value, 1.
    add<int32_t>("dataType", 1, &defaultDataType);
    addGUID(*this, "extraFilenameGUID");
    // Whether the files were fetched again during this run: meaningless after a restart, so
    // the local store never keeps it.
    add<int32_t>("filesWereRefreshed", 1)->flags = FlagNotInItem;
    addScalar<int32_t>(*this, "noFileNeeded");
    closeVersion();
}

typeDatumExtCube::typeDatumExtCube()
    : PacketScheme(ProtocolName, nullptr, "DatumExtCube", 206) {
    addScalar<uint64_t>(*this, "fileSize");
    addScalar<int32_t>(*this, "usedLossyCompression");
    addScalar<int32_t>(*this, "improvedDataHandling");
    addText(*this, "cacheFilePath");
    addBytes(*this, "cubeFlags");
    // Each entry is a 4-byte record, so information on 1000 cubes takes 4000 bytes, and the entry
    // count is the byte length divided by 4.
    add<CubeInfoRecord>("cubeInfo", -1);
    addKey(*this, "encryptionKey");
    closeVersion();
}

typeDatumExtThumb::typeDatumExtThumb()
    : PacketScheme(ProtocolName, nullptr, "DatumExtThumb", 207) {
    addFormat(*this, "format");
    addScalar<int32_t>(*this, "width");
    addScalar<int32_t>(*this, "height");
    addBytes(*this, "data");
    closeVersion();
}

typeDatumExtAnno::typeDatumExtAnno()
    : PacketScheme(ProtocolName, nullptr, "DatumExtAnno", 208) {
    addScalar<uint32_t>(*this, "annoUID");
    addScalar<int32_t>(*this, "type");
    addText(*this, "description");
    addScalar<int32_t>(*this, "isDeleted");
    addScalar<int64_t>(*this, "lastEvent");
    // The four coordinates are floats of 4 bytes, unlike the doubles of the presentation state; a
    // reader has to use the same width.
    addScalar<float>(*this, "x0");
    addScalar<float>(*this, "y0");
    addScalar<float>(*this, "x1");
    addScalar<float>(*this, "y1");
    closeVersion();
}

typeDatumExtMeta_V2::typeDatumExtMeta_V2()
    : PacketScheme(ProtocolName, nullptr, "DatumExtMeta_V2", 209) {
    addScalar<int32_t>(*this, "importFailed");
    // The merge of a received list compares this time to decide whether the local meta data is
    // replaced and whether an item counts as new.
    addScalar<int64_t>(*this, "importTime");
    addItem(*this, "extraMetaData");
    closeVersion();
}

// The users list belongs to version 0 and hides to version 1, so a reader of an older record has
// to cope with hides being absent.
typeDatumExtAccess::typeDatumExtAccess()
    : PacketScheme(ProtocolName, nullptr, "DatumExtAccess", 210) {
    addScalar<int64_t>(*this, "lastAccess");
    addGUIDs(*this, "users");
    addGUIDs(*this, "favorites");
    addGUIDs(*this, "viewed");
    closeVersion();
    addGUIDs(*this, "hides");
    closeVersion();
}

// Differs from DatumExtThumb by compressedFormat in second place. A further version can only
// append members, so putting one in the middle, which moves width, height and data, takes a scheme
// and a number of its own.
typeDatumExtThumbV2::typeDatumExtThumbV2()
    : PacketScheme(ProtocolName, nullptr, "DatumExtThumbV2", 212) {
    addFormat(*this, "format");
    addFormat(*this, "compressedFormat");
    addScalar<int32_t>(*this, "width");
    addScalar<int32_t>(*this, "height");
    addBytes(*this, "data");
    closeVersion();
}

typeDatumExtPolicy_V2::typeDatumExtPolicy_V2()
    : PacketScheme(ProtocolName, nullptr, "DatumExtPolicy_V2", 213) {
    addScalar<int32_t>(*this, "localDeleteEnabled");
    addScalar<int32_t>(*this, "deadlineEnabled");
    addScalar<double>(*this, "localDeleteTime");
    addScalar<double>(*this, "deadlineTime");
    addGUID(*this, "poolGUID");
    // Encoded as one item, so the list of policies can change its content without a change to this
    // layout.
    addItem(*this, "policies");
    closeVersion();
}

typeDatumExtUidIndexMap::typeDatumExtUidIndexMap()
    : PacketScheme(ProtocolName, nullptr, "DatumExtUidIndexMap", 214) {
    // Spelled with a capital U, unlike the other member names. Members are looked up by name, so
    // the spelling has to stay the same here and in the readers.
    addItem(*this, "UidIndexMap");
    closeVersion();
}

typeDatumExtPresentationState::typeDatumExtPresentationState()
    : PacketScheme(ProtocolName, nullptr, "DatumExtPresentationState", 215) {
    addPresentationStateMembers<ReferenceRecord>(*this);
}

typeDatumExtPresentationState_FIXIT::typeDatumExtPresentationState_FIXIT()
    : PacketScheme(ProtocolName, nullptr, "DatumExtPresentationState_FIXIT", 215) {
    // Carries the same number, 215, as the plain layout, so the number alone does not say whether
    // the references are 44 or 48 bytes long.
    addPresentationStateMembers<ReferenceFIXITRecord>(*this);
}

typeDatumExtContact::typeDatumExtContact()
    : PacketScheme(ProtocolName, nullptr, "DatumExtContact", 218) {
    addText(*this, "userName");
    // Received contacts are matched to local ones by this GUID and not by the datum's own; the
    // name and flags are then compared to see whether the contact changed.
    addGUID(*this, "userGUID");
    addScalar<int32_t>(*this, "userFlags");
    closeVersion();
}

typeDatumExtAudioInfo::typeDatumExtAudioInfo()
    : PacketScheme(ProtocolName, nullptr, "DatumExtAudioInfo", 219) {
    // The merge of a list replaces existing audio info only when the received item has the higher
    // version.
    addScalar<uint32_t>(*this, "totalFrames");
    addScalar<uint32_t>(*this, "sampleRate");
    addFormat(*this, "compressionFormat");
    addScalar<uint32_t>(*this, "totalSamples");
    addScalar<uint32_t>(*this, "totalBytes");
    closeVersion();
}

typeDatumExtAudioData::typeDatumExtAudioData()
    : PacketScheme(ProtocolName, nullptr, "DatumExtAudioData", 220) {
    addScalar<uint32_t>(*this, "totalFrames");
    addScalar<uint32_t>(*this, "totalBytes");
    addText(*this, "cacheFilePath");
    addKey(*this, "encryptionKey");
    closeVersion();
}

typeDatumExtStructuredReport::typeDatumExtStructuredReport()
    : PacketScheme(ProtocolName, nullptr, "DatumExtStructuredReport", 230) {
    addItem(*this, "root");
    closeVersion();
}

typeImportTransferFinished::typeImportTransferFinished()
    : PacketScheme(ProtocolName, nullptr, "ImportTransferFinished", 1000) {
    addScalar<int32_t>(*this, "status");
    closeVersion();
}

typeScanProgress::typeScanProgress()
    : PacketScheme(ProtocolName, nullptr, "ScanProgress", 1001) {
    addText(*this, "path");
    closeVersion();
}

namespace UploadDatumMetaSession {

// From here on the records pass a session's Name as second argument, which ties them to that
// session. It also lets several sessions use the same record name, as SelectDatum and Data do.
typeUploadDatumMetaQuery::typeUploadDatumMetaQuery()
    : PacketScheme(ProtocolName, Name, "UploadDatumMetaQuery", 303) {
    closeVersion();
}

typeUpdateDatumAck::typeUpdateDatumAck()
    : PacketScheme(ProtocolName, Name, "UpdateDatumAck", 304) {
    addScalar<int32_t>(*this, "resultSuccess");
    addScalar<int32_t>(*this, "version");
    closeVersion();
}

typeStayAliveHack::typeStayAliveHack()
    : PacketScheme(ProtocolName, Name, "StayAliveHack", 305) {
    // Without members, the arrival of the packet is all it can tell.
    closeVersion();
}

} // namespace UploadDatumMetaSession

namespace CubeDownloadSession {

typeCubeDownloadSelectDatum::typeCubeDownloadSelectDatum()
    : PacketScheme(ProtocolName, Name, "CubeDownloadSelectDatum", 310) {
    addGUID(*this, "datumGUID");
    closeVersion();
}

typeCubeDownloadRequest::typeCubeDownloadRequest()
    : PacketScheme(ProtocolName, Name, "CubeDownloadRequest", 311) {
    // Only indexes are sent, so the datum they refer to has to be known from a
    // CubeDownloadSelectDatum before. One request can name several cubes.
    add<uint32_t>("realIndexes", -1);
    closeVersion();
}

// The coded cube follows the fixed part as cargo.
typeCubeDownloadData::typeCubeDownloadData()
    : PacketScheme(ProtocolName, Name, "CubeDownloadData", 312, CargoLimit) {
    // Names the cube the cargo belongs to, so the receiver can place it without relying on the
    // order of the answers.
    addScalar<uint32_t>(*this, "realIndex");
    addFormat(*this, "compressionFormat");
    closeVersion();
}

typeCubeDownloadFeedback::typeCubeDownloadFeedback()
    : PacketScheme(ProtocolName, Name, "CubeDownloadFeedback", 313) {
    addScalar<uint32_t>(*this, "position");
    closeVersion();
}

typeCubeDownloadBlock::typeCubeDownloadBlock()
    : PacketScheme(ProtocolName, Name, "CubeDownloadBlock", 314) {
    closeVersion();
}

} // namespace CubeDownloadSession

namespace RepositoryDownloadSession {

typeRepositoryQuery::typeRepositoryQuery()
    : PacketScheme(ProtocolName, Name, "RepositoryQuery", 102) {
    closeVersion();
}

} // namespace RepositoryDownloadSession

namespace ThumbnailDownloadSession {

typeDatumExtThumbQuery::typeDatumExtThumbQuery()
    : PacketScheme(ProtocolName, Name, "DatumExtThumbQuery", 302) {
    // Each query names its datum, so it depends on no earlier selection.
    addGUID(*this, "datumGUID");
    closeVersion();
}

} // namespace ThumbnailDownloadSession

namespace AudioDataDownloadSession {

typeSelectDatum::typeSelectDatum()
    : PacketScheme(ProtocolName, Name, "SelectDatum", 315) {
    addGUID(*this, "datumGUID");
    // The downloading side states the byte position along with the datum. It has the same unsigned
    // 32-bit type as totalBytes of the audio records, so both cover the same range.
    addScalar<uint32_t>(*this, "bytePos");
    closeVersion();
}

// One coded audio frame as cargo.
typeData::typeData()
    : PacketScheme(ProtocolName, Name, "Data", 317, CargoLimit) {
    closeVersion();
}

} // namespace AudioDataDownloadSession

namespace AudioDataUploadSession {

typeSelectDatum::typeSelectDatum()
    : PacketScheme(ProtocolName, Name, "SelectDatum", 318) {
    // Unlike the download's SelectDatum this one carries no position; in an upload the position
    // travels in a separate ServerPos record.
    addGUID(*this, "datumGUID");
    closeVersion();
}

typeServerPos::typeServerPos()
    : PacketScheme(ProtocolName, Name, "ServerPos", 319) {
    addScalar<uint32_t>(*this, "bytePos");
    closeVersion();
}

// One coded audio frame as cargo.
typeData::typeData()
    : PacketScheme(ProtocolName, Name, "Data", 320, CargoLimit) {
    closeVersion();
}

typeDataAck::typeDataAck()
    : PacketScheme(ProtocolName, Name, "DataAck", 321) {
    // Holds a byte position and not a frame number, in the same type as ServerPos, so the two can
    // be compared directly.
    addScalar<uint32_t>(*this, "bytePos");
    closeVersion();
}

} // namespace AudioDataUploadSession

namespace DownloadDatumMetaSession {

typeSelectDatum::typeSelectDatum()
    : PacketScheme(ProtocolName, Name, "SelectDatum", 350) {
    addGUID(*this, "datumGUID");
    // The same signed type as the version member of the Datum record.
    addScalar<int32_t>(*this, "sendVersionHigher");
    closeVersion();
}

} // namespace DownloadDatumMetaSession

namespace {

// Within this file the schemes are built from top to bottom. Their order against static objects of
// other source files is not fixed by the language, so the constructor of such an object must not
// read a scheme yet, even though the pointers below are already set.
typeRepository instanceRepository;
typeEndOfRepository instanceEndOfRepository;
typeDatum instanceDatum;
typeEndOfDatum instanceEndOfDatum;
typeDatumExtImage instanceDatumExtImage;
typeDatumExtDICOM instanceDatumExtDICOM;
typeDatumExtFile instanceDatumExtFile;
typeDatumExtCube instanceDatumExtCube;
typeDatumExtThumb instanceDatumExtThumb;
typeDatumExtAnno instanceDatumExtAnno;
typeDatumExtMeta_V2 instanceDatumExtMeta_V2;
typeDatumExtAccess instanceDatumExtAccess;
typeDatumExtThumbV2 instanceDatumExtThumbV2;
typeDatumExtPolicy_V2 instanceDatumExtPolicy_V2;
typeDatumExtUidIndexMap instanceDatumExtUidIndexMap;
typeDatumExtPresentationState instanceDatumExtPresentationState;
typeDatumExtPresentationState_FIXIT instanceDatumExtPresentationState_FIXIT;
typeDatumExtContact instanceDatumExtContact;
typeDatumExtAudioInfo instanceDatumExtAudioInfo;
typeDatumExtAudioData instanceDatumExtAudioData;
typeDatumExtStructuredReport instanceDatumExtStructuredReport;
typeImportTransferFinished instanceImportTransferFinished;
typeScanProgress instanceScanProgress;

UploadDatumMetaSession::typeUploadDatumMetaQuery instanceUploadDatumMetaQuery;
UploadDatumMetaSession::typeUpdateDatumAck instanceUpdateDatumAck;
UploadDatumMetaSession::typeStayAliveHack instanceStayAliveHack;
CubeDownloadSession::typeCubeDownloadSelectDatum instanceCubeDownloadSelectDatum;
CubeDownloadSession::typeCubeDownloadRequest instanceCubeDownloadRequest;
CubeDownloadSession::typeCubeDownloadData instanceCubeDownloadData;
CubeDownloadSession::typeCubeDownloadFeedback instanceCubeDownloadFeedback;
CubeDownloadSession::typeCubeDownloadBlock instanceCubeDownloadBlock;
RepositoryDownloadSession::typeRepositoryQuery instanceRepositoryQuery;
ThumbnailDownloadSession::typeDatumExtThumbQuery instanceDatumExtThumbQuery;
// The session is part of the instance name because all instances share this one unnamed namespace,
// while typeSelectDatum exists in three sessions and typeData in two.
AudioDataDownloadSession::typeSelectDatum instanceAudioDownloadSelectDatum;
AudioDataDownloadSession::typeData instanceAudioDownloadData;
AudioDataUploadSession::typeSelectDatum instanceAudioUploadSelectDatum;
AudioDataUploadSession::typeServerPos instanceAudioUploadServerPos;
AudioDataUploadSession::typeData instanceAudioUploadData;
AudioDataUploadSession::typeDataAck instanceAudioUploadDataAck;
DownloadDatumMetaSession::typeSelectDatum instanceDownloadMetaSelectDatum;

} // namespace

// The addresses are constants, so the pointers hold their values before any constructor runs.
PacketScheme* const Repository = &instanceRepository;
// A const at namespace scope is private to its source file unless an earlier declaration makes it
// extern, so other files can link to these pointers only through such a declaration.
PacketScheme* const EndOfRepository = &instanceEndOfRepository;
// After this line a plain Datum inside this namespace means the scheme pointer and hides the class
// qen::Datum.
PacketScheme* const Datum = &instanceDatum;
PacketScheme* const EndOfDatum = &instanceEndOfDatum;
PacketScheme* const DatumExtImage = &instanceDatumExtImage;
PacketScheme* const DatumExtDICOM = &instanceDatumExtDICOM;
PacketScheme* const DatumExtFile = &instanceDatumExtFile;
PacketScheme* const DatumExtCube = &instanceDatumExtCube;
PacketScheme* const DatumExtThumb = &instanceDatumExtThumb;
PacketScheme* const DatumExtMeta_V2 = &instanceDatumExtMeta_V2;
PacketScheme* const DatumExtAccess = &instanceDatumExtAccess;
PacketScheme* const DatumExtPolicy_V2 = &instanceDatumExtPolicy_V2;
PacketScheme* const DatumExtUidIndexMap = &instanceDatumExtUidIndexMap;
PacketScheme* const DatumExtPresentationState = &instanceDatumExtPresentationState;
PacketScheme* const DatumExtPresentationState_FIXIT = &instanceDatumExtPresentationState_FIXIT;
PacketScheme* const DatumExtContact = &instanceDatumExtContact;
PacketScheme* const DatumExtAudioInfo = &instanceDatumExtAudioInfo;
PacketScheme* const DatumExtAudioData = &instanceDatumExtAudioData;
PacketScheme* const DatumExtStructuredReport = &instanceDatumExtStructuredReport;

// A qualified definition like this compiles only when the name is already declared in its session
// namespace, so a new record needs that declaration first.
PacketScheme* const UploadDatumMetaSession::UpdateDatumAck = &instanceUpdateDatumAck;
PacketScheme* const CubeDownloadSession::CubeDownloadSelectDatum = &instanceCubeDownloadSelectDatum;
PacketScheme* const CubeDownloadSession::CubeDownloadRequest = &instanceCubeDownloadRequest;
PacketScheme* const CubeDownloadSession::CubeDownloadData = &instanceCubeDownloadData;
PacketScheme* const CubeDownloadSession::CubeDownloadFeedback = &instanceCubeDownloadFeedback;
PacketScheme* const CubeDownloadSession::CubeDownloadBlock = &instanceCubeDownloadBlock;
PacketScheme* const RepositoryDownloadSession::RepositoryQuery = &instanceRepositoryQuery;
PacketScheme* const ThumbnailDownloadSession::DatumExtThumbQuery = &instanceDatumExtThumbQuery;
// Every pointer here has the same type, so the compiler does not notice a wrong instance. The
// download and upload sessions use equal names on the left, which makes the instance on the right
// the part to check.
PacketScheme* const AudioDataDownloadSession::SelectDatum = &instanceAudioDownloadSelectDatum;
PacketScheme* const AudioDataDownloadSession::Data = &instanceAudioDownloadData;
PacketScheme* const AudioDataUploadSession::SelectDatum = &instanceAudioUploadSelectDatum;
PacketScheme* const AudioDataUploadSession::ServerPos = &instanceAudioUploadServerPos;
PacketScheme* const AudioDataUploadSession::Data = &instanceAudioUploadData;
PacketScheme* const AudioDataUploadSession::DataAck = &instanceAudioUploadDataAck;
PacketScheme* const DownloadDatumMetaSession::SelectDatum = &instanceDownloadMetaSelectDatum;

} // namespace RepositoryProtocol
} // namespace qen
