// Checks the server-administration schemes against a table written out from their agreed layouts
// (names, IDs, sessions, member offsets, types, flags, fixed size per version, cargo), and
// round-trips a packet of each through its payload bytes.
#include "pellix/qenPellixProtocol.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenSchemeTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qen;
using test::MemberKind;

// Short names for the two scheme flags that the table below needs. The layout test compares flags
// for equality, so a member listed without one of these must carry no flag in the scheme either.
constexpr uint32_t NotInItem = PacketScheme::FlagNotInItem;
constexpr uint32_t RawInItem = PacketScheme::FlagRawInItem;

// One expected member of a scheme, written by hand rather than read from the scheme, so that a
// change in the scheme shows up as a mismatch. The kind stands for the type, class, element size
// and count, which test::layoutOf supplies; only what differs from member to member is spelled out
// here.
struct Member {
    const char* name;
    MemberKind kind;
    // Byte position in the fixed part. The rows give a GUID 32 bytes there, and a text, blob or
    // array 4 bytes whatever its length. Doubles start on a multiple of 8: in Pool,
    // importDeleteEnabled ends at 60 but importDeleteTime is at 64.
    uint32_t offset;
    // Zero by default, so most rows leave it out, and the test then insists on zero.
    uint32_t flags = 0;
};

// Everything expected of one scheme, and the parameter of the two parameterised tests. Each row
// needs at least one fixed size, because the layout test takes the last one as the current size.
struct Row {
    PacketScheme* scheme;
    // Null for a scheme that belongs directly to the protocol; otherwise the middle part of its
    // full name.
    const char* session;
    const char* name;
    int16_t id;
    // The index is the 0-based version. For ServerSettings {28, 60} means that version 0 ends
    // after alternateWorkingPath (offset 24 plus 4 bytes), and that version 1 appends members up
    // to externalUserDirectoryServiceSyncInterval (56 plus 4).
    std::vector<uint32_t> fixedSizes; // per version, oldest first
    // Keep these in the scheme's own order: the layout test numbers the variable-length members as
    // it walks this list, so swapping two of them makes it fail.
    std::vector<Member> members;
};

// Builds the name that getFullName() must return. A row with a session gives
// "PellixProtocol::LogSession::LogQuery"; a row without one skips the middle part and gives
// "PellixProtocol::User".
std::string fullNameOf(const Row& row) {
    std::string name = "PellixProtocol::";
    if (row.session)
        name += std::string(row.session) + "::";
    return name + row.name;
}

