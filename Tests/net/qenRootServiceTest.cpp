// qen::RootClient and qen::RootService against each other: name resolution, status reports and
// their limit, notification subscriptions and rights, keep-alive, user messages, GUID domains
// and password changes, and the messages the root client builds.
#include "net/qenRootService.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenContainers.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "crypto/qenSRPClient.h"
#include "crypto/qenSRPServer.h"
#include "net/qenError.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootClient.h"
#include "net/qenRootProtocol.h"
#include "net/qenServerUserTable.h"
#include "net/qenTwoHostFixture.h"
#include "support/qenSecretSearch.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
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

// Starts each test with a ready connection. Requests go out through the client's root client and
// are answered by the server's root service, and nothing moves between the two until a test pumps,
// so handlers can be connected after a query has been created.
class RootServiceTest : public qen::test::TwoHostTest {
protected:
    // The base sets up the hosts first; connectReady then needs them.
    void SetUp() override {
        TwoHostTest::SetUp();
        connectReady();
    }
    // The client's end. Replies sent by the server's end go through serverPeer instead.
    RootClient* root() { return clientPeer->getRootClient(); }
    // Sends a raw packet of the given ID from the client's root client to port 0.
    void sendRaw(int16_t id, short sourcePort = 0) {
        // The packet has an ID but no scheme and no payload, which makes it fit for two purposes:
        // IDs that no request uses, and requests whose members are missing.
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
        // The swap empties the outbox and hands over its packets in one move, so the next call
        // starts from nothing and these packets are no longer sent.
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
    // Creating the query is enough to start the request. Its answer can't arrive before the pump
    // below, so the signals are connected in time.
    SmartPointer<RootClient::ServicePortQuery> found(new RootClient::ServicePortQuery(root(), "root"));
    SmartPointer<RootClient::ServicePortQuery> missing(new RootClient::ServicePortQuery(root(), "missing"));
    EXPECT_TRUE(root()->isExpectingResponse());
    for (auto* query : {found.get(), missing.get()}) {
        query->signalServicePort.connect([&](short port) { ports.push_back(port); });
        query->signalQueryEnded.connect([&](SmartPointer<Error> error) { errors.push_back(error->what()); });
    }
    pump(3);
    // The root service itself is found at port 0. The query that succeeds adds nothing to errors;
    // only the unknown name ends with one.
    EXPECT_EQ(ports, std::vector<short>{0});
    EXPECT_EQ(errors, std::vector<std::string>{"service not found"});
    // Both queries are settled now, one with a port and one with an error, and neither counts as
    // waiting any longer.
    EXPECT_FALSE(root()->isExpectingResponse());
}

TEST_F(RootServiceTest, ReplyThatDoesNotFitEndsResolutionWithNotFound) {
    SmartPointer<RootClient::ServicePortQuery> query(new RootClient::ServicePortQuery(root(), "root"));
    std::vector<std::string> errors;
    query->signalQueryEnded.connect([&](SmartPointer<Error> error) { errors.push_back(error->what()); });
    // Carries the ID of a reply and the query's port, but no servicePort member, so fitting it to
    // the scheme fails.
    SmartPointer<Packet> bogus(new Packet(0u));
    bogus->setID(Root::NameResolveReply->getID());
    bogus->setDestinationPort(query->getPort());
    bogus->setSourcePort(0);
    LogCapture log;
    // Dispatched directly on the client's host. The real request is never pumped to the server, so
    // this is the only answer the query sees.
    clientHost->dispatchPacket(clientPeer.get(), bogus.get());
    EXPECT_EQ(errors, std::vector<std::string>{"service not found"});
}

// Unlike name resolution, which reports an error, a misfit here just ends the query: no report, no
// client and no error.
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
    // The refusal is logged on the server and not answered, so the client's query stays open.
    EXPECT_NE(query->getClient(), nullptr);
}

TEST_F(RootServiceTest, StatusReportOfVerbosityZeroHoldsOnlyWhatReceiversWrote) {
    serverPeer->grantRight("root.status");
    // Receivers of this signal append to one shared text, which becomes the report.
    serverHost->getRootService()->signalFillStatusReport.connect([](String& text) { text += "fill"; });
    std::vector<std::string> reports;
    SmartPointer<RootClient::StatusReportQuery> query(new RootClient::StatusReportQuery(root(), 0));
    query->signalStatusReport.connect([&](const char* text) { reports.push_back(text); });
    pump(3);
    EXPECT_EQ(reports, std::vector<std::string>{"fill"});
    // A query that has been answered leaves its client, while the missing error tells success from
    // failure.
    EXPECT_EQ(query->getClient(), nullptr);
    EXPECT_EQ(query->getError(), nullptr);
}

