// Tests of the SRP-6a routines: an exchange with injected salt, a and b recomputed here from the
// formulas with OpenSSL's own big numbers and digests (no code shared with the routines), and
// the refusal of public values that are zero, multiples of N or longer than N.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypto/qenSRP.h"

#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/srp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace srp = qen::srp;
using Raw = std::vector<unsigned char>;

// --- an independent model of the formulas ---

struct BnFree {
    // Lets unique_ptr free each number with BN_free, so the model needs no cleanup for its many
    // intermediate values.
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() {
    return Bn(BN_new());
}
// Reads the bytes as one big-endian number. Leading zero bytes have no effect on it, and an empty
// input gives zero.
Bn bnOf(const Raw& bytes) {
    return Bn(BN_bin2bn(bytes.data(), int(bytes.size()), nullptr));
}
// The inverse of bnOf, except that leading zero bytes do not come back: a number is written in its
// minimal length, and zero becomes an empty vector.
Raw bytesOf(const BIGNUM* n) {
    Raw out(size_t(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}
Raw cat(std::initializer_list<Raw> parts) {
    Raw out;
    for (const Raw& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
Raw text(const std::string& s) {
    return Raw(s.begin(), s.end());
}
// Hashes the whole input in one call. The output is sized for the 64 bytes of SHA-512, so another
// digest cannot be put in without changing it.
Raw sha512(const Raw& data) {
    Raw out(64);
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha512(), nullptr);
    return out;
}
Raw plain(const srp::Bytes& bytes) {
    return Raw(bytes.begin(), bytes.end());
}
// The span points into the vector and does not own it. A temporary passed here is valid until the
// end of the full expression that holds the call.
qen::ConstByteSpan spanOf(const Raw& raw) {
    return {raw.data(), uint32_t(raw.size())};
}
qen::ConstByteSpan spanOf(const srp::Bytes& bytes) {
    return {bytes.data(), uint32_t(bytes.size())};
}

// The 2048-bit group as OpenSSL ships it.
const BIGNUM* groupN() {
    // OpenSSL owns this group, so the pointer is not wrapped in Bn and must not be freed.
    return SRP_get_default_gN("2048")->N;
}
const BIGNUM* groupG() {
    return SRP_get_default_gN("2048")->g;
}

// Holds each value as bytes in the form in which it is hashed or sent: numbers in minimal length,
// digests with all 64 bytes.
struct Expected {
    Raw k, x, v, A, B, u, S, K, M, HAMK;
};

// Computes both sides of the exchange from the secrets a and b, which a real peer would not know
// together. The tests compare what the routines return with these values.
Expected recompute(const std::string& identity, const std::string& password, const Raw& salt, const Raw& a,
                   const Raw& b) {
    BN_CTX* ctx = BN_CTX_new();
    const BIGNUM* N = groupN();
    const BIGNUM* g = groupG();
    Expected e;
    // The trip through a number strips leading zeros. The salt 00 00 12 34 56 78 9A BC becomes six
    // bytes, and a salt of eight zero bytes becomes empty.
    const Raw s = bytesOf(bnOf(salt).get()); // the salt's minimal form
    // The generator enters as the single byte 0x02 and is not padded to the length of N.
    e.k = sha512(cat({bytesOf(N), Raw{0x02}}));
    // The inner hash covers "identity:password", and the salt stands before its 64 bytes in the
    // outer one. With an empty password the colon is still hashed.
    e.x = sha512(cat({s, sha512(text(identity + ":" + password))}));
    Bn x = bnOf(e.x), k = bnOf(e.k), v = bn(), A = bn(), B = bn(), gb = bn(), kv = bn();
    // The verifier is v = g^x mod N, all that the server needs to keep of the password.
    BN_mod_exp(v.get(), g, x.get(), N, ctx);
    e.v = bytesOf(v.get());
    BN_mod_exp(A.get(), g, bnOf(a).get(), N, ctx);
    e.A = bytesOf(A.get());
    // The product k*v is left unreduced. The modular addition below reduces it for B, and the
    // client's side takes care of it with BN_nnmod.
    BN_mul(kv.get(), k.get(), v.get(), ctx);
    BN_mod_exp(gb.get(), g, bnOf(b).get(), N, ctx);
    BN_mod_add(B.get(), kv.get(), gb.get(), N, ctx);
    e.B = bytesOf(B.get());
    // A and B are joined in their minimal lengths, so a public value with leading zero bytes makes
    // the hashed input shorter.
    e.u = sha512(cat({e.A, e.B}));
    Bn u = bnOf(e.u);

    // Client: (B - k*v)^(a + u*x) mod N; server: (A * v^u)^b mod N. Both must agree.
    Bn base = bn(), exponent = bn(), clientS = bn(), vu = bn(), serverBase = bn(), serverS = bn();
    BN_sub(base.get(), B.get(), kv.get());
    // B is below N while k*v can be far larger, so the difference may be negative. BN_nnmod maps
    // it into 0 to N-1: with N = 23, B = 5 and k*v = 40, the difference -35 becomes 11.
    BN_nnmod(base.get(), base.get(), N, ctx);
    // The exponent a + u*x is used as a whole integer. It must not be reduced modulo N, because
    // exponents do not repeat with period N.
    BN_mul(exponent.get(), u.get(), x.get(), ctx);
    BN_add(exponent.get(), exponent.get(), bnOf(a).get());
    BN_mod_exp(clientS.get(), base.get(), exponent.get(), N, ctx);
    BN_mod_exp(vu.get(), v.get(), u.get(), N, ctx);
    BN_mod_mul(serverBase.get(), A.get(), vu.get(), N, ctx);
    BN_mod_exp(serverS.get(), serverBase.get(), bnOf(b).get(), N, ctx);
    // The client's base reduces to g^b and the server's to g^(a + u*x), so both powers equal
    // g^(b*(a + u*x)). A mismatch here points at the model and not at the routines under test.
    EXPECT_EQ(BN_cmp(clientS.get(), serverS.get()), 0) << "the model's two sides disagree";
    e.S = bytesOf(clientS.get());
    // The session key is the hash of the shared secret in minimal length.
    e.K = sha512(e.S);

    Raw hashN = sha512(bytesOf(N));
    const Raw hashG = sha512(bytesOf(g));
    // The two digests are combined byte by byte, which works because both have 64 bytes.
    for (size_t i = 0; i < hashN.size(); ++i)
        hashN[i] ^= hashG[i];
    // M binds the group, the identity, the salt, both public values and the key, so a difference
    // in one of them changes the client's proof.
    e.M = sha512(cat({hashN, sha512(text(identity)), s, e.A, e.B, e.K}));
    // The server's answer covers M and K, so it can be computed only by a side that reached the
    // same key.
    e.HAMK = sha512(cat({e.A, e.M, e.K}));
    BN_CTX_free(ctx);
    return e;
}

// Makes fixed test bytes that wrap modulo 256. With first and step both 0xFF the result runs FF,
// FE, FD and so on.
Raw repeated(size_t length, unsigned char first, unsigned char step) {
    Raw out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(first + step * i);
    return out;
}

// One exchange through the routines, stopping where a step refuses.
struct Exchange {
    // The struct owns the user and the verifier through raw pointers and must not be copied, since
    // two copies would delete the same objects.
    srp::Bytes salt, verifier, A, B, M;
    srp::User* user = nullptr;
    srp::Verifier* server = nullptr;
    const unsigned char* HAMK = nullptr;

    // Runs also when an ASSERT or an early return leaves the test halfway. A step that was not
    // reached or refused leaves its pointer null, so the delete functions are called with null
    // too.
    ~Exchange() {
        srp::srp_user_delete(user);
        srp::srp_verifier_delete(server);
    }
};

const std::string kDeviceIdentity = std::string(64, 'A') + ":" + std::string(63, '0') + "1";

struct Row {
    const char* name;
    std::string identity;
    std::string password;
    Raw salt;
};

// The table is built on the first call and then shared. The salts cover the plain case, one that
// shrinks to six bytes and one that shrinks to none.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"plain login", "alice", "correct horse", repeated(8, 0x91, 7)},
        {"salt with leading zero bytes", "bob", "pw", Raw{0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
        {"all-zero salt", "carol", "pw", Raw(8, 0)},
        {"device identity of 129 characters", kDeviceIdentity, "device secret", repeated(8, 3, 1)},
        {"empty password", "dave", "", repeated(8, 0xFF, 0xFF)},
    };
    return table;
}

class SRPTest : public qen::test::SystemTest {};

TEST_F(SRPTest, ExchangeMatchesTheFormulasRecomputedIndependently) {
    ASSERT_EQ(kDeviceIdentity.size(), 129u);
    // The secrets are fixed, so the routines have no randomness left and each of their outputs can
    // be compared byte for byte.
    const Raw a = repeated(32, 0x42, 3);
    const Raw b = repeated(32, 0x17, 5);
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // The model knows one hash and one group. The selectors 4 and 1 used below must therefore
        // mean SHA-512 and the 2048-bit group for the results to match.
        const Expected e = recompute(row.identity, row.password, row.salt, a, b);
        const auto* password = reinterpret_cast<const unsigned char*>(row.password.data());
        const unsigned passwordLength = unsigned(row.password.size());
        Exchange x;

        ASSERT_TRUE(srp::srp_create_salted_verification_key(4, 1, row.identity.c_str(), password,
                                                            passwordLength, x.salt, x.verifier, nullptr,
                                                            nullptr, spanOf(row.salt)));
        EXPECT_EQ(plain(x.salt), bytesOf(bnOf(row.salt).get())) << "the salt travels in minimal form";
        // Comparing after each step, and not just at the end, shows which formula went wrong when
        // a value differs.
        EXPECT_EQ(plain(x.verifier), e.v);

        x.user = srp::srp_user_new(4, 1, row.identity.c_str(), password, passwordLength);
        ASSERT_NE(x.user, nullptr);
        const char* identity = nullptr;
        ASSERT_TRUE(srp::srp_user_start_authentication(x.user, &identity, x.A, spanOf(a)));
        EXPECT_EQ(std::string(identity), row.identity);
        EXPECT_EQ(plain(x.A), e.A);

        // The server is given the salt as returned above, in minimal form, and not the row's
        // original bytes.
        x.server = srp::srp_verifier_new(4, 1, row.identity.c_str(), spanOf(x.salt), spanOf(x.verifier),
                                         spanOf(x.A), x.B, nullptr, nullptr, spanOf(b));
        ASSERT_NE(x.server, nullptr);
        EXPECT_EQ(plain(x.B), e.B);

        ASSERT_TRUE(srp::srp_user_process_challenge(x.user, spanOf(x.salt), spanOf(x.B), x.M));
        EXPECT_EQ(plain(x.M), e.M);
        // The length is asserted before 64 bytes are read through the returned pointer.
        ASSERT_EQ(srp::srp_user_get_session_key_length(x.user), 64u);
        EXPECT_EQ(Raw(srp::srp_user_get_session_key(x.user), srp::srp_user_get_session_key(x.user) + 64),
                  e.K);

        x.HAMK = srp::srp_verifier_verify_session(x.server, spanOf(x.M));
        // Null means a refused proof, so this has to stop the test before the answer is read.
        ASSERT_NE(x.HAMK, nullptr);
        EXPECT_TRUE(srp::srp_verifier_is_authenticated(x.server));
        EXPECT_EQ(Raw(x.HAMK, x.HAMK + 64), e.HAMK);
        ASSERT_EQ(srp::srp_verifier_get_session_key_length(x.server), 64u);
        EXPECT_EQ(Raw(srp::srp_verifier_get_session_key(x.server),
                      srp::srp_verifier_get_session_key(x.server) + 64),
                  e.K);

        // The test takes the client's verdict from the separate query below. The length is stated
        // here because HAMK is a bare pointer.
        srp::srp_user_verify_session(x.user, {x.HAMK, 64});
        EXPECT_TRUE(srp::srp_user_is_authenticated(x.user));
    }
}

TEST_F(SRPTest, KAndUHashUnpaddedForms) {
    // k = H(N || 0x02) over 257 bytes; u hashes A and B at their minimal lengths. A small a makes
    // A short, which a padded u would hash differently.
    const Raw N = bytesOf(groupN());
    ASSERT_EQ(cat({N, Raw{0x02}}).size(), 257u);
    // With a = 5 and g = 2, A is 2^5 = 32, far below N, so its minimal form is the single byte
    // 0x20.
    const Raw a = {0x05};
    const Raw b = repeated(32, 0x21, 9);
    const Expected e = recompute("erin", "pw", repeated(8, 1, 1), a, b);
    ASSERT_LT(e.A.size(), 256u);
    Exchange x;
    const auto* password = reinterpret_cast<const unsigned char*>("pw");
    ASSERT_TRUE(srp::srp_create_salted_verification_key(4, 1, "erin", password, 2, x.salt, x.verifier,
                                                        nullptr, nullptr, spanOf(repeated(8, 1, 1))));
    x.user = srp::srp_user_new(4, 1, "erin", password, 2);
    // The caller passes null for the identity because it does not need it back.
    ASSERT_TRUE(srp::srp_user_start_authentication(x.user, nullptr, x.A, spanOf(a)));
    x.server = srp::srp_verifier_new(4, 1, "erin", spanOf(x.salt), spanOf(x.verifier), spanOf(x.A), x.B,
                                     nullptr, nullptr, spanOf(b));
    ASSERT_TRUE(srp::srp_user_process_challenge(x.user, spanOf(x.salt), spanOf(x.B), x.M));
    // A wrong u would give another shared secret, and with it another K and M, so comparing M is
    // enough to check how u was hashed.
    EXPECT_EQ(plain(x.M), e.M);
    EXPECT_NE(srp::srp_verifier_verify_session(x.server, spanOf(x.M)), nullptr);
}

// Runs a whole exchange with fresh random values; true when both sides authenticate with equal keys.
bool exchange(int hash, int group, const char* serverPassword, const char* clientPassword,
              const char* nHex = nullptr, const char* gHex = nullptr) {
    Exchange x;
    // Without an injected salt the routine draws its own. The same holds for a and b in the calls
    // below.
    if (!srp::srp_create_salted_verification_key(
            hash, group, "frank", reinterpret_cast<const unsigned char*>(serverPassword),
            unsigned(std::strlen(serverPassword)), x.salt, x.verifier, nHex, gHex))
        return false;
    x.user = srp::srp_user_new(hash, group, "frank", reinterpret_cast<const unsigned char*>(clientPassword),
                               unsigned(std::strlen(clientPassword)), nHex, gHex);
    if (!x.user || !srp::srp_user_start_authentication(x.user, nullptr, x.A))
        return false;
    x.server = srp::srp_verifier_new(hash, group, "frank", spanOf(x.salt), spanOf(x.verifier), spanOf(x.A),
                                     x.B, nHex, gHex);
    // A verifier object alone does not mean success: a refused A shows as an empty B, so both are
    // checked.
    if (!x.server || x.B.empty() ||
        !srp::srp_user_process_challenge(x.user, spanOf(x.salt), spanOf(x.B), x.M))
        return false;
    x.HAMK = srp::srp_verifier_verify_session(x.server, spanOf(x.M));
    if (!x.HAMK)
        return false;
    // HAMK and the session key are digests of the same hash, so the key's length also serves as
    // the length of HAMK.
    srp::srp_user_verify_session(x.user, {x.HAMK, srp::srp_verifier_get_session_key_length(x.server)});
    const unsigned length = srp::srp_user_get_session_key_length(x.user);
    // The order matters: the lengths are compared before memcmp, so it never reads past the
    // shorter key.
    return srp::srp_user_is_authenticated(x.user) &&
           length == srp::srp_verifier_get_session_key_length(x.server) &&
           std::memcmp(srp::srp_user_get_session_key(x.user), srp::srp_verifier_get_session_key(x.server),
                       length) == 0;
}

TEST_F(SRPTest, EveryHashAndGroupCompletesAnExchange) {
    // The hashes are run with one fixed group and the groups with one fixed hash, nine exchanges
    // instead of all twenty combinations.
    for (int hash = 0; hash <= 4; ++hash) {
        SCOPED_TRACE(testing::Message() << "hash " << hash);
        EXPECT_TRUE(exchange(hash, srp::Group1024, "pw", "pw"));
    }
    for (int group = 0; group <= 3; ++group) {
        SCOPED_TRACE(testing::Message() << "group " << group);
        EXPECT_TRUE(exchange(srp::HashSHA512, group, "pw", "pw"));
    }
    // BN_bn2hex allocates the string, which must live until the exchange has returned and is then
    // freed with OPENSSL_free.
    char* nHex = BN_bn2hex(SRP_get_default_gN("1024")->N);
    // Feeds a known good N and g in as text, so the path for custom groups is tested with numbers
    // that are sure to form a group.
    EXPECT_TRUE(exchange(srp::HashSHA512, srp::GroupCustom, "pw", "pw", nHex, "2"));
    OPENSSL_free(nHex);
}

TEST_F(SRPTest, WrongPasswordFailsTheProof) {
    EXPECT_FALSE(exchange(srp::HashSHA512, srp::Group2048, "right", "wrong"));
}

TEST_F(SRPTest, UnknownSelectorsAndBadCustomGroupsAreRefused) {
    srp::Bytes salt, verifier;
    const auto* pw = reinterpret_cast<const unsigned char*>("pw");
    // Five hashes, 0 to 4, exist, so 5 is the first selector past the end.
    EXPECT_FALSE(srp::srp_create_salted_verification_key(5, 1, "g", pw, 2, salt, verifier));
    EXPECT_FALSE(srp::srp_create_salted_verification_key(4, 5, "g", pw, 2, salt, verifier));
    // The custom selector without the two hex strings has no numbers to work with and must be
    // refused.
    EXPECT_FALSE(srp::srp_create_salted_verification_key(4, srp::GroupCustom, "g", pw, 2, salt, verifier));
    // An even N, g = 1 and g >= N give no usable group.
    EXPECT_FALSE(
        srp::srp_create_salted_verification_key(4, srp::GroupCustom, "g", pw, 2, salt, verifier, "FE", "2"));
    // N is 0xFB = 251, an odd prime, so the refusal here and in the next case comes from g.
    EXPECT_FALSE(
        srp::srp_create_salted_verification_key(4, srp::GroupCustom, "g", pw, 2, salt, verifier, "FB", "1"));
    EXPECT_FALSE(
        srp::srp_create_salted_verification_key(4, srp::GroupCustom, "g", pw, 2, salt, verifier, "FB", "FB"));
    // The text has no hex digit, so no number can be read from it.
    EXPECT_FALSE(
        srp::srp_create_salted_verification_key(4, srp::GroupCustom, "g", pw, 2, salt, verifier, "zz", "2"));
    EXPECT_EQ(srp::srp_user_new(-1, 1, "g", pw, 2), nullptr);
    EXPECT_EQ(srp::srp_user_new(4, 9, "g", pw, 2), nullptr);
    srp::Bytes B;
    // Where the first functions return false, the two constructors report an unknown selector with
    // null.
    EXPECT_EQ(srp::srp_verifier_new(7, 1, "g", {}, {}, {}, B), nullptr);
}

// Public values that must be refused or reduced: N and its multiples, and values longer than N.
struct BadValue {
    const char* name;
    Raw bytes;
    // False marks a value that must be accepted and count as its remainder modulo N.
    bool refused;
};

// Takes a valid A or B, so that the last row can be built to have the same remainder and the
// exchange can still succeed with it.
std::vector<BadValue> badValues(const Raw& valid) {
    const BIGNUM* N = groupN();
    Bn twoN = bn(), shiftedN = bn(), longValid = bn();
    BN_lshift1(twoN.get(), N);
    BN_lshift(shiftedN.get(), N, 24); // a multiple of N three bytes longer than N
    // The sum N * 2^24 + valid has 259 bytes and leaves exactly the valid value when divided by N.
    BN_add(longValid.get(), shiftedN.get(), bnOf(valid).get());
    std::vector<BadValue> values = {
        {"empty (zero)", Raw{}, true},
        {"zero bytes", Raw(256, 0), true},
        {"N", bytesOf(N), true},
        {"2N", bytesOf(twoN.get()), true},
        {"multiple of N longer than N", bytesOf(shiftedN.get()), true},
        {"N with a leading zero byte", cat({Raw{0}, bytesOf(N)}), true},
        {"valid value plus a multiple of N, longer than N", bytesOf(longValid.get()), false},
    };
    return values;
}

// The routine itself accepts a B longer than N and reduces it. The tests of SRPClient expect more:
// there a B of over 256 bytes is refused before it can be reduced.
TEST_F(SRPTest, ClientRefusesBThatIsAMultipleOfNAndReducesLongerValues) {
    const Raw a = repeated(32, 0x42, 3);
    const Raw b = repeated(32, 0x17, 5);
    // The first byte is 0x91, so this salt is already minimal and can be passed on without going
    // through the salt routine.
    const Raw saltRaw = repeated(8, 0x91, 7);
    const Expected e = recompute("alice", "pw", saltRaw, a, b);
    for (const BadValue& value : badValues(e.B)) {
        SCOPED_TRACE(value.name);
        srp::User* user = srp::srp_user_new(4, 1, "alice", reinterpret_cast<const unsigned char*>("pw"), 2);
        srp::Bytes A, M;
        ASSERT_TRUE(srp::srp_user_start_authentication(user, nullptr, A, spanOf(a)));
        const bool produced = srp::srp_user_process_challenge(user, spanOf(saltRaw), spanOf(value.bytes), M);
        EXPECT_EQ(produced, !value.refused);
        if (value.refused) {
            // A refusal must leave nothing behind that could be used: no proof to send and no
            // session key.
            EXPECT_TRUE(M.empty());
            EXPECT_EQ(srp::srp_user_get_session_key(user), nullptr);
        } else {
            // The equal proof shows that the reduced B also goes into the hashes, not just into
            // the arithmetic, since B's bytes are part of both u and M.
            EXPECT_EQ(plain(M), e.M) << "a longer B counts as its value modulo N";
        }
        srp::srp_user_delete(user);
    }
}

TEST_F(SRPTest, ServerRefusesAThatIsAMultipleOfNAndReducesLongerValues) {
    const Raw a = repeated(32, 0x42, 3);
    const Raw b = repeated(32, 0x17, 5);
    const Raw saltRaw = repeated(8, 0x91, 7);
    const Expected e = recompute("alice", "pw", saltRaw, a, b);
    for (const BadValue& value : badValues(e.A)) {
        SCOPED_TRACE(value.name);
        srp::Bytes B;
        srp::Verifier* server = srp::srp_verifier_new(4, 1, "alice", spanOf(saltRaw), spanOf(e.v),
                                                      spanOf(value.bytes), B, nullptr, nullptr, spanOf(b));
        // For a bad A the object still exists, and the refusal shows in the empty B. It therefore
        // has to be deleted in both cases.
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(B.empty(), value.refused);
        // The proof is the right one for the valid A. With a refused A even this proof must get no
        // answer and open no key.
        const unsigned char* HAMK = srp::srp_verifier_verify_session(server, spanOf(e.M));
        if (value.refused) {
            EXPECT_EQ(HAMK, nullptr);
            EXPECT_EQ(srp::srp_verifier_get_session_key(server), nullptr);
        } else {
            ASSERT_NE(HAMK, nullptr);
            // HAMK is a hash over A, so a match means that the reduced A was hashed and not the
            // 259 bytes that came in.
            EXPECT_EQ(Raw(HAMK, HAMK + 64), e.HAMK);
        }
        srp::srp_verifier_delete(server);
    }
}

TEST_F(SRPTest, ProofsOfWrongLengthOrValueFail) {
    const Raw a = repeated(32, 0x42, 3);
    const Raw b = repeated(32, 0x17, 5);
    const Raw saltRaw = repeated(8, 0x91, 7);
    const Expected e = recompute("alice", "pw", saltRaw, a, b);
    Raw flipped = e.M;
    // One bit in the last byte is changed, so a comparison that stops early would let this proof
    // pass.
    flipped[63] ^= 1;
    // The proofs have 63, 65, 64 and 0 bytes: one cut, one extended by a zero, one with the
    // flipped bit and one empty.
    const Raw proofs[] = {Raw(e.M.begin(), e.M.end() - 1), cat({e.M, Raw{0}}), flipped, Raw{}};
    for (const Raw& M : proofs) {
        SCOPED_TRACE(testing::Message() << M.size() << " bytes");
        srp::Bytes B;
        // A new verifier for each proof makes sure that a refusal is due to that proof and not to
        // an earlier one.
        srp::Verifier* server = srp::srp_verifier_new(4, 1, "alice", spanOf(saltRaw), spanOf(e.v),
                                                      spanOf(e.A), B, nullptr, nullptr, spanOf(b));
        EXPECT_EQ(srp::srp_verifier_verify_session(server, spanOf(M)), nullptr);
        EXPECT_FALSE(srp::srp_verifier_is_authenticated(server));
        srp::srp_verifier_delete(server);
    }
    Raw flippedHAMK = e.HAMK;
    // Here the change is in the top bit of the first byte, the opposite end from the client's
    // flipped proof.
    flippedHAMK[0] ^= 0x80;
    const Raw answers[] = {Raw(e.HAMK.begin(), e.HAMK.end() - 1), cat({e.HAMK, Raw{0}}), flippedHAMK};
    for (const Raw& HAMK : answers) {
        SCOPED_TRACE(testing::Message() << HAMK.size() << " bytes of HAMK");
        srp::User* user = srp::srp_user_new(4, 1, "alice", reinterpret_cast<const unsigned char*>("pw"), 2);
        srp::Bytes A, M;
        ASSERT_TRUE(srp::srp_user_start_authentication(user, nullptr, A, spanOf(a)));
        // The client must have its key and the expected answer before it can judge HAMK, so this
        // step has to succeed with the valid B.
        ASSERT_TRUE(srp::srp_user_process_challenge(user, spanOf(saltRaw), spanOf(e.B), M));
        srp::srp_user_verify_session(user, spanOf(HAMK));
        EXPECT_FALSE(srp::srp_user_is_authenticated(user));
        srp::srp_user_delete(user);
    }
}

TEST_F(SRPTest, FreshExchangesDrawFreshSecrets) {
    srp::Bytes salt1, salt2, v1, v2, A1, A2;
    const auto* pw = reinterpret_cast<const unsigned char*>("pw");
    ASSERT_TRUE(srp::srp_create_salted_verification_key(4, 1, "h", pw, 2, salt1, v1));
    ASSERT_TRUE(srp::srp_create_salted_verification_key(4, 1, "h", pw, 2, salt2, v2));
    EXPECT_NE(salt1, salt2);
    // The passwords and names are equal, so the salts alone make the verifiers differ.
    EXPECT_NE(v1, v2);
    srp::User* u1 = srp::srp_user_new(4, 1, "h", pw, 2);
    srp::User* u2 = srp::srp_user_new(4, 1, "h", pw, 2);
    // No a is injected, so each user draws its own, and equal values of A would mean that the same
    // secret was used twice.
    ASSERT_TRUE(srp::srp_user_start_authentication(u1, nullptr, A1));
    ASSERT_TRUE(srp::srp_user_start_authentication(u2, nullptr, A2));
    EXPECT_NE(A1, A2);
    srp::srp_user_delete(u1);
    srp::srp_user_delete(u2);
}

} // namespace
