// qen::StoreProtocol: every scheme's name, ID and members, and a round trip of each message
// through its payload bytes.
#include "net/qenStoreProtocol.h"

#include "net/qenSchemeTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::test::MemberKind;
using qen::test::SchemeRow;
namespace Store = qen::StoreProtocol;

// The declared-only messages have no global pointer; their classes build equal schemes.
Store::typeSet setScheme;
Store::typeSetSuccess setSuccessScheme;
Store::typeSetFail setFailScheme;
Store::typeGetFail getFailScheme;

const std::vector<SchemeRow>& storeSchemes() {
    static const std::vector<SchemeRow> rows = {
        {&setScheme, "StoreProtocol::Set", 5000, {{"key", MemberKind::Blob}, {"value", MemberKind::Blob}}},
        {&setSuccessScheme, "StoreProtocol::SetSuccess", 5001, {}},
        {&setFailScheme,
         "StoreProtocol::SetFail",
         5002,
         {{"code", MemberKind::Int32}, {"description", MemberKind::Text}}},
        {Store::Get, "StoreProtocol::Get", 5010, {{"key", MemberKind::Blob}}},
        {Store::GetSuccess, "StoreProtocol::GetSuccess", 5011, {{"value", MemberKind::Blob}}},
        {&getFailScheme,
         "StoreProtocol::GetFail",
         5012,
         {{"code", MemberKind::Int32}, {"description", MemberKind::Text}}},
    };
    return rows;
}

TEST(StoreProtocolTest, EverySchemeHasItsNameIdAndMembers) {
    for (const SchemeRow& row : storeSchemes())
        qen::test::expectSchemeMatches(row, "StoreProtocol");
}

TEST(StoreProtocolTest, EveryMessageRoundTripsThroughItsPayload) {
    for (const SchemeRow& row : storeSchemes())
        qen::test::expectRoundTrip(row);
}

} // namespace
