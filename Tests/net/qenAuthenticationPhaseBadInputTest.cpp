// The authentication phase against hostile input over loopback TCP: the test plays one end by
// hand (its host only moves bytes) and sends what no honest host would: packets out of order or
// to another port, messages that do not fit, options never offered, public values that are
// multiples of N or longer than N, proofs of the wrong length or value, user messages, a corrupt
// stream and an oversized frame. The real end logs the reason once, mutes (or closes) and
// handles nothing that follows.
#include "net/qenAuthenticationPhase.h"

#include "core/thread/qenMutex.h"
#include "crypto/qenSRPClient.h"
#include "crypto/qenSRPServer.h"
#include "net-serial/qenDeflateReference.h"
#include "net/qenPeerInternals.h"
#include "net/qenRootProtocol.h"
#include "net/qenSRPProtocol.h"
#include "net/qenScriptedService.h"
#include "net/qenSignInFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <functional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

using qen::AuthenticationCode;
using qen::GUID;
using qen::NetCode;
using qen::Packet;
using qen::PacketScheme;
using qen::Peer;
using qen::SmartPointer;
using qen::SRPClient;
using qen::SRPServer;
using qen::test::LogCapture;
using qen::test::rawPacket;
using ::testing::HasSubstr;
namespace Root = qen::RootProtocol;
namespace SRP = qen::SRPProtocol;

// One password serves the server's user table, the scripted server's record and both kinds of
// client, so a sign-in is honest up to the step a case falsifies.
const char* const Password = "correct horse 7";

// The 256 bytes of the group's N.
std::string bytesOfN() {
    // Must start as null: BN_hex2bn then allocates the number itself, and BN_free below releases
    // it.
    BIGNUM* N = nullptr;
    BN_hex2bn(
        &N, "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13D"
            "D52312AB4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B8"
            "55F97993EC975EEAA80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481"
            "F1D2B9078717461A5B9D32E688F87748544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6"
            "AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F5475"
            "9B65E372FCD68EF20FA7111F9E4AFF73");
    // The leading byte AC is not zero, so BN_num_bytes gives the full 256 and BN_bn2bin, which
    // writes big-endian without leading zeros, fills the string exactly.
    std::string bytes(size_t(BN_num_bytes(N)), '\0');
    BN_bn2bin(N, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(N);
    return bytes;
}

// Sets a buffer field, also over one that an honest step already filled. The length comes from the
// string object, so zero bytes inside the value, as in the padded A and B, are sent too.
void setBytes(Packet* packet, const char* name, const std::string& bytes) {
    packet->setBuffer(name, reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()),
                      false);
}

// A packet of the scheme with no field set; the caller fills in what its case needs. Sent as it
// is, it still carries the scheme's ID, which is enough for the cases about order.
SmartPointer<Packet> message(PacketScheme* scheme) {
    return SmartPointer<Packet>(new Packet(scheme, 0));
}

// A packet of the message's ID that does not fit it: two bytes cannot hold a version suffix.
SmartPointer<Packet> unfitting(PacketScheme* scheme) {
    // The fit is tried on a twin, so the packet that goes out has not been through a fit attempt.
    // The check shows for the scheme at hand that the real end's refusal comes from the fit.
    SmartPointer<Packet> packet = rawPacket(scheme->getID(), "\x01\x02");
    SmartPointer<Packet> probe = rawPacket(scheme->getID(), "\x01\x02");
    EXPECT_FALSE(probe->fit(scheme));
    return packet;
}

// Joins a real end and a scripted one. scriptedServer decides which is which, so it must be set
// before connecting and stay put until the hang-up. The clientSent helpers bring the real end to a
// known step, the case's script sends the fault, and waitFor reads what the real end answered. The
// helpers use ASSERT, which leaves the helper alone, so a caller has to check HasFatalFailure
// itself.
class AuthenticationBadInputTest : public qen::test::SignInTest {
public:
    // The cases' scripts reach these through the fixture.
    using SignInTest::clientPeer;
    using SignInTest::serverPeer;

    // The end the test plays, and the real one.
    Peer* scripted() const { return scriptedServer ? serverPeer() : clientPeer.get(); }
    Peer* real() const { return scriptedServer ? clientPeer.get() : serverPeer(); }

