// qen::RepositoryProtocol: every record's name, ID, session, versions and members at their
// offsets (from a table written out from the records' layouts, not from the declarations), a
// round trip of every record, the exact bytes of the field-less, cargo and older-version
// records, the two presentation-state layouts under one ID, the store form of the file record,
// and refusal of truncated, mis-suffixed and over-counted payloads of every record.
#include "repo/qenRepositoryProtocol.h"
#include "core/db/qenMemoryStore.h"
#include "core/types/qenFormat.h"
#include "core/types/qenGUID.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenSchemeTable.h"
#include "repo/qenRecordBytes.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

namespace Repo = qen::RepositoryProtocol;
using qen::Packet;
using qen::PacketScheme;
using qen::SmartPointer;
using qen::String;

// How a member is declared: element type, size, fixed or dynamic, and its class.
enum class Kind {
    // The enumerator picks the row of infoOf that a scheme element is compared with. Several share
    // a C++ type and differ in class: Int32 and Format are both int, and Item, Key and Bytes are
    // all unsigned char. Choosing the wrong one of these makes the typeClass check fail although
    // size and type agree.
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float,
    Double,
    Guid,
    Format,
    Date,
    Text,
    Item,
    Key,
    Bytes,
    Int32s,
    UInt32s,
    Doubles,
    Guids,
    // The last three kinds are arrays of structured elements. infoOf gives them no C++ type, so
    // their element sizes of 4, 44 and 48 bytes tell them apart.
    CubeInfos,
    References,
    FixitReferences,
};

// What a scheme element should report for one Kind. The member table names a Kind, and both the
// layout check and the code that fills the records take sizes from here, so a wrong size shows up
// in both.
struct KindInfo {
    const std::type_info* type; // null: a record of the protocol's own, checked by size only
    // Bytes of one element. A fixed member occupies this many bytes in the record, a dynamic one
    // this many times its element count.
    uint32_t elementSize;
    bool dynamic;
    int32_t typeClass;
};

// Maps a Kind to its expected declaration. A new enumerator needs a case here, otherwise it falls
// through to the empty result at the end, whose element size is zero.
KindInfo infoOf(Kind kind) {
    switch (kind) {
    case Kind::Int32:
        return {&typeid(int), 4, false, PacketScheme::ClassInteger};
    case Kind::UInt32:
        return {&typeid(unsigned), 4, false, PacketScheme::ClassInteger};
    case Kind::Int64:
        // The type is compared through typeid, which tells long from long long even where both are
        // 8 bytes wide. The pairing with size 8 holds where long is 64 bits.
        return {&typeid(long), 8, false, PacketScheme::ClassInteger};
    case Kind::UInt64:
        return {&typeid(unsigned long), 8, false, PacketScheme::ClassInteger};
    case Kind::Float:
        return {&typeid(float), 4, false, PacketScheme::ClassFloat};
    case Kind::Double:
        return {&typeid(double), 8, false, PacketScheme::ClassFloat};
    case Kind::Guid:
        return {&typeid(qen::GUID), 32, false, PacketScheme::ClassGUID};
    case Kind::Format:
        // Same type and size as Int32, but a different class. The class matters in the store:
        // FormatCodesAndDatesAreStoredAsRawBytes shows a format code and a plain integer of one
        // record written in different forms.
        return {&typeid(int), 4, false, PacketScheme::ClassOther};
    case Kind::Date:
        return {&typeid(qen::GregorianDate), 8, false, PacketScheme::ClassOther};
    case Kind::Text:
        return {&typeid(char), 1, true, PacketScheme::ClassText};
    case Kind::Item:
        return {&typeid(unsigned char), 1, true, PacketScheme::ClassBlob};
    case Kind::Key:
        return {&typeid(unsigned char), 1, true, PacketScheme::ClassKey};
    case Kind::Bytes:
        return {&typeid(unsigned char), 1, true, PacketScheme::ClassInteger};
    case Kind::Int32s:
        return {&typeid(int), 4, true, PacketScheme::ClassInteger};
    case Kind::UInt32s:
        return {&typeid(unsigned), 4, true, PacketScheme::ClassInteger};
    case Kind::Doubles:
        return {&typeid(double), 8, true, PacketScheme::ClassFloat};
    case Kind::Guids:
        return {&typeid(qen::GUID), 32, true, PacketScheme::ClassGUID};
    case Kind::CubeInfos:
        // A null type makes the layout test skip its typeid comparison, which leaves the size, the
        // class and the dynamic index to be checked.
        return {nullptr, 4, true, PacketScheme::ClassOther};
    case Kind::References:
        return {nullptr, 44, true, PacketScheme::ClassOther};
    case Kind::FixitReferences:
        return {nullptr, 48, true, PacketScheme::ClassOther};
    }
    // Each enumerator has its own case above, so this is reached just for a value outside the
    // enumeration.
    return {};
}

// One expected member of a record. The same row drives the layout check, the filling of a packet
// and the reading back.
struct Field {
    const char* name;
    // Byte position in the record's fixed part. For a dynamic member this is where its 4-byte
    // element count sits, with the elements following after the fixed part.
    // CountsPastTheLimitOrTheBytesDoNotFit relies on this to overwrite a count in place.
    uint32_t offset;
    Kind kind;
    // The first record version that has the member. Datum's flags has 1: version 0 ends at byte
    // 72, and flags sits at offset 72 in the 76-byte version 1.
    int32_t version = 0;
};

// Expected totals of one record version. Both numbers are cumulative: DatumExtAccess goes from
// {20, 3} to {24, 4} because version 1 adds one array, whose count takes 4 bytes of the fixed
// part.
struct Version {
    uint32_t staticSize;
    uint32_t dynamicCount;
};

// One row of the expected table. The scheme pointer is borrowed, either from the protocol's own
// pointers or from the scheme objects declared below.
struct Record {
    PacketScheme* scheme;
    const char* fullName;
    const char* session; // null for the top-level records
    // Not a unique key: both presentation-state layouts use 215, so test traces print the full
    // name beside it.
    int16_t id;
    // Zero means that the record takes no cargo. The tests branch on this, because records with
    // cargo have no version suffix and get other packet flags.
    uint32_t cargoLimit;
    // Oldest first. The index is the version number and back() is the newest version, from which
    // the tests build the expected suffix.
    std::vector<Version> versions;
    // In declaration order, because the layout test numbers the dynamic members by walking this
    // list.
    std::vector<Field> fields;
};

// The declared-only records have no pointer; their classes build equal schemes.
Repo::typeDatumExtAnno annoScheme;
// These objects live at namespace scope so that the addresses stored in the static table of
// records() stay valid for the whole run.
Repo::typeDatumExtThumbV2 thumbV2Scheme;
Repo::typeImportTransferFinished importTransferFinishedScheme;
Repo::typeScanProgress scanProgressScheme;
Repo::UploadDatumMetaSession::typeUploadDatumMetaQuery uploadDatumMetaQueryScheme;
Repo::UploadDatumMetaSession::typeStayAliveHack stayAliveHackScheme;

// The expected cargo limit, 16777215 in decimal, for the records that carry cargo. The tests treat
// other rows, which have zero here, as records with a version suffix.
constexpr uint32_t Cargo = 0xFFFFFF;

