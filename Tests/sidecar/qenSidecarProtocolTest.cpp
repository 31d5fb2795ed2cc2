// qen::SidecarProtocol: every scheme's name, ID and members with their sizes, and a round trip
// of each through its payload bytes.
#include "sidecar/qenSidecarProtocol.h"

#include "net/qenSchemeTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::test::MemberKind;
using qen::test::SchemeRow;
namespace Sidecar = qen::SidecarProtocol;

// No sidecar scheme has a global pointer; their classes build equal schemes.
Sidecar::typeStartCameraStreamQuery startCameraScheme;
Sidecar::typeStartTeleServiceQuery startTeleServiceScheme;
Sidecar::typeStartTeleServiceReply teleServiceReplyScheme;

const std::vector<SchemeRow>& sidecarSchemes() {
    static const std::vector<SchemeRow> rows = {
        {&startCameraScheme,
         "SidecarProtocol::StartCameraStreamQuery",
         950,
         {{"teleServicePort", MemberKind::Int16},
          {"cameraWidth", MemberKind::UInt32},
          {"cameraHeight", MemberKind::UInt32},
          {"cameraFPS", MemberKind::UInt32},
          {"cameraEncodingRate", MemberKind::UInt32},
          {"cameraEncodingProfile", MemberKind::UInt32},
          {"cameraEncodingQuality", MemberKind::Int32}}},
        {&startTeleServiceScheme, "SidecarProtocol::StartTeleServiceQuery", 951, {}},
        {&teleServiceReplyScheme,
         "SidecarProtocol::StartTeleServiceReply",
         952,
         {{"teleServicePort", MemberKind::Int16}}},
    };
    return rows;
}

TEST(SidecarProtocolTest, EverySchemeHasItsNameIdAndMembers) {
    for (const SchemeRow& row : sidecarSchemes())
        qen::test::expectSchemeMatches(row, "SidecarProtocol");
}

TEST(SidecarProtocolTest, EveryMessageRoundTripsThroughItsPayload) {
    for (const SchemeRow& row : sidecarSchemes())
        qen::test::expectRoundTrip(row);
}

} // namespace
