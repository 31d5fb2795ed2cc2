// qen::RemoteQRProtocol: every scheme's name, session, ID and members (the adapter's two spellings
// of the AE-title member among them), a round trip of each message through its payload bytes,
// and the tag numbering of the attribute lists.
#include "repo-dicom/qenRemoteQRProtocol.h"

#include "net/qenSchemeTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::test::MemberKind;
using qen::test::SchemeRow;
namespace QR = qen::RemoteQRProtocol;
namespace Info = qen::RemoteQRProtocol::RemoteQRInfoSession;

// The adapter's messages have no global pointer; their classes build equal schemes.
QR::typeDCMAdapterQuery adapterQueryScheme;
// These objects live at namespace scope because the rows below store their addresses and are used
// by several tests.
QR::typeDCMAdapterRetrieve adapterRetrieveScheme;
// The adapter's progress is ID 10005 with a single float, unlike the session's RemoteQRProgress,
// 16003, which carries a blob.
QR::typeDCMAdapterProgress adapterProgressScheme;

// Each row gives the scheme, its full name, its ID, its members in order with their kinds, and its
// session; the adapter's rows leave out the session because their schemes belong to none. The
// table is a static inside a function, so it is filled on the first call from a test. At namespace
// scope it could copy the protocol's global scheme pointers before they were set. A new message
// needs a row here, as both table tests see only what is listed.
const std::vector<SchemeRow>& remoteQRSchemes() {
    static const std::vector<SchemeRow> rows = {
        {QR::RemoteQRSession::RemoteQRQuery,
         "RemoteQRProtocol::RemoteQRSession::RemoteQRQuery",
         15001,
         {{"poolGUID", MemberKind::Guid},
          {"dicomQueryLevel", MemberKind::Int32},
          {"dicomQueryTags", MemberKind::Blob},
          {"retrieveFlag", MemberKind::Int32}},
         "RemoteQRSession"},
        {Info::RemoteQRInfoQuery,
         "RemoteQRProtocol::RemoteQRInfoSession::RemoteQRInfoQuery",
         16000,
         {},
         "RemoteQRInfoSession"},
        {Info::RemoteQRRequestInfo,
         "RemoteQRProtocol::RemoteQRInfoSession::RemoteQRRequestInfo",
         16001,
         {},
         "RemoteQRInfoSession"},
        {Info::RemoteQRInformation,
         "RemoteQRProtocol::RemoteQRInfoSession::RemoteQRInformation",
         16002,
         {{"numberOfPacs", MemberKind::Int32}},
         "RemoteQRInfoSession"},
        {Info::RemoteQRProgress,
         "RemoteQRProtocol::RemoteQRInfoSession::RemoteQRProgress",
         16003,
         {{"information", MemberKind::Blob}},
         "RemoteQRInfoSession"},
        {Info::RemoteQRClearRetrieveNotification,
         "RemoteQRProtocol::RemoteQRInfoSession::RemoteQRClearRetrieveNotification",
         16004,
         {},
         "RemoteQRInfoSession"},
        {&adapterQueryScheme,
         "RemoteQRProtocol::DCMAdapterQuery",
         10000,
         {{"verboseLog", MemberKind::Int32},
          {"pacsUrl", MemberKind::Text},
          {"pacsPort", MemberKind::Int32},
          {"pacsAetitle", MemberKind::Text},
          {"storeSCPAETitle", MemberKind::Text},
          {"rootLevel", MemberKind::Int32},
          {"qrLevel", MemberKind::Int32},
          {"searchParams", MemberKind::Blob}}},
        {&adapterRetrieveScheme,
         "RemoteQRProtocol::DCMAdapterRetrieve",
         10001,
         {{"verboseLog", MemberKind::Int32},
          {"pacsUrl", MemberKind::Text},
          {"pacsPort", MemberKind::Int32},
          {"pacsAetitle", MemberKind::Text},
          {"storescpAetitle", MemberKind::Text},
          {"privateInformation", MemberKind::Text},
          {"rootLevel", MemberKind::Int32},
          {"qrLevel", MemberKind::Int32},
          {"searchParams", MemberKind::Blob}}},
        {QR::DCMAdapterQRResults,
         "RemoteQRProtocol::DCMAdapterQRResults",
         10002,
         {{"poolGUID", MemberKind::Guid},
          {"aetitle", MemberKind::Text},
          {"status", MemberKind::Int32},
          {"results", MemberKind::Blob}}},
        {QR::DCMAdapterQRFinished, "RemoteQRProtocol::DCMAdapterQRFinished", 10003, {}},
        {&adapterProgressScheme,
         "RemoteQRProtocol::DCMAdapterProgress",
         10005,
         {{"progress", MemberKind::Float}}},
    };
    return rows;
}

// Checks the declared schemes against the table, so a renamed, reordered or retyped member shows
// up here as a difference from the row.
TEST(RemoteQRProtocolTest, EverySchemeHasItsNameSessionIdAndMembers) {
    for (const SchemeRow& row : remoteQRSchemes())
        qen::test::expectSchemeMatches(row, "RemoteQRProtocol");
}

// Uses the same rows, so each message, including those without members, is also written to payload
// bytes and read back.
TEST(RemoteQRProtocolTest, EveryMessageRoundTripsThroughItsPayload) {
    for (const SchemeRow& row : remoteQRSchemes())
        qen::test::expectRoundTrip(row);
}

// Members are found by exact spelling, including case, and a wrong one gives null. The query has
// storeSCPAETitle and the retrieve has storescpAetitle, so code that fills both messages cannot
// share one name. Each spelling is also checked to be absent from the other scheme, so making them
// uniform would fail here.
TEST(RemoteQRProtocolTest, AdapterMessagesSpellTheirAETitleEachTheirOwnWay) {
    EXPECT_NE(adapterQueryScheme.findElement("storeSCPAETitle"), nullptr);
    EXPECT_EQ(adapterQueryScheme.findElement("storescpAetitle"), nullptr);
    EXPECT_NE(adapterRetrieveScheme.findElement("storescpAetitle"), nullptr);
    EXPECT_EQ(adapterRetrieveScheme.findElement("storeSCPAETitle"), nullptr);
}

// The group fills the upper 16 bits and the element the lower 16, so one integer names the
// attribute.
TEST(RemoteQRProtocolTest, TagsTravelAsGroupAndElementInOneInteger) {
    // 0x0020 * 65536 = 2097152, plus 0x000D = 13, gives 2097165.
    EXPECT_EQ(QR::dicomTag(0x0020, 0x000D), 2097165);
    EXPECT_EQ(QR::dicomTag(0x0010, 0x0020), 0x00100020);
    // An element above 0x0FFF still stays within the lower half: 2097152 + 0x1206 (4614) =
    // 2101766, with the group unchanged.
    EXPECT_EQ(QR::dicomTag(0x0020, 0x1206), 2101766);
    // Groups above 0x7FFF wrap into negative numbers, as the 32-bit integer on the wire does.
    EXPECT_EQ(QR::dicomTag(0xFFFE, 0xE000), int32_t(0xFFFEE000u));
}

} // namespace