// Items are declared as byte blobs; the round trip fills them with plain bytes.
const std::vector<Row>& rows() {
    // Built on the first call and shared by later callers, so the scheme pointers are read at that
    // moment. A new scheme needs a row here and its ID in the expected set of the test that counts
    // the schemes.
    static const std::vector<Row> table = {
        {PellixProtocol::ServerSettingsQuery, nullptr, "ServerSettingsQuery", 100, {0}, {}},
        {PellixProtocol::ServerSettings,
         nullptr,
         "ServerSettings",
         101,
         {28, 60},
         {{"servername", MemberKind::Text, 0},
          {"keepFreespaceEnabled", MemberKind::Int32, 4},
          {"keepFreespaceAmount", MemberKind::Int32, 8},
          {"remoteAdminEnabled", MemberKind::Int32, 12},
          {"automaticDeviceAccess", MemberKind::Int32, 16},
          {"alternateWorkingPathEnabled", MemberKind::Int32, 20},
          {"alternateWorkingPath", MemberKind::Text, 24},
          {"gatewayEnabled", MemberKind::Int32, 28},
          {"gatewayAddresses", MemberKind::Text, 32},
          {"externalUserDirectoryServiceEnabled", MemberKind::Int32, 36},
          {"externalUserDirectoryServiceHost", MemberKind::Text, 40},
          {"externalUserDirectoryServiceDomain", MemberKind::Text, 44},
          {"externalUserDirectoryServiceUsername", MemberKind::Text, 48},
          {"externalUserDirectoryServicePassword", MemberKind::Text, 52},
          {"externalUserDirectoryServiceSyncInterval", MemberKind::UInt32, 56}}},
        {PellixProtocol::UpdateServerSettingsQuery,
         nullptr,
         "UpdateServerSettingsQuery",
         102,
         {28, 60},
         {{"servername", MemberKind::Text, 0},
          {"keepFreespaceEnabled", MemberKind::Int32, 4},
          {"keepFreespaceAmount", MemberKind::Int32, 8},
          {"remoteAdminEnabled", MemberKind::Int32, 12},
          {"automaticDeviceAccess", MemberKind::Int32, 16},
          {"alternateWorkingPathEnabled", MemberKind::Int32, 20},
          {"alternateWorkingPath", MemberKind::Text, 24},
          {"gatewayEnabled", MemberKind::Int32, 28},
          {"gatewayAddresses", MemberKind::Text, 32},
          {"externalUserDirectoryServiceEnabled", MemberKind::Int32, 36},
          {"externalUserDirectoryServiceHost", MemberKind::Text, 40},
          {"externalUserDirectoryServiceDomain", MemberKind::Text, 44},
          {"externalUserDirectoryServiceUsername", MemberKind::Text, 48},
          {"externalUserDirectoryServicePassword", MemberKind::Text, 52},
          {"externalUserDirectoryServiceSyncInterval", MemberKind::UInt32, 56}}},
        {PellixProtocol::ShutdownServerQuery, nullptr, "ShutdownServerQuery", 103, {0}, {}},
        {PellixProtocol::User,
         nullptr,
         "User",
         112,
         {88},
         {{"id", MemberKind::Guid, 0, NotInItem},
          {"adminLevel", MemberKind::Int32, 32},
          {"loginName", MemberKind::Text, 36},
          {"fullName", MemberKind::Text, 40},
          {"userFlags", MemberKind::Int32, 44},
          {"allowedPools", MemberKind::GuidArray, 48, RawInItem},
          {"groupMembers", MemberKind::GuidArray, 52, RawInItem},
          {"indirectAccess", MemberKind::Blob, 56, NotInItem},
          {"deviceGUIDs", MemberKind::GuidArray, 60, NotInItem},
          {"deviceFlags", MemberKind::Int32Array, 64, NotInItem},
          {"deviceNames", MemberKind::Text, 68, NotInItem},
          {"externalLogin", MemberKind::Text, 72},
          {"mailAddress", MemberKind::Text, 76},
          {"externalMailAddress", MemberKind::Text, 80},
          {"userPolicies", MemberKind::Int32, 84}}},
        {PellixProtocol::UserAddQuery,
         nullptr,
         "UserAddQuery",
         121,
         {32},
         {{"loginName", MemberKind::Text, 0},
          {"fullName", MemberKind::Text, 4},
          {"password", MemberKind::Text, 8},
          {"mailAddress", MemberKind::Text, 12},
          {"userFlags", MemberKind::Int32, 16},
          {"userPolicies", MemberKind::Int32, 20},
          {"allowedPools", MemberKind::GuidArray, 24},
          {"groupMembers", MemberKind::GuidArray, 28}}},
        {PellixProtocol::UserEditQuery,
         nullptr,
         "UserEditQuery",
         122,
         {72},
         {{"id", MemberKind::Guid, 0},
          {"fullName", MemberKind::Text, 32},
          {"setPassword", MemberKind::Int32, 36},
          {"password", MemberKind::Text, 40},
          {"mailAddress", MemberKind::Text, 44},
          {"userFlags", MemberKind::Int32, 48},
          {"userPolicies", MemberKind::Int32, 52},
          {"allowedPools", MemberKind::GuidArray, 56},
          {"groupMembers", MemberKind::GuidArray, 60},
          {"deviceGUIDs", MemberKind::GuidArray, 64, NotInItem},
          {"deviceFlags", MemberKind::Int32Array, 68, NotInItem}}},
        {PellixProtocol::UserDeleteQuery,
         nullptr,
         "UserDeleteQuery",
         123,
         {32},
         {{"id", MemberKind::Guid, 0}}},
        {PellixProtocol::DeviceDeleteQuery,
         nullptr,
         "DeviceDeleteQuery",
         124,
         {64},
         {{"userGUID", MemberKind::Guid, 0}, {"deviceGUID", MemberKind::Guid, 32}}},
        {PellixProtocol::LogSession::LogQuery,
         "LogSession",
         "LogQuery",
         130,
         {8},
         {{"recentLines", MemberKind::Int32, 0}, {"logIndex", MemberKind::Int32, 4}}},
        {PellixProtocol::LogSession::LogLine,
         "LogSession",
         "LogLine",
         132,
         {16},
         {{"line", MemberKind::Int64, 0}, {"time", MemberKind::Int64, 8}}},
        {PellixProtocol::TotalServerErase, nullptr, "TotalServerErase", 141, {0}, {}},
        {PellixProtocol::Pool,
         nullptr,
         "Pool",
         150,
         {128},
         {{"id", MemberKind::Guid, 0, NotInItem},
          {"poolName", MemberKind::Text, 32},
          {"poolType", MemberKind::Int32, 36},
          {"poolEnabled", MemberKind::Int32, 40},
          {"storescpAETitle", MemberKind::Text, 44},
          {"storescpPort", MemberKind::Int32, 48},
          {"importAnonymizeEnabled", MemberKind::Int32, 52},
          {"importDeleteEnabled", MemberKind::Int32, 56},
          {"importDeleteTime", MemberKind::Double, 64},
          {"importLimitEnabled", MemberKind::Int32, 72},
          {"importLimitCount", MemberKind::Int32, 76},
          {"localDeleteEnabled", MemberKind::Int32, 80},
          {"localDeleteTime", MemberKind::Double, 88},
          {"pacsAETitle", MemberKind::Text, 96},
          {"pacsPort", MemberKind::Int32, 100},
          {"pacsAddress", MemberKind::Text, 104},
          {"allowJPEGCompression", MemberKind::Int32, 108},
          {"alternateWorkingPath", MemberKind::Text, 112},
          {"externalDicomFolderPath", MemberKind::Text, 116},
          {"autodownloadWifiEnabled", MemberKind::Int32, 120},
          {"autodownloadMobileEnabled", MemberKind::Int32, 124}}},
        {PellixProtocol::PoolAddQuery,
         nullptr,
         "PoolAddQuery",
         151,
         {96},
         {{"poolName", MemberKind::Text, 0},
          {"poolType", MemberKind::Int32, 4},
          {"poolEnabled", MemberKind::Int32, 8},
          {"storescpAETitle", MemberKind::Text, 12},
          {"storescpPort", MemberKind::Int32, 16},
          {"importAnonymizeEnabled", MemberKind::Int32, 20},
          {"importDeleteEnabled", MemberKind::Int32, 24},
          {"importDeleteTime", MemberKind::Double, 32},
          {"importLimitEnabled", MemberKind::Int32, 40},
          {"importLimitCount", MemberKind::Int32, 44},
          {"localDeleteEnabled", MemberKind::Int32, 48},
          {"localDeleteTime", MemberKind::Double, 56},
          {"pacsAETitle", MemberKind::Text, 64},
          {"pacsPort", MemberKind::Int32, 68},
          {"pacsAddress", MemberKind::Text, 72},
          {"allowJPEGCompression", MemberKind::Int32, 76},
          {"alternateWorkingPath", MemberKind::Text, 80},
          {"externalDicomFolderPath", MemberKind::Text, 84},
          {"autodownloadWifiEnabled", MemberKind::Int32, 88},
          {"autodownloadMobileEnabled", MemberKind::Int32, 92}}},
        {PellixProtocol::PoolEditQuery,
         nullptr,
         "PoolEditQuery",
         152,
         {120},
         {{"id", MemberKind::Guid, 0, NotInItem},
          {"poolName", MemberKind::Text, 32},
          {"poolEnabled", MemberKind::Int32, 36},
          {"storescpAETitle", MemberKind::Text, 40},
          {"storescpPort", MemberKind::Int32, 44},
          {"importAnonymizeEnabled", MemberKind::Int32, 48},
          {"importDeleteEnabled", MemberKind::Int32, 52},
          {"importDeleteTime", MemberKind::Double, 56},
          {"importLimitEnabled", MemberKind::Int32, 64},
          {"importLimitCount", MemberKind::Int32, 68},
          {"localDeleteEnabled", MemberKind::Int32, 72},
          {"localDeleteTime", MemberKind::Double, 80},
          {"pacsAETitle", MemberKind::Text, 88},
          {"pacsPort", MemberKind::Int32, 92},
          {"pacsAddress", MemberKind::Text, 96},
          {"allowJPEGCompression", MemberKind::Int32, 100},
          {"alternateWorkingPath", MemberKind::Text, 104},
          {"externalDicomFolderPath", MemberKind::Text, 108},
          {"autodownloadWifiEnabled", MemberKind::Int32, 112},
          {"autodownloadMobileEnabled", MemberKind::Int32, 116}}},
        {PellixProtocol::PoolDeleteQuery,
         nullptr,
         "PoolDeleteQuery",
         153,
         {32},
         {{"id", MemberKind::Guid, 0}}},
        {PellixProtocol::PoolScanQuery, nullptr, "PoolScanQuery", 154, {32}, {{"id", MemberKind::Guid, 0}}},
        {PellixProtocol::OptionsSession::OptionsQuery,
         "OptionsSession",
         "OptionsQuery",
         170,
         {4},
         {{"includeHidden", MemberKind::Int32, 0}}},
        {PellixProtocol::OptionsSession::OptionsData,
         "OptionsSession",
         "OptionsData",
         171,
         {4},
         {{"options", MemberKind::Blob, 0}}},
        {PellixProtocol::OptionsSession::OptionsMeta,
         "OptionsSession",
         "OptionsMeta",
         172,
         {4},
         {{"options", MemberKind::Blob, 0}}},
        {PellixProtocol::OptionsSession::OptionsChangeQuery,
         "OptionsSession",
         "OptionsChangeQuery",
         173,
         {8},
         {{"optionKey", MemberKind::Text, 0}, {"optionValue", MemberKind::Text, 4}}},
        {PellixProtocol::ScanDirectoryQuery,
         nullptr,
         "ScanDirectoryQuery",
         1000,
         {60},
         {{"poolGUID", MemberKind::Guid, 0},
          {"prepareType", MemberKind::Int32, 32},
          {"preparePath", MemberKind::Text, 36},
          {"receivePath", MemberKind::Text, 40},
          {"archivePath", MemberKind::Text, 44},
          {"prefix", MemberKind::Text, 48},
          {"isQueryRetrieve", MemberKind::Int32, 52},
          {"optionalSplitSeries", MemberKind::Int32, 56}}},
        {PellixProtocol::ImportQuery,
         nullptr,
         "ImportQuery",
         1001,
         {20},
         {{"prepareType", MemberKind::Int32, 0},
          {"preparePath", MemberKind::Text, 4},
          {"cachePath", MemberKind::Text, 8},
          {"anonymize", MemberKind::Int32, 12},
          {"charset", MemberKind::Int32, 16}}},
        {PellixProtocol::CreateBackup,
         nullptr,
         "CreateBackup",
         1002,
         {8},
         {{"reason", MemberKind::Text, 0}, {"path", MemberKind::Text, 4}}},
        {PellixProtocol::ExternalUserDirectoryInfoSession::ExternalUserDirectoryInfo,
         "ExternalUserDirectoryInfoSession",
         "ExternalUserDirectoryInfo",
         2001,
         {8},
         {{"status", MemberKind::Text, 0}, {"groups", MemberKind::Blob, 4}}},
        {PellixProtocol::InitiateExternalUserDirectorySync,
         nullptr,
         "InitiateExternalUserDirectorySync",
         2002,
         {0},
         {}},
        {PellixProtocol::SmtpConnectionCheckSession::SmtpConnectionCheckQuery,
         "SmtpConnectionCheckSession",
         "SmtpConnectionCheckQuery",
         2101,
         {0},
         {}},
        {PellixProtocol::SmtpConnectionCheckSession::SmtpConnectionCheckResult,
         "SmtpConnectionCheckSession",
         "SmtpConnectionCheckResult",
         2102,
         {8},
         {{"code", MemberKind::Int32, 0}, {"message", MemberKind::Text, 4}}},
    };
    return table;
}

