// qen::RootClient and qen::RootService against each other: name resolution, status reports and
// their limit, notification subscriptions and rights, keep-alive, user messages, GUID domains
// and password changes, and the messages the root client builds.
#include "net/qenRootService.h"

#include "core/types/qenContainers.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "net/qenError.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootClient.h"
#include "net/qenRootProtocol.h"
#include "net/qenTwoHostFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::AuthenticationCode;
using qen::Error;
using qen::Packet;
using qen::RootClient;
using qen::SmartPointer;
using qen::String;
using qen::test::LogCapture;
using qen::test::MemoryNetworkPeer;
using ::testing::HasSubstr;
using ::testing::Not;
namespace Root = qen::RootProtocol;

class RootServiceTest : public qen::test::TwoHostTest {
protected:
    void SetUp() override {
        TwoHostTest::SetUp();
        connectReady();
    }
    RootClient* root() { return clientPeer->getRootClient(); }
    // Sends a raw packet of the given ID from the client's root client to port 0.
    void sendRaw(int16_t id, short sourcePort = 0) {
        SmartPointer<Packet> packet(new Packet(0u));
        packet->setID(id);
        packet->setDestinationPort(0);
        packet->setSourcePort(sourcePort);
        clientPeer->sendPacket(packet.get(), false);
    }
    // What the server's side of the connection put on the wire since the last call.
    std::vector<SmartPointer<Packet>> takeServerSent() {
        MemoryNetworkPeer* connection = serverNetwork->connection(0);
        std::vector<SmartPointer<Packet>> sent;
        sent.swap(connection->outbox);
        return sent;
    }
    // One pump of the client (which flushes its packets) and one of the server without flush
    // of the replies, so a test can look at them.
    void deliverToServer() {
        clientHost->processEvents();
        serverHost->processEvents();
    }
};

TEST_F(RootServiceTest, ResolvesNamesAndReportsUnknownOnesAsNotFound) {
    std::vector<short> ports;
    std::vector<std::string> errors;
    SmartPointer<RootClient::ServicePortQuery> found(new RootClient::ServicePortQuery(root(), "root"));
    SmartPointer<RootClient::ServicePortQuery> missing(new RootClient::ServicePortQuery(root(), "missing"));
    EXPECT_TRUE(root()->isExpectingResponse());
    for (auto* query : {found.get(), missing.get()}) {
        query->signalServicePort.connect([&](short port) { ports.push_back(port); });
        query->signalQueryEnded.connect([&](SmartPointer<Error> error) { errors.push_back(error->what()); });
    }
    pump(3);
    EXPECT_EQ(ports, std::vector<short>{0});
    EXPECT_EQ(errors, std::vector<std::string>{"service not found"});
    EXPECT_FALSE(root()->isExpectingResponse());
}

TEST_F(RootServiceTest, ReplyThatDoesNotFitEndsResolutionWithNotFound) {
    SmartPointer<RootClient::ServicePortQuery> query(new RootClient::ServicePortQuery(root(), "root"));
    std::vector<std::string> errors;
    query->signalQueryEnded.connect([&](SmartPointer<Error> error) { errors.push_back(error->what()); });
    SmartPointer<Packet> bogus(new Packet(0u));
    bogus->setID(Root::NameResolveReply->getID());
    bogus->setDestinationPort(query->getPort());
    bogus->setSourcePort(0);
    LogCapture log;
    clientHost->dispatchPacket(clientPeer.get(), bogus.get());
    EXPECT_EQ(errors, std::vector<std::string>{"service not found"});
}

TEST_F(RootServiceTest, StatusReportThatDoesNotFitEndsQuietly) {
    SmartPointer<RootClient::StatusReportQuery> query(new RootClient::StatusReportQuery(root(), 1));
    int reports = 0;
    query->signalStatusReport.connect([&](const char*) { ++reports; });
    SmartPointer<Packet> bogus(new Packet(0u));
    bogus->setID(Root::StatusReport->getID());
    bogus->setDestinationPort(query->getPort());
    LogCapture log;
    clientHost->dispatchPacket(clientPeer.get(), bogus.get());
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(query->getClient(), nullptr);
    EXPECT_EQ(query->getError(), nullptr);
}

TEST_F(RootServiceTest, StatusReportNeedsTheRight) {
    SmartPointer<RootClient::StatusReportQuery> query(new RootClient::StatusReportQuery(root(), 1));
    LogCapture log;
    pump(3);
    EXPECT_THAT(log.text(), HasSubstr("peer tries accessing status report without rights"));
    EXPECT_NE(query->getClient(), nullptr);
}

