// qen::StreamClient: sendFrame sends through the query's session and counts, and reports false
// without counting when the query has no client.
#include "net/qenStreamClient.h"

#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenScriptedService.h"
#include "net/qenStreamProtocol.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::Packet;
using qen::SmartPointer;
using qen::StreamClient;

qen::StreamProtocol::typeFrame frameScheme;

// Sets three of the scheme's seven members; frameCount carries the number by which a test
// recognises the frame.
SmartPointer<Packet> frameNumbered(uint32_t count) {
    SmartPointer<Packet> frame(new Packet(&frameScheme, -1));
    frame->setInteger("frameCount", count);
    frame->setInteger("frameCodec", 103);
    const unsigned char data[5] = {9, 8, 7, 6, 5};
    frame->setBuffer("frameData", data, sizeof data, false);
    return frame;
}

class StreamClientTest : public qen::test::ScriptedServiceTest<StreamClient> {
protected:
    StreamClientTest()
        : ScriptedServiceTest("stream") {}
};

// sendFrame counts when it sends, so the counter rises before a pump has delivered the frame.
// Numbering starts at 1, so requests[0] must hold frameCount 1 if frames arrive in sending order.
TEST_F(StreamClientTest, SendsFramesOnItsSessionAndCountsThem) {
    SmartPointer<StreamClient::StreamQuery> query(new StreamClient::StreamQuery(client.get(), 7));
    EXPECT_EQ(query->getFramesSent(), 0u);
    for (uint32_t i = 1; i <= 3; ++i) {
        EXPECT_TRUE(query->sendFrame(frameNumbered(i).get()));
        EXPECT_EQ(query->getFramesSent(), i);
    }
    pump(3);
    // The three frames share one opened session with ID 7.
    EXPECT_EQ(service->openedSessions, std::vector<short>{7});
    ASSERT_EQ(service->requests.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        Packet* frame = service->requests[i].packet.get();
        EXPECT_EQ(service->requests[i].sessionID, 7);
        ASSERT_TRUE(frame->fit(&frameScheme));
        EXPECT_EQ(frame->getInteger("frameCount"), i + 1);
        EXPECT_EQ(frame->getBuffer("frameData").length, 5u);
    }
}

// Three ways to be refused: a query that has ended, a query on a client without a peer, and a null
// frame on a live query. Each returns false and leaves the counter at 0.
TEST_F(StreamClientTest, AQueryWithoutClientSendsAndCountsNothing) {
    SmartPointer<StreamClient::StreamQuery> ended(new StreamClient::StreamQuery(client.get(), 7));
    ended->endQuery(nullptr);
    EXPECT_FALSE(ended->sendFrame(frameNumbered(1).get()));
    EXPECT_EQ(ended->getFramesSent(), 0u);

    SmartPointer<StreamClient> unconnected(new StreamClient(nullptr, "stream"));
    qen::test::LogCapture log;
    SmartPointer<StreamClient::StreamQuery> inactive(new StreamClient::StreamQuery(unconnected.get(), -1));
    EXPECT_FALSE(inactive->sendFrame(frameNumbered(1).get()));
    EXPECT_EQ(inactive->getFramesSent(), 0u);
    EXPECT_STREQ(unconnected->getDynamicClassName(), "StreamClient");
    EXPECT_STREQ(inactive->getDynamicClassName(), "StreamQuery");

    // This query has a connected client, so the null frame alone is why sendFrame returns false.
    SmartPointer<StreamClient::StreamQuery> live(new StreamClient::StreamQuery(client.get(), -1));
    EXPECT_FALSE(live->sendFrame(nullptr));
    EXPECT_EQ(live->getFramesSent(), 0u);
    // Pumps after the last attempt, so that a frame sent by one of the three queries would have
    // reached the service before the check.
    pump(3);
    // Only the ended query's session request and termination reached the server.
    EXPECT_TRUE(service->requests.empty());
}

} // namespace