// The two presentation-state layouts differ only in the size of their reference records.
std::vector<Field> presentationStateFields(Kind references) {
    // Offsets follow alignment: the count of contentDescription takes bytes 0 to 3, and the double
    // after it starts at 8, which leaves a gap of 4. The last count, at 80, ends the fixed part at
    // 84. Eight of the members are dynamic, matching the {84, 8} in both rows that use this list.
    return {{"contentDescription", 0, Kind::Text},
            {"level", 8, Kind::Double},
            {"window", 16, Kind::Double},
            {"topLeftX", 24, Kind::Double},
            {"topLeftY", 32, Kind::Double},
            {"bottomRightX", 40, Kind::Double},
            {"bottomRightY", 48, Kind::Double},
            {"graphicObjects", 56, Kind::Item},
            {"textObjects", 60, Kind::Item},
            {"referencedSeriesUID", 64, Kind::Text},
            {"referencedSopClassUid", 68, Kind::Text},
            {"referencedSopInstanceUids", 72, Kind::Item},
            {"qenReferences", 76, references},
            {"dicomReferences", 80, references}};
}

// Built on the first call, which comes from a running test, so the namespace-scope schemes above
// already exist when their addresses are taken. Sizes can be checked by hand from the fields.
// DatumExtDICOM has twelve texts and one item, hence 13 dynamic members, and its date starts at 88
// because timeAvailable ends at 84 and the date needs a multiple of 8. Keep the fields of a row in
// declaration order.
const std::vector<Record>& records() {
    static const std::vector<Record> rows = {
        {Repo::Repository,
         "RepositoryProtocol::Repository",
         nullptr,
         100,
         0,
         {{0, 0}, {64, 0}},
         {{"pacsUploadPoolGUID", 0, Kind::Guid, 1}, {"sharePoolGUID", 32, Kind::Guid, 1}}},
        {Repo::EndOfRepository, "RepositoryProtocol::EndOfRepository", nullptr, 101, 0, {{0, 0}}, {}},
        {Repo::Datum,
         "RepositoryProtocol::Datum",
         nullptr,
         200,
         0,
         {{72, 0}, {76, 0}},
         {{"datumGUID", 0, Kind::Guid},
          {"creatorUserGUID", 32, Kind::Guid},
          {"version", 64, Kind::Int32},
          {"finalVersion", 68, Kind::Int32},
          {"flags", 72, Kind::Int32, 1}}},
        {Repo::EndOfDatum, "RepositoryProtocol::EndOfDatum", nullptr, 201, 0, {{0, 0}}, {}},
        {Repo::DatumExtImage,
         "RepositoryProtocol::DatumExtImage",
         nullptr,
         202,
         0,
         {{64, 3}},
         {{"externalFormat", 0, Kind::Format},
          {"internalFormat", 4, Kind::Format},
          {"resolutionReduce", 8, Kind::Int32},
          {"dimensionInterpretation", 12, Kind::Int32},
          {"extents", 16, Kind::Int32s},
          {"origin", 20, Kind::Doubles},
          {"spacing", 24, Kind::Doubles},
          {"scaleScalar", 32, Kind::Double},
          {"biasScalar", 40, Kind::Double},
          {"minScalar", 48, Kind::Double},
          {"maxScalar", 56, Kind::Double}}},
        {Repo::DatumExtDICOM,
         "RepositoryProtocol::DatumExtDICOM",
         nullptr,
         203,
         0,
         {{120, 13}},
         {{"patientID", 0, Kind::Text},
          {"patientName", 4, Kind::Text},
          {"patientBirth", 8, Kind::Text},
          {"patientSex", 12, Kind::Text},
          {"studyInstanceUID", 16, Kind::Text},
          {"studyDescription", 20, Kind::Text},
          {"studyID", 24, Kind::Text},
          {"seriesInstanceUID", 28, Kind::Text},
          {"seriesDescription", 32, Kind::Text},
          {"seriesNumber", 36, Kind::Text},
          {"modality", 40, Kind::Text},
          {"sopClassUid", 44, Kind::Text},
          {"windowAvailable", 48, Kind::Int32},
          {"windowCenter", 56, Kind::Double},
          {"windowWidth", 64, Kind::Double},
          {"windowInverted", 72, Kind::Int32},
          {"dateAvailable", 76, Kind::Int32},
          {"timeAvailable", 80, Kind::Int32},
          {"date", 88, Kind::Date},
          {"pseudonymization", 96, Kind::Int32},
          {"interpret3DasMulti2D", 100, Kind::Int32},
          {"studyDate", 104, Kind::Date},
          {"bitsStored", 112, Kind::Int32},
          {"extraTags", 116, Kind::Item}}},
        {Repo::DatumExtFile,
         "RepositoryProtocol::DatumExtFile",
         nullptr,
         205,
         0,
         {{104, 2}},
         {{"poolGUID", 0, Kind::Guid},
          {"multiFileID", 32, Kind::Text},
          {"totalByteSize", 40, Kind::Int64},
          {"numberOfFiles", 48, Kind::Int32},
          {"signatures", 52, Kind::Bytes},
          {"dataType", 56, Kind::Int32},
          {"extraFilenameGUID", 64, Kind::Guid},
          {"filesWereRefreshed", 96, Kind::Int32},
          {"noFileNeeded", 100, Kind::Int32}}},
        {Repo::DatumExtCube,
         "RepositoryProtocol::DatumExtCube",
         nullptr,
         206,
         0,
         {{32, 4}},
         {{"fileSize", 0, Kind::UInt64},
          {"usedLossyCompression", 8, Kind::Int32},
          {"improvedDataHandling", 12, Kind::Int32},
          {"cacheFilePath", 16, Kind::Text},
          {"cubeFlags", 20, Kind::Bytes},
          {"cubeInfo", 24, Kind::CubeInfos},
          {"encryptionKey", 28, Kind::Key}}},
        {Repo::DatumExtThumb,
         "RepositoryProtocol::DatumExtThumb",
         nullptr,
         207,
         0,
         {{16, 1}},
         {{"format", 0, Kind::Format},
          {"width", 4, Kind::Int32},
          {"height", 8, Kind::Int32},
          {"data", 12, Kind::Bytes}}},
        {&annoScheme,
         "RepositoryProtocol::DatumExtAnno",
         nullptr,
         208,
         0,
         {{40, 1}},
         {{"annoUID", 0, Kind::UInt32},
          {"type", 4, Kind::Int32},
          {"description", 8, Kind::Text},
          {"isDeleted", 12, Kind::Int32},
          {"lastEvent", 16, Kind::Int64},
          {"x0", 24, Kind::Float},
          {"y0", 28, Kind::Float},
          {"x1", 32, Kind::Float},
          {"y1", 36, Kind::Float}}},
        {Repo::DatumExtMeta_V2,
         "RepositoryProtocol::DatumExtMeta_V2",
         nullptr,
         209,
         0,
         {{20, 1}},
         {{"importFailed", 0, Kind::Int32},
          {"importTime", 8, Kind::Int64},
          {"extraMetaData", 16, Kind::Item}}},
        {Repo::DatumExtAccess,
         "RepositoryProtocol::DatumExtAccess",
         nullptr,
         210,
         0,
         {{20, 3}, {24, 4}},
         {{"lastAccess", 0, Kind::Int64},
          {"users", 8, Kind::Guids},
          {"favorites", 12, Kind::Guids},
          {"viewed", 16, Kind::Guids},
          {"hides", 20, Kind::Guids, 1}}},
        {&thumbV2Scheme,
         "RepositoryProtocol::DatumExtThumbV2",
         nullptr,
         212,
         0,
         {{20, 1}},
         {{"format", 0, Kind::Format},
          {"compressedFormat", 4, Kind::Format},
          {"width", 8, Kind::Int32},
          {"height", 12, Kind::Int32},
          {"data", 16, Kind::Bytes}}},
        {Repo::DatumExtPolicy_V2,
         "RepositoryProtocol::DatumExtPolicy_V2",
         nullptr,
         213,
         0,
         {{60, 1}},
         {{"localDeleteEnabled", 0, Kind::Int32},
          {"deadlineEnabled", 4, Kind::Int32},
          {"localDeleteTime", 8, Kind::Double},
          {"deadlineTime", 16, Kind::Double},
          {"poolGUID", 24, Kind::Guid},
          {"policies", 56, Kind::Item}}},
        {Repo::DatumExtUidIndexMap,
         "RepositoryProtocol::DatumExtUidIndexMap",
         nullptr,
         214,
         0,
         {{4, 1}},
         {{"UidIndexMap", 0, Kind::Item}}},
        {Repo::DatumExtPresentationState,
         "RepositoryProtocol::DatumExtPresentationState",
         nullptr,
         215,
         0,
         {{84, 8}},
         presentationStateFields(Kind::References)},
        {Repo::DatumExtPresentationState_FIXIT,
         "RepositoryProtocol::DatumExtPresentationState_FIXIT",
         nullptr,
         215,
         0,
         {{84, 8}},
         presentationStateFields(Kind::FixitReferences)},
        {Repo::DatumExtContact,
         "RepositoryProtocol::DatumExtContact",
         nullptr,
         218,
         0,
         {{44, 1}},
         {{"userName", 0, Kind::Text}, {"userGUID", 8, Kind::Guid}, {"userFlags", 40, Kind::Int32}}},
        {Repo::DatumExtAudioInfo,
         "RepositoryProtocol::DatumExtAudioInfo",
         nullptr,
         219,
         0,
         {{20, 0}},
         {{"totalFrames", 0, Kind::UInt32},
          {"sampleRate", 4, Kind::UInt32},
          {"compressionFormat", 8, Kind::Format},
          {"totalSamples", 12, Kind::UInt32},
          {"totalBytes", 16, Kind::UInt32}}},
        {Repo::DatumExtAudioData,
         "RepositoryProtocol::DatumExtAudioData",
         nullptr,
         220,
         0,
         {{16, 2}},
         {{"totalFrames", 0, Kind::UInt32},
          {"totalBytes", 4, Kind::UInt32},
          {"cacheFilePath", 8, Kind::Text},
          {"encryptionKey", 12, Kind::Key}}},
        {Repo::DatumExtStructuredReport,
         "RepositoryProtocol::DatumExtStructuredReport",
         nullptr,
         230,
         0,
         {{4, 1}},
         {{"root", 0, Kind::Item}}},
        {&importTransferFinishedScheme,
         "RepositoryProtocol::ImportTransferFinished",
         nullptr,
         1000,
         0,
         {{4, 0}},
         {{"status", 0, Kind::Int32}}},
        {&scanProgressScheme,
         "RepositoryProtocol::ScanProgress",
         nullptr,
         1001,
         0,
         {{4, 1}},
         {{"path", 0, Kind::Text}}},
        {Repo::CubeDownloadSession::CubeDownloadSelectDatum,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadSelectDatum",
         "CubeDownloadSession",
         310,
         0,
         {{32, 0}},
         {{"datumGUID", 0, Kind::Guid}}},
        {Repo::CubeDownloadSession::CubeDownloadRequest,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadRequest",
         "CubeDownloadSession",
         311,
         0,
         {{4, 1}},
         {{"realIndexes", 0, Kind::UInt32s}}},
        {Repo::CubeDownloadSession::CubeDownloadData,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadData",
         "CubeDownloadSession",
         312,
         Cargo,
         {{8, 0}},
         {{"realIndex", 0, Kind::UInt32}, {"compressionFormat", 4, Kind::Format}}},
        {Repo::CubeDownloadSession::CubeDownloadFeedback,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadFeedback",
         "CubeDownloadSession",
         313,
         0,
         {{4, 0}},
         {{"position", 0, Kind::UInt32}}},
        {Repo::CubeDownloadSession::CubeDownloadBlock,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadBlock",
         "CubeDownloadSession",
         314,
         0,
         {{0, 0}},
         {}},
        {Repo::RepositoryDownloadSession::RepositoryQuery,
         "RepositoryProtocol::RepositoryDownloadSession::RepositoryQuery",
         "RepositoryDownloadSession",
         102,
         0,
         {{0, 0}},
         {}},
        {Repo::ThumbnailDownloadSession::DatumExtThumbQuery,
         "RepositoryProtocol::ThumbnailDownloadSession::DatumExtThumbQuery",
         "ThumbnailDownloadSession",
         302,
         0,
         {{32, 0}},
         {{"datumGUID", 0, Kind::Guid}}},
        {Repo::DownloadDatumMetaSession::SelectDatum,
         "RepositoryProtocol::DownloadDatumMetaSession::SelectDatum",
         "DownloadDatumMetaSession",
         350,
         0,
         {{36, 0}},
         {{"datumGUID", 0, Kind::Guid}, {"sendVersionHigher", 32, Kind::Int32}}},
        {&uploadDatumMetaQueryScheme,
         "RepositoryProtocol::UploadDatumMetaSession::UploadDatumMetaQuery",
         "UploadDatumMetaSession",
         303,
         0,
         {{0, 0}},
         {}},
        {Repo::UploadDatumMetaSession::UpdateDatumAck,
         "RepositoryProtocol::UploadDatumMetaSession::UpdateDatumAck",
         "UploadDatumMetaSession",
         304,
         0,
         {{8, 0}},
         {{"resultSuccess", 0, Kind::Int32}, {"version", 4, Kind::Int32}}},
        {&stayAliveHackScheme,
         "RepositoryProtocol::UploadDatumMetaSession::StayAliveHack",
         "UploadDatumMetaSession",
         305,
         0,
         {{0, 0}},
         {}},
        {Repo::AudioDataDownloadSession::SelectDatum,
         "RepositoryProtocol::AudioDataDownloadSession::SelectDatum",
         "AudioDataDownloadSession",
         315,
         0,
         {{36, 0}},
         {{"datumGUID", 0, Kind::Guid}, {"bytePos", 32, Kind::UInt32}}},
        {Repo::AudioDataDownloadSession::Data,
         "RepositoryProtocol::AudioDataDownloadSession::Data",
         "AudioDataDownloadSession",
         317,
         Cargo,
         {{0, 0}},
         {}},
        {Repo::AudioDataUploadSession::SelectDatum,
         "RepositoryProtocol::AudioDataUploadSession::SelectDatum",
         "AudioDataUploadSession",
         318,
         0,
         {{32, 0}},
         {{"datumGUID", 0, Kind::Guid}}},
        {Repo::AudioDataUploadSession::ServerPos,
         "RepositoryProtocol::AudioDataUploadSession::ServerPos",
         "AudioDataUploadSession",
         319,
         0,
         {{4, 0}},
         {{"bytePos", 0, Kind::UInt32}}},
        {Repo::AudioDataUploadSession::Data,
         "RepositoryProtocol::AudioDataUploadSession::Data",
         "AudioDataUploadSession",
         320,
         Cargo,
         {{0, 0}},
         {}},
        {Repo::AudioDataUploadSession::DataAck,
         "RepositoryProtocol::AudioDataUploadSession::DataAck",
         "AudioDataUploadSession",
         321,
         0,
         {{4, 0}},
         {{"bytePos", 0, Kind::UInt32}}},
    };
    return rows;
}

