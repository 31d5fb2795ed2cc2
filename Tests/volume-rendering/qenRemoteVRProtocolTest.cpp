// qen::RemoteVRProtocol: every scheme's name, session, ID and members with their sizes, a round
// trip of each through its payload bytes, the two messages of ID 900 told apart only by protocol
// and session, and packets of these kinds arriving where nobody listens.
#include "volume-rendering/qenRemoteVRProtocol.h"

#include "core/types/qenMath.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenSchemeTable.h"
#include "net/qenStreamProtocol.h"
#include "net/qenTwoHostFixture.h"
#include "sidecar/qenSidecarProtocol.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using qen::Packet;
using qen::SmartPointer;
using qen::test::MemberKind;
using qen::test::SchemeRow;
namespace Render = qen::RemoteVRProtocol::RenderSession;

// No rendering scheme has a global pointer; their classes build equal schemes.
Render::typeSelectUID selectUIDScheme;
Render::typePerformRender performRenderScheme;
Render::typeCloseVRSession closeSessionScheme;
Render::typeFrame renderFrameScheme;
// Left out of renderSchemes: it serves only as the counterpart of renderFrameScheme in the test of
// ID 900.
qen::StreamProtocol::typeFrame streamFrameScheme;
qen::SidecarProtocol::typeStartCameraStreamQuery startCameraScheme;

// The one table behind both loops below: a scheme or member added to the protocol is covered by
// them only once it has a row here. The static is built on the first call from a test, after the
// global schemes whose addresses it takes have been constructed.
const std::vector<SchemeRow>& renderSchemes() {
    static const std::vector<SchemeRow> rows = {
        {&selectUIDScheme,
         "RemoteVRProtocol::RenderSession::SelectUID",
         650,
         {{"datumGUID", MemberKind::Guid}},
         "RenderSession"},
        {&performRenderScheme,
         "RemoteVRProtocol::RenderSession::PerformRender",
         651,
         {{"vrSessionID", MemberKind::Int32},
          {"resolution", MemberKind::IntVector2},
          {"transferFunction", MemberKind::Int32},
          {"origin", MemberKind::Double3},
          {"focalPoint", MemberKind::Double3},
          {"up", MemberKind::Double3},
          {"viewAngle", MemberKind::Double}},
         "RenderSession"},
        {&closeSessionScheme,
         "RemoteVRProtocol::RenderSession::CloseVRSession",
         652,
         {{"vrSessionID", MemberKind::Int32}},
         "RenderSession"},
        {&renderFrameScheme,
         "RemoteVRProtocol::RenderSession::Frame",
         900,
         {{"vrSessionID", MemberKind::Int32},
          {"frameCount", MemberKind::UInt32},
          {"frameCodec", MemberKind::Int32},
          {"frameDuration", MemberKind::UInt32},
          {"frameWidth", MemberKind::UInt32},
          {"frameHeight", MemberKind::UInt32},
          {"frameTimestamp", MemberKind::UInt64},
          {"frameData", MemberKind::NumberBytes}},
         "RenderSession"},
    };
    return rows;
}

TEST(RemoteVRProtocolTest, EverySchemeHasItsNameSessionIdAndMembers) {
    for (const SchemeRow& row : renderSchemes())
        qen::test::expectSchemeMatches(row, "RemoteVRProtocol");
}

TEST(RemoteVRProtocolTest, EveryMessageRoundTripsThroughItsPayload) {
    for (const SchemeRow& row : renderSchemes())
        qen::test::expectRoundTrip(row);
}