TEST_F(RootServiceTest, StatusReportOfVerbosityZeroHoldsOnlyWhatReceiversWrote) {
    serverPeer->grantRight("root.status");
    serverHost->getRootService()->signalFillStatusReport.connect([](String& text) { text += "fill"; });
    std::vector<std::string> reports;
    SmartPointer<RootClient::StatusReportQuery> query(new RootClient::StatusReportQuery(root(), 0));
    query->signalStatusReport.connect([&](const char* text) { reports.push_back(text); });
    pump(3);
    EXPECT_EQ(reports, std::vector<std::string>{"fill"});
    EXPECT_EQ(query->getClient(), nullptr);
    EXPECT_EQ(query->getError(), nullptr);
}

TEST_F(RootServiceTest, StatusReportIsCutAtFiveHundredThousandBytes) {
    serverPeer->grantRight("root.status");
    size_t fill = 0;
    serverHost->getRootService()->signalFillStatusReport.connect(
        [&](String& text) { text.assign(fill, 'x'); });
    const std::string notice =
        "\nATTENTION: status report is too large and has been limited to 500kilobytes!\n";
    struct Row {
        size_t fill;
        std::string expected;
    };
    const Row rows[] = {
        {500000, std::string(500000, 'x')},
        {500001, std::string(500000, 'x') + notice},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fill);
        fill = row.fill;
        std::string report;
        SmartPointer<RootClient::StatusReportQuery> query(new RootClient::StatusReportQuery(root(), 0));
        query->signalStatusReport.connect([&](const char* text) { report = text; });
        pump(3);
        EXPECT_EQ(report.size(), row.expected.size());
        EXPECT_TRUE(report == row.expected);
    }
}

TEST_F(RootServiceTest, VerboseStatusReportAppendsTheHostSection) {
    serverPeer->grantRight("root.status");
    serverHost->getRootService()->signalFillStatusReport.connect([](String& text) { text += "app"; });
    std::string report;
    SmartPointer<RootClient::StatusReportQuery> query(new RootClient::StatusReportQuery(root(), 1));
    query->signalStatusReport.connect([&](const char* text) { report = text; });
    pump(3);
    EXPECT_EQ(report.rfind("app\ninternal server status report:\n\n", 0), 0u);
    EXPECT_THAT(report, HasSubstr("host: product="));
}

TEST_F(RootServiceTest, NotificationSubscriptionNeedsTheEventRight) {
    qen::RootService* service = serverHost->getRootService();
    {
        LogCapture log;
        SmartPointer<RootClient::NotificationQuery> denied(
            new RootClient::NotificationQuery(root(), "evil\x01"));
        pump(2);
        EXPECT_THAT(log.text(),
                    HasSubstr("peer tries accessing notification event 'evil\\x01' without rights\n"));
    }
    EXPECT_EQ(service->getListenerCount(), 0u);
    serverPeer->grantRight("notification:repository");
    SmartPointer<RootClient::NotificationQuery> query(
        new RootClient::NotificationQuery(root(), "repository"));
    pump(2);
    ASSERT_EQ(service->getListenerCount(), 1u);
    EXPECT_EQ(service->listeners.front()->port, query->getPort());
    EXPECT_EQ(service->listeners.front()->peer.get(), serverPeer.get());
    // A notification sent to the listener reaches the query unchecked.
    std::vector<int> received;
    query->signalNotification.connect([&](Packet* packet) { received.push_back(packet->getID()); });
    SmartPointer<Packet> event(new Packet(0u));
    event->setID(8);
    event->setDestinationPort(query->getPort());
    event->setSourcePort(0);
    serverPeer->sendPacket(event.get(), false);
    pump(2);
    EXPECT_EQ(received, std::vector<int>{8});
    EXPECT_NE(query->getClient(), nullptr);
}

TEST_F(RootServiceTest, UnsubscribingRemovesOneMatchingListener) {
    serverPeer->grantRight("notification:repository");
    SmartPointer<RootClient::NotificationQuery> query(
        new RootClient::NotificationQuery(root(), "repository"));
    SmartPointer<Packet> again(new Packet(Root::RegisterNotification, 0));
    again->setString("event", "repository");
    query->sendPacket(again.get());
    pump(2);
    qen::RootService* service = serverHost->getRootService();
    ASSERT_EQ(service->getListenerCount(), 2u);
    SmartPointer<Packet> other(new Packet(Root::UnregisterNotification, 0));
    other->setString("event", "contacts");
    query->sendPacket(other.get());
    SmartPointer<Packet> unregister(new Packet(Root::UnregisterNotification, 0));
    unregister->setString("event", "repository");
    query->sendPacket(unregister.get());
    pump(2);
    EXPECT_EQ(service->getListenerCount(), 1u);
}