using qen::test::hexOf;
using qen::test::le32;
using qen::test::payloadOf;
using qen::test::received;

// Fits with the log captured; the result is checked after the capture ends, so failures show.
struct Fit {
    // What fit returned. A false value is the expected outcome wherever this struct is used.
    bool fitted;
    std::string log;
};

// Runs fit while a LogCapture is alive. The text is taken into the result before the capture is
// destroyed on return, so callers can search it and print it freely afterwards.
Fit fitCapturingLog(Packet& packet, PacketScheme* scheme) {
    qen::test::LogCapture log;
    const bool fitted = packet.fit(scheme);
    return {fitted, log.text()};
}

// Label for SCOPED_TRACE, for example "RepositoryProtocol::Datum (200)". The full name is needed
// because ID 215 occurs twice, and the short names SelectDatum and Data occur in more than one
// session.
std::string rowName(const Record& row) {
    return std::string(row.fullName) + " (" + std::to_string(row.id) + ")";
}

// Compares the scheme that the protocol declares with the hand-written table, first the record as
// a whole, then its versions, then its members. A mismatch here means that the wire layout differs
// from the table, which the round trip alone could miss because it writes and reads with the same
// scheme.
TEST(RepositoryProtocolTest, EveryRecordHasItsNameSessionVersionsAndMembers) {
    for (const Record& row : records()) {
        SCOPED_TRACE(rowName(row));
        const PacketScheme& scheme = *row.scheme;
        EXPECT_EQ(scheme.getFullName(), row.fullName);
        EXPECT_STREQ(scheme.getProtocolName(), "RepositoryProtocol");
        // Top-level records must report a null session name, not an empty string, so the two cases
        // need different assertions.
        if (row.session)
            EXPECT_STREQ(scheme.getSubName(), row.session);
        else
            EXPECT_EQ(scheme.getSubName(), nullptr);
        EXPECT_EQ(scheme.getID(), row.id);
        EXPECT_EQ(scheme.getCargoLimit(), row.cargoLimit);
        // Has to stop the test on a mismatch, because the loop below uses the table's index to ask
        // the scheme for a version.
        ASSERT_EQ(scheme.getVersionCount(), row.versions.size());
        for (uint32_t v = 0; v < row.versions.size(); ++v) {
            SCOPED_TRACE("version " + std::to_string(v));
            EXPECT_EQ(scheme.getVersion(v).staticSize, row.versions[v].staticSize);
            EXPECT_EQ(scheme.getVersion(v).dynamicCount, row.versions[v].dynamicCount);
        }
        // Without a version argument the scheme answers for the newest version, for example 76 for
        // Datum.
        EXPECT_EQ(scheme.getStaticSize(), row.versions.back().staticSize);
        // The loop below looks members up by name and would not notice a member that the table
        // lacks. The equal count closes that gap.
        ASSERT_EQ(scheme.getElements().size(), row.fields.size());

        // Position among the dynamic members alone. In DatumExtCube the three fixed members are
        // passed over, so cacheFilePath gets 0, cubeFlags 1, cubeInfo 2 and encryptionKey 3.
        int32_t dynamicIndex = 0;
        for (const Field& field : row.fields) {
            SCOPED_TRACE(field.name);
            const PacketScheme::Element* element = scheme.findElement(field.name);
            // A missing name ends the test here, since the checks that follow dereference the
            // element.
            ASSERT_NE(element, nullptr);
            const KindInfo info = infoOf(field.kind);
            EXPECT_EQ(element->offset, field.offset);
            EXPECT_EQ(element->elementSize, info.elementSize);
            EXPECT_EQ(element->typeClass, info.typeClass);
            EXPECT_EQ(element->version, field.version);
            EXPECT_EQ(element->maximum, PacketScheme::MaximumCount);
            // Kinds without a C++ type in the table are left to the size and class checks above.
            if (info.type) {
                EXPECT_TRUE(*element->type == *info.type) << element->type->name();
            }
            if (info.dynamic) {
                // The counter moves on in this branch alone, so fixed members leave no holes in
                // the numbering. The macro evaluates its argument once, which makes the increment
                // inside it sound.
                EXPECT_EQ(element->dynamicIndex, dynamicIndex++);
            } else {
                EXPECT_FALSE(element->isDynamic());
                // A fixed member holds exactly one element, which is why the filling code below
                // multiplies its size by 1.
                EXPECT_EQ(element->count, 1u);
            }
            // One member stays out of the store, one has a default; every other is plain.
            const bool notStored = std::string(field.name) == "filesWereRefreshed";
            // Matching by bare name works because filesWereRefreshed, like dataType below, occurs
            // in just one row of the table, DatumExtFile.
            EXPECT_EQ(element->flags, notStored ? uint32_t(PacketScheme::FlagNotInItem) : 0u);
            if (std::string(field.name) == "dataType") {
                // The default is kept as raw bytes in the member's own size, here the four bytes
                // 01 00 00 00. The null check comes first because the next line reads through the
                // pointer.
                ASSERT_NE(element->defaultBytes, nullptr);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(element->defaultBytes.get()), 4),
                          le32(1));
            } else {
                EXPECT_EQ(element->defaultBytes, nullptr);
            }
        }
    }
}