TEST_F(RootServiceTest, StatusReportIsCutAtFiveHundredThousandBytes) {
    serverPeer->grantRight("root.status");
    // Captured by reference, so the one receiver connected below serves both rows, each with its
    // own length.
    size_t fill = 0;
    serverHost->getRootService()->signalFillStatusReport.connect(
        [&](String& text) { text.assign(fill, 'x'); });
    const std::string notice =
        "\nATTENTION: status report is too large and has been limited to 500kilobytes!\n";
    struct Row {
        size_t fill;
        std::string expected;
    };
    // The limit is inclusive: 500000 bytes pass whole, 500001 are cut to 500000. The notice is
    // added after the cut, so the final text is longer than the limit.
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
        // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing two texts of half a
        // megabyte.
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
    // rfind with position 0 tests only the beginning: the receivers' text comes first and the host
    // section follows it.
    EXPECT_EQ(report.rfind("app\ninternal server status report:\n\n", 0), 0u);
    EXPECT_THAT(report, HasSubstr("host: product="));
}

TEST_F(RootServiceTest, NotificationSubscriptionNeedsTheEventRight) {
    qen::RootService* service = serverHost->getRootService();
    {
        // The event name holds a control byte, which must reach the log as the four characters
        // \x01 and not as itself.
        LogCapture log;
        SmartPointer<RootClient::NotificationQuery> denied(
            new RootClient::NotificationQuery(root(), "evil\x01"));
        pump(2);
        EXPECT_THAT(log.text(),
                    HasSubstr("peer tries accessing notification event 'evil\\x01' without rights\n"));
    }
    EXPECT_EQ(service->getListenerCount(), 0u);
    // The right is the word "notification:" followed by the event's name, so each event is granted
    // separately.
    serverPeer->grantRight("notification:repository");
    SmartPointer<RootClient::NotificationQuery> query(
        new RootClient::NotificationQuery(root(), "repository"));
    pump(2);
    ASSERT_EQ(service->getListenerCount(), 1u);
    // A listener consists of peer and port, which is all the server needs to address a
    // notification to this very query.
    EXPECT_EQ(service->listeners.front()->port, query->getPort());
    EXPECT_EQ(service->listeners.front()->peer.get(), serverPeer.get());
    // A notification sent to the listener reaches the query unchecked.
    std::vector<int> received;
    query->signalNotification.connect([&](Packet* packet) { received.push_back(packet->getID()); });
    SmartPointer<Packet> event(new Packet(0u));
    // 8 is the ID of RootProtocol::Notification.
    event->setID(8);
    event->setDestinationPort(query->getPort());
    event->setSourcePort(0);
    serverPeer->sendPacket(event.get(), false);
    pump(2);
    EXPECT_EQ(received, std::vector<int>{8});
    // A notification does not end the query, unlike a port, a report or a GUID domain: more may
    // follow.
    EXPECT_NE(query->getClient(), nullptr);
}

TEST_F(RootServiceTest, UnsubscribingRemovesOneMatchingListener) {
    serverPeer->grantRight("notification:repository");
    SmartPointer<RootClient::NotificationQuery> query(
        new RootClient::NotificationQuery(root(), "repository"));
    // The query has already registered itself when it was created. This second request for the
    // same event is kept as a listener of its own, which makes two.
    SmartPointer<Packet> again(new Packet(Root::RegisterNotification, 0));
    again->setString("event", "repository");
    // Sent through the query, as are the requests below, so that they belong to the query's port
    // like the first registration.
    query->sendPacket(again.get());
    pump(2);
    qen::RootService* service = serverHost->getRootService();
    ASSERT_EQ(service->getListenerCount(), 2u);
    // An event nobody listens to: both listeners stay. The matching request after it removes just
    // one, so the count goes from 2 to 2 to 1.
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
    // Compared with a starting value, because connecting has already brought packets in. Exactly
    // one more must arrive for one ping.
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
    // Code 0, Message, only informs. The newline reaches the receiver as it is but is escaped in
    // the log, so a message can't start a log line of its own.
    root()->sendUserMessage(AuthenticationCode::Message, "hello\nworld", nullptr);
    pump(2);
    EXPECT_FALSE(serverPeer->isMuted());
    root()->sendUserMessage(AuthenticationCode::PinLoginRequired, "PIN needed", "detail");
    pump(2);
    // The detail "detail" is not passed to the receiver; the signal carries the first string
    // alone.
    EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{{0, "hello\nworld"}, {12, "PIN needed"}}));
    EXPECT_THAT(log.text(), HasSubstr("user message received: flags=0 message=hello\\nworld"));
    EXPECT_THAT(log.text(), HasSubstr("[WARNING] " + std::string(serverPeer->asLogTag()) + "remotely muted"));
    // Any of the codes other than Message would be stored like this one: here 12 both mutes the
    // peer and stays readable as the reason.
    EXPECT_EQ(serverPeer->mutedCode, AuthenticationCode::PinLoginRequired);
}