    // Everything the scripted end received since the last call.
    void collect() {
        // serverPeer() is null until the server has a connection; there is nothing to collect
        // then, and polling may simply go on.
        Peer* peer = scripted();
        if (!peer)
            return;
        // Held while all queues are emptied, so none changes under the loop. The inbox keeps the
        // order within a queue, but packets of different queues end up in queue order and not in
        // order of arrival.
        qen::MutexLock lock(peer->internals->queueLock);
        for (auto& queue : peer->internals->queues)
            while (!queue.empty()) {
                inbox.push_back(std::move(queue.front()));
                queue.pop_front();
            }
    }
    // Pumps until the scripted end has received a packet of the ID; that packet, fitted to the
    // scheme when one is given.
    SmartPointer<Packet> waitFor(int16_t id, PacketScheme* scheme = nullptr) {
        // Stays null when pumpUntil gives up, so callers assert the result before using it.
        // Packets with other IDs remain in the inbox for a later call.
        SmartPointer<Packet> found;
        pumpUntil([&] {
            collect();
            for (auto it = inbox.begin(); it != inbox.end(); ++it)
                if ((*it)->getID() == id) {
                    // Taken before the erase, which invalidates the iterator; returning at once
                    // keeps the loop from advancing it.
                    found = *it;
                    inbox.erase(it);
                    return true;
                }
            return false;
        });
        // Callers that only need to know that the packet came pass no scheme; those that read its
        // fields by name pass one.
        if (found && scheme) {
            EXPECT_TRUE(found->fit(scheme));
        }
        return found;
    }
    // Port 0 is where the phase expects its packets; another port is itself one of the faults
    // tested.
    void send(const SmartPointer<Packet>& packet, short port = 0) {
        packet->setDestinationPort(port);
        packet->setSourcePort(0);
        scripted()->sendPacket(packet.get(), false);
    }
    // The real client's password sign-in as far as its C2S_UserA; the scripted server's SRP
    // answers it when asked.
    void clientSentUserA() {
        // The real client gets its credentials before it connects, so it goes through the password
        // sign-in without further help.
        connect([](Peer* p) { p->setAuthentication("alice", Password); });
        ASSERT_TRUE(pumpUntil([&] { return serverPeer() != nullptr; }));
        // Kept in the fixture because honestSaltB() answers this very packet.
        userA = waitFor(SRP::C2S_UserA->getID());
        ASSERT_TRUE(userA);
    }
    // Needs userA from clientSentUserA(). Each call makes a new record and SRP server, so no state
    // passes from one connection to the next. Both stay in the fixture because a script may go on
    // to step 2 with them. Returns a correct salt and B for the script to send or to spoil.
    SmartPointer<Packet> honestSaltB() {
        record = SRPServer::createUserRecord("alice", Password);
        srpServer = new SRPServer;
        return srpServer->step1_setUserA_getSaltB(userA.get(), record.get());
    }
    // The scripted client as far as the server's expecting the selection.
    void clientSentHostAuthentication() {
        connect();
        // 22 is the ID of SelectAuthentication. Once the server expects it, the host
        // authentication has been handled, and what a script sends next meets the selection step
        // and not an earlier one.
        ASSERT_TRUE(pumpUntil([&] { return serverPeer() && serverPeer()->expectedPacketID == 22; }));
    }
    // Sends the selection and C2S_UserA back to back without waiting for an answer. With A null
    // the client's own value goes out; otherwise A replaces it while the rest of the packet stays
    // as step 1 made it, so a refusal is due to A.
    void selectSRPAndSendUserA(const std::string* A, const char* login = "alice") {
        SmartPointer<Packet> selection = message(Root::SelectAuthentication);
        selection->setString("authType", Root::AuthSRP);
        send(selection);
        SmartPointer<Packet> first = srpClient->step1_setUserPass(login, Password);
        if (A)
            setBytes(first.get(), "A", *A);
        send(first);
    }

    // Packets taken from the scripted end's queues that no waitFor() has claimed yet. Rows clear
    // it so that a leftover cannot pass for a new answer.
    std::vector<SmartPointer<Packet>> inbox;
    SmartPointer<Packet> userA;
    SmartPointer<SRPServer::UserRecord> record;
    SmartPointer<SRPServer> srpServer;
    SmartPointer<SRPClient> srpClient{new SRPClient};
};