// An untouched packet has empty dynamic members that add no bytes, so its payload is the fixed
// part plus the 4-byte suffix. For Datum that is 76 + 4 = 80 bytes.
TEST(RepositoryProtocolTest, FreshRecordEndsWithTheNewestVersionsSuffixOrIsItsFixedPart) {
    for (const Record& row : records()) {
        SCOPED_TRACE(rowName(row));
        SmartPointer<Packet> packet(new Packet(row.scheme, -1));
        const std::string payload = payloadOf(*packet);
        const Version newest = row.versions.back();
        // The two groups of records differ in what ends the payload, so records with cargo are
        // checked here and skip the suffix checks.
        if (row.cargoLimit) {
            // Records with cargo are always sent in their first version and carry no suffix.
            EXPECT_EQ(payload.size(), row.versions.front().staticSize);
            EXPECT_EQ(packet->getFlags(), 0);
            continue;
        }
        // Stops on a mismatch because the last four bytes are cut out below, which needs a payload
        // of at least four.
        ASSERT_EQ(payload.size(), newest.staticSize + 4);
        const uint32_t version = uint32_t(row.versions.size() - 1);
        // The suffix packs the fixed size into the low 24 bits and the version into the top 8. For
        // Datum, 76 and version 1 give 0x0100004C, written as 4c 00 00 01. The shift binds tighter
        // than the bitwise or, so no parentheses are needed.
        EXPECT_EQ(hexOf(payload.substr(payload.size() - 4)), hexOf(le32(newest.staticSize | version << 24)));
        EXPECT_EQ(packet->getFlags(), Packet::FlagVersionSuffix);
    }
}

