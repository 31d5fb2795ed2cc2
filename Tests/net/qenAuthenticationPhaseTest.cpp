// The authentication phase between a calling and a serving host over loopback TCP: the password
// road with its order of messages on the wire, read back by the test through a recording relay
// (clear up to the proofs, enciphered from the caller's ack, readable only with the keys the
// peers hold); the identities it leaves in both user tables; a known device keeping its password
// and the token sign-in with it; the switch to encryption under reads that gather many sends; the
// failure roads with their log lines and one user message each; and the PIN road against a fake
// external directory. Hostile input is in qenAuthenticationPhaseBadInputTest.cpp.
#include "net/qenAuthenticationPhase.h"

#include "net/qenLinkTranscript.h"
#include "net/qenRootClient.h"
#include "net/qenRootProtocol.h"
#include "net/qenSRPProtocol.h"
#include "net/qenScriptedService.h"
#include "net/qenSignInFixture.h"
#include "support/qenTemporaryDirectory.h"

#include "core/io/qenResourceLocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using qen::AuthenticationCode;
using qen::GUID;
using qen::Item;
using qen::NetCode;
using qen::Packet;
using qen::Peer;
using qen::SmartPointer;
using qen::test::LinkFrame;
using qen::test::LinkTranscript;
using qen::test::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using Bytes = std::vector<uint8_t>;
using Key = std::vector<unsigned char>;

// Also used for bob and dora in the failure table, so those sign-ins are turned down for the login
// itself and not for a wrong password. The tests search logs and wire bytes for this text, so it
// has to be distinctive enough not to turn up by chance.
const char* const AlicePassword = "correct horse 7";

// Copies a peer's raw array into a vector, so that EXPECT_EQ compares the bytes and not two
// pointers. The caller gives the length because a pointer carries none: 32 for keys and 16 for
// nonces in these tests.
Key keyOf(const unsigned char* bytes, size_t length) {
    return Key(bytes, bytes + length);
}