// Writes three members of a PerformRender packet by name, then reads two of them back from the
// received packet's fixed data at the offsets the scheme gives, so the byte layout itself is
// checked and not just a matching pair of setter and getter.
TEST(RemoteVRProtocolTest, ValueTypesTravelAsTheirBytes) {
    SmartPointer<Packet> sent(new Packet(&performRenderScheme, 0));
    // Unequal values of opposite sign, so swapped components or a lost sign would show.
    const qen::IVec2<int> resolution(640, -480);
    const qen::Double3 up(0.0, -1.0, 0.5);
    sent->set("resolution", &resolution, 1, typeid(qen::IVec2<int>));
    sent->set("up", &up, 1, typeid(qen::Double3));
    sent->setFloat("viewAngle", 30.5);
    SmartPointer<Packet> received = qen::test::asReceived(*sent);
    // An assertion that ends the test, because the scheme's offsets and the read by name below
    // mean something only for a packet that fits the scheme.
    ASSERT_TRUE(received->fit(&performRenderScheme));
    const unsigned char* bytes = received->getFixedData();
    int32_t x, y;
    // The two components are consecutive 32-bit integers, x at the member's offset and y 4 bytes
    // on. Copying with memcpy puts no alignment demand on that offset.
    std::memcpy(&x, bytes + performRenderScheme.findElement("resolution")->offset, 4);
    std::memcpy(&y, bytes + performRenderScheme.findElement("resolution")->offset + 4, 4);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, -480);
    double z;
    // The third of three 8-byte doubles starts 2 × 8 = 16 bytes into the member; 0.5 differs from
    // the other two components, so reading the wrong one fails.
    std::memcpy(&z, bytes + performRenderScheme.findElement("up")->offset + 16, 8);
    EXPECT_EQ(z, 0.5);
    // 30.5 is exact in binary, in float as well as double, so plain equality is enough.
    EXPECT_EQ(received->getFloat("viewAngle"), 30.5);
}

TEST(RemoteVRProtocolTest, TwoMessagesOfID900DifferByProtocolAndSession) {
    EXPECT_EQ(renderFrameScheme.getID(), 900);
    EXPECT_EQ(streamFrameScheme.getID(), 900);
    EXPECT_STREQ(renderFrameScheme.getProtocolName(), "RemoteVRProtocol");
    EXPECT_STREQ(streamFrameScheme.getProtocolName(), "StreamProtocol");
    EXPECT_STREQ(renderFrameScheme.getSubName(), "RenderSession");
    // A scheme outside any session gives a null sub-name, not an empty string.
    EXPECT_EQ(streamFrameScheme.getSubName(), nullptr);
    EXPECT_NE(renderFrameScheme.getFullName(), streamFrameScheme.getFullName());
    // The packets carry nothing else that tells them apart: their static parts are even of one
    // size, so a receiver knows which it holds only by the protocol it speaks there.
    SmartPointer<Packet> streamFrame(new Packet(&streamFrameScheme, 0));
    SmartPointer<Packet> renderFrame(new Packet(&renderFrameScheme, 0));
    EXPECT_EQ(streamFrame->getID(), renderFrame->getID());
    EXPECT_EQ(streamFrame->getFixedSize(), renderFrame->getFixedSize());
}

class UnheardProtocolsTest : public qen::test::TwoHostTest {};

TEST_F(UnheardProtocolsTest, SidecarAndRenderingPacketsToAFreePortAreDropped) {
    connectReady();
    pump(2);
    // Capturing starts after the connection is up, so whatever was logged while connecting does
    // not count against the empty text expected at the end.
    qen::test::LogCapture log;
    SmartPointer<Packet> frame(new Packet(&renderFrameScheme, 0));
    frame->setInteger("vrSessionID", 5);
    const short freePort = 4321;
    // Without this precondition a service on the port could take the packets, and the test would
    // no longer show what happens to unclaimed ones.
    ASSERT_EQ(clientHost->getService(freePort), nullptr);
    SmartPointer<Packet> camera(new Packet(&startCameraScheme, 0));
    // The loop borrows raw pointers; frame and camera hold their references until the test ends.
    for (Packet* packet : {frame.get(), camera.get()}) {
        packet->setDestinationPort(freePort);
        packet->setSourcePort(1);
        serverPeer->sendPacket(packet, false);
    }
    // Read after both sends but before pumping: the exact difference of 2 relies on arrivals being
    // counted during pump and on no other packet reaching the client in those rounds.
    const uint64_t before = clientHost->packetsReceived.load();
    pump(3);
    // Shows that both packets did arrive, so the unchanged peer state and the empty log below
    // describe packets that were dropped, not packets that were never delivered.
    EXPECT_EQ(clientHost->packetsReceived.load(), before + 2);
    EXPECT_EQ(clientPeer->getState(), qen::Peer::Ready);
    EXPECT_EQ(log.text(), "");
}

} // namespace