TEST_F(RootServiceTest, UserMessageWithDetailTravelsAsTwoStrings) {
    root()->sendUserMessage(AuthenticationCode::PinLoginRequired, "first", "second");
    auto& outbox = clientNetwork->connection(0)->outbox;
    ASSERT_EQ(outbox.size(), 1u);
    // Packets in the outbox must be fitted to their scheme before members are read by name.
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
        // As with the status report, a refusal is only logged, so the query is still waiting when
        // the block ends and drops it.
        EXPECT_NE(query->getClient(), nullptr);
    }
    serverPeer->grantRight("root.guid_domain");
    SmartPointer<RootClient::GUIDDomainQuery> query(new RootClient::GUIDDomainQuery(root()));
    query->signalGUIDDomain.connect(
        [&](const qen::GUIDDomain& domain) { positions.push_back(domain.bitPosition); });
    pump(3);
    ASSERT_EQ(positions.size(), 1u);
    // 255 is the highest position a client accepts; the next test shows 256 being refused.
    EXPECT_LE(positions[0], 255);
    EXPECT_EQ(query->getClient(), nullptr);
}

TEST_F(RootServiceTest, GUIDDomainReplyBeyondTheLastBitIsInvalid) {
    SmartPointer<RootClient::GUIDDomainQuery> query(new RootClient::GUIDDomainQuery(root()));
    std::vector<std::string> errors;
    // Both receivers write into the same vector, so its single entry also proves that no domain
    // was signalled.
    query->signalGUIDDomain.connect([&](const qen::GUIDDomain&) { errors.push_back("domain"); });
    query->signalQueryEnded.connect([&](SmartPointer<Error> error) { errors.push_back(error->what()); });
    // Written by hand at the server's end. The real request is refused there for want of the
    // right, so no second reply gets in the way.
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
    // Sends one request and pumps long enough for the server's message to come back.
    auto change = [&] {
        SmartPointer<Packet> packet(new Packet(Root::ChangeUserPassword, 0));
        packet->setBuffer("salt", salt, sizeof salt, false);
        packet->setBuffer("verifyKey", verifier, sizeof verifier, false);
        clientPeer->sendPacket(packet.get(), false);
        pump(3);
    };
    change();
    // With the right granted the request gets one step further, but this fixture sets up no user
    // table in which to store the verifier. The client is told of an error and not of a success.
    serverPeer->grantRight("root.change_password");
    change();
    EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{
                            {0, "You have no rights to change the password"},
                            {0, "Internal error occurred when changing the password"}}));
}