// Checks that each exported pointer is set and leads to the record of its own name. The schemes
// built as objects in this test have no row here. Nothing ties this list to records(), so a newly
// exported record needs a row in both.
TEST(RepositoryProtocolTest, ExportedPointersNameTheirRecords) {
    struct Row {
        PacketScheme* scheme;
        const char* fullName;
    };
    const Row pointers[] = {
        {Repo::Repository, "RepositoryProtocol::Repository"},
        {Repo::EndOfRepository, "RepositoryProtocol::EndOfRepository"},
        {Repo::Datum, "RepositoryProtocol::Datum"},
        {Repo::EndOfDatum, "RepositoryProtocol::EndOfDatum"},
        {Repo::DatumExtImage, "RepositoryProtocol::DatumExtImage"},
        {Repo::DatumExtDICOM, "RepositoryProtocol::DatumExtDICOM"},
        {Repo::DatumExtFile, "RepositoryProtocol::DatumExtFile"},
        {Repo::DatumExtCube, "RepositoryProtocol::DatumExtCube"},
        {Repo::DatumExtThumb, "RepositoryProtocol::DatumExtThumb"},
        {Repo::DatumExtMeta_V2, "RepositoryProtocol::DatumExtMeta_V2"},
        {Repo::DatumExtAccess, "RepositoryProtocol::DatumExtAccess"},
        {Repo::DatumExtPolicy_V2, "RepositoryProtocol::DatumExtPolicy_V2"},
        {Repo::DatumExtUidIndexMap, "RepositoryProtocol::DatumExtUidIndexMap"},
        {Repo::DatumExtPresentationState, "RepositoryProtocol::DatumExtPresentationState"},
        {Repo::DatumExtPresentationState_FIXIT, "RepositoryProtocol::DatumExtPresentationState_FIXIT"},
        {Repo::DatumExtContact, "RepositoryProtocol::DatumExtContact"},
        {Repo::DatumExtAudioInfo, "RepositoryProtocol::DatumExtAudioInfo"},
        {Repo::DatumExtAudioData, "RepositoryProtocol::DatumExtAudioData"},
        {Repo::DatumExtStructuredReport, "RepositoryProtocol::DatumExtStructuredReport"},
        {Repo::CubeDownloadSession::CubeDownloadSelectDatum,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadSelectDatum"},
        {Repo::CubeDownloadSession::CubeDownloadRequest,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadRequest"},
        {Repo::CubeDownloadSession::CubeDownloadData,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadData"},
        {Repo::CubeDownloadSession::CubeDownloadFeedback,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadFeedback"},
        {Repo::CubeDownloadSession::CubeDownloadBlock,
         "RepositoryProtocol::CubeDownloadSession::CubeDownloadBlock"},
        {Repo::RepositoryDownloadSession::RepositoryQuery,
         "RepositoryProtocol::RepositoryDownloadSession::RepositoryQuery"},
        {Repo::ThumbnailDownloadSession::DatumExtThumbQuery,
         "RepositoryProtocol::ThumbnailDownloadSession::DatumExtThumbQuery"},
        {Repo::DownloadDatumMetaSession::SelectDatum,
         "RepositoryProtocol::DownloadDatumMetaSession::SelectDatum"},
        {Repo::UploadDatumMetaSession::UpdateDatumAck,
         "RepositoryProtocol::UploadDatumMetaSession::UpdateDatumAck"},
        {Repo::AudioDataDownloadSession::SelectDatum,
         "RepositoryProtocol::AudioDataDownloadSession::SelectDatum"},
        {Repo::AudioDataDownloadSession::Data, "RepositoryProtocol::AudioDataDownloadSession::Data"},
        {Repo::AudioDataUploadSession::SelectDatum,
         "RepositoryProtocol::AudioDataUploadSession::SelectDatum"},
        {Repo::AudioDataUploadSession::ServerPos, "RepositoryProtocol::AudioDataUploadSession::ServerPos"},
        {Repo::AudioDataUploadSession::Data, "RepositoryProtocol::AudioDataUploadSession::Data"},
        {Repo::AudioDataUploadSession::DataAck, "RepositoryProtocol::AudioDataUploadSession::DataAck"},
    };
    // Collects the addresses, since the records must be separate scheme objects and not just
    // answer with different names.
    std::set<const PacketScheme*> distinct;
    for (const Row& row : pointers) {
        SCOPED_TRACE(row.fullName);
        // A pointer that was not set ends the test here, before its name is asked for.
        ASSERT_NE(row.scheme, nullptr);
        EXPECT_EQ(row.scheme->getFullName(), row.fullName);
        distinct.insert(row.scheme);
    }
    // A set drops duplicates, so its size falls below the number of rows as soon as two pointers
    // share one scheme.
    EXPECT_EQ(distinct.size(), std::size(pointers));
}

// The numbers and names are written out as literals so that a renumbering or a renaming fails
// here. The values listed run from 1 to 8 without a 5, so they must not be taken for a gapless
// sequence.
TEST(RepositoryProtocolTest, SessionIdsAndServiceNamesAreFixed) {
    EXPECT_EQ(Repo::UploadDatumMetaSession::SessionID, 1);
    EXPECT_EQ(Repo::CubeDownloadSession::SessionID, 2);
    EXPECT_EQ(Repo::RepositoryDownloadSession::SessionID, 3);
    EXPECT_EQ(Repo::ThumbnailDownloadSession::SessionID, 4);
    EXPECT_EQ(Repo::AudioDataDownloadSession::SessionID, 6);
    EXPECT_EQ(Repo::AudioDataUploadSession::SessionID, 7);
    EXPECT_EQ(Repo::DownloadDatumMetaSession::SessionID, 8);
    EXPECT_STREQ(Repo::ServiceName, "repository");
    EXPECT_STREQ(Repo::AudioServiceName, "audiorepositoryservice");
}

// --- Filled records: a distinct value in every member ---

// Bytes for one member, different for every member and position.
std::string fillFor(const Field& field, uint32_t length) {
    // Starts at the requested length, and the loop then overwrites each position.
    std::string bytes(length, '\0');
    // Mixes name length and offset so that neighbouring members start at different values. For
    // Datum's flags it is 5 * 13 + 72 = 137, which makes the first two bytes 138 and 145. Nothing
    // random goes in, so expectFilledMembers can compute the same bytes again instead of keeping
    // them.
    const size_t seed = std::strlen(field.name) * 13 + field.offset;
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = char(seed + 7 * i + 1);
    // Sums past 255 wrap when narrowed to a char. The step of 7 is odd, so values repeat only
    // after 256 positions, and the longest fill used here is 3 * 48 = 144 bytes.
    return bytes;
}

// Element counts of the dynamic members; text ends with its NUL.
uint32_t elementsFor(const Field& field) {
    // Three elements give arrays of different byte lengths: 3 for Bytes, 12 for UInt32s, 96 for
    // Guids. The 3-byte arrays end off alignment, so padding before a following member gets
    // exercised too.
    return field.kind == Kind::Text ? uint32_t(std::strlen(field.name) + 1) : 3;
}

// Builds a packet with a value in each member of the row, and with cargo where the record takes
// it. expectFilledMembers is its counterpart and must follow the same rules for text, element
// counts and fill bytes.
SmartPointer<Packet> filled(const Record& row) {
    SmartPointer<Packet> packet(new Packet(row.scheme, -1));
    for (const Field& field : row.fields) {
        const KindInfo info = infoOf(field.kind);
        // Text goes through setString with the member's own name as its value, so a text that
        // lands in the wrong member is recognised at once.
        if (field.kind == Kind::Text) {
            packet->setString(field.name, field.name);
            continue;
        }
        // Length in bytes, not in elements: DatumExtAccess users gets 3 * 32 = 96, a fixed Int32
        // gets 1 * 4 = 4.
        const uint32_t length = (info.dynamic ? elementsFor(field) : 1) * info.elementSize;
        const std::string bytes = fillFor(field, length);
        packet->setBuffer(field.name, reinterpret_cast<const unsigned char*>(bytes.data()), length, false);
    }
    // The cargo is five characters without a terminator. TruncatedRecordsNeverFit subtracts this
    // same 5, so the two have to change together.
    if (row.cargoLimit)
        packet->setCargo(reinterpret_cast<const unsigned char*>("cargo"), 5, false);
    return packet;
}

// Recomputes what filled wrote and compares it with the packet. The trace carries the member's
// name, so a failure points to one field of one record.
void expectFilledMembers(const Record& row, const Packet& packet) {
    for (const Field& field : row.fields) {
        SCOPED_TRACE(field.name);
        const KindInfo info = infoOf(field.kind);
        if (field.kind == Kind::Text) {
            EXPECT_STREQ(packet.getString(field.name), field.name);
            continue;
        }
        const uint32_t length = (info.dynamic ? elementsFor(field) : 1) * info.elementSize;
        // The length comes from the packet itself, so an array that came back too short or too
        // long fails the comparison as well as one with changed bytes.
        const qen::ConstByteSpan bytes = packet.getBuffer(field.name);
        EXPECT_EQ(hexOf(std::string(reinterpret_cast<const char*>(bytes.data), bytes.length)),
                  hexOf(fillFor(field, length)));
    }
}

// Fills a record, passes its payload through a received packet and reads the members back. The
// final comparison of payloads also covers bytes that belong to no member, such as padding and the
// suffix.
TEST(RepositoryProtocolTest, EveryRecordRoundTripsThroughItsPayload) {
    for (const Record& row : records()) {
        SCOPED_TRACE(rowName(row));
        SmartPointer<Packet> sent = filled(row);
        SmartPointer<Packet> packet = qen::test::asReceived(*sent);
        // Members can be compared only after the scheme has been fitted, so a refusal ends the
        // test here.
        ASSERT_TRUE(packet->fit(row.scheme));
        expectFilledMembers(row, *packet);
        // Checked for each record: those with a cargo limit must return the five characters, the
        // others an empty span. Members that spill into the cargo, or the other way round, would
        // show here.
        const qen::ConstByteSpan cargo = packet->getCargo();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cargo.data), cargo.length),
                  row.cargoLimit ? "cargo" : "");
        // Read and written again, the record is the same bytes.
        EXPECT_EQ(hexOf(payloadOf(*packet)), hexOf(payloadOf(*sent)));
    }
}

// Every payload the filled record's bytes cut short, with the suffix moved or not: none fits.
TEST(RepositoryProtocolTest, TruncatedRecordsNeverFit) {
    // Tries each shorter length in turn, starting with the empty payload.
    for (const Record& row : records()) {
        SCOPED_TRACE(rowName(row));
        const std::string full = payloadOf(*filled(row));
        // Records with cargo end their members before the cargo; only cuts into them fail.
        const size_t members = row.cargoLimit ? full.size() - 5 : full.size();
        for (size_t length = 0; length < members; ++length) {
            SCOPED_TRACE("cut to " + std::to_string(length));
            const std::string cut = full.substr(0, length);
            // The cut again followed by the record's suffix, unless that restores the record.
            const bool resuffix = !row.cargoLimit && length != full.size() - 4;
            // With the suffix put back, a cut no longer fails just because its last four bytes
            // make no sense: the fixed part or the arrays have to be found too short. A cut at
            // full.size() - 4 plus the suffix would be the complete record again, so there the
            // plain cut is used in both places.
            for (const std::string& bytes : {cut, resuffix ? cut + full.substr(full.size() - 4) : cut}) {
                // The second argument is 0 for records with cargo and 2 for those with a suffix,
                // the same division that the fresh-record test finds in the packet flags.
                SmartPointer<Packet> packet = received(row.id, row.cargoLimit ? 0 : 2, bytes);
                const Fit fit = fitCapturingLog(*packet, row.scheme);
                EXPECT_FALSE(fit.fitted);
                // A refusal must also leave a message in the log, so that a dropped packet can be
                // traced.
                EXPECT_NE(fit.log.find("invalid packet received ("), std::string::npos);
            }
        }
    }
}

// The same payload with a suffix that claims a fixed part below the record's, or past the
// payload, or one byte off in a version the record knows.
TEST(RepositoryProtocolTest, RecordsWithAWrongSuffixDoNotFit) {
    // Keeps the body intact and changes just the suffix, so a refusal can come from nothing else.
    for (const Record& row : records()) {
        // Records with cargo carry no suffix, so there is nothing to falsify.
        if (row.cargoLimit)
            continue;
        SCOPED_TRACE(rowName(row));
        const std::string full = payloadOf(*filled(row));
        const std::string body = full.substr(0, full.size() - 4);
        const uint32_t version = uint32_t(row.versions.size() - 1);
        const uint32_t size = row.versions.back().staticSize;
        // For a filled Datum the true size is 76 and the payload has 80 bytes. The claims tried
        // are 80, which is four more than the body holds, then 77 and, below, 75. The version in
        // the top byte stays correct, so the size alone is wrong.
        std::vector<uint32_t> suffixes = {uint32_t(full.size()) | version << 24, (size + 1) | version << 24};
        // A record without a fixed part has nothing below zero: size - 1 would wrap to 0xFFFFFFFF
        // and overwrite the version bits as well.
        if (size)
            suffixes.push_back((size - 1) | version << 24);
        for (uint32_t suffix : suffixes) {
            SCOPED_TRACE(qen::String::format("suffix %08x", suffix));
            SmartPointer<Packet> packet = received(row.id, 2, body + le32(suffix));
            EXPECT_FALSE(fitCapturingLog(*packet, row.scheme).fitted);
        }
    }
}

// Each dynamic count raised past the largest one allowed, or past the bytes.
TEST(RepositoryProtocolTest, CountsPastTheLimitOrTheBytesDoNotFit) {
    // Falsifies one count at a time in an otherwise valid payload whose suffix stays correct.
    for (const Record& row : records()) {
        SCOPED_TRACE(rowName(row));
        const std::string full = payloadOf(*filled(row));
        for (const Field& field : row.fields) {
            // Fixed members have no count in the payload; at their offset lies the value itself.
            if (!infoOf(field.kind).dynamic)
                continue;
            SCOPED_TRACE(field.name);
            uint32_t count = 0;
            // Reads the true count from the fixed part, 3 for an array, or the name's length plus
            // the terminator for a text. memcpy is used because the position inside a string has
            // no guaranteed alignment.
            std::memcpy(&count, full.data() + field.offset, 4);
            // Eight more elements reach past any padding the next member's alignment leaves.
            for (const uint32_t wrong : {0x1000000u, 0xFFFFFFFFu, count + 8}) {
                // A fresh copy for each value, so that the previous wrong count does not remain in
                // the bytes.
                std::string bytes = full;
                std::memcpy(&bytes[field.offset], le32(wrong).data(), 4);
                SmartPointer<Packet> packet = received(row.id, row.cargoLimit ? 0 : 2, bytes);
                const Fit fit = fitCapturingLog(*packet, row.scheme);
                EXPECT_FALSE(fit.fitted) << wrong;
                // The first two values lie above the limit and must be refused by the bounds check
                // with its own message. The smallest of them, 0x1000000 or 16777216, is just one
                // past the maximum. The third, for example 3 + 8 = 11, is an allowed count that
                // the payload is too short for, so that message is not expected.
                if (wrong > 0xFFFFFF) {
                    EXPECT_NE(fit.log.find("dynamic array exceeded bounds, size=" + std::to_string(wrong) +
                                           ", maximum=16777215"),
                              std::string::npos)
                        << fit.log;
                }
            }
        }
    }
}

// --- The records' own edge cases, as bytes ---

TEST(RepositoryProtocolTest, FieldlessRecordsAreFourZeroBytes) {
    // These records have a single version without members. Fixed size 0 and version 0 make the
    // suffix four zero bytes, and that is the whole payload.
    for (PacketScheme* scheme :
         {Repo::EndOfDatum, Repo::EndOfRepository, Repo::RepositoryDownloadSession::RepositoryQuery,
          Repo::CubeDownloadSession::CubeDownloadBlock}) {
        SCOPED_TRACE(scheme->getFullName());
        SmartPointer<Packet> packet(new Packet(scheme, -1));
        EXPECT_EQ(hexOf(payloadOf(*packet)), "00 00 00 00");
        // The other direction: four zero bytes from outside are accepted as the complete record.
        EXPECT_TRUE(received(scheme->getID(), 2, std::string(4, '\0'))->fit(scheme));
    }
}

// Writes the expected bytes out in full, since the round trip would not notice a change made to
// both the writing and the reading.
TEST(RepositoryProtocolTest, CubeDataIsItsFixedPartFollowedByTheCargo) {
    // The space after \x03 is needed. A hex escape takes in as many hex digits as follow, so a "c"
    // directly behind it would become part of the number.
    const std::string cube = "\x01\x02\x03 coded cube";
    SmartPointer<Packet> packet(new Packet(Repo::CubeDownloadSession::CubeDownloadData, 5));
    packet->setInteger("realIndex", 5);
    packet->setInteger("compressionFormat", 401);
    packet->setCargo(reinterpret_cast<const unsigned char*>(cube.data()), unsigned(cube.size()), true);
    // 401 is 0x191 and so appears as 91 01 00 00. The length 8 is passed explicitly because the
    // literal contains zero bytes, at which a plain C string would end.
    EXPECT_EQ(hexOf(payloadOf(*packet)), hexOf(std::string("\x05\0\0\0\x91\x01\0\0", 8) + cube));
    // No suffix is counted: 8 fixed bytes plus 14 of cargo make 22.
    EXPECT_EQ(packet->getPayloadSize(), 8 + cube.size());

    SmartPointer<Packet> back = qen::test::asReceived(*packet);
    ASSERT_TRUE(back->fit(Repo::CubeDownloadSession::CubeDownloadData));
    EXPECT_EQ(back->getInteger("realIndex"), 5);
    EXPECT_EQ(back->getInteger("compressionFormat"), 401);
    const qen::ConstByteSpan cargo = back->getCargo();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cargo.data), cargo.length), cube);
}

