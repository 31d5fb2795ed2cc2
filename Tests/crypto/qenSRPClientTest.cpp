// Tests of qen::SRPClient against qen::SRPServer: whole sign-ins through the wire form of the
// packets, wrong passwords and proofs, the device-token identity, short salts, refused B and
// steps taken out of order.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypto/qenSRPClient.h"

#include "crypto/qenSRPServer.h"
#include "net/qenSRPProtocol.h"
#include "net/qenSchemeTable.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/srp.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>

namespace {

using qen::Packet;
using qen::SmartPointer;
using qen::SRPClient;
using qen::SRPServer;
using Key = std::array<unsigned char, 64>;
namespace SRP = qen::SRPProtocol;

// What the other side receives: the packet's payload bytes, fitted anew.
SmartPointer<Packet> wire(const SmartPointer<Packet>& sent, qen::PacketScheme* scheme) {
    // A step that refused hands in null. Passing null on keeps the dereference below from running
    // on it and gives the next step a null packet.
    if (!sent)
        return nullptr;
    SmartPointer<Packet> received = qen::test::asReceived(*sent);
    // A payload that does not fit the scheme also comes back as null, so a malformed packet and a
    // missing one look the same to the step that takes it.
    return received->fit(scheme) ? received : nullptr;
}

// Writes the number big-endian in its minimal length, without leading zero bytes. The number zero
// has length 0 and gives an empty string.
std::string bytesOf(const BIGNUM* number) {
    std::string bytes(size_t(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

// A copy of an S2C_SaltB packet with another B.
SmartPointer<Packet> withB(Packet* saltB, const std::string& bytesB) {
    SmartPointer<Packet> copy(new Packet(SRP::S2C_SaltB, 0));
    // These fields are copied unchanged so that B is the one difference from the server's packet.
    // The names must be spelled as the packet spells them, "nounce" included.
    for (const char* name : {"nounceS", "nounceC", "salt"}) {
        const qen::ConstByteSpan bytes = saltB->getBuffer(name);
        copy->setBuffer(name, bytes.data, bytes.length, false);
    }
    copy->setBuffer("B", reinterpret_cast<const unsigned char*>(bytesB.data()), unsigned(bytesB.size()),
                    false);
    return copy;
}

class SRPClientTest : public qen::test::SystemTest {
protected:
    // Both keys start as 64 zero bytes. A key that still equals Key{} after the exchange was
    // therefore not written by the step that had its buffer.
    struct Outcome {
        bool serverAccepted = false;
        bool clientAccepted = false;
        Key serverKey{};
        Key clientKey{};
    };

    // Runs the exchange after step 1 through the wire form of every packet. The first one
    // reaches the server as received, not yet fitted: the step binds it to its message by ID.
    static Outcome finish(SRPClient& client, SRPServer& server, SRPServer::UserRecord* record,
                          const SmartPointer<Packet>& first) {
        Outcome outcome;
        // A refusal at this or a later step returns the outcome as it stands: the flags of steps
        // not reached stay false and their keys stay zero.
        if (!first)
            return outcome;
        SmartPointer<Packet> saltB =
            server.step1_setUserA_getSaltB(qen::test::asReceived(*first).get(), record);
        if (!saltB)
            return outcome;
        // The temporary that wire returns lives until the end of the full expression, so the raw
        // pointer from get() stays valid for the whole call.
        SmartPointer<Packet> m = client.step2_setSaltB_getM(wire(saltB, SRP::S2C_SaltB).get());
        if (!m)
            return outcome;
        SmartPointer<Packet> hamk =
            server.step2_setM_getHAMK(wire(m, SRP::C2S_M).get(), outcome.serverKey.data());
        // The server answers with a HAMK packet when it accepts the client's proof M, so a
        // non-null answer is its verdict. The client's verdict comes from step 3, which therefore
        // runs only after the server has accepted.
        outcome.serverAccepted = bool(hamk);
        if (!hamk)
            return outcome;
        outcome.clientAccepted =
            client.step3_setHAMK(wire(hamk, SRP::S2C_HAMK).get(), outcome.clientKey.data());
        return outcome;
    }

    // The record is made from the stored password and the client is given the typed one, so a test
    // chooses a good or a bad sign-in by passing equal or different strings.
    static Outcome signIn(const char* login, const char* storedPassword, const char* typedPassword) {
        SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord(login, storedPassword);
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns an Outcome.
        EXPECT_TRUE(record);
        SmartPointer<SRPClient> client(new SRPClient());
        SmartPointer<SRPServer> server(new SRPServer());
        return finish(*client, *server, record.get(), client->step1_setUserPass(login, typedPassword));
    }
};

TEST_F(SRPClientTest, FullSignInGivesBothSidesTheSameKey) {
    const Outcome outcome = signIn("alice", "correct horse battery", "correct horse battery");
    ASSERT_TRUE(outcome.serverAccepted);
    ASSERT_TRUE(outcome.clientAccepted);
    EXPECT_EQ(outcome.clientKey, outcome.serverKey);
    // Two untouched keys would also be equal. This check rules out that both sides stayed at zero.
    EXPECT_NE(outcome.clientKey, Key{});
}

TEST_F(SRPClientTest, WrongPasswordIsRefusedByTheServer) {
    // The passwords differ in the case of the last letter alone, which must be enough to make the
    // proof fail.
    const Outcome outcome = signIn("alice", "correct horse battery", "correct horse batterY");
    EXPECT_FALSE(outcome.serverAccepted);
    // The refusing server must leave the caller's key buffer as it was, here all zero.
    EXPECT_EQ(outcome.serverKey, Key{});
}

TEST_F(SRPClientTest, DeviceTokenSignInHashesTheTextFormsOfBothGUIDs) {
    qen::GUID user;
    qen::GUID device;
    for (unsigned i = 0; i < qen::GUID::Size; ++i) {
        user.data()[i] = static_cast<unsigned char>(0xA0 + i);
        device.data()[i] = static_cast<unsigned char>(0x0B * i);
    }
    const std::string identity = user.toString() + ":" + device.toString();
    // The length is two text forms of 64 characters and the colon: 64 + 1 + 64 = 129.
    ASSERT_EQ(identity.size(), 129u);
    std::string lowerCase = identity;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a signed char could hold.
    for (char& c : lowerCase)
        c = char(std::tolower(static_cast<unsigned char>(c)));

    // The login of a row goes into the server's record, while the client builds its identity from
    // the GUIDs themselves. The lower-case row thus fails exactly because the hashed text differs
    // in case.
    const struct {
        const std::string* login;
        bool accepted;
    } rows[] = {{&identity, true}, {&lowerCase, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(*row.login);
        SmartPointer<SRPServer::UserRecord> record =
            SRPServer::createUserRecord(row.login->c_str(), "device pw");
        SRPClient client;
        SRPServer server;
        SmartPointer<Packet> first = client.step1_setUserDevicePass(user, device, "device pw");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->getScheme(), SRP::C2S_UserDeviceA);
        // This copy serves to look at the fields. The exchange below starts again from the
        // original packet, which finish turns into its received form itself.
        SmartPointer<Packet> received = wire(first, SRP::C2S_UserDeviceA);
        ASSERT_TRUE(received);
        // The type given to singleGet and the type of the cast must stay the same, since the cast
        // itself checks nothing.
        EXPECT_EQ(*static_cast<const qen::GUID*>(received->singleGet("userGUID", typeid(qen::GUID))), user);
        EXPECT_EQ(*static_cast<const qen::GUID*>(received->singleGet("deviceGUID", typeid(qen::GUID))),
                  device);
        const Outcome outcome = finish(client, server, record.get(), first);
        // A true clientAccepted also implies that the server accepted, because finish reaches step
        // 3 only with a HAMK packet in hand.
        EXPECT_EQ(outcome.clientAccepted, row.accepted);
        if (row.accepted) {
            EXPECT_EQ(outcome.clientKey, outcome.serverKey);
        }
    }
}

TEST_F(SRPClientTest, SaltWithLeadingZeroBytesTravelsShortAndStillSignsIn) {
    // The record is filled by hand because createUserRecord takes no salt, and this test needs one
    // with known leading zeros.
    SmartPointer<SRPServer::UserRecord> record(new SRPServer::UserRecord());
    record->login = "bob";
    const unsigned char salt[8] = {0, 0, 0, 0x5A, 1, 2, 3, 4};
    ASSERT_TRUE(qen::srp::srp_create_salted_verification_key(
        qen::srp::DefaultHash, qen::srp::DefaultGroup, "bob", reinterpret_cast<const unsigned char*>("pw"), 2,
        record->salt, record->verifier, nullptr, nullptr, {salt, sizeof salt}));
    // As a number the salt is 0x5A01020304. Its three leading zero bytes drop out and five of the
    // eight bytes remain.
    ASSERT_EQ(record->salt.size(), 5u);

    SRPClient client;
    SRPServer server;
    SmartPointer<Packet> saltB = server.step1_setUserA_getSaltB(
        wire(client.step1_setUserPass("bob", "pw"), SRP::C2S_UserA).get(), record.get());
    ASSERT_TRUE(saltB);
    // The short salt must not be padded back to eight bytes on the way: both sides have to hash
    // the same five bytes, or the proofs would differ.
    EXPECT_EQ(saltB->getBuffer("salt").length, 5u);
    SmartPointer<Packet> m = client.step2_setSaltB_getM(wire(saltB, SRP::S2C_SaltB).get());
    ASSERT_TRUE(m);
    Key serverKey{};
    Key clientKey{};
    SmartPointer<Packet> hamk = server.step2_setM_getHAMK(wire(m, SRP::C2S_M).get(), serverKey.data());
    ASSERT_TRUE(hamk);
    ASSERT_TRUE(client.step3_setHAMK(wire(hamk, SRP::S2C_HAMK).get(), clientKey.data()));
    EXPECT_EQ(clientKey, serverKey);
}

TEST_F(SRPClientTest, RefusesBThatIsZeroOrAMultipleOfN) {
    // The group belongs to OpenSSL's built-in table and must not be freed. The multiple computed
    // below is the test's own.
    const BIGNUM* N = SRP_get_default_gN("2048")->N;
    BIGNUM* threeN = BN_new();
    // BN_copy returns its destination, so the multiplication changes threeN and leaves the shared
    // N alone.
    BN_mul_word(BN_copy(threeN, N), 3);
    // The first two rows are zero, with no bytes and with 256. N has 256 bytes and 3N has 257, as
    // three times a number of at least 2^2047 exceeds 2^2048.
    const std::string rows[] = {"", std::string(256, '\0'), bytesOf(N), bytesOf(threeN)};
    BN_free(threeN);
    SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord("carol", "pw");
    for (const std::string& bytesB : rows) {
        SCOPED_TRACE(testing::Message() << bytesB.size() << " bytes of B");
        SRPClient client;
        SRPServer server;
        SmartPointer<Packet> saltB = server.step1_setUserA_getSaltB(
            wire(client.step1_setUserPass("carol", "pw"), SRP::C2S_UserA).get(), record.get());
        // The server's step has to succeed first, so that the refusal below can be put down to the
        // replaced B.
        ASSERT_TRUE(saltB);
        EXPECT_FALSE(client.step2_setSaltB_getM(wire(withB(saltB.get(), bytesB), SRP::S2C_SaltB).get()));
    }
}

TEST_F(SRPClientTest, RefusesSaltOrBLongerThanTheGroupsNumbers) {
    SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord("carol", "pw");
    for (const bool padSalt : {false, true}) {
        SCOPED_TRACE(padSalt ? "salt" : "B");
        SRPClient client;
        SRPServer server;
        SmartPointer<Packet> saltB = server.step1_setUserA_getSaltB(
            wire(client.step1_setUserPass("carol", "pw"), SRP::C2S_UserA).get(), record.get());
        ASSERT_TRUE(saltB);
        const char* name = padSalt ? "salt" : "B";
        // The span points at bytes it does not own, so they are copied into the padded string
        // before setBuffer replaces the field.
        const qen::ConstByteSpan value = saltB->getBuffer(name);
        // Zero bytes in front keep the number and go beyond the 256 bytes of N.
        std::string padded(257 - value.length, '\0');
        // The result has 257 bytes whatever the field's length: a salt of 8 bytes gets 249 zeros
        // in front, a B of 256 bytes gets one.
        padded.append(reinterpret_cast<const char*>(value.data), value.length);
        saltB->setBuffer(name, reinterpret_cast<const unsigned char*>(padded.data()), unsigned(padded.size()),
                         false);
        EXPECT_FALSE(client.step2_setSaltB_getM(wire(saltB, SRP::S2C_SaltB).get()));
    }
}

TEST_F(SRPClientTest, WrongServerProofLeavesTheKeyUntouched) {
    for (unsigned length : {63u, 64u, 65u}) {
        SCOPED_TRACE(length);
        SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord("dave", "pw");
        SRPClient client;
        SRPServer server;
        SmartPointer<Packet> saltB = server.step1_setUserA_getSaltB(
            wire(client.step1_setUserPass("dave", "pw"), SRP::C2S_UserA).get(), record.get());
        // The client must have computed its own proof before step 3, otherwise the refusal could
        // come from the missing step and not from the bogus value.
        ASSERT_TRUE(client.step2_setSaltB_getM(wire(saltB, SRP::S2C_SaltB).get()));
        // 64 bytes of the wrong value, or a proof one byte short or long.
        const std::string bogus(length, '\x42');
        SmartPointer<Packet> hamk(new Packet(SRP::S2C_HAMK, 0));
        hamk->setBuffer("HAMK", reinterpret_cast<const unsigned char*>(bogus.data()), length, false);
        Key key{};
        EXPECT_FALSE(client.step3_setHAMK(wire(hamk, SRP::S2C_HAMK).get(), key.data()));
        // The client may hand out the key only after the server has proved itself, so a refused
        // proof of any of the three lengths must leave the buffer zero.
        EXPECT_EQ(key, Key{});
    }
}

TEST_F(SRPClientTest, LaterStepsNeedTheFirst) {
    SRPClient client;
    SmartPointer<Packet> saltB(new Packet(SRP::S2C_SaltB, 0));
    // No step 1 has run on this client, so it has neither identity nor password to work with.
    EXPECT_FALSE(client.step2_setSaltB_getM(saltB.get()));
    SmartPointer<Packet> hamk(new Packet(SRP::S2C_HAMK, 0));
    Key key{};
    EXPECT_FALSE(client.step3_setHAMK(hamk.get(), key.data()));
    // A packet of another message is no S2C_SaltB.
    ASSERT_TRUE(client.step1_setUserPass("erin", "pw"));
    // Step 1 has succeeded by now, so the two refusals below come from the packet, of the wrong
    // message or null, and not from the order of steps.
    SmartPointer<Packet> other(new Packet(SRP::C2S_M, 0));
    EXPECT_FALSE(client.step2_setSaltB_getM(other.get()));
    EXPECT_FALSE(client.step2_setSaltB_getM(nullptr));
}

} // namespace
