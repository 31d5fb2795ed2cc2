// qen::StreamProtocol: both schemes' names, IDs and members with their sizes, and a round trip
// of each through its payload bytes.
#include "net/qenStreamProtocol.h"

#include "net/qenSchemeTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::test::MemberKind;
using qen::test::SchemeRow;
namespace Stream = qen::StreamProtocol;

// No scheme of the stream has a global pointer; their classes build equal schemes.
Stream::typeFrame frameScheme;
Stream::typeFrameAck frameAckScheme;

const std::vector<SchemeRow>& streamSchemes() {
    static const std::vector<SchemeRow> rows = {
        {&frameScheme,
         "StreamProtocol::Frame",
         900,
         {{"frameCount", MemberKind::UInt32},
          {"frameCodec", MemberKind::Int32},
          {"frameDuration", MemberKind::UInt32},
          {"frameWidth", MemberKind::UInt32},
          {"frameHeight", MemberKind::UInt32},
          {"frameTimestamp", MemberKind::UInt64},
          {"frameData", MemberKind::NumberBytes}}},
        {&frameAckScheme, "StreamProtocol::FrameAck", 901, {{"frameCount", MemberKind::UInt32}}},
    };
    return rows;
}

TEST(StreamProtocolTest, EverySchemeHasItsNameIdAndMembers) {
    for (const SchemeRow& row : streamSchemes())
        qen::test::expectSchemeMatches(row, "StreamProtocol");
}

TEST(StreamProtocolTest, EveryMessageRoundTripsThroughItsPayload) {
    for (const SchemeRow& row : streamSchemes())
        qen::test::expectRoundTrip(row);
}

} // namespace