// One fault: the script runs once the real end waits for the selection (server) or for the salt
// (client), and must bring about exactly one failure.
struct Case {
    const char* name;
    bool serverScripted; // the client is the real end; otherwise the server is
    std::function<void(AuthenticationBadInputTest&)> script;
    // Compared with the log up to the end of the line, so it has to be the complete reason, letter
    // for letter.
    const char* reason;
    const char* warning; // a further line of the real end, or null
};

// Each row makes its own connection, provokes the fault and checks four things: what the other end
// is told, what the real end signals locally, that a following packet changes nothing, and that
// the log names the reason once.
TEST_F(AuthenticationBadInputTest, EachFaultMutesWithItsReasonAndNothingAfterIsHandled) {
    // The scripts capture N by reference, so it has to live as long as the table.
    const std::string N = bytesOfN();
    using T = AuthenticationBadInputTest;
    const Case cases[] = {
        // The server under test; the test plays the client.
        {"ping instead of the selection", false, [](T& t) { t.send(message(Root::Ping)); },
         "inexpected packet received", "inexpected packet received port=0 packetID=9 expected=22"},
        {"selection to another port", false,
         [](T& t) {
             // The ID is the expected 22, so the port alone makes this packet unexpected.
             SmartPointer<Packet> selection = message(Root::SelectAuthentication);
             selection->setString("authType", Root::AuthSRP);
             t.send(selection, 3);
         },
         "inexpected packet received", "inexpected packet received port=3 packetID=22 expected=22"},
        {"selection that does not fit", false, [](T& t) { t.send(unfitting(Root::SelectAuthentication)); },
         "invalid SelectAuthentication packet", nullptr},
        {"option never accepted", false,
         [](T& t) {
             SmartPointer<Packet> selection = message(Root::SelectAuthentication);
             selection->setString("authType", Root::AuthOptionalPin);
             t.send(selection);
         },
         "client selected a non-offered authentication", nullptr},
        {"token without token login", false,
         [](T& t) {
             SmartPointer<Packet> selection = message(Root::SelectAuthentication);
             selection->setString("authType", Root::AuthToken);
             t.send(selection);
         },
         "client selected a non-offered authentication", nullptr},
        {"explicit guest", false, [](T& t) { t.selectSRPAndSendUserA(nullptr, "guest"); },
         "explicit guest login not supported", nullptr},
        {"A that does not fit", false,
         [](T& t) {
             // The valid selection comes first; without it the server would still expect 22 and
             // refuse the packet for its ID before trying to fit it.
             SmartPointer<Packet> selection = message(Root::SelectAuthentication);
             selection->setString("authType", Root::AuthSRP);
             t.send(selection);
             t.send(unfitting(SRP::C2S_UserA));
         },
         "invalid C2S_UserA packet", nullptr},
        {"A equal to N", false, [&N](T& t) { t.selectSRPAndSendUserA(&N); }, "SRP server step1 fail",
         nullptr},
        {"A longer than N", false,
         [&N](T& t) {
             // 1 + 255 + 1 = 257 bytes. N ends in 73, so with 01 in that place the number is N -
             // 0x72: below N and no multiple of it. The length is thus the one thing wrong with
             // it.
             const std::string padded = std::string(1, '\0') + N.substr(0, 255) + "\x01";
             t.selectSRPAndSendUserA(&padded);
         },
         "SRP server step1 fail", nullptr},
        {"wrong proof M", false,
         [](T& t) {
             t.selectSRPAndSendUserA(nullptr);
             // The answer shows that the server accepted A, so the failure that follows belongs to
             // step 2.
             ASSERT_TRUE(t.waitFor(SRP::S2C_SaltB->getID()));
             SmartPointer<Packet> m = message(SRP::C2S_M);
             setBytes(m.get(), "M", std::string(64, '\x5A'));
             t.send(m);
         },
         "SRP server step2 fail", nullptr},
        {"accepted ID without a handler", false,
         [](T& t) {
             // Set by hand so that the packet passes the check of the expected ID and gets as far
             // as the choice of a handler, which has none for 10004.
             t.serverPeer()->expectedPacketID = 10004;
             t.send(rawPacket(10004, ""));
         },
         "invalid packet received", "invalid packet received in authentication phase id=10004"},
        {"host authentication that does not fit", false,
         [](T& t) {
             // Puts the server back to expecting the host authentication, which it already took
             // when the connection was set up. Otherwise the packet would fail as unexpected and
             // its fit would not be tried.
             t.serverPeer()->expectedPacketID = 1;
             t.send(unfitting(Root::HostAuthentication));
         },
         "invalid HostAuthentication packet", nullptr},
        {"broken preamble", false,
         [](T& t) {
             t.serverPeer()->expectedPacketID = 1;
             SmartPointer<Packet> authentication = message(Root::HostAuthentication);
             qen::Item preamble;
             // The packet itself fits its scheme; what is refused is the content of the preamble,
             // the string "lang" followed by the integer 7.
             preamble.addString("lang");
             preamble.addInteger(7);
             authentication->setBuffer("preamble", preamble.data(), preamble.length(), false);
             t.send(authentication);
         },
         "invalid HostAuthentication packet, preamble broken", nullptr},

        // The client under test; the test plays the server, which offers password sign-in.
        {"host information before the salt", true, [](T& t) { t.send(message(Root::InformUserGUID)); },
         "inexpected packet received", "inexpected packet received port=0 packetID=23 expected=10001"},
        {"salt and B that do not fit", true, [](T& t) { t.send(unfitting(SRP::S2C_SaltB)); },
         "invalid S2C_SaltB packet", nullptr},
        {"B of zero", true,
         [](T& t) {
             SmartPointer<Packet> saltB = t.honestSaltB();
             setBytes(saltB.get(), "B", "");
             t.send(saltB);
         },
         "SRP client step2 fail", nullptr},
        {"B equal to N", true,
         [&N](T& t) {
             // The salt stays genuine and B alone is replaced. N is zero modulo N, a value SRP has
             // to refuse because it would take the password out of the shared secret.
             SmartPointer<Packet> saltB = t.honestSaltB();
             setBytes(saltB.get(), "B", N);
             t.send(saltB);
         },
         "SRP client step2 fail", nullptr},
        {"B longer than N", true,
         [](T& t) {
             SmartPointer<Packet> saltB = t.honestSaltB();
             const qen::ConstByteSpan B = saltB->getBuffer("B");
             // Pads with leading zeros to 257 bytes: a B of 256 bytes gets one, a B of 255 gets
             // two. The number is still the right one, so only its length can cause the refusal.
             // The new string is complete before setBuffer() replaces the field that B was read
             // from.
             setBytes(saltB.get(), "B",
                      std::string(257 - B.length, '\0') +
                          std::string(reinterpret_cast<const char*>(B.data), B.length));
             t.send(saltB);
         },
         "SRP client step2 fail", nullptr},
        {"proof of 63 bytes", true,
         [](T& t) {
             t.send(t.honestSaltB());
             // The client sends M after accepting the salt and B, so from here on it is the
             // server's proof that is tested.
             ASSERT_TRUE(t.waitFor(SRP::C2S_M->getID()));
             SmartPointer<Packet> hamk = message(SRP::S2C_HAMK);
             setBytes(hamk.get(), "HAMK", std::string(63, '\x11'));
             t.send(hamk);
         },
         "SRP client step3 fail", nullptr},
        {"proof of 65 bytes", true,
         [](T& t) {
             t.send(t.honestSaltB());
             // Fitted here, unlike in the neighbouring cases, because the scripted server really
             // processes this M to get the genuine proof.
             SmartPointer<Packet> m = t.waitFor(SRP::C2S_M->getID(), SRP::C2S_M);
             ASSERT_TRUE(m);
             // Receives the session key that step 2 also yields; the case needs only the proof.
             unsigned char key[64];
             SmartPointer<Packet> hamk = t.srpServer->step2_setM_getHAMK(m.get(), key);
             ASSERT_TRUE(hamk);
             const qen::ConstByteSpan right = hamk->getBuffer("HAMK");
             // The right proof with one more byte.
             setBytes(hamk.get(), "HAMK",
                      std::string(reinterpret_cast<const char*>(right.data), right.length) +
                          std::string(1, '\0'));
             t.send(hamk);
         },
         "SRP client step3 fail", nullptr},
        {"wrong proof of 64 bytes", true,
         [](T& t) {
             t.send(t.honestSaltB());
             ASSERT_TRUE(t.waitFor(SRP::C2S_M->getID()));
             SmartPointer<Packet> hamk = message(SRP::S2C_HAMK);
             // The right length with a wrong value. With the rows of 63 and 65 bytes this shows
             // that both length and content are checked.
             setBytes(hamk.get(), "HAMK", std::string(64, '\x11'));
             t.send(hamk);
         },
         "SRP client step3 fail", nullptr},
    };

    // For the rows with the real server; the scripted server makes its own record in
    // honestSaltB().
    addUser("alice", Password);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Both flags are set in each row, since the table switches the scripted role from client
        // to server partway.
        scriptedServer = row.serverScripted;
        scriptedClient = !row.serverScripted;
        inbox.clear();
        srpClient = new SRPClient;
        // A new capture per row, begun before connecting, so the counts below cover this
        // connection alone.
        LogCapture log;
        if (scriptedServer)
            clientSentUserA();
        else
            clientSentHostAuthentication();
        // A failed ASSERT in a helper or script returns from that function only; without these
        // checks the row would go on with a connection in an unknown state.
        ASSERT_FALSE(HasFatalFailure());
        row.script(*this);
        ASSERT_FALSE(HasFatalFailure());
        SmartPointer<Packet> told = waitFor(Root::UserMessage->getID(), Root::UserMessage);
        ASSERT_TRUE(told);
        // The other end learns just the general failure; the precise reason is looked for in the
        // real end's log further down.
        EXPECT_EQ(told->getInteger("flags"), int(AuthenticationCode::AuthenticationFailed));
        EXPECT_STREQ(told->getString("message"), "Authentication failed");
        // Drops what came before or along with the notice, so that the later check for an empty
        // inbox concerns new packets.
        inbox.clear();
        Peer* under = real();
        EXPECT_EQ(under->mutedCode, AuthenticationCode::AuthenticationFailed);
        // What the real end signalled on its own side, as opposed to the packet it sent to the
        // scripted end.
        const std::vector<Message>& messages = scriptedServer ? clientMessages : serverMessages;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front().code, AuthenticationCode::AuthenticationFailed);

        // Nothing after the fault: a packet that would move the phase on is not handled.
        const int16_t expected = under->expectedPacketID;
        const uint64_t received = under->rawBytesReceived.load();
        send(message(scriptedServer ? Root::InformUserGUID : Root::SelectAuthentication));
        // Waits until the bytes have arrived. Without this the checks below could pass merely
        // because the packet was still on its way. The extra pump then gives the real end the
        // chance to handle it.
        ASSERT_TRUE(pumpUntil([&] { return under->rawBytesReceived.load() > received; }));
        pump();
        EXPECT_EQ(under->expectedPacketID, expected);
        EXPECT_FALSE(under->isReady());
        collect();
        EXPECT_TRUE(inbox.empty()) << "the muted end sent something more";

        // Read after the extra packet, so a second failure caused by it would show up in the
        // counts.
        const std::string text = log.text();
        const std::string tag = under->asLogTag();
        EXPECT_EQ(LogCapture::countOccurrences(
                      text, tag + "[AUTH.FAIL] authentication failed: " + row.reason + "\n"),
                  1)
            << text;
        if (row.warning) {
            EXPECT_THAT(text, HasSubstr("[WARNING] " + tag + row.warning + "\n"));
        }
        // Counted without the tag or reason, so a failure logged for another reason or by the
        // other end is caught as well.
        EXPECT_EQ(LogCapture::countOccurrences(text, "[AUTH.FAIL]"), 1) << text;
        // The message lists are emptied after the hang-up, so anything signalled while closing
        // does not count for the next row.
        hangUp();
        clientMessages.clear();
        serverMessages.clear();
    }
}