// Byte search that also works across zero bytes. An empty needle is found in a non-empty haystack,
// so an absence check made with an empty secret fails instead of passing unnoticed.
bool contains(const Bytes& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Lower-case digits, high half first and without separators: the byte 0xA7 becomes "a7". The log
// check for keys can find a key written in just this form.
std::string hex(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// A packet for a service port, with a payload the transcript can find again.
SmartPointer<Packet> servicePacket(int16_t id, short port, const std::string& payload) {
    SmartPointer<Packet> packet(new Packet(unsigned(payload.size())));
    std::memcpy(packet->getFixedData(), payload.data(), payload.size());
    packet->setID(id);
    // Both ports get the same number, which sets a service packet apart from the sign-in packets:
    // those are expected to carry port 0 on both sides.
    packet->setDestinationPort(port);
    packet->setSourcePort(port);
    return packet;
}

// Adds reading of the recorded wire to the sign-in fixture. The helpers that use the relay need
// startRelay() before the connection is made, so that the recording begins with the first byte and
// offsets into it count from the start of the stream.
class AuthenticationPhaseTest : public qen::test::SignInTest {
protected:
    // Pumps until the relay has carried everything both peers sent.
    bool wireQuiet() {
        // Compares what each peer counts as sent with what the relay recorded for that direction.
        // Bytes the relay still holds back must be gone too, so that a gathering relay is not
        // taken for finished while a batch is waiting.
        return pumpUntil([&] {
            return clientPeer->rawBytesSent.load() == relay->clientToServer.bytes.size() &&
                   serverPeer()->rawBytesSent.load() == relay->serverToClient.bytes.size() &&
                   relay->clientToServer.held.empty() && relay->serverToClient.held.empty();
        });
    }
    // The frames of one recorded direction: clear up to `plain`, deciphered after it. False while
    // the recording ends inside a block or a frame.
    static bool tryFrames(const Bytes& direction, size_t plain, const Key& key, const Key& nonce,
                          std::vector<LinkFrame>& frames, std::string& error) {
        // A caller may poll with the same vector while the recording grows, so old frames are
        // dropped first. After a failure the vector is not a usable result.
        std::vector<uint8_t> inflated;
        frames.clear();
        // The order matters: the part after `plain` is deciphered first, then the stream is
        // inflated as a whole with its clear part, then cut into frames. The first step that fails
        // ends the chain and leaves its reason in `error`.
        return LinkTranscript::inflate(LinkTranscript::deciphered(direction, plain, key, nonce), inflated,
                                       error) &&
               LinkTranscript::frames(inflated, frames, error);
    }
    // For recordings that are complete: a stream that stops in the middle of a frame counts as a
    // test failure here. Wait for wireQuiet() first, or poll with tryFrames().
    static std::vector<LinkFrame> framesOf(const Bytes& direction, size_t plain, const Key& key,
                                           const Key& nonce) {
        std::vector<LinkFrame> frames;
        std::string error;
        EXPECT_TRUE(tryFrames(direction, plain, key, nonce, frames, error)) << error;
        return frames;
    }
    // The counter-check to framesOf(): it reads the bytes with no key at all. Bytes that happen to
    // inflate into some other frames still give false, because the IDs must match the expected
    // list too.
    static bool readsAsPlain(const Bytes& direction, const std::vector<int16_t>& ids) {
        std::vector<uint8_t> inflated;
        std::vector<LinkFrame> frames;
        std::string error;
        return LinkTranscript::inflate(direction, inflated, error) &&
               LinkTranscript::frames(inflated, frames, error) && LinkTranscript::ids(frames) == ids;
    }
};

TEST_F(AuthenticationPhaseTest, PasswordSignInRunsInOrderAndEnciphersFromTheAck) {
    system().language = "de";
    const GUID alice = addUser("alice", AlicePassword);
    int localUsersCreated = 0;
    int devicesCreated = 0;
    int tableChanges = 0;
    // Connected after addUser(), so the counters see what the sign-in does and not the preparation
    // of the account.
    clientHost->getRootService()->signalLocalUserCreated.connect([&](Peer*) { ++localUsersCreated; });
    serverHost->getRootService()->signalDeviceCreated.connect([&](Peer*) { ++devicesCreated; });
    serverTable->signalChanged.connect([&] { ++tableChanges; });
    SmartPointer<qen::test::ScriptedService> serverService(new qen::test::ScriptedService("echo"));
    SmartPointer<qen::test::ScriptedService> clientService(new qen::test::ScriptedService("echo"));
    serverHost->registerService(serverService.get());
    clientHost->registerService(clientService.get());
    startRelay();

    // Starts before the sign-in, so the connection lines are captured as well as those of the
    // exchange.
    LogCapture log;
    ASSERT_TRUE(signIn([](Peer* peer) { peer->setAuthentication("alice", AlicePassword); }));
    Peer* server = serverPeer();

    // Both ends know the user and the device the server assigned, and the local table keeps them.
    EXPECT_EQ(clientPeer->serverUserGUID, alice);
    EXPECT_EQ(server->serverUserGUID, alice);
    EXPECT_EQ(server->loginName, "alice");
    EXPECT_EQ(server->remoteLanguage, "de");
    const GUID device = clientPeer->serverDeviceGUID;
    EXPECT_NE(device, GUID());
    EXPECT_EQ(server->serverDeviceGUID, device);
    const Item local = localEntry(alice);
    EXPECT_EQ(guidAt(child(local, "deviceGUID")), device);
    const std::string devicePassword = stringAt(child(local, "devicePassword"));
    EXPECT_EQ(devicePassword.size(), 32u);
    EXPECT_TRUE(std::all_of(devicePassword.begin(), devicePassword.end(),
                            [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); }));
    // The item is moved step by step: from the user's device list down to the entry of this one
    // device. The checks that follow read below that entry.
    Item serverDevice = child(serverEntry(alice), "devices");
    serverDevice.addGUID(device);
    EXPECT_EQ(stringAt(child(serverDevice, "devicePassword")), devicePassword);
    EXPECT_EQ(stringAt(child(child(serverDevice, "lastHostInformation"), "version")),
              stringAt(child(child(local, "lastHostInformation"), "version")));
    EXPECT_EQ(localUsersCreated, 1);
    EXPECT_EQ(devicesCreated, 1);
    // A lower bound, because one sign-in may change the table in several steps; the two counters
    // above must be exact.
    EXPECT_GE(tableChanges, 1);
    EXPECT_TRUE(clientMessages.empty());
    EXPECT_TRUE(serverMessages.empty());

    // Service packets flow both ways once ready.
    clientPeer->sendPacket(servicePacket(4242, serverService->getPort(), "to the server").get(), false);
    server->sendPacket(servicePacket(4343, clientService->getPort(), "to the client").get(), false);
    ASSERT_TRUE(
        pumpUntil([&] { return !serverService->requests.empty() && !clientService->requests.empty(); }));
    // The services having their packets does not prove that the recording is whole. Without this
    // wait the frame reader could meet a cut-off tail.
    ASSERT_TRUE(wireQuiet());

    const std::string text = log.text();
    // The second character picks the expected count. An AUTH line comes from both peers, so it
    // must appear twice; each CONNECT line belongs to one end and must appear once.
    for (const char* line :
         {"[CONNECT.SUCCESS] outgoing connection established",
          "[CONNECT.SUCCESS] incoming connection established", "[AUTH.SUCCESS] authenticated"})
        EXPECT_EQ(LogCapture::countOccurrences(text, line), line[1] == 'A' ? 2 : 1) << line;
    // No secret reaches the log: passwords, keys, nonces.
    EXPECT_THAT(text, Not(HasSubstr(AlicePassword)));
    EXPECT_THAT(text, Not(HasSubstr(devicePassword)));
    for (const unsigned char* secret : {clientPeer->sendKey, clientPeer->receiveKey})
        EXPECT_THAT(text, Not(HasSubstr(hex(secret, 32))));

    // The wire, read by the test: each direction is clear up to the last proof, and the rest
    // reads only with that direction's key and nonce.
    const Bytes& up = relay->clientToServer.bytes;
    const Bytes& down = relay->serverToClient.bytes;
    // Each direction switches at its own packet: 10002 is the last clear one from the client,
    // 10003 the last from the server. A length of 0 means there is no clear part to go by, and the
    // test stops there.
    const size_t upPlain = LinkTranscript::plainLength(up, 10002);
    const size_t downPlain = LinkTranscript::plainLength(down, 10003);
    ASSERT_GT(upPlain, 0u);
    ASSERT_GT(downPlain, 0u);
    // The pairs are crossed: what one end sends with, the other receives with. One key and one
    // nonce are compared here, from opposite directions.
    EXPECT_EQ(keyOf(server->receiveKey, 32), keyOf(clientPeer->sendKey, 32));
    EXPECT_EQ(keyOf(server->sendNonce, 16), keyOf(clientPeer->receiveNonce, 16));
    // The client's values are enough for both directions: its send pair opens the upward stream,
    // its receive pair the downward one.
    const std::vector<LinkFrame> upFrames =
        framesOf(up, upPlain, keyOf(clientPeer->sendKey, 32), keyOf(clientPeer->sendNonce, 16));
    const std::vector<LinkFrame> downFrames =
        framesOf(down, downPlain, keyOf(clientPeer->receiveKey, 32), keyOf(clientPeer->receiveNonce, 16));
    // Up to and including 10002 the client's frames are clear, so 10005 is the first enciphered
    // one. The service packet 4242 must come last, which shows that it did not overtake the
    // sign-in.
    EXPECT_THAT(LinkTranscript::ids(upFrames), ElementsAre(1, 22, 10000, 10002, 10005, 24, 20, 21, 4242));
    EXPECT_THAT(LinkTranscript::ids(downFrames), ElementsAre(1, 10001, 10003, 23, 25, 20, 21, 4343));
    // The last frame is left out because it is the service packet with a real port. Writing the
    // bound as i + 1 < size() also keeps an empty list from wrapping round to a huge count.
    for (const auto* frames : {&upFrames, &downFrames})
        for (size_t i = 0; i + 1 < frames->size(); ++i) {
            EXPECT_EQ((*frames)[i].destinationPort, 0) << i;
            EXPECT_EQ((*frames)[i].sourcePort, 0) << i;
        }
    // Shows that the key was needed: the same recording, read without deciphering, must not give
    // the same list of IDs.
    EXPECT_FALSE(readsAsPlain(up, LinkTranscript::ids(upFrames)));
    EXPECT_FALSE(readsAsPlain(down, LinkTranscript::ids(downFrames)));
    // The login travels in clear inside C2S_UserA, as SRP needs; the passwords never do.
    EXPECT_TRUE(contains(upFrames[2].payload, "alice"));
    for (const Bytes* direction : {&up, &down}) {
        EXPECT_FALSE(contains(*direction, AlicePassword));
        EXPECT_FALSE(contains(*direction, devicePassword));
    }
    // These two checks belong together. The text is found in the deciphered frame, so its absence
    // from the raw bytes means it was enciphered and not that it was never sent.
    EXPECT_TRUE(contains(upFrames.back().payload, "to the server"));
    EXPECT_FALSE(contains(up, "to the server"));
}

// Four sign-ins share one device counter. It stands at 1 after the first, stays there for the
// repeated password sign-in and for the token, and reaches 2 once the server's device entry has
// been removed.
TEST_F(AuthenticationPhaseTest, KnownDeviceKeepsItsPasswordAndSignsInWithItsToken) {
    const GUID alice = addUser("alice", AlicePassword);
    int devicesCreated = 0;
    serverHost->getRootService()->signalDeviceCreated.connect([&](Peer*) { ++devicesCreated; });
    auto withPassword = [](Peer* peer) { peer->setAuthentication("alice", AlicePassword); };
    ASSERT_TRUE(signIn(withPassword));
    // Copied now because the later steps need the first values: as credentials for the token
    // sign-in, and to compare with after the device has been replaced.
    const GUID device = guidAt(child(localEntry(alice), "deviceGUID"));
    const std::string devicePassword = stringAt(child(localEntry(alice), "devicePassword"));
    hangUp();

    ASSERT_TRUE(signIn(withPassword));
    EXPECT_EQ(clientPeer->serverDeviceGUID, device);
    EXPECT_EQ(stringAt(child(localEntry(alice), "devicePassword")), devicePassword);
    EXPECT_EQ(devicesCreated, 1);
    hangUp();

    // The device password stands for the password: no password on this sign-in.
    serverHost->setTokenLoginSupported(true);
    LogCapture log;
    ASSERT_TRUE(signIn([&](Peer* peer) { peer->setAuthentication(alice, device, devicePassword.c_str()); }));
    // The credentials held two GUIDs and the device password but no login name, so the server must
    // have found "alice" through its own table.
    EXPECT_EQ(serverPeer()->loginName, "alice");
    EXPECT_EQ(serverPeer()->serverDeviceGUID, device);
    EXPECT_EQ(devicesCreated, 1);
    EXPECT_THAT(log.text(), HasSubstr("[LOGIN:alice] [AUTH.SUCCESS] authenticated"));
    hangUp();

    // A device the server no longer knows gets a new identity and password.
    Item serverDevice = child(serverEntry(alice), "devices");
    // Removes this device from the server's list and leaves the client's local entry as it was.
    // The client therefore still holds the old device and password when it signs in again.
    serverDevice.addGUID(device);
    serverDevice.remove();
    ASSERT_TRUE(signIn(withPassword));
    EXPECT_NE(clientPeer->serverDeviceGUID, device);
    EXPECT_EQ(guidAt(child(localEntry(alice), "deviceGUID")), clientPeer->serverDeviceGUID);
    EXPECT_NE(stringAt(child(localEntry(alice), "devicePassword")), devicePassword);
    EXPECT_EQ(devicesCreated, 2);
}

TEST_F(AuthenticationPhaseTest, NoEncipheredByteSharesAWriteWithTheLastPlainOne) {
    // The relay gathers each direction's bytes until the sender has gone quiet, so a receiver reads
    // everything a side sent in a row at once. Sign-in still succeeds: neither side sends an
    // enciphered byte before the other has read its last plain one.
    addUser("alice", AlicePassword);
    startRelay(3);
    ASSERT_TRUE(signIn([](Peer* peer) { peer->setAuthentication("alice", AlicePassword); }));
    // The recorded offsets are compared below, so the relay must have passed on its last batch
    // first.
    ASSERT_TRUE(wireQuiet());
    for (const auto& [direction, lastPlain] : {std::pair{&relay->clientToServer, int16_t(10002)},
                                               std::pair{&relay->serverToClient, int16_t(10003)}}) {
        const size_t plain = LinkTranscript::plainLength(direction->bytes, lastPlain);
        ASSERT_GT(plain, 0u);
        // The end of the clear part must also be the end of a relay write. With a clear part of
        // 300 bytes, writes ending at 250, 300 and 340 pass; writes ending at 250 and 340 fail,
        // since one of them would carry clear and enciphered bytes together.
        EXPECT_NE(std::find(direction->writeEnds.begin(), direction->writeEnds.end(), plain),
                  direction->writeEnds.end())
            << "a write of the relay straddles the switch to encryption";
    }
}

TEST_F(AuthenticationPhaseTest, EachFailureRoadLogsItsReasonAndSignalsOnceOnEachSide) {
    // One way for a sign-in to fail. `setUp` may be empty and runs on a freshly prepared server;
    // `reason` is the text the failing side logs; `warning` is an extra log line of that side, or
    // null when the row checks none.
    struct Row {
        const char* name;
        std::function<void()> setUp;
        std::function<void(Peer*)> credentials;
        bool clientFails; // otherwise the server does
        const char* reason;
        const char* warning;
    };
    // Held outside the rows for the length of the test, because the last row hands the host a
    // plain pointer to it.
    SmartPointer<qen::test::FakeUserDirectory> directory(new qen::test::FakeUserDirectory);
    const Row rows[] = {
        {"wrong password",
         {},
         [](Peer* p) { p->setAuthentication("alice", "wrong horse"); },
         false,
         "SRP server step2 fail",
         nullptr},
        {"unknown login",
         {},
         [](Peer* p) { p->setAuthentication("bob", AlicePassword); },
         false,
         "can not find user login in database, login 'bob' not found",
         nullptr},
        {"disabled login",
         {},
         [](Peer* p) { p->setAuthentication("dora", AlicePassword); },
         false,
         "login is disabled",
         nullptr},
        {"unexpected packet",
         {},
         [this](Peer* p) {
             p->setAuthentication("alice", AlicePassword);
             // A ping while the exchange runs: held back with HostAuthentication, sent after it.
             pumpUntil([p] { return !p->isConnecting(); });
             // The server then meets packet 9 at the point where it expects 22, which is what the
             // row's warning line spells out.
             p->getRootClient()->sendPing();
         },
         false,
         "inexpected packet received",
         "inexpected packet received port=0 packetID=9 expected=22"},
        {"no common option", [this] { serverHost->setUserTable(nullptr); },
         [](Peer* p) { p->setAuthentication("alice", AlicePassword); }, true,
         "peer offers no authenticated login", nullptr},
        {"token login not offered",
         {},
         [](Peer* p) { p->setAuthentication(GUID(), GUID(), "device"); },
         true,
         "peer has no authenticated login",
         nullptr},
        {"PIN for an account of this server",
         [&] { serverHost->setExternalUserDirectorySynchronization(directory.get()); },
         [](Peer* p) { p->setAuthenticationPasswordSyncByPin("alice", AlicePassword, "123456"); }, false,
         "SRP server step2 fail", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows change the shared server: one takes its user table away, another gives it a
        // directory. The table, the directory, the guest setting and the accounts are therefore
        // put back before the row's own setUp runs, which must come last to have its effect.
        resetServerTable();
        serverHost->setExternalUserDirectorySynchronization(nullptr);
        serverHost->setGuestsSupported(true);
        addUser("alice", AlicePassword);
        // Created with the same password the row signs in with, so the disabled flag is the one
        // thing that stands in the way.
        addUser("dora", AlicePassword, qen::ServerUserTable::FlagDisabled);
        if (row.setUp)
            row.setUp();

        LogCapture log;
        EXPECT_FALSE(signIn(row.credentials));
        // signIn() may return as soon as one side has failed. The other side's message can still
        // be on its way, so both are awaited before the log is read.
        ASSERT_TRUE(pumpUntil([&] { return !clientMessages.empty() && !serverMessages.empty(); }));
        const std::string text = log.text();
        // The tags are taken while both peers still exist; hangUp() comes at the end of the row.
        const std::string failing = row.clientFails ? clientPeer->asLogTag() : serverPeer()->asLogTag();
        const std::string other = row.clientFails ? serverPeer()->asLogTag() : clientPeer->asLogTag();
        // The closing line break pins the end of the reason, so a longer text that merely starts
        // the same way does not pass.
        EXPECT_THAT(text, HasSubstr(failing + "[AUTH.FAIL] authentication failed: " + row.reason + "\n"));
        if (row.warning) {
            EXPECT_THAT(text, HasSubstr("[WARNING] " + failing + row.warning + "\n"));
        }
        // The exact reason stands in the failing side's log. The other side logs just the general
        // text it received, which does not tell an unknown login from a wrong password.
        EXPECT_THAT(text, HasSubstr(other + "user message while authenticating received flags=2 "
                                            "message=Authentication failed\n"));
        // One message on each side: the failing side's own, the other's for the one it got.
        for (const auto* messages : {&clientMessages, &serverMessages}) {
            // An assertion that stops the test, since front() on an empty list would be undefined.
            // It also catches a second message for the same failure.
            ASSERT_EQ(messages->size(), 1u);
            EXPECT_EQ(messages->front().code, AuthenticationCode::AuthenticationFailed);
            EXPECT_EQ(messages->front().text, "Authentication failed");
        }
        EXPECT_EQ(clientPeer->mutedCode, AuthenticationCode::AuthenticationFailed);
        EXPECT_EQ(serverPeer()->mutedCode, AuthenticationCode::AuthenticationFailed);
        EXPECT_FALSE(clientPeer->isReady());
        EXPECT_THAT(text, Not(HasSubstr(AlicePassword)));
        hangUp();
    }
}

// Carol is an external account created without a password, so at first there is nothing on this
// server to check her password against. The tests ask for a PIN, sign in with it, and let the fake
// directory's answer decide whether the password is taken over.
class PinRoadTest : public AuthenticationPhaseTest {
protected:
    void SetUp() override {
        // The base class comes first: the lines below use the server host, the tables and the
        // system it sets up.
        AuthenticationPhaseTest::SetUp();
        directory = new qen::test::FakeUserDirectory;
        serverHost->setExternalUserDirectorySynchronization(directory.get());
        carol = addUser("carol", nullptr, qen::ServerUserTable::FlagExternal);
        child(serverEntry(carol), "externalLogin").store(text("carol.ext"));
        child(serverEntry(carol), "mailAddress").store(text("carol@example.org"));
        resources.write("tr-email-sent-with-pin.en.txt", "A PIN went to {0}; {0} is yours.");
        resources.write("tr-ask-admin-for-pin.en.txt", "Ask your administrator for the PIN.");
        // The files are written before their directory is made known, and the language set next
        // has to match the "en" in their names.
        ASSERT_TRUE(system().resourceLocator->addResourceDirectory(resources.path().c_str(), 0));
        system().language = "en";
    }
    void TearDown() override {
        directory = nullptr;
        AuthenticationPhaseTest::TearDown();
    }
    // Signs in with the password and returns the message the client got.
    Message askForPIN() {
        EXPECT_FALSE(signIn([](Peer* p) { p->setAuthentication("carol", CarolPassword); }));
        EXPECT_EQ(clientMessages.size(), 1u);
        // Copied before hangUp(). If no message came, an empty one is returned, so the caller's
        // comparison fails in the ordinary way instead of reading from an empty list.
        Message message = clientMessages.empty() ? Message{} : clientMessages.front();
        hangUp();
        return message;
    }
    std::string currentPIN() {
        // Gives an empty string when the table holds no PIN, so callers that need one check its
        // length or compare it.
        const qen::ServerUserTable::PINRecord* record = serverTable->userGetPIN(carol);
        return record ? std::string(record->pin) : std::string();
    }

    static constexpr const char* CarolPassword = "Outside-Secret-9";
    SmartPointer<qen::test::FakeUserDirectory> directory;
    qen::test::TemporaryDirectory resources;
    GUID carol;
};

TEST_F(PinRoadTest, PinSynchronisesThePasswordAndThePasswordThenSignsIn) {
    // One capture spans all four sign-ins of this test, which is what gives the counts at the end
    // their meaning.
    LogCapture log;
    const Message asked = askForPIN();
    EXPECT_EQ(asked.code, AuthenticationCode::PinLoginRequired);
    EXPECT_EQ(asked.text, "A PIN went to carol@example.org; carol@example.org is yours.");
    EXPECT_EQ(directory->pinsSent, std::vector<GUID>{carol});
    const std::string pin = currentPIN();
    ASSERT_EQ(pin.size(), 6u);

    // With the PIN: the password goes over only after the switch to encryption.
    startRelay();
    // The waits below take any client message as a sign of progress, so the one from the first
    // attempt must not be left in the list.
    clientMessages.clear();
    // Uses connect() and not signIn(), because the exchange stops halfway: it waits for the
    // directory's verdict, which the test gives by hand further down.
    connect([&](Peer* p) { p->setAuthenticationPasswordSyncByPin("carol", CarolPassword, pin.c_str()); });
    // Also ends on a message, so that an early refusal fails on the next line at once instead of
    // using up the whole wait.
    ASSERT_TRUE(pumpUntil([&] { return directory->lastCheck || !clientMessages.empty(); }));
    ASSERT_TRUE(directory->lastCheck);
    EXPECT_EQ(directory->checkedLogins, std::vector<std::string>{"carol.ext"});
    EXPECT_EQ(directory->checkedPasswords, std::vector<std::string>{CarolPassword});
    // Two more rounds with the verdict still open: the server must keep waiting and must not
    // answer yet.
    pump();
    pump();
    EXPECT_TRUE(clientMessages.empty()) << "the check is still running";
    directory->lastCheck->state = qen::ExternalUserDirectory::PasswordCheck::Verified;
    ASSERT_TRUE(pumpUntil([&] { return !clientMessages.empty(); }));
    ASSERT_EQ(clientMessages.size(), 1u);
    EXPECT_EQ(clientMessages.front().code, AuthenticationCode::ReconnectWithoutPin);
    EXPECT_EQ(clientMessages.front().text, "Please reconnect without PIN");
    EXPECT_EQ(clientPeer->mutedCode, AuthenticationCode::ReconnectWithoutPin);
    // The client's own mute answers with a user message: the recording is complete with it.
    const Bytes& up = relay->clientToServer.bytes;
    const Key key = keyOf(clientPeer->sendKey, 32);
    const Key nonce = keyOf(clientPeer->sendNonce, 16);
    size_t plain = 0;
    std::vector<LinkFrame> frames;
    // `up` refers to the growing recording, so each round reads it afresh. A failed read just
    // means that the last block or frame is not complete yet, which is why the error text is
    // dropped. Seven is the length of the list checked next.
    ASSERT_TRUE(pumpUntil([&] {
        std::string error;
        plain = LinkTranscript::plainLength(up, 10002);
        return plain && tryFrames(up, plain, key, nonce, frames, error) && frames.size() >= 7;
    }));
    // Packet 26 carries the external password and comes after 10005, so it lies in the enciphered
    // part. The final 11 is the client's answering user message.
    ASSERT_THAT(LinkTranscript::ids(frames), ElementsAre(1, 22, 10000, 10002, 10005, 26, 11));
    EXPECT_TRUE(contains(frames[5].payload, CarolPassword));
    EXPECT_FALSE(contains(up, CarolPassword));
    // SRP ran with the PIN in the password's place.
    EXPECT_FALSE(contains(up, pin));
    hangUp();

    // Now the password has a verifier: the plain password sign-in goes through.
    clientMessages.clear();
    ASSERT_TRUE(signIn([](Peer* p) { p->setAuthentication("carol", CarolPassword); }));
    EXPECT_TRUE(clientMessages.empty());
    hangUp();
    // And a PIN sign-in is turned back to the password.
    EXPECT_FALSE(
        signIn([&](Peer* p) { p->setAuthenticationPasswordSyncByPin("carol", CarolPassword, pin.c_str()); }));
    ASSERT_EQ(clientMessages.size(), 1u);
    EXPECT_EQ(clientMessages.front().code, AuthenticationCode::ReconnectWithoutPin);

    const std::string text = log.text();
    // Each step may happen once over the whole test. A second transfer or a second request for a
    // PIN would raise its count to 2 and fail here.
    for (const char* line : {"[AUTH.SUSPEND] authentication suspended: need PIN login from client",
                             "[AUTH.SUSPEND] external password successfully transferred and verified",
                             "[AUTH.SUSPEND] external password stored succesfully",
                             "[AUTH.SUSPEND] authentication suspended: need reconnect with password"})
        EXPECT_EQ(LogCapture::countOccurrences(text, line), 1) << line;
    EXPECT_THAT(text, Not(HasSubstr(CarolPassword)));
    EXPECT_THAT(text, Not(HasSubstr(pin)));
}

TEST_F(PinRoadTest, DetailTellsWhereThePINWent) {
    // A null `mail` or `externalMail` means that the account has no such address. The first row
    // gives both and expects the account's own one to win; the second leaves just the directory's.
    struct Row {
        const char* name;
        bool byEmail;
        const char* mail;
        const char* externalMail;
        std::string detail;
        bool warns;
    };
    const Row rows[] = {
        {"own address", true, "carol@example.org", "ext@example.org",
         "A PIN went to carol@example.org; carol@example.org is yours.", false},
        {"the directory's address", true, nullptr, "ext@example.org",
         "A PIN went to ext@example.org; ext@example.org is yours.", false},
        {"no address", true, nullptr, nullptr, "NOTR:email-address-not-found-for-pin", true},
        {"no mail", false, "carol@example.org", nullptr, "Ask your administrator for the PIN.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        directory->byEmail = row.byEmail;
        directory->pinsSent.clear();
        // All rows work on the same account, so an address that is not wanted must be removed.
        // Otherwise "no address" would still find the one stored by the row before it.
        for (const auto& [name, value] :
             {std::pair{"mailAddress", row.mail}, std::pair{"externalMailAddress", row.externalMail}}) {
            if (value)
                child(serverEntry(carol), name).store(text(value));
            else
                child(serverEntry(carol), name).remove();
        }
        // Each row starts without a PIN: an old one would not be sent again.
        serverTable->pinLifetime = 0;
        // Called for its effect, with the result ignored: while the lifetime is 0 the PIN of the
        // row before counts as expired. The normal lifetime must come back afterwards, or the new
        // PIN would expire at once.
        serverTable->userHasActivePIN(carol);
        serverTable->pinLifetime = qen::ServerUserTable::DefaultPINLifetime;
        LogCapture log;
        EXPECT_EQ(askForPIN().text, row.detail);
        // Depends on `byEmail` alone. In the "no address" row the directory is still asked once,
        // although the account has no address and a warning is logged.
        EXPECT_EQ(directory->pinsSent.size(), row.byEmail ? 1u : 0u);
        EXPECT_EQ(LogCapture::countOccurrences(
                      log.text(),
                      "User wants to log in with LDAP account but no email address is stored to send PIN."),
                  row.warns ? 1 : 0);
    }
}

TEST_F(PinRoadTest, FiveWrongPINsEndThePINAndTheNextSignInGetsANewOne) {
    askForPIN();
    const std::string pin = currentPIN();
    // Makes sure the wrong PIN really is wrong: should the real one be 111111, the attempts use
    // 222222 instead.
    const std::string wrong = pin == "111111" ? "222222" : "111111";
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        LogCapture log;
        EXPECT_FALSE(signIn(
            [&](Peer* p) { p->setAuthenticationPasswordSyncByPin("carol", CarolPassword, wrong.c_str()); }));
        EXPECT_THAT(log.text(), HasSubstr("[AUTH.FAIL] authentication failed: SRP server step2 fail"));
        hangUp();
    }
    // Checked before the next sign-in, because that one creates a fresh PIN and would hide that
    // the old one has ended.
    EXPECT_FALSE(serverTable->userHasActivePIN(carol));
    // The right PIN is of no use any more: the server asks for a new one.
    EXPECT_FALSE(
        signIn([&](Peer* p) { p->setAuthenticationPasswordSyncByPin("carol", CarolPassword, pin.c_str()); }));
    ASSERT_EQ(clientMessages.size(), 1u);
    EXPECT_EQ(clientMessages.front().code, AuthenticationCode::PinLoginRequired);
    // One PIN from the first request and one from the sign-in just made; the five wrong attempts
    // in between sent none.
    EXPECT_EQ(directory->pinsSent.size(), 2u);
    EXPECT_TRUE(serverTable->userHasActivePIN(carol));
    // The directory was never asked about the password: no attempt got past the SRP proof, which
    // has to succeed before the password is sent.
    EXPECT_TRUE(directory->checkedPasswords.empty());
}

TEST_F(PinRoadTest, RefusedExternalPasswordEndsThePhase) {
    askForPIN();
    const std::string pin = currentPIN();
    clientMessages.clear();
    connect([&](Peer* p) { p->setAuthenticationPasswordSyncByPin("carol", "not it", pin.c_str()); });
    // The verdict can be set only once the server has begun its check, since the object that holds
    // the state does not exist before.
    ASSERT_TRUE(pumpUntil([&] { return directory->lastCheck != nullptr; }));
    LogCapture log;
    // A value that the phase treats as a refusal. The wait that follows shows that the change of
    // state alone moves the exchange on.
    directory->lastCheck->state = 7;
    ASSERT_TRUE(pumpUntil([&] { return !clientMessages.empty(); }));
    EXPECT_EQ(clientMessages.front().code, AuthenticationCode::AuthenticationFailed);
    EXPECT_THAT(log.text(),
                HasSubstr("[AUTH.FAIL] authentication failed: external password verification failed"));
    qen::String error;
    // No verifier means that a later sign-in with a plain password still cannot succeed, in
    // contrast to the test where the directory confirmed the password.
    EXPECT_FALSE(serverTable->userGetVerifier(serverEntry(carol), error)) << "nothing stored";
    EXPECT_TRUE(serverPeer()->externalPassword.empty()) << "the refused password is wiped";
}

} // namespace