TEST_F(RootServiceTest, UnknownAndReplyIDsOnPortZeroAreUnhandled) {
    LogCapture log;
    // 3, 5 and 8 are messages that a service sends and never handles as requests; 500 belongs to
    // none of the root schemes.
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
    // With these rights in place, the silence below can't come from a refused right; it comes from
    // the missing members.
    serverPeer->grantRight("root.status");
    serverPeer->grantRight("root.guid_domain");
    serverPeer->grantRight("root.change_password");
    // AcquireGUIDDomainQuery has no members, so every payload of it fits.
    for (int16_t id : {2, 4, 6, 7, 11, 61}) {
        SCOPED_TRACE(id);
        const uint64_t sent = serverPeer->packetsSent.load();
        // A source port other than 0 gives a possible answer somewhere to go, so an unchanged
        // counter means that none was sent.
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
        // Only zero or not zero matters: 0 expects an empty preamble, any other value has its
        // content decoded and compared. It is not the exact size.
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
        // Called for its side effect: it drops what is left in the outbox, so exactly one packet
        // is expected after the next line.
        takeServerSent();
        serverPeer->getRootClient()->sendHostAuthentication();
        // Taken before any pump, while the packet is still in the server's outbox.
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
            // The preamble is a packed Item of key and value. The position moves on with each
            // decoded element, so the key must be read before the value.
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
    // The guest setting was changed on the server's host only, and the calling side sends an empty
    // list of options.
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
    // The unary plus turns the lambda into a plain function pointer, which is possible because it
    // captures nothing.
    system().delegateGetDeviceUID.connect(+[]() -> const char* { return "linux:id:1"; });
    system().delegateGetDeviceName.connect(+[]() -> const char* { return "Linux: desk"; });
    auto& outbox = clientNetwork->connection(0)->outbox;
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide);
        outbox.clear();
        // Hiding empties the device's ID and name, but the members are still there and the product
        // is sent either way.
        clientPeer->hideDeviceIdentity = hide;
        root()->sendHostInformation();
        ASSERT_EQ(outbox.size(), 1u);
        ASSERT_TRUE(outbox[0]->fit(Root::HostInformation));
        EXPECT_STREQ(outbox[0]->getString("product"), "Viewer");
        EXPECT_STREQ(outbox[0]->getString("deviceId"), hide ? "" : "linux:id:1");
        EXPECT_STREQ(outbox[0]->getString("deviceName"), hide ? "" : "Linux: desk");
    }
}

// The user's entry in a server user table over a memory store, signed in on both ends. Every
// test's log is searched for the passwords and every verifier the table held.
class PasswordChangeTest : public RootServiceTest {
protected:
    // Collects the secrets at the end, since the store holds the final verifiers only then, and
    // checks the log before the base takes the hosts down.
    void TearDown() override {
        secrets.secret(OldPassword);
        secrets.secret(NewPassword);
        // The store is null if SetUp gave up early, and TearDown runs even then.
        if (store)
            secrets.secretsFromStore(*store, {"passVerifyKey", "devicePassword"});
        secrets.check();
        RootServiceTest::TearDown();
    }

