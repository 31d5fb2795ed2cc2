// qen::SyncProtocol: the six schemes' full names, sessions, IDs and members in order (the
// event's position left out of the item form), and a round trip of each through its payload.
#include "sync-repo/qenSyncProtocol.h"

#include "net/qenSchemeTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::PacketScheme;
using qen::test::MemberKind;
using qen::test::SchemeRow;
namespace Sync = qen::SyncProtocol;

// What the protocol is held to: for each scheme its full name, its ID and its members in order,
// then the session's name where it belongs to one. The event and the message stand outside a
// session and leave that last entry out. The event's position spells out MaximumCount just to
// reach the flags behind it, while the body's count is its bound in bytes.
const std::vector<SchemeRow>& syncSchemes() {
    // Built on the first call and then shared by the tests that walk it.
    static const std::vector<SchemeRow> rows = {
        {Sync::SyncEvent,
         "SyncProtocol::SyncEvent",
         991,
         {{"outboxDeviceGUID", MemberKind::Guid},
          {"updateSenderInboxEventIndex", MemberKind::Int64},
          {"updateReceiverInboxEventIndex", MemberKind::Int64},
          {"outboxEventIndex", MemberKind::Int64},
          {"position", MemberKind::Int64, PacketScheme::MaximumCount, PacketScheme::FlagNotInItem},
          {"type", MemberKind::Int32}}},
        {Sync::SyncMessage,
         "SyncProtocol::SyncMessage",
         993,
         {{"messageGUID", MemberKind::Guid},
          {"groupGUID", MemberKind::Guid},
          {"senderGUID", MemberKind::Guid},
          {"receiverGUID", MemberKind::Guid},
          {"createTime", MemberKind::Int64},
          {"postTime", MemberKind::Int64},
          {"status", MemberKind::Int32},
          {"flags", MemberKind::Int32},
          {"attachedDatumGUID", MemberKind::Guid},
          {"body", MemberKind::Text, Sync::MaximumBodyBytes}}},
        {Sync::SyncIncomingEventsSession::InboxPosition,
         "SyncProtocol::SyncIncomingEventsSession::InboxPosition",
         9912,
         {{"startPosition", MemberKind::Int64}, {"endPosition", MemberKind::Int64}},
         "SyncIncomingEventsSession"},
        {Sync::SyncIncomingEventsSession::WantRecentEvents,
         "SyncProtocol::SyncIncomingEventsSession::WantRecentEvents",
         9913,
         {{"startPosition", MemberKind::Int64}, {"endPositionExclusive", MemberKind::Int64}},
         "SyncIncomingEventsSession"},
        {Sync::SyncOutgoingEventsSession::OutboxPosition,
         "SyncProtocol::SyncOutgoingEventsSession::OutboxPosition",
         9922,
         {{"startPosition", MemberKind::Int64}, {"endPosition", MemberKind::Int64}},
         "SyncOutgoingEventsSession"},
        {Sync::SyncOutgoingEventsSession::WantRecentEvents,
         "SyncProtocol::SyncOutgoingEventsSession::WantRecentEvents",
         9923,
         {{"startPosition", MemberKind::Int64}, {"endPositionExclusive", MemberKind::Int64}},
         "SyncOutgoingEventsSession"},
    };
    return rows;
}

// A change to a name, an ID or the order of members has to be made in the table too, so it can't
// slip in unnoticed.
TEST(SyncProtocolTest, EverySchemeHasItsNameSessionIdAndMembers) {
    for (const SchemeRow& row : syncSchemes())
        qen::test::expectSchemeMatches(row, "SyncProtocol");
}

// This walks the same table, so a scheme added there gets its round trip without a test of its
// own.
TEST(SyncProtocolTest, EveryMessageRoundTripsThroughItsPayload) {
    for (const SchemeRow& row : syncSchemes())
        qen::test::expectRoundTrip(row);
}

TEST(SyncProtocolTest, SessionIdsOfTheTwoQueries) {
    // The session IDs sit just below those of their messages in the table: 9910 goes with 9912 and
    // 9913, and 9920 with 9922 and 9923.
    EXPECT_EQ(Sync::SyncIncomingEventsSession::SessionID, 9910);
    EXPECT_EQ(Sync::SyncOutgoingEventsSession::SessionID, 9920);
}

} // namespace
