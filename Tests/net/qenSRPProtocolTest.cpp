// qen::SRPProtocol: every scheme's name, ID and members, a round trip of each message through
// its payload bytes, and nonces that must be exactly sixteen bytes.
#include "net/qenSRPProtocol.h"
#include "net/qenSchemeTable.h"

#include <gtest/gtest.h>

namespace {

using qen::test::MemberKind;
using qen::test::SchemeRow;
namespace SRP = qen::SRPProtocol;

const std::vector<SchemeRow>& srpSchemes() {
    static const std::vector<SchemeRow> rows = {
        {SRP::C2S_UserA,
         "SRPProtocol::C2S_UserA",
         10000,
         {{"user", MemberKind::Text}, {"A", MemberKind::NumberBytes}}},
        {SRP::C2S_UserDeviceA,
         "SRPProtocol::C2S_UserDeviceA",
         10010,
         {{"userGUID", MemberKind::Guid}, {"deviceGUID", MemberKind::Guid}, {"A", MemberKind::NumberBytes}}},
        {SRP::S2C_SaltB,
         "SRPProtocol::S2C_SaltB",
         10001,
         {{"nounceS", MemberKind::Bytes16},
          {"nounceC", MemberKind::Bytes16},
          {"salt", MemberKind::NumberBytes},
          {"B", MemberKind::NumberBytes}}},
        {SRP::C2S_M, "SRPProtocol::C2S_M", 10002, {{"M", MemberKind::NumberBytes}}},
        {SRP::S2C_HAMK, "SRPProtocol::S2C_HAMK", 10003, {{"HAMK", MemberKind::NumberBytes}}},
        {SRP::C2S_AUTHACK, "SRPProtocol::C2S_AUTHACK", 10005, {}},
    };
    return rows;
}

TEST(SRPProtocolTest, EverySchemeHasItsNameIdAndMembers) {
    for (const SchemeRow& row : srpSchemes())
        qen::test::expectSchemeMatches(row, "SRPProtocol");
}

TEST(SRPProtocolTest, EveryMessageRoundTripsThroughItsPayload) {
    for (const SchemeRow& row : srpSchemes())
        qen::test::expectRoundTrip(row);
}

TEST(SRPProtocolTest, SaltAndPublicValueFollowTheTwoFixedNonces) {
    // The nonces take the first 32 bytes whatever their content; salt and B are as short as
    // their numbers.
    qen::SmartPointer<qen::Packet> sent(new qen::Packet(SRP::S2C_SaltB, 0));
    const unsigned char salt[] = {0x7F};
    const unsigned char b[] = {0x01, 0x02, 0x03};
    sent->setBuffer("salt", salt, sizeof salt, false);
    sent->setBuffer("B", b, sizeof b, false);
    qen::SmartPointer<qen::Packet> received = qen::test::asReceived(*sent);
    ASSERT_TRUE(received->fit(SRP::S2C_SaltB));
    EXPECT_EQ(received->getBuffer("nounceS").length, 16u);
    EXPECT_EQ(received->getBuffer("nounceC").length, 16u);
    EXPECT_EQ(received->getBuffer("salt").length, 1u);
    EXPECT_EQ(received->getBuffer("B").length, 3u);
    // Fixed part: two nonces and two counts; then salt, B and the suffix.
    EXPECT_EQ(received->getPayloadSize(), 40u + 1u + 3u + 4u);
}

} // namespace