TEST_F(RootServiceTest, PingIsAnsweredWithAck) {
    const uint64_t received = clientPeer->packetsReceived.load();
    root()->sendPing();
    pump(3);
    EXPECT_EQ(clientPeer->packetsReceived.load(), received + 1);
}

TEST_F(RootServiceTest, UserMessageIsLoggedEscapedSignalledAndMutesOnlyWithFlags) {
    std::vector<std::pair<int, std::string>> messages;
    serverHost->getRootService()->signalUserMessage.connect(
        [&](AuthenticationCode code, const char* text) { messages.emplace_back(int(code), text); });
    LogCapture log;
    root()->sendUserMessage(AuthenticationCode::Message, "hello\nworld", nullptr);
    pump(2);
    EXPECT_FALSE(serverPeer->isMuted());
    root()->sendUserMessage(AuthenticationCode::PinLoginRequired, "PIN needed", "detail");
    pump(2);
    EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{{0, "hello\nworld"}, {12, "PIN needed"}}));
    EXPECT_THAT(log.text(), HasSubstr("user message received: flags=0 message=hello\\nworld"));
    EXPECT_THAT(log.text(), HasSubstr("[WARNING] " + std::string(serverPeer->asLogTag()) + "remotely muted"));
    EXPECT_EQ(serverPeer->mutedCode, AuthenticationCode::PinLoginRequired);
}

TEST_F(RootServiceTest, UserMessageWithDetailTravelsAsTwoStrings) {
    root()->sendUserMessage(AuthenticationCode::PinLoginRequired, "first", "second");
    auto& outbox = clientNetwork->connection(0)->outbox;
    ASSERT_EQ(outbox.size(), 1u);
    ASSERT_TRUE(outbox[0]->fit(Root::UserMessage));
    qen::Vector<String> strings;
    outbox[0]->getStringList("message", strings);
    EXPECT_EQ(strings, (qen::Vector<String>{"first", "second"}));
}

TEST_F(RootServiceTest, GUIDDomainNeedsTheRight) {
    std::vector<int> positions;
    {
        SmartPointer<RootClient::GUIDDomainQuery> query(new RootClient::GUIDDomainQuery(root()));
        query->signalGUIDDomain.connect(
            [&](const qen::GUIDDomain& domain) { positions.push_back(domain.bitPosition); });
        LogCapture log;
        pump(3);
        EXPECT_THAT(log.text(), HasSubstr("peer tries acquiring GUID domain without rights"));
        EXPECT_TRUE(positions.empty());
        EXPECT_NE(query->getClient(), nullptr);
    }
    serverPeer->grantRight("root.guid_domain");
    SmartPointer<RootClient::GUIDDomainQuery> query(new RootClient::GUIDDomainQuery(root()));
    query->signalGUIDDomain.connect(
        [&](const qen::GUIDDomain& domain) { positions.push_back(domain.bitPosition); });
    pump(3);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_LE(positions[0], 255);
    EXPECT_EQ(query->getClient(), nullptr);
}

TEST_F(RootServiceTest, GUIDDomainReplyBeyondTheLastBitIsInvalid) {
    SmartPointer<RootClient::GUIDDomainQuery> query(new RootClient::GUIDDomainQuery(root()));
    std::vector<std::string> errors;
    query->signalGUIDDomain.connect([&](const qen::GUIDDomain&) { errors.push_back("domain"); });
    query->signalQueryEnded.connect([&](SmartPointer<Error> error) { errors.push_back(error->what()); });
    SmartPointer<Packet> reply(new Packet(Root::GUIDDomainReply, query->getPort()));
    reply->setInteger("num", 256);
    reply->setSourcePort(0);
    serverPeer->sendPacket(reply.get(), false);
    pump(2);
    EXPECT_EQ(errors, std::vector<std::string>{"invalid guiddomain reply"});
}

TEST_F(RootServiceTest, PasswordChangeIsRefusedWithoutRightAndNeverFakedAsDone) {
    std::vector<std::pair<int, std::string>> messages;
    clientHost->getRootService()->signalUserMessage.connect(
        [&](AuthenticationCode code, const char* text) { messages.emplace_back(int(code), text); });
    const unsigned char salt[] = {1, 2, 3};
    const unsigned char verifier[] = {7};
    auto change = [&] {
        SmartPointer<Packet> packet(new Packet(Root::ChangeUserPassword, 0));
        packet->setBuffer("salt", salt, sizeof salt, false);
        packet->setBuffer("verifyKey", verifier, sizeof verifier, false);
        clientPeer->sendPacket(packet.get(), false);
        pump(3);
    };
    change();
    serverPeer->grantRight("root.change_password");
    change();
    EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{
                            {0, "You have no rights to change the password"},
                            {0, "Internal error occurred when changing the password"}}));
}

