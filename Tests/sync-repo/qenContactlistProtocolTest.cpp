// qen::ContactlistProtocol: both schemes' names, session, IDs and members, and a round trip of
// each through its payload bytes.
#include "sync-repo/qenContactlistProtocol.h"

#include "net/qenSchemeTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::test::MemberKind;
using qen::test::SchemeRow;
namespace Contactlist = qen::ContactlistProtocol::ContactlistSession;

// Both tests walk this one table. The static is built at the first call and returned by reference,
// so the rows outlive the loops over them. The query's empty braces mean a scheme without members,
// while the reply lists three with their kinds.
const std::vector<SchemeRow>& contactlistSchemes() {
    static const std::vector<SchemeRow> rows = {
        {Contactlist::ContactlistQuery,
         "ContactlistProtocol::ContactlistSession::ContactlistQuery",
         4201,
         {},
         "ContactlistSession"},
        {Contactlist::ContactlistReply,
         "ContactlistProtocol::ContactlistSession::ContactlistReply",
         4203,
         {{"userGUIDs", MemberKind::GuidArray},
          {"userNames", MemberKind::Text},
          {"userFlags", MemberKind::Int32Array}},
         "ContactlistSession"},
    };
    return rows;
}

TEST(ContactlistProtocolTest, EverySchemeHasItsNameSessionIdAndMembers) {
    // The row carries the scheme and what is expected of it, so a further scheme needs a new row
    // in the table and no new test code.
    for (const SchemeRow& row : contactlistSchemes())
        qen::test::expectSchemeMatches(row, "ContactlistProtocol");
}

TEST(ContactlistProtocolTest, EveryMessageRoundTripsThroughItsPayload) {
    for (const SchemeRow& row : contactlistSchemes())
        qen::test::expectRoundTrip(row);
}

} // namespace