// Builds payloads of version 0 by hand, because a packet created here is written in its newest
// version. Members added later must read as zero, as a null array or as an empty GUID.
TEST(RepositoryProtocolTest, OlderVersionsFitAndReadTheNewMembersAsDefaults) {
    // A data item of version 0: 72 bytes and the suffix 72.
    std::string datum(72, '\0');
    // Gives the two GUIDs separate ranges, A0 to BF and 10 to 2F, so that a mix-up or a shift by
    // one byte would be visible.
    for (int i = 0; i < 32; ++i) {
        datum[i] = char(0xA0 + i);
        datum[32 + i] = char(0x10 + i);
    }
    std::memcpy(&datum[64], le32(7).data(), 4);
    std::memcpy(&datum[68], le32(1).data(), 4);
    // The suffix is plain 72: with version 0 the top byte is zero, so only the size remains.
    SmartPointer<Packet> packet = received(200, 2, datum + le32(72));
    ASSERT_TRUE(packet->fit(Repo::Datum));
    // Lies at offset 72, behind the end of the received fixed part, so the value must be the
    // default and not the first bytes of the suffix.
    EXPECT_EQ(packet->getInteger("flags"), 0);
    EXPECT_EQ(packet->getInteger("version"), 7);
    EXPECT_EQ(packet->getInteger("finalVersion"), 1);
    // The last byte of the second GUID is 0x10 + 31 = 0x2F, which confirms both its start at 32
    // and its full length.
    EXPECT_EQ(
        static_cast<const qen::GUID*>(packet->singleGet("creatorUserGUID", typeid(qen::GUID)))->data()[31],
        0x2F);
    // Written again, the packet comes out in the newest version with the fixed size 76. hexOf uses
    // three characters a byte, two digits and a space, so the suffix begins at character 76 * 3.
    EXPECT_EQ(hexOf(payloadOf(*packet)).substr(76 * 3), hexOf(le32(76 | 1u << 24)));

    // Access of version 0: three GUID arrays (one user, no favourite, one viewer) and no hides.
    // The fixed part ends at 20; GUIDs start on the next multiple of 8.
    std::string access = std::string("\x40\x42\x0F\0\0\0\0\0", 8) + le32(1) + le32(0) + le32(1);
    // The fixed part is 8 + 3 * 4 = 20 bytes, so four zero bytes bring the first GUID to 24. The
    // empty favourites take no space, and the viewer follows the user directly at 56. The closing
    // 20 is the suffix for version 0.
    access += std::string(4, '\0') + std::string(32, 'u') + std::string(32, 'v') + le32(20);
    packet = received(210, 2, access);
    ASSERT_TRUE(packet->fit(Repo::DatumExtAccess));
    // The first eight bytes hold 0x0F4240, lowest byte first, which is 1000000.
    EXPECT_EQ(packet->getInteger("lastAccess"), 1000000);
    // getBuffer counts bytes, so one GUID gives 32, whereas get below counts elements.
    EXPECT_EQ(packet->getBuffer("users").length, 32u);
    EXPECT_EQ(packet->getBuffer("favorites").length, 0u);
    // Reading a 'v' shows that the empty array before it was skipped without shifting the
    // position.
    EXPECT_EQ(packet->getBuffer("viewed").data[0], 'v');
    // Starts at 1 so that the zero expected below must have been written by get.
    unsigned hides = 1;
    EXPECT_EQ(packet->get("hides", hides, typeid(qen::GUID)), nullptr);
    EXPECT_EQ(hides, 0u);

    // The repository record of version 0 has no members at all.
    packet = received(100, 2, le32(0));
    // The payload is just the suffix, with size 0 and version 0. Both GUIDs, which came with
    // version 1, must then compare equal to a default GUID.
    ASSERT_TRUE(packet->fit(Repo::Repository));
    for (const char* name : {"pacsUploadPoolGUID", "sharePoolGUID"})
        EXPECT_EQ(*static_cast<const qen::GUID*>(packet->singleGet(name, typeid(qen::GUID))), qen::GUID());
}