// Carries no state of its own; it only hands a Row to the tests. Both TEST_P bodies run once for
// each row, so 28 rows make 56 tests.
class PellixProtocolSchemeTest : public testing::TestWithParam<Row> {};

// Compares the scheme's description with its row, first the names, ID and sizes and then member by
// member. No packet is built here, so a failure points at the declaration and not at the reading
// or writing of bytes.
TEST_P(PellixProtocolSchemeTest, MatchesItsLayout) {
    const Row& row = GetParam();
    const PacketScheme& scheme = *row.scheme;
    EXPECT_STREQ(scheme.getProtocolName(), "PellixProtocol");
    // Outside a session the sub name has to be a null pointer; an empty string would fail.
    if (row.session)
        EXPECT_STREQ(scheme.getSubName(), row.session);
    else
        EXPECT_EQ(scheme.getSubName(), nullptr);
    EXPECT_STREQ(scheme.getName(), row.name);
    EXPECT_EQ(scheme.getFullName(), fullNameOf(row));
    EXPECT_EQ(scheme.getID(), row.id);
    // LogLine is the only scheme expected to have a cargo limit, 2^24 - 1; every other row must
    // report 0. Row has no field for this, so another scheme with cargo has to be added to this
    // condition.
    EXPECT_EQ(scheme.getCargoLimit(), std::string(row.name) == "LogLine" ? 16777215u : 0u);
    // Stops the test on a mismatch, because the loop below would otherwise ask the scheme for
    // versions it may not have.
    ASSERT_EQ(scheme.getVersionCount(), row.fixedSizes.size());
    for (uint32_t version = 0; version < row.fixedSizes.size(); ++version)
        EXPECT_EQ(scheme.getVersion(version).staticSize, row.fixedSizes[version]) << "version " << version;
    // The size without a version argument is that of the newest version: 60 for ServerSettings,
    // not 28.
    EXPECT_EQ(scheme.getStaticSize(), row.fixedSizes.back());
    // The loop below only looks up names from the row, so it cannot notice a member that the
    // scheme has in addition. The equal count closes that gap.
    EXPECT_EQ(scheme.getElements().size(), row.members.size());

    // Next expected index among the variable-length members alone. It starts at 0 for each scheme,
    // and members of fixed count neither use nor advance it.
    int32_t dynamicIndex = 0;
    for (const Member& member : row.members) {
        // The checks below do not mention the member, so this adds its name to their failure
        // messages.
        SCOPED_TRACE(member.name);
        const PacketScheme::Element* element = scheme.findElement(member.name);
        // The pointer is dereferenced from here on, so a missing member ends the test for this row
        // and the members after it go unchecked.
        ASSERT_NE(element, nullptr);
        const test::KindLayout layout = test::layoutOf(member.kind);
        // Compares the type objects themselves and not their addresses, and prints the scheme's
        // type name on failure.
        EXPECT_TRUE(*element->type == *layout.type) << element->type->name();
        EXPECT_EQ(element->typeClass, layout.typeClass);
        EXPECT_EQ(element->elementSize, layout.elementSize);
        EXPECT_EQ(element->offset, member.offset);
        // An exact comparison: a flag the scheme has but the row does not list fails just as a
        // missing one does.
        EXPECT_EQ(element->flags, member.flags);
        // Row has no field for a default or a maximum, since no member here may declare its own.
        // One that does would need a new field in Member.
        EXPECT_EQ(element->defaultBytes, nullptr);
        EXPECT_EQ(element->maximum, PacketScheme::MaximumCount);
        // A negative count in the layout marks a variable-length kind, which is checked by its
        // running index; other kinds are checked by their exact count. The increment belongs in
        // this branch only, or a fixed member in between would shift the numbers.
        if (layout.count < 0)
            EXPECT_EQ(element->dynamicIndex, dynamicIndex++);
        else
            EXPECT_EQ(element->count, uint32_t(layout.count));
    }
}