    void SetUp() override {
        RootServiceTest::SetUp();
        // A failed ASSERT leaves only the function it stands in, so a failure in the base's SetUp
        // has to be looked for here.
        if (HasFatalFailure())
            return;
        store = new qen::MemoryStore;
        // Items serve as keys that grow level by level: ("users"), then ("users", user), then
        // ("users", user, "loginName"). The first two are stored with an empty value, the last one
        // with the login.
        qen::Item users(store.get());
        users.addString("users");
        users.store(qen::Item());
        user.setWord(0, 0x1234);
        device.setWord(0, 0x5678);
        entry = users;
        entry.addGUID(user);
        entry.store(qen::Item());
        qen::Item login;
        login.addString("alice");
        child("loginName").store(login);
        auto owned = std::make_unique<qen::ServerUserTable>(users);
        // The raw pointer is taken before the table's ownership moves to the host below. It stays
        // usable for the tests only as long as the host keeps that table.
        table = owned.get();
        String error;
        ASSERT_TRUE(table->userSetPassword(entry, OldPassword, error)) << error;
        // Noted now, because a successful change overwrites this verifier and TearDown could no
        // longer find it in the store.
        const std::string oldVerifier = stored("passVerifyKey");
        secrets.secretBytes(oldVerifier.data(), oldVerifier.size());
        serverHost->setUserTable(std::move(owned));
        // Entry and device tell the server whose password a request on this connection changes and
        // which device is spared the mute.
        serverPeer->setServerUserItem(entry);
        serverPeer->setServerDeviceGUID(device);
        // The client needs its login as well: without one it refuses to build a new verifier.
        clientPeer->setAuthentication("alice", OldPassword);
        // Hears the messages for all connections of the client's host, including those made by
        // connectDevice.
        clientHost->getRootService()->signalUserMessage.connect(
            [this](AuthenticationCode code, const char* text) { messages.emplace_back(int(code), text); });
    }
    qen::Item child(const char* name) const {
        // Extends a copy, so the entry itself keeps pointing at the user.
        qen::Item key = entry;
        key.addString(name);
        return key;
    }
    std::string stored(const char* name) const {
        const qen::Item* value = child(name).fetch();
        qen::Buffer buffer;
        int pos = 0;
        if (!value || !value->decodeElementAsBuffer(pos, buffer))
            return "<none>";
        // The length is passed on, because salts and verifiers may contain zero bytes.
        return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
    }
    // Whether a fresh SRP-6a sign-in with this password passes the stored verifier.
    bool signsIn(const char* password) {
        // Plays both sides of the sign-in in memory: the client's first message, the server's salt
        // and B, the client's M, the server's HAMK. A null at any step skips the rest and the
        // result is false.
        String error;
        SmartPointer<qen::SRPServer::UserRecord> record = table->userGetVerifier(entry, error);
        if (!record)
            return false;
        qen::SRPClient client;
        qen::SRPServer server;
        SmartPointer<Packet> saltB =
            server.step1_setUserA_getSaltB(client.step1_setUserPass("alice", password).get(), record.get());
        SmartPointer<Packet> m = saltB ? client.step2_setSaltB_getM(saltB.get()) : nullptr;
        // Each side writes its session key here; the test needs only the verdicts, so the keys are
        // not compared.
        unsigned char serverKey[64];
        unsigned char clientKey[64];
        SmartPointer<Packet> hamk = m ? server.step2_setM_getHAMK(m.get(), serverKey) : nullptr;
        // True only if the server accepted the client's proof and the client accepted the
        // server's.
        return hamk && client.step3_setHAMK(hamk.get(), clientKey);
    }
    // A second incoming connection of the same user from the given device.
    SmartPointer<qen::Peer> connectDevice(const qen::GUID& from) {
        SmartPointer<qen::Peer> outgoing(clientHost->connectTo("server.test", false, 0));
        pump();
        // The newest connection is the last in the list, so its index is the size minus one: with
        // the fixture's own connection at 0, the first extra device is at 1.
        SmartPointer<qen::Peer> incoming = serverNetwork->connection(serverNetwork->peers.size() - 1)->peer;
        // Holds the calling end until the fixture goes away; the caller receives only the server's
        // end.
        others.push_back(outgoing);
        // User and device are set before the connection becomes ready, so the server already knows
        // both when the connection counts.
        incoming->setServerUserItem(entry);
        incoming->setServerDeviceGUID(from);
        incoming->setReady();
        outgoing->setReady();
        return incoming;
    }
    void sendChange(const unsigned char* salt, unsigned saltLength, const std::string& verifier) {
        // Builds the request directly, past the client's own calculation, so a test can send salts
        // and verifiers that sendChangeUserPassword would not produce.
        SmartPointer<Packet> packet(new Packet(Root::ChangeUserPassword, 0));
        packet->setBuffer("salt", salt, saltLength, false);
        packet->setBuffer("verifyKey", reinterpret_cast<const unsigned char*>(verifier.data()),
                          unsigned(verifier.size()), false);
        clientPeer->sendPacket(packet.get(), false);
    }

    static constexpr const char* OldPassword = "Old-Passw0rd!";
    static constexpr const char* NewPassword = "New-Passw0rd!";
    qen::test::SecretLogCheck secrets;
    SmartPointer<qen::MemoryStore> store;
    // Not owned: the host has the table.
    qen::ServerUserTable* table = nullptr;
    qen::GUID user;
    qen::GUID device;
    qen::Item entry;
    std::vector<SmartPointer<qen::Peer>> others;
    std::vector<std::pair<int, std::string>> messages;
};