TEST_F(RootServiceTest, UnknownAndReplyIDsOnPortZeroAreUnhandled) {
    LogCapture log;
    for (int16_t id : {3, 5, 8, 500})
        sendRaw(id);
    pump(2);
    for (int id : {3, 5, 8, 500}) {
        SCOPED_TRACE(id);
        EXPECT_THAT(log.text(),
                    HasSubstr("packet not handled by service RootService, port=0, packet->getID()=" +
                              std::to_string(id) + "\n"));
    }
}

TEST_F(RootServiceTest, RequestsThatDoNotFitAreDroppedWithoutAnswer) {
    serverPeer->grantRight("root.status");
    serverPeer->grantRight("root.guid_domain");
    serverPeer->grantRight("root.change_password");
    // AcquireGUIDDomainQuery has no members, so every payload of it fits.
    for (int16_t id : {2, 4, 6, 7, 11, 61}) {
        SCOPED_TRACE(id);
        const uint64_t sent = serverPeer->packetsSent.load();
        sendRaw(id, 5);
        pump(2);
        EXPECT_EQ(serverPeer->packetsSent.load(), sent);
    }
}

TEST_F(RootServiceTest, HostAuthenticationOffersGuestOnlyWhenEnabledAndCarriesLanguage) {
    struct Row {
        bool guests;
        const char* language;
        std::vector<String> options;
        size_t preambleBytes;
    };
    const Row rows[] = {
        {false, "", {}, 0},
        {true, "", {"GUEST"}, 0},
        {true, "de", {"GUEST"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        serverHost->setGuestsSupported(row.guests);
        EXPECT_EQ(serverHost->supportsGuests(), row.guests);
        system().language = row.language;
        takeServerSent();
        serverPeer->getRootClient()->sendHostAuthentication();
        std::vector<SmartPointer<Packet>> sent = takeServerSent();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(sent[0]->fit(Root::HostAuthentication));
        qen::Vector<String> options;
        sent[0]->getStringList("authOptions", options);
        EXPECT_EQ(options, row.options);
        const qen::ConstByteSpan preamble = sent[0]->getBuffer("preamble");
        if (row.preambleBytes == 0) {
            EXPECT_EQ(preamble.length, 0u);
        } else {
            qen::Item item;
            item.setData(preamble.data, preamble.length);
            int pos = 0;
            String key, value;
            EXPECT_TRUE(item.decodeElementAsString(pos, key));
            EXPECT_TRUE(item.decodeElementAsString(pos, value));
            EXPECT_EQ(key, "lang");
            EXPECT_EQ(value, row.language);
        }
    }
    // The calling side offers nothing.
    clientNetwork->connection(0)->outbox.clear();
    root()->sendHostAuthentication();
    auto& outbox = clientNetwork->connection(0)->outbox;
    ASSERT_EQ(outbox.size(), 1u);
    ASSERT_TRUE(outbox[0]->fit(Root::HostAuthentication));
    qen::Vector<String> options;
    outbox[0]->getStringList("authOptions", options);
    EXPECT_TRUE(options.empty());
    system().language = "";
}

TEST_F(RootServiceTest, HostInformationHidesDeviceIdentityWhenAsked) {
    clientHost->setProductName("Viewer");
    system().delegateGetDeviceUID.connect(+[]() -> const char* { return "linux:id:1"; });
    system().delegateGetDeviceName.connect(+[]() -> const char* { return "Linux: desk"; });
    auto& outbox = clientNetwork->connection(0)->outbox;
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide);
        outbox.clear();
        clientPeer->hideDeviceIdentity = hide;
        root()->sendHostInformation();
        ASSERT_EQ(outbox.size(), 1u);
        ASSERT_TRUE(outbox[0]->fit(Root::HostInformation));
        EXPECT_STREQ(outbox[0]->getString("product"), "Viewer");
        EXPECT_STREQ(outbox[0]->getString("deviceId"), hide ? "" : "linux:id:1");
        EXPECT_STREQ(outbox[0]->getString("deviceName"), hide ? "" : "Linux: desk");
    }
}

} // namespace