// Translates the row into the form the shared helper takes and leaves the packet work to it.
// Offsets and flags are not passed on, as the layout test already covers them.
TEST_P(PellixProtocolSchemeTest, RoundTripsThroughPayloadBytes) {
    const Row& row = GetParam();
    // The member list starts empty and is filled by the loop.
    test::SchemeRow schemeRow{row.scheme, row.name, row.id, {}};
    for (const Member& member : row.members)
        schemeRow.members.push_back({member.name, member.kind});
    test::expectRoundTrip(schemeRow);
}

// Turns the table into test instances, named for example
// AllSchemes/PellixProtocolSchemeTest.MatchesItsLayout/User.
INSTANTIATE_TEST_SUITE_P(AllSchemes, PellixProtocolSchemeTest, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                             // Instance names must be unique and may hold only letters, digits and
                             // underscores. The bare scheme name does, because no two sessions
                             // share one; the full name would not, because of its colons.
                             return std::string(info.param.name);
                         });

// Looks at the table as a whole, which the tests per row cannot do: a row that was dropped would
// otherwise just mean fewer tests.
TEST(PellixProtocolTest, HoldsTwentyEightDistinctSchemesWithTheAgreedIDs) {
    std::set<int> ids;
    std::set<PacketScheme*> schemes;
    // Sets collapse repeats. A row copied from another with its scheme pointer left unchanged
    // gives 27 pointers against 28 IDs and fails the size check; one with its ID left unchanged
    // fails the comparison of IDs.
    for (const Row& row : rows()) {
        ids.insert(row.id);
        schemes.insert(row.scheme);
    }
    // Written out separately from the rows, so an ID changed in the table alone is caught.
    const std::set<int> expected = {100, 101,  102,  103,  112,  121,  122,  123, 124, 130,
                                    132, 141,  150,  151,  152,  153,  154,  170, 171, 172,
                                    173, 1000, 1001, 1002, 2001, 2002, 2101, 2102};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(schemes.size(), expected.size());
}