TEST_F(PasswordChangeTest, StoresTheNewVerifierAndMutesOnlyTheUsersOtherDevicesNextStep) {
    serverPeer->grantRight("root.change_password");
    qen::GUID otherDevice;
    otherDevice.setWord(0, 0x9999);
    // One connection from another device and one from the same device, both of the same user, to
    // show that the device decides and not the connection.
    SmartPointer<qen::Peer> otherDeviceConnection = connectDevice(otherDevice);
    SmartPointer<qen::Peer> sameDeviceConnection = connectDevice(device);
    const std::string oldVerifier = stored("passVerifyKey");

    auto& outbox = clientNetwork->connection(0)->outbox;
    outbox.clear();
    LogCapture log;
    // The result is kept and checked only after the log has been read, so the whole exchange runs
    // first.
    const bool sent = root()->sendChangeUserPassword(NewPassword);
    // Copies the payload before the pump takes the packet away. An empty outbox gives an empty
    // string here instead of an access past the end, and the check for it follows below.
    const std::string wire = outbox.empty()
                                 ? std::string()
                                 : std::string(reinterpret_cast<const char*>(outbox[0]->getFixedData()),
                                               outbox[0]->getPayloadSize());
    // Step by step: the table changes in the dispatch, the other device is muted one step later.
    for (int i = 0; i < 5 && stored("passVerifyKey") == oldVerifier; ++i)
        pump();
    // Read in the very step that stored the new verifier. The other device must still be unmuted
    // here, because its mute belongs to the step after.
    const bool mutedInTheDispatch = otherDeviceConnection->isMuted();
    pump(3);
    const std::string logged = log.text();

    ASSERT_TRUE(sent);
    EXPECT_FALSE(wire.empty());
    // The password itself must not travel; the request has only a salt and a verifier as members.
    EXPECT_EQ(wire.find(NewPassword), std::string::npos);
    EXPECT_THAT(logged, Not(HasSubstr(NewPassword)));
    ASSERT_NE(stored("passVerifyKey"), oldVerifier);
    EXPECT_FALSE(mutedInTheDispatch);
    EXPECT_EQ(otherDeviceConnection->mutedCode, AuthenticationCode::PasswordChanged);
    // Same device as the one that asked, so it keeps working, and so does the requesting
    // connection itself.
    EXPECT_FALSE(sameDeviceConnection->isMuted());
    EXPECT_FALSE(serverPeer->isMuted());
    EXPECT_TRUE(serverPeer->isReady());
    EXPECT_TRUE(clientPeer->isReady());
    // The answer on this connection, then the other device's mute notice.
    EXPECT_EQ(messages,
              (std::vector<std::pair<int, std::string>>{{0, "Password has been successfully changed"},
                                                        {10, "Your password has been changed"}}));
    // Tests the stored verifier by an actual sign-in: the new password passes and the old one no
    // longer does.
    EXPECT_TRUE(signsIn(NewPassword));
    EXPECT_FALSE(signsIn(OldPassword));
}

TEST_F(PasswordChangeTest, WaitsForTheConnectionToBeReady) {
    SmartPointer<qen::Peer> outgoing(clientHost->connectTo("server.test", false, 0));
    pump();
    ASSERT_EQ(outgoing->getState(), qen::Peer::Authenticating);
    // The fixture's own connection has index 0, so this second one is at 1 on both networks.
    SmartPointer<qen::Peer> incoming = serverNetwork->connection(1)->peer;
    incoming->setServerUserItem(entry);
    incoming->setServerDeviceGUID(device);
    incoming->grantRight("root.change_password");
    outgoing->setAuthentication("alice", OldPassword);
    auto& outbox = clientNetwork->connection(1)->outbox;
    outbox.clear();
    // True means accepted, not sent: the request is held back while the connection is still
    // authenticating.
    ASSERT_TRUE(outgoing->getRootClient()->sendChangeUserPassword(NewPassword));
    EXPECT_TRUE(outbox.empty());
    // The server's end becomes ready first, so it can handle the request that the client's end
    // releases on the next line.
    incoming->setReady();
    outgoing->setReady();
    // Becoming ready releases the request at once, without a pump.
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_TRUE(outbox[0]->fit(Root::ChangeUserPassword));
    pump(3);
    EXPECT_TRUE(signsIn(NewPassword));
    outgoing->close(qen::NetCode::ClosedLocally);
}

TEST_F(PasswordChangeTest, ConnectionWithoutLoginSendsNoVerifier) {
    // Null credentials select guest mode, which has no login to derive a verifier from.
    clientPeer->setAuthentication(nullptr, nullptr);
    auto& outbox = clientNetwork->connection(0)->outbox;
    outbox.clear();
    LogCapture log;
    EXPECT_FALSE(root()->sendChangeUserPassword(NewPassword));
    // A missing new password is refused as well, and the outbox stays empty after both calls.
    EXPECT_FALSE(root()->sendChangeUserPassword(nullptr));
    EXPECT_TRUE(outbox.empty());
    EXPECT_THAT(log.text(), HasSubstr("can not change the password without a login"));
}