// Both layouts share ID 215, so a receiver can tell them apart only by trying to fit them. The
// 44-byte layout must refuse the longer records for this to work.
TEST(RepositoryProtocolTest, PresentationStateWithLongerReferencesFitsOnlyTheSecondLayout) {
    const std::string reference(44, 'r');
    // The first pair names its type, from which the element type of the whole list is deduced; the
    // others follow it with bare braces.
    for (const auto& [qenCount, dicomCount] : {std::pair{1u, 0u}, {0u, 1u}, {1u, 1u}, {2u, 3u}}) {
        SCOPED_TRACE(std::to_string(qenCount) + " + " + std::to_string(dicomCount) + " references");
        SmartPointer<Packet> sent(new Packet(Repo::DatumExtPresentationState_FIXIT, -1));
        sent->setString("contentDescription", "PR");
        const std::string qenBytes(48 * qenCount, 'q');
        const std::string dicomBytes(48 * dicomCount, 'd');
        sent->setBuffer("qenReferences", reinterpret_cast<const unsigned char*>(qenBytes.data()),
                        unsigned(qenBytes.size()), false);
        sent->setBuffer("dicomReferences", reinterpret_cast<const unsigned char*>(dicomBytes.data()),
                        unsigned(dicomBytes.size()), false);
        SmartPointer<Packet> packet = qen::test::asReceived(*sent);
        // Read as 44-byte elements, 48-byte ones leave bytes over: 4 for a single reference, 20
        // for 2 + 3 of them. That surplus is what the "packet too large" message reports.
        const Fit fit = fitCapturingLog(*packet, Repo::DatumExtPresentationState);
        EXPECT_FALSE(fit.fitted);
        EXPECT_NE(fit.log.find("[WARNING] invalid packet received (packet too large"), std::string::npos)
            << fit.log;
        // Uses the same packet as the refused attempt, so a failed fit must leave it in a state
        // from which another scheme can still be fitted.
        ASSERT_TRUE(packet->fit(Repo::DatumExtPresentationState_FIXIT));
        EXPECT_STREQ(packet->getString("contentDescription"), "PR");
        unsigned count = 0;
        // Asking with the record's type makes the count one of elements, where getBuffer would
        // give bytes.
        packet->get("qenReferences", count, typeid(Repo::ReferenceFIXITRecord));
        EXPECT_EQ(count, qenCount);
        packet->get("dicomReferences", count, typeid(Repo::ReferenceFIXITRecord));
        EXPECT_EQ(count, dicomCount);
    }
    // The 44-byte layout is tried first and takes its own records.
    SmartPointer<Packet> sent(new Packet(Repo::DatumExtPresentationState, -1));
    // One element of exactly 44 bytes, so the payload leaves nothing over and the first layout
    // accepts it.
    sent->setBuffer("qenReferences", reinterpret_cast<const unsigned char*>(reference.data()), 44, false);
    EXPECT_TRUE(qen::test::asReceived(*sent)->fit(Repo::DatumExtPresentationState));
}