// Appends the value lowest byte first, whatever the byte order of the machine: 2048 (0x800)
// becomes 00 08 00 00.
void appendLE32(std::string& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char((value >> shift) & 0xFF));
}

// Makes a packet from handwritten bytes, with no scheme attached. The ID and flags are set by hand
// because nothing in the bytes supplies them; the caller then attaches a scheme with fit().
SmartPointer<Packet> rawPacket(const std::string& payload, int16_t id, uint16_t flags) {
    // Sized for the whole payload, with texts and suffix included, since the copy below puts all
    // of it into the fixed data.
    SmartPointer<Packet> packet(new Packet(unsigned(payload.size())));
    std::memcpy(packet->getFixedData(), payload.data(), payload.size());
    packet->setID(id);
    packet->setFlags(flags);
    return packet;
}

// A server of the first version sends seven members in a 28-byte fixed part; the newer reader
// gets them and zero for the eight it added.
TEST(PellixProtocolTest, FirstVersionServerSettingsReadAsSecondFillsTheLaterMembersWithZero) {
    // Seven 4-byte fields, 11 bytes of text and the 4-byte suffix: 43 bytes in all. The order of
    // the calls is the layout.
    std::string payload;
    appendLE32(payload, 6); // servername: "alpha" and its NUL
    // The five integers from here on fill offsets 4 to 20 in member order: 1, 2048, 1, 0, 1.
    appendLE32(payload, 1);
    appendLE32(payload, 2048);
    appendLE32(payload, 1);
    appendLE32(payload, 0);
    appendLE32(payload, 1);
    appendLE32(payload, 5); // alternateWorkingPath: "/tmp" and its NUL
    // The explicit length keeps the embedded NULs; without it the string would end after "alpha".
    // The 11 bytes are the 6 and 5 announced above, one text straight after the other.
    payload += std::string("alpha\0/tmp\0", 11);
    // Fixed size 28 with version index 0 in the top byte. The shift changes nothing for index 0
    // but shows the shape of the field.
    appendLE32(payload, 28u | (0u << 24));

    // 101 is the ID of ServerSettings. The flag announces that the last four bytes are the version
    // suffix and not text.
    SmartPointer<Packet> packet = rawPacket(payload, 101, Packet::FlagVersionSuffix);
    // The reads below look members up by name and so depend on the scheme attached here; without
    // it there is no point in going on.
    ASSERT_TRUE(packet->fit(PellixProtocol::ServerSettings));
    EXPECT_STREQ(packet->getString("servername"), "alpha");
    EXPECT_EQ(packet->getInteger("keepFreespaceEnabled"), 1);
    EXPECT_EQ(packet->getInteger("keepFreespaceAmount"), 2048);
    EXPECT_EQ(packet->getInteger("remoteAdminEnabled"), 1);
    EXPECT_EQ(packet->getInteger("automaticDeviceAccess"), 0);
    EXPECT_EQ(packet->getInteger("alternateWorkingPathEnabled"), 1);
    // Also shows that the first text took up its NUL: this one begins 6 bytes into the text area,
    // not 5.
    EXPECT_STREQ(packet->getString("alternateWorkingPath"), "/tmp");
    // The eight added members are three integers, checked here, and five texts, checked in the
    // next loop.
    for (const char* name : {"gatewayEnabled", "externalUserDirectoryServiceEnabled",
                             "externalUserDirectoryServiceSyncInterval"})
        EXPECT_EQ(packet->getInteger(name), 0) << name;
    // Expects an empty string; a null pointer would fail the comparison.
    for (const char* name :
         {"gatewayAddresses", "externalUserDirectoryServiceHost", "externalUserDirectoryServiceDomain",
          "externalUserDirectoryServiceUsername", "externalUserDirectoryServicePassword"})
        EXPECT_STREQ(packet->getString(name), "") << name;
}

// The suffix holds the newest fixed size ORed with the 0-based version index shifted by 24.
TEST(PellixProtocolTest, SuffixCarriesTheNewestFixedSizeAndVersionIndex) {
    // No member is set, because only the end of the payload matters here. This scheme has two
    // versions, so its newest index is not 0 and a missing index would be noticed.
    SmartPointer<Packet> sent(new Packet(PellixProtocol::UpdateServerSettingsQuery, 0));
    test::PayloadCollector collector;
    sent->getPayloadConsumed(&collector);
    const std::string& bytes = collector.payload;
    // With fewer than four bytes the subtraction below would wrap around and substr would throw.
    ASSERT_GE(bytes.size(), 4u);
    std::string suffix;
    // Fixed size 60 and version index 1 give 0x0100003C, so the payload must end in the bytes 3C
    // 00 00 01.
    appendLE32(suffix, 60u | (1u << 24));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), suffix);
}

} // namespace
