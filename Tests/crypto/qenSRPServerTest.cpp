// Tests of qen::SRPServer: user records, refused A, proofs of the wrong length or value, the
// nonces of S2C_SaltB and steps taken out of order.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypto/qenSRPServer.h"

#include "crypto/qenSRPClient.h"
#include "net/qenSRPProtocol.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/srp.h>

#include <array>
#include <string>

namespace {

using qen::Packet;
using qen::SmartPointer;
using qen::SRPClient;
using qen::SRPServer;
using Key = std::array<unsigned char, 64>;
namespace SRP = qen::SRPProtocol;

class SRPServerTest : public qen::test::SystemTest {};

// Builds a first message with a chosen A. The user is fixed to "alice", so the rows of a test
// differ in A alone, and the packet goes to the server directly without a wire copy.
SmartPointer<Packet> userA(const std::string& bytesA) {
    SmartPointer<Packet> packet(new Packet(SRP::C2S_UserA, 0));
    packet->setString("user", "alice");
    packet->setBuffer("A", reinterpret_cast<const unsigned char*>(bytesA.data()), unsigned(bytesA.size()),
                      false);
    return packet;
}

std::string bytesOf(const BIGNUM* number) {
    std::string bytes(size_t(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

TEST_F(SRPServerTest, CreatesRecordsWithFreshSaltsAndMatchingVerifiers) {
    SmartPointer<SRPServer::UserRecord> first = SRPServer::createUserRecord("alice", "pw");
    SmartPointer<SRPServer::UserRecord> second = SRPServer::createUserRecord("alice", "pw");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->login, "alice");
    EXPECT_STREQ(first->getDynamicClassName(), "UserRecord");
    // The limits are upper bounds and not exact lengths, because salt and verifier are kept
    // without leading zero bytes. A random salt that begins with a zero byte has seven bytes or
    // fewer.
    EXPECT_LE(first->salt.size(), 8u);
    EXPECT_LE(first->verifier.size(), 256u);
    EXPECT_NE(first->salt, second->salt);
    // Login and password are equal, so the different verifiers come from the salts, which are
    // hashed into them.
    EXPECT_NE(first->verifier, second->verifier);
}

TEST_F(SRPServerTest, RefusesAThatIsZeroOrAMultipleOfN) {
    const BIGNUM* N = SRP_get_default_gN("2048")->N;
    BIGNUM* longMultiple = BN_new();
    // A shift by 8 bits multiplies N by 256, which puts one zero byte behind its 256 bytes. The
    // row is a multiple of N with 257 bytes.
    BN_lshift(longMultiple, N, 8);
    // The strings are copies of the numbers' bytes, so the big number can be freed before the loop
    // runs.
    const std::string rows[] = {"", std::string(300, '\0'), bytesOf(N), bytesOf(longMultiple)};
    BN_free(longMultiple);
    SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord("alice", "pw");
    for (const std::string& bytesA : rows) {
        SCOPED_TRACE(testing::Message() << bytesA.size() << " bytes of A");
        SRPServer server;
        EXPECT_FALSE(server.step1_setUserA_getSaltB(userA(bytesA).get(), record.get()));
    }
}

TEST_F(SRPServerTest, RefusesAnALongerThanTheGroupsNumbersBeforeAnyArithmetic) {
    // A valid A with zero bytes in front is the same number, but no number of the group needs
    // more than 256 bytes: anything longer is refused unread, however it would reduce.
    SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord("alice", "pw");
    SRPClient client;
    const SmartPointer<Packet> first = client.step1_setUserPass("alice", "pw");
    // The span refers to bytes of the first packet, which stays alive to the end of the test. The
    // string below takes a copy to build the padded forms from.
    const qen::ConstByteSpan A = first->getBuffer("A");
    const std::string plain(reinterpret_cast<const char*>(A.data), A.length);
    SRPServer accepted;
    // The control case: the same A without padding is accepted, so the refusals below are due to
    // the added length alone.
    EXPECT_TRUE(accepted.step1_setUserA_getSaltB(userA(plain).get(), record.get()));
    // The first padding brings the total to exactly 257 bytes, one more than the limit. The second
    // puts 65536 zeros in front.
    for (size_t padding : {257 - plain.size(), size_t(1) << 16}) {
        SCOPED_TRACE(padding);
        SRPServer server;
        EXPECT_FALSE(
            server.step1_setUserA_getSaltB(userA(std::string(padding, '\0') + plain).get(), record.get()));
    }
}

TEST_F(SRPServerTest, ProofOfWrongLengthOrValueGetsNoAnswer) {
    SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord("alice", "pw");
    // A new client and server per length keep one refused proof from influencing the next case.
    for (unsigned length : {0u, 63u, 64u, 65u}) {
        SCOPED_TRACE(length);
        SRPClient client;
        SRPServer server;
        SmartPointer<Packet> saltB =
            server.step1_setUserA_getSaltB(client.step1_setUserPass("alice", "pw").get(), record.get());
        SmartPointer<Packet> m = client.step2_setSaltB_getM(saltB.get());
        // A valid proof must exist first, since the bad ones are derived from its 64 bytes.
        ASSERT_TRUE(m);
        // The right proof cut or extended by a byte, or 64 bytes with one bit changed.
        std::string proof(reinterpret_cast<const char*>(m->getBuffer("M").data), 64);
        // Length 0 leaves nothing, 63 drops the last byte, and 65 adds a zero byte behind the full
        // proof.
        proof.resize(length, '\0');
        // At 64 the resize changes nothing and the proof would still be right, so one bit of byte
        // 10 is flipped.
        if (length == 64)
            proof[10] ^= 4;
        SmartPointer<Packet> bad(new Packet(SRP::C2S_M, 0));
        bad->setBuffer("M", reinterpret_cast<const unsigned char*>(proof.data()), length, false);
        Key key{};
        EXPECT_FALSE(server.step2_setM_getHAMK(bad.get(), key.data()));
        // A refusing server must not write the session key into the caller's buffer.
        EXPECT_EQ(key, Key{});
    }
}

TEST_F(SRPServerTest, SaltBCarriesTheRecordSaltAndTwoFreshNonces) {
    SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord("alice", "pw");
    // Empty in the first round, so the comparison with it means something from the second round
    // on.
    std::string previous;
    for (int round = 0; round < 2; ++round) {
        SRPClient client;
        SRPServer server;
        SmartPointer<Packet> saltB =
            server.step1_setUserA_getSaltB(client.step1_setUserPass("alice", "pw").get(), record.get());
        ASSERT_TRUE(saltB);
        const qen::ConstByteSpan salt = saltB->getBuffer("salt");
        // The salt travels exactly as the record holds it, also when it is shorter than eight
        // bytes.
        EXPECT_EQ(std::string(salt.data, salt.data + salt.length),
                  std::string(record->salt.begin(), record->salt.end()));
        const qen::ConstByteSpan nonceS = saltB->getBuffer("nounceS");
        const qen::ConstByteSpan nonceC = saltB->getBuffer("nounceC");
        // The lengths are asserted before the code below reads 16 bytes from each span.
        ASSERT_EQ(nonceS.length, 16u);
        ASSERT_EQ(nonceC.length, 16u);
        const std::string nonces =
            std::string(nonceS.data, nonceS.data + 16) + std::string(nonceC.data, nonceC.data + 16);
        // The two nonces of one packet must differ from each other, and the pair must differ from
        // that of the previous round.
        EXPECT_NE(nonces.substr(0, 16), nonces.substr(16));
        EXPECT_NE(nonces, previous);
        previous = nonces;
    }
}

TEST_F(SRPServerTest, StepsNeedARecordTheRightMessageAndTheirOrder) {
    SmartPointer<SRPServer::UserRecord> record = SRPServer::createUserRecord("alice", "pw");
    SRPClient client;
    SmartPointer<Packet> first = client.step1_setUserPass("alice", "pw");
    SRPServer server;
    Key key{};
    // An empty C2S_M serves twice: as the message of step 2 sent too early, and as the wrong
    // message for step 1.
    SmartPointer<Packet> m(new Packet(SRP::C2S_M, 0));
    EXPECT_FALSE(server.step2_setM_getHAMK(m.get(), key.data()));
    EXPECT_FALSE(server.step1_setUserA_getSaltB(first.get(), nullptr));
    EXPECT_FALSE(server.step1_setUserA_getSaltB(nullptr, record.get()));
    EXPECT_FALSE(server.step1_setUserA_getSaltB(m.get(), record.get()));
    // The same server object accepts a proper step 1 after four refusals, so a refused call must
    // not leave it unusable.
    EXPECT_TRUE(server.step1_setUserA_getSaltB(first.get(), record.get()));
}

} // namespace