TEST_F(PasswordChangeTest, WithoutTheRightNothingIsStoredOrMuted) {
    qen::GUID otherDevice;
    otherDevice.setWord(0, 0x9999);
    SmartPointer<qen::Peer> otherDeviceConnection = connectDevice(otherDevice);
    const std::string oldVerifier = stored("passVerifyKey");
    ASSERT_TRUE(root()->sendChangeUserPassword(NewPassword));
    // Enough steps for the request, the refusal and a possible mute one step later, so an unmuted
    // other device is a real result and not one read too early.
    pump(4);
    EXPECT_EQ(messages,
              (std::vector<std::pair<int, std::string>>{{0, "You have no rights to change the password"}}));
    EXPECT_EQ(stored("passVerifyKey"), oldVerifier);
    EXPECT_FALSE(otherDeviceConnection->isMuted());
}

TEST_F(PasswordChangeTest, RefusesUnusableSaltsAndVerifiersAndChangesNothing) {
    serverPeer->grantRight("root.change_password");
    qen::GUID otherDevice;
    otherDevice.setWord(0, 0x9999);
    SmartPointer<qen::Peer> otherDeviceConnection = connectDevice(otherDevice);
    // N of the 2048-bit group.
    const std::string nHex =
        "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13D"
        "D52312AB4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B8"
        "55F97993EC975EEAA80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481"
        "F1D2B9078717461A5B9D32E688F87748544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6"
        "AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F5475"
        "9B65E372FCD68EF20FA7111F9E4AFF73";
    std::string n;
    // Two hex digits make one byte, so the 512 digits become 256 bytes, or 2048 bits; "AC" at the
    // start gives 0xAC.
    for (size_t i = 0; i < nHex.size(); i += 2)
        n += char(std::stoi(nHex.substr(i, 2), nullptr, 16));
    std::string nPlusOne = n;
    nPlusOne.back() = char(nPlusOne.back() + 1); // N ends in 0x73: no carry
    const unsigned char salt[] = {9, 8, 7, 6, 5, 4, 3, 2};
    // A verifier that would be accepted, so the row with the empty salt fails because of the salt
    // alone.
    const unsigned char good[] = {0x42, 0x17};
    struct Row {
        const char* name;
        bool emptySalt;
        std::string verifier;
    };
    // A verifier must lie strictly between 1 and N, whatever its length in bytes. Zero and one are
    // therefore refused with leading zeros too, and "above N" puts a byte in front to reach 257
    // bytes. Strings with zero bytes are given an explicit length, since they would otherwise end
    // at the first one.
    const Row rows[] = {
        {"empty salt", true, std::string(reinterpret_cast<const char*>(good), sizeof good)},
        {"no verifier", false, ""},
        {"zero", false, std::string(1, '\0')},
        {"zero with leading zeros", false, std::string(4, '\0')},
        {"one", false, std::string("\0\0\1", 3)},
        {"N", false, n},
        {"N plus one", false, nPlusOne},
        {"above N", false, std::string(1, '\x01') + n},
    };
    const std::string oldSalt = stored("passSalt");
    const std::string oldVerifier = stored("passVerifyKey");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so exactly one answer is expected per request.
        messages.clear();
        sendChange(salt, row.emptySalt ? 0 : unsigned(sizeof salt), row.verifier);
        pump(4);
        EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{
                                {0, "Internal error occurred when changing the password"}}));
        // Salt and verifier belong together, so both must be untouched after a refusal.
        EXPECT_EQ(stored("passSalt"), oldSalt);
        EXPECT_EQ(stored("passVerifyKey"), oldVerifier);
        EXPECT_FALSE(otherDeviceConnection->isMuted());
    }
    // The largest verifier below N is taken.
    std::string nMinusOne = n;
    // The last byte goes from 0x73 to 0x72, so nothing has to be borrowed from the byte before it.
    nMinusOne.back() = char(nMinusOne.back() - 1);
    messages.clear();
    sendChange(salt, sizeof salt, nMinusOne);
    pump(4);
    // This is also the first time the other device is told of a change, which shows that the
    // refused requests had not muted it.
    EXPECT_EQ(messages,
              (std::vector<std::pair<int, std::string>>{{0, "Password has been successfully changed"},
                                                        {10, "Your password has been changed"}}));
    // The verifier is stored byte for byte as it was sent.
    EXPECT_EQ(stored("passVerifyKey"), nMinusOne);
}

} // namespace