// A scripted server sends one user message while the client waits for the salt. The flags decide
// the outcome: 0 is a plain message, and the client mutes itself, while 2 and 13 count as a mute
// from the remote end and set the code.
TEST_F(AuthenticationBadInputTest, UserMessagesEndThePhaseAndReachTheSignalOnce) {
    struct Row {
        int flags;
        const char* text;
        // The expected signals in order. With flags 0 there are two, the client's own failure and
        // then the text; with 2 and 13 there is one.
        std::vector<std::pair<AuthenticationCode, std::string>> signalled;
        AuthenticationCode muted;
    };
    const Row rows[] = {
        // The phase ends with the peer's own mute, and the message is passed on.
        {0,
         "hello",
         {{AuthenticationCode::AuthenticationFailed, "Authentication failed"},
          {AuthenticationCode::Message, "hello"}},
         AuthenticationCode::AuthenticationFailed},
        // "Authentication failed" is told once, by the abort.
        {2,
         "Authentication failed",
         {{AuthenticationCode::AuthenticationFailed, "Authentication failed"}},
         AuthenticationCode::AuthenticationFailed},
        {13,
         "Please reconnect without PIN",
         {{AuthenticationCode::ReconnectWithoutPin, "Please reconnect without PIN"}},
         AuthenticationCode::ReconnectWithoutPin},
    };
    addUser("alice", Password);
    scriptedServer = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        clientMessages.clear();
        inbox.clear();
        LogCapture log;
        clientSentUserA();
        ASSERT_FALSE(HasFatalFailure());
        SmartPointer<Packet> packet = message(Root::UserMessage);
        packet->setInteger("flags", row.flags);
        packet->setString("message", row.text);
        send(packet);
        ASSERT_TRUE(pumpUntil([&] { return clientMessages.size() >= row.signalled.size(); }));
        // The wait ends as soon as enough messages are there; pumping once more lets a surplus one
        // arrive and break the exact comparison.
        pump();
        std::vector<std::pair<AuthenticationCode, std::string>> signalled;
        for (const Message& m : clientMessages)
            signalled.emplace_back(m.code, m.text);
        EXPECT_EQ(signalled, row.signalled);
        EXPECT_EQ(clientPeer->mutedCode, row.muted);
        EXPECT_THAT(log.text(), HasSubstr("user message while authenticating received flags=" +
                                          std::to_string(row.flags) + " message=" + row.text + "\n"));
        // With flags 0 the mute is the client's own, so the line about a remote mute must be
        // absent.
        EXPECT_EQ(LogCapture::countOccurrences(log.text(), "remotely muted"), row.flags ? 1 : 0);
        hangUp();
    }
}