// Stores a file record under a key and reads it into a fresh packet. The refresh flag must vanish
// on the way while the other members that were set survive.
TEST(RepositoryProtocolTest, FileRecordKeepsItsRefreshFlagOutOfTheStore) {
    SmartPointer<Packet> fresh(new Packet(Repo::DatumExtFile, -1));
    EXPECT_EQ(fresh->getInteger("dataType"), 1);

    SmartPointer<Packet> file(new Packet(Repo::DatumExtFile, -1));
    file->setString("multiFileID", "series-7");
    // Larger than 4294967295, so a path that cut the value to 32 bits would give a different
    // number.
    file->setInteger("totalByteSize", 5000000000LL);
    file->setInteger("numberOfFiles", 12);
    // Differs from the default 1 checked above, so reading 3 later proves that the value came from
    // the store and not from the default.
    file->setInteger("dataType", 3);
    // Set to 1 so that the 0 read back shows the flag was left out.
    file->setInteger("filesWereRefreshed", 1);
    file->setInteger("noFileNeeded", 1);

    qen::MemoryStore store;
    qen::Item key(&store);
    key.addString("datum");
    key.storePacket(file.get());
    // Works on a copy, because addString extends the key in place and the original is still needed
    // for the fetch below.
    qen::Item refreshed = key;
    refreshed.addString("filesWereRefreshed");
    EXPECT_FALSE(refreshed.exists());
    qen::Item count = key;
    count.addString("numberOfFiles");
    // The counterpart to the missing flag: it shows that members are stored under key plus member
    // name, so the first lookup did not fail because of a wrong key.
    EXPECT_TRUE(count.exists());

    SmartPointer<Packet> back(new Packet(Repo::DatumExtFile, -1));
    ASSERT_TRUE(key.fetchPacket(back.get()));
    // The receiving packet is new, so a member that is not in the store keeps its initial zero.
    EXPECT_EQ(back->getInteger("filesWereRefreshed"), 0);
    EXPECT_EQ(back->getInteger("dataType"), 3);
    EXPECT_EQ(back->getInteger("totalByteSize"), 5000000000LL);
    EXPECT_EQ(back->getInteger("numberOfFiles"), 12);
    EXPECT_EQ(back->getInteger("noFileNeeded"), 1);
    EXPECT_STREQ(back->getString("multiFileID"), "series-7");
}

// Looks at the stored values themselves. Both members are 4-byte ints in the record, and their
// class alone decides on the stored form.
TEST(RepositoryProtocolTest, FormatCodesAndDatesAreStoredAsRawBytes) {
    SmartPointer<Packet> thumb(new Packet(Repo::DatumExtThumb, -1));
    thumb->setInteger("format", 203);
    thumb->setInteger("width", 64);
    qen::MemoryStore store;
    qen::Item key(&store);
    key.addString("thumb");
    key.storePacket(thumb.get());
    qen::Item format = key;
    format.addString("format");
    const qen::Item* value = format.fetch();
    // Has to end the test when nothing is stored, since the next line reads through the pointer.
    ASSERT_NE(value, nullptr);
    // The stored value is nine bytes long and ends with the four bytes of 203, which is 0xcb,
    // lowest first.
    EXPECT_EQ(hexOf(std::string(reinterpret_cast<const char*>(value->data()), value->length())),
              "04 04 00 00 00 cb 00 00 00");
    qen::Item width = key;
    width.addString("width");
    value = width.fetch();
    ASSERT_NE(value, nullptr);
    // The integer 64 is 0x40 and takes just two bytes in the store, unlike the format code with
    // its full four bytes of content.
    EXPECT_EQ(hexOf(std::string(reinterpret_cast<const char*>(value->data()), value->length())), "08 40");
}

// Covers what a sender may put into a text member: nothing, a terminated text, bytes after a
// terminator, and a text without one. Each must give a readable string and leave the log empty.
TEST(RepositoryProtocolTest, ReadTextIsLenientAndSilent) {
    struct Row {
        const char* what;
        std::string bytes;
        const char* text;
    };
    // Rows with zero bytes pass their length explicitly, because a std::string made from the bare
    // literal would stop at the first one and lose what the row is meant to show.
    const Row rows[] = {
        {"missing", "", ""},
        {"terminated", std::string("Doe^John\0", 9), "Doe^John"},
        {"stops at the first NUL", std::string("A\0B\0", 4), "A"},
        {"unterminated", "Doe", "Doe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SmartPointer<Packet> packet(new Packet(Repo::DatumExtContact, -1));
        // For the "missing" row the member is not set at all, which is a different case from a
        // text that holds just its terminator.
        if (!row.bytes.empty())
            packet->setBuffer("userName", reinterpret_cast<const unsigned char*>(row.bytes.data()),
                              unsigned(row.bytes.size()), false);
        // Declared outside the inner block so that it outlives the capture; the comparison of the
        // text then runs with logging back to normal.
        String text;
        {
            qen::test::LogCapture log;
            text = Repo::readText(*packet, "userName");
            // Even the unterminated row must pass without a message, so readText cannot be relied
            // on to report a malformed text.
            EXPECT_EQ(log.text(), "");
        }
        EXPECT_EQ(text, row.text);
    }
}

} // namespace