// Bytes that break the stream itself are no packet the phase could refuse, so the client closes
// the connection instead of muting, and no user message is signalled.
TEST_F(AuthenticationBadInputTest, CorruptOrOversizedStreamFromTheServerClosesWithEight) {
    // An oversized frame: a raw run of the link's Deflate variant holding a frame header that
    // announces 2^27 - 1 payload bytes, far beyond what a connection takes before it is ready.
    qen::test::deflate::BitWriter oversize;
    // The three fields take 2 + 1 + 5 = 8 bits, so the raw bytes start at the second byte of the
    // row.
    oversize.put(3, 2); // raw run
    oversize.put(0, 1); // short header
    oversize.put(3, 5); // 4 bytes
    oversize.align();
    oversize.putBytes({0x7F, 0xFF, 0xFF, 0x7F});
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"garbage", std::vector<uint8_t>(64, 0xC3)},
        {"oversized frame", oversize.bytes},
    };
    addUser("alice", Password);
    scriptedServer = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        clientSentUserA();
        ASSERT_FALSE(HasFatalFailure());
        // Written straight into the server's socket, behind the stream it sent so far.
        const int socket = static_cast<qen::CFSNetworkPeer*>(serverPeer()->getNetworkPeer())->getSocket();
        // The leading :: picks the socket call over the fixture's send(). MSG_NOSIGNAL turns a
        // connection already closed into a failed assertion instead of a SIGPIPE that would end
        // the test program. The length check rules out a row that was written only in part.
        ASSERT_EQ(::send(socket, row.bytes.data(), row.bytes.size(), MSG_NOSIGNAL),
                  ssize_t(row.bytes.size()));
        ASSERT_TRUE(pumpUntil([&] { return clientPeer->isClosed(); }));
        EXPECT_EQ(clientPeer->closeReason, NetCode::CorruptedStream);
        EXPECT_THAT(log.text(), HasSubstr("received corrupted stream"));
        EXPECT_TRUE(clientMessages.empty());
        hangUp();
    }
}

} // namespace
