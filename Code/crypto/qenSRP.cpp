// SRP-6a arithmetic on OpenSSL big numbers with the qen::SHA digests.
//
// Peers interoperate only when every formula hashes the same byte forms: numbers in minimal
// big-endian form, g as one byte, k and u over unpadded values, K = H(S). Secret exponents run
// in constant time and secret values are wiped when their records die. Nothing here logs.
#include "crypto/qenSRP.h"

#include "core/system/qenSystem.h"
#include "crypto/qenSHA.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <string>

namespace qen::srp {

template <class T>
void WipingAllocator<T>::wipe(void* pointer, std::size_t length) noexcept {
    // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
    // away.
    if (pointer)
        OPENSSL_cleanse(pointer, length);
}
// The body of wipe is defined in this source, so each element type used elsewhere needs an
// explicit instantiation here.
template struct WipingAllocator<unsigned char>;

namespace {

// The RFC 5054 groups as hexadecimal (N, g), indexed by the group selector.
const char* const kGroups[][2] = {
    // 1024 bits
    {"EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0"
     "E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC"
     "68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3",
     "02"},
    // 2048 bits
    {"AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13D"
     "D52312AB4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B8"
     "55F97993EC975EEAA80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481"
     "F1D2B9078717461A5B9D32E688F87748544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6"
     "AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F5475"
     "9B65E372FCD68EF20FA7111F9E4AFF73",
     "02"},
    // 4096 bits
    {"FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
     "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
     "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
     "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
     "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
     "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
     "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
     "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
     "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8DBBBC2DB04DE8EF92E8EFC141FBECAA6"
     "287C59474E6BC05D99B2964FA090C3A2233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
     "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C934063199FFFFFFFFFFFFFFFF",
     "05"},
    // 8192 bits
    {"FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
     "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
     "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
     "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
     "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
     "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
     "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
     "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
     "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8DBBBC2DB04DE8EF92E8EFC141FBECAA6"
     "287C59474E6BC05D99B2964FA090C3A2233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
     "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C93402849236C3FAB4D27C7026C1D4DCB2602646DEC9751E763DBA37BD"
     "F8FF9406AD9E530EE5DB382F413001AEB06A53ED9027D831179727B0865A8918DA3EDBEBCF9B14ED44CE6CBACED4BB1B"
     "DB7F1447E6CC254B332051512BD7AF426FB8F401378CD2BF5983CA01C64B92ECF032EA15D1721D03F482D7CE6E74FEF6"
     "D55E702F46980C82B5A84031900B1C9E59E7C97FBEC7E8F323A97A7E36CC88BE0F1D45B7FF585AC54BD407B22B4154AA"
     "CC8F6D7EBF48E1D814CC5ED20F8037E0A79715EEF29BE32806A1D58BB7C5DA76F550AA3D8A1FBFF0EB19CCB1A313D55C"
     "DA56C9EC2EF29632387FE8D76E3C0468043E8F663F4860EE12BF2D5B0B7474D6E694F91E6DBE115974A3926F12FEE5E4"
     "38777CB6A932DF8CD8BEC4D073B931BA3BC832B68D9DD300741FA7BF8AFC47ED2576F6936BA424663AAB639C5AE4F568"
     "3423B4742BF1C978238F16CBE39D652DE3FDB8BEFC848AD922222E04A4037C0713EB57A81A23F0C73473FC646CEA306B"
     "4BCBC8862F8385DDFA9D4B7FA2C087E879683303ED5BDD3A062B3CF5B3A278A66D2A13F83F44F82DDF310EE074AB6A36"
     "4597E899A0255DC164F31CC50846851DF9AB48195DED7EA1B1D510BD7EE74D73FAF36BC31ECFA268359046F4EB879F92"
     "4009438B481C6CD7889A002ED5EE382BC9190DA6FC026E479558E4475677E9AA9E3050E2765694DFC81F56E880B96E71"
     "60C980DD98EDD3DFFFFFFFFFFFFFFFFF",
     "13"},
};
constexpr int kGroupCount = int(sizeof kGroups / sizeof kGroups[0]);

struct BignumDeleter {
    // Clears the digits before freeing them, for public and secret numbers alike, so an early
    // return needs no wiping code for its Bignums.
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
struct ContextDeleter {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumDeleter>;
using Context = std::unique_ptr<BN_CTX, ContextDeleter>;

// Null when memory runs out. Callers create the numbers they need and then test them together
// before the arithmetic.
Bignum newBignum() {
    return Bignum(BN_new());
}

// A number from big-endian bytes; the empty string is zero.
Bignum fromBytes(ConstByteSpan bytes) {
    // With length 0 the span's pointer is not passed on, so a null span also gives the number
    // zero. A null result therefore means a failed allocation, not an empty input.
    return Bignum(BN_bin2bn(bytes.length ? bytes.data : nullptr, int(bytes.length), nullptr));
}

// The minimal big-endian form: no leading zero bytes, zero as the empty string.
Bytes toBytes(const BIGNUM* number) {
    // The bytes 00 01 02 read by fromBytes come back as 01 02. Code that hashes or sends a number
    // must expect this shorter form.
    Bytes bytes(size_t(BN_num_bytes(number)));
    if (!bytes.empty())
        BN_bn2bin(number, bytes.data());
    return bytes;
}

// SHA reports length 0 for a value outside its table, so a positive length doubles as the validity
// test. The entry points run it before they start any digest.
bool isKnownHash(int hash) {
    return SHA::getHashLength(static_cast<SHA::Algorithm>(hash)) > 0;
}

unsigned hashLength(int hash) {
    return unsigned(SHA::getHashLength(static_cast<SHA::Algorithm>(hash)));
}

// The group's N and g. A custom group needs an odd N above 1 (Montgomery arithmetic) and a
// g between 2 and N - 1.
struct GroupNumbers {
    Bignum N;
    Bignum g;
};

// A built-in selector replaces whatever hex strings the caller gave; only GroupCustom reads them,
// and it needs both.
bool loadGroup(int group, const char* nHex, const char* gHex, GroupNumbers& numbers) {
    if (group >= 0 && group < kGroupCount) {
        nHex = kGroups[group][0];
        gHex = kGroups[group][1];
    } else if (group != GroupCustom || !nHex || !gHex) {
        return false;
    }
    BIGNUM* N = nullptr;
    BIGNUM* g = nullptr;
    // BN_hex2bn allocates the number itself when the pointer is null, and returns 0 on failure.
    const bool parsed = BN_hex2bn(&N, nHex) > 0 && BN_hex2bn(&g, gHex) > 0;
    // Ownership is taken before the result is tested, so an N that parsed is freed even when g did
    // not.
    numbers.N.reset(N);
    numbers.g.reset(g);
    if (!parsed)
        return false;
    // The bit count rules out N = 1, which is odd as well. A g of 0 or 1 would have the same value
    // at every positive power, so A would carry nothing of the secret exponent. N = 23 with g = 5
    // passes.
    return BN_is_odd(numbers.N.get()) && BN_num_bits(numbers.N.get()) > 1 && !BN_is_zero(numbers.g.get()) &&
           !BN_is_one(numbers.g.get()) && BN_cmp(numbers.g.get(), numbers.N.get()) < 0;
}

// A running digest of the selected hash.
class Digest {
public:
    explicit Digest(int hash)
        : m_sha(static_cast<SHA::Algorithm>(hash)) {}

    bool update(const unsigned char* bytes, size_t length) {
        // A failure sticks: after one failed update the later calls leave the digest alone and
        // return false, so testing the last result is enough.
        m_ok = m_ok && m_sha.process(bytes, unsigned(length));
        return m_ok;
    }
    // An empty span adds nothing and succeeds, since SHA::process returns before looking at the
    // pointer.
    bool update(ConstByteSpan bytes) { return update(bytes.data, bytes.length); }
    bool update(const Bytes& bytes) { return update(bytes.data(), bytes.size()); }
    // update_hash_n: one number in its minimal form.
    bool update(const BIGNUM* number) { return update(toBytes(number)); }
    // `out` needs room for the selected hash's full length. A digest finishes once; a second call
    // fails because SHA has dropped its context.
    bool finish(unsigned char* out) {
        m_ok = m_ok && m_sha.getHash(out);
        return m_ok;
    }

private:
    SHA m_sha;
    bool m_ok = true;
};

// update_hash_n: feeds one number into a running digest.
bool update_hash_n(Digest& digest, const BIGNUM* number) {
    return digest.update(number);
}

// hash_num: H of one number's minimal form.
bool hash_num(int hash, const BIGNUM* number, unsigned char* out) {
    // Both sides derive K from S here, and calculate_M uses it for H(N) and H(g).
    Digest digest(hash);
    return update_hash_n(digest, number) && digest.finish(out);
}

// H_nn: the number H(n1 || n2) over unpadded forms; gives k from N and g, u from A and B.
Bignum H_nn(int hash, const BIGNUM* n1, const BIGNUM* n2) {
    unsigned char out[SHA::MaximumHashLength];
    Digest digest(hash);
    // The order of the numbers matters, and both peers must use the same. With n1 = 0x0102 and n2
    // = 5, the hashed bytes are 01 02 05.
    if (!update_hash_n(digest, n1) || !update_hash_n(digest, n2) || !digest.finish(out))
        return nullptr;
    // Only the bytes the hash produced become the number: with SHA-256 that is the first 32 of the
    // 64 in the buffer.
    return fromBytes({out, hashLength(hash)});
}

// calculate_x: x = H(s || H(I || ":" || p)), the salt in its minimal form.
Bignum calculate_x(int hash, const BIGNUM* salt, const char* identity, const unsigned char* password,
                   unsigned passwordLength) {
    unsigned char inner[SHA::MaximumHashLength];
    Digest innerDigest(hash);
    // For identity "ann" and password "pw" the digest runs over the five characters and colon of
    // "ann:pw". A null password is accepted with length 0.
    if (!innerDigest.update(reinterpret_cast<const unsigned char*>(identity), std::strlen(identity)) ||
        !innerDigest.update(reinterpret_cast<const unsigned char*>(":"), 1) ||
        !innerDigest.update(password, passwordLength) || !innerDigest.finish(inner))
        return nullptr;
    unsigned char outer[SHA::MaximumHashLength];
    Digest outerDigest(hash);
    // The salt passes through a number both at enrolment and at sign-in, so leading zero bytes are
    // dropped the same way each time and x agrees.
    const bool ok = update_hash_n(outerDigest, salt) && outerDigest.update(inner, hashLength(hash)) &&
                    outerDigest.finish(outer);
    // The inner digest can stand in for the password when x is computed, so it is wiped as soon as
    // the outer digest has consumed it, whether or not that succeeded.
    OPENSSL_cleanse(inner, sizeof inner);
    Bignum x = ok ? fromBytes({outer, hashLength(hash)}) : nullptr;
    OPENSSL_cleanse(outer, sizeof outer);
    if (x)
        BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    return x;
}

// calculate_M: M = H(H(N) xor H(g) || H(I) || s || A || B || K).
bool calculate_M(int hash, const GroupNumbers& group, const char* identity, const BIGNUM* salt,
                 const BIGNUM* A, const BIGNUM* B, const unsigned char* K, unsigned char* out) {
    const unsigned length = hashLength(hash);
    unsigned char hashN[SHA::MaximumHashLength];
    unsigned char hashG[SHA::MaximumHashLength];
    unsigned char hashI[SHA::MaximumHashLength];
    Digest digestI(hash);
    // The hash of N, the hash of g and the hash of the identity each come from a separate digest;
    // only their results enter M.
    if (!hash_num(hash, group.N.get(), hashN) || !hash_num(hash, group.g.get(), hashG) ||
        !digestI.update(reinterpret_cast<const unsigned char*>(identity), std::strlen(identity)) ||
        !digestI.finish(hashI))
        return false;
    // The XOR result replaces H(N) in place. Only the first `length` bytes were written, so the
    // loop stops there.
    for (unsigned i = 0; i < length; ++i)
        hashN[i] ^= hashG[i];
    Digest digest(hash);
    // This order is part of the protocol: client and server each compute M on their own, and a
    // single swapped field makes every sign-in fail.
    return digest.update(hashN, length) && digest.update(hashI, length) && update_hash_n(digest, salt) &&
           update_hash_n(digest, A) && update_hash_n(digest, B) && digest.update(K, length) &&
           digest.finish(out);
}

// calculate_H_AMK: H_AMK = H(A || M || K).
bool calculate_H_AMK(int hash, const BIGNUM* A, const unsigned char* M, const unsigned char* K,
                     unsigned char* out) {
    const unsigned length = hashLength(hash);
    Digest digest(hash);
    // Including M ties the server's answer to the client's proof, and including K shows that the
    // server reached the same session key.
    return update_hash_n(digest, A) && digest.update(M, length) && digest.update(K, length) &&
           digest.finish(out);
}

// A secret number from the operating system's random source, or from injected bytes.
Bignum secretNumber(unsigned length, ConstByteSpan injected) {
    Bignum number;
    // The pointer decides, not the length: injected bytes are used at their own size and `length`
    // is then ignored.
    if (injected.data) {
        number = fromBytes(injected);
    } else {
        if (!internal::g_system)
            return nullptr;
        // The buffer holds SecretLength bytes, so a caller must not ask for more than that.
        unsigned char bytes[SecretLength];
        internal::g_system->secureRandomBytes(bytes, length);
        // The number may be shorter than `length` bytes in minimal form when the random bytes
        // start with zeros.
        number = fromBytes({bytes, length});
        OPENSSL_cleanse(bytes, sizeof bytes);
    }
    // The flag tells OpenSSL to use its constant-time routines on this number. The salt comes
    // through here too and carries it, though it is not secret.
    if (number)
        BN_set_flags(number.get(), BN_FLG_CONSTTIME);
    return number;
}

// result = base^exponent mod N, for a secret exponent (constant time).
bool secretModExp(BIGNUM* result, const BIGNUM* base, const BIGNUM* exponent, const BIGNUM* N,
                  BN_CTX* context) {
    // The caller's exponent is const and may lack the flag, so a private copy is marked instead.
    // The copy is cleared when it goes out of scope.
    Bignum secretExponent(BN_dup(exponent));
    if (!secretExponent)
        return false;
    BN_set_flags(secretExponent.get(), BN_FLG_CONSTTIME);
    // The constant-time path uses Montgomery arithmetic, which needs the odd N that loadGroup
    // insists on.
    return BN_mod_exp(result, base, secretExponent.get(), N, context) == 1;
}

// A received number reduced modulo N; false for a multiple of N (zero included), which would
// fix the session key regardless of the password.
Bignum reducedPublicValue(ConstByteSpan bytes, const BIGNUM* N, BN_CTX* context) {
    Bignum value = fromBytes(bytes);
    // BN_nnmod leaves a value from 0 to N - 1. With N = 23, a received 25 becomes 2 and goes on,
    // while 46 becomes 0 and is refused. The reduced value is also the one hashed later.
    if (!value || BN_nnmod(value.get(), value.get(), N, context) != 1 || BN_is_zero(value.get()))
        return nullptr;
    return value;
}

} // namespace

struct User {
    // The client's record moves through fixed steps: srp_user_new, start_authentication for a and
    // A, process_challenge for K, M and HAMK, then verify_session. The hash chosen at the start
    // governs all the lengths.
    int hash = DefaultHash;
    GroupNumbers group;
    std::string identity;
    Bytes password;
    // The secret exponent must outlive the first message, because S is computed only when the
    // server's B arrives.
    Bignum a;
    Bignum A;
    Bytes bytesA;
    bool authenticated = false;
    unsigned char M[SHA::MaximumHashLength] = {};
    // The proof expected from the server, computed in advance and compared with what it sends.
    unsigned char HAMK[SHA::MaximumHashLength] = {};
    unsigned char K[SHA::MaximumHashLength] = {};
    // Guards K and HAMK, which are all zero or partly computed until a challenge has been
    // processed to the end.
    bool hasSessionKey = false;

    ~User() {
        // The Bignum members clear themselves through their deleter; plain arrays and the string
        // need explicit wipes.
        OPENSSL_cleanse(M, sizeof M);
        OPENSSL_cleanse(HAMK, sizeof HAMK);
        OPENSSL_cleanse(K, sizeof K);
        OPENSSL_cleanse(identity.data(), identity.size());
    }
};

struct Verifier {
    // The server's record keeps only results. Its secret exponent b and S are locals of
    // srp_verifier_new and are cleared when that returns.
    int hash = DefaultHash;
    GroupNumbers group;
    std::string identity;
    Bytes bytesB;
    bool authenticated = false;
    bool ready = false; // B was produced and the expected values computed
    // The proof expected from the client; HAMK is released only in exchange for a match.
    unsigned char M[SHA::MaximumHashLength] = {};
    unsigned char HAMK[SHA::MaximumHashLength] = {};
    unsigned char K[SHA::MaximumHashLength] = {};

    ~Verifier() {
        OPENSSL_cleanse(M, sizeof M);
        OPENSSL_cleanse(HAMK, sizeof HAMK);
        OPENSSL_cleanse(K, sizeof K);
        OPENSSL_cleanse(identity.data(), identity.size());
    }
};

bool srp_create_salted_verification_key(int hash, int group, const char* identity,
                                        const unsigned char* password, unsigned passwordLength, Bytes& salt,
                                        Bytes& verifier, const char* nHex, const char* gHex,
                                        ConstByteSpan injectedSalt) {
    // Both outputs are emptied first and filled only at the end, so a failure does not leave a
    // salt without its verifier.
    salt.clear();
    verifier.clear();
    GroupNumbers numbers;
    Context context(BN_CTX_new());
    if (!identity || (!password && passwordLength) || !isKnownHash(hash) || !context ||
        !loadGroup(group, nHex, gHex, numbers))
        return false;
    const Bignum s = secretNumber(SaltLength, injectedSalt);
    if (!s)
        return false;
    const Bignum x = calculate_x(hash, s.get(), identity, password, passwordLength);
    Bignum v = newBignum();
    // v = g^x mod N is what the server stores. With g = 5, x = 4 and N = 23, v is 625 mod 23 = 4.
    if (!x || !v || !secretModExp(v.get(), numbers.g.get(), x.get(), numbers.N.get(), context.get()))
        return false;
    salt = toBytes(s.get());
    verifier = toBytes(v.get());
    return true;
}

bool srp_verifier_key_is_usable(int group, ConstByteSpan verifier, const char* nHex, const char* gHex) {
    GroupNumbers numbers;
    if (!loadGroup(group, nHex, gHex, numbers))
        return false;
    const Bignum v = fromBytes(verifier);
    // A verifier of 0 or 1 would make S independent of the password. With N = 23, the values 2 to
    // 22 pass and 0, 1 and 23 do not.
    return v && !BN_is_zero(v.get()) && !BN_is_one(v.get()) && BN_cmp(v.get(), numbers.N.get()) < 0;
}

User* srp_user_new(int hash, int group, const char* identity, const unsigned char* password,
                   unsigned passwordLength, const char* nHex, const char* gHex) {
    // A null password is allowed only with length 0, which makes the range copied below empty.
    if (!identity || (!password && passwordLength) || !isKnownHash(hash))
        return nullptr;
    auto user = std::make_unique<User>();
    if (!loadGroup(group, nHex, gHex, user->group))
        return nullptr;
    user->hash = hash;
    // Identity and password are copied, so the caller's buffers need not outlive this call.
    user->identity = identity;
    user->password.assign(password, password + passwordLength);
    // Ownership passes to the caller, who must hand the record to srp_user_delete.
    return user.release();
}

void srp_user_delete(User* user) {
    delete user;
}

bool srp_user_start_authentication(User* user, const char** identity, Bytes& bytesA,
                                   ConstByteSpan injectedA) {
    bytesA.clear();
    Context context(BN_CTX_new());
    if (!user || !context)
        return false;
    // Each call draws a new exponent and replaces the old pair, so a challenge must answer the
    // latest A.
    user->a = secretNumber(SecretLength, injectedA);
    user->A = newBignum();
    if (!user->a || !user->A ||
        !secretModExp(user->A.get(), user->group.g.get(), user->a.get(), user->group.N.get(), context.get()))
        return false;
    user->bytesA = toBytes(user->A.get());
    bytesA = user->bytesA;
    // The pointer refers to the record's own string and is valid only while the record lives.
    if (identity)
        *identity = user->identity.c_str();
    return true;
}

bool srp_user_process_challenge(User* user, ConstByteSpan salt, ConstByteSpan bytesB, Bytes& M) {
    M.clear();
    Context context(BN_CTX_new());
    // A is null until srp_user_start_authentication has run, so a challenge cannot be processed
    // before it.
    if (!user || !user->A || !context)
        return false;
    BN_CTX* ctx = context.get();
    const BIGNUM* N = user->group.N.get();
    const BIGNUM* g = user->group.g.get();
    const int hash = user->hash;
    // Reduction comes first, so that u, S and M are all computed from the same form of B.
    const Bignum B = reducedPublicValue(bytesB, N, ctx);
    const Bignum s = fromBytes(salt);
    if (!B || !s)
        return false;
    const Bignum u = H_nn(hash, user->A.get(), B.get());
    const Bignum k = H_nn(hash, N, g);
    const Bignum x = calculate_x(hash, s.get(), user->identity.c_str(), user->password.data(),
                                 unsigned(user->password.size()));
    // With u zero the exponent a + u * x would shrink to a.
    if (!u || !k || !x || BN_is_zero(u.get()))
        return false;

    // S = (B - k * (g^x mod N)) ^ (a + u * x) mod N
    Bignum v = newBignum();
    Bignum kv = newBignum();
    Bignum base = newBignum();
    Bignum exponent = newBignum();
    Bignum S = newBignum();
    if (!v || !kv || !base || !exponent || !S)
        return false;
    // The exponent combines a and x, so it is secret too. The product and sum are plain integers:
    // reducing them modulo N would change the power, since exponents do not repeat with period N.
    BN_set_flags(exponent.get(), BN_FLG_CONSTTIME);
    // The server made B as k * v + g^b, so subtracting k * v leaves g^b. Take N = 23, g = 5, a =
    // 6, b = 3, x = 4 and, for illustration, k = 2 and u = 3: v is 4, B is 8 + 10 = 18, the base
    // is 10, the exponent is 18 and S is 9.
    if (!secretModExp(v.get(), g, x.get(), N, ctx) || BN_mod_mul(kv.get(), k.get(), v.get(), N, ctx) != 1 ||
        BN_mod_sub(base.get(), B.get(), kv.get(), N, ctx) != 1 ||
        BN_mul(exponent.get(), u.get(), x.get(), ctx) != 1 ||
        BN_add(exponent.get(), exponent.get(), user->a.get()) != 1 ||
        !secretModExp(S.get(), base.get(), exponent.get(), N, ctx))
        return false;

    const unsigned length = hashLength(hash);
    // Both flags drop before K, M and HAMK are overwritten, so a failure halfway exposes no
    // partial key, and a new challenge needs a new proof from the server.
    user->hasSessionKey = false;
    user->authenticated = false;
    // The order is forced: M hashes K, and HAMK hashes both.
    if (!hash_num(hash, S.get(), user->K) ||
        !calculate_M(hash, user->group, user->identity.c_str(), s.get(), user->A.get(), B.get(), user->K,
                     user->M) ||
        !calculate_H_AMK(hash, user->A.get(), user->M, user->K, user->HAMK))
        return false;
    user->hasSessionKey = true;
    M.assign(user->M, user->M + length);
    return true;
}

void srp_user_verify_session(User* user, ConstByteSpan HAMK) {
    if (!user || !user->hasSessionKey)
        return;
    const unsigned length = hashLength(user->hash);
    // The length is compared first so that the comparison stays inside both buffers. CRYPTO_memcmp
    // takes the same time wherever the bytes differ. A mismatch is not reported; the caller asks
    // srp_user_is_authenticated.
    if (HAMK.length == length && HAMK.data && CRYPTO_memcmp(HAMK.data, user->HAMK, length) == 0)
        user->authenticated = true;
}

bool srp_user_is_authenticated(const User* user) {
    return user && user->authenticated;
}

const unsigned char* srp_user_get_session_key(const User* user) {
    // The key is available once the challenge is processed, before the server has proved itself,
    // so callers should check authentication before relying on it. The pointer goes into the
    // record, and another challenge overwrites its bytes.
    return user && user->hasSessionKey ? user->K : nullptr;
}

unsigned srp_user_get_session_key_length(const User* user) {
    return user && user->hasSessionKey ? hashLength(user->hash) : 0;
}

// There are three outcomes: null for bad arguments or a failed computation, a record with empty
// bytesB for a refused exchange, and a ready record with B. The caller owns and must delete the
// record in both latter cases.
Verifier* srp_verifier_new(int hash, int group, const char* identity, ConstByteSpan salt,
                           ConstByteSpan verifier, ConstByteSpan bytesA, Bytes& bytesB, const char* nHex,
                           const char* gHex, ConstByteSpan injectedB) {
    bytesB.clear();
    Context context(BN_CTX_new());
    if (!identity || !isKnownHash(hash) || !context)
        return nullptr;
    auto record = std::make_unique<Verifier>();
    if (!loadGroup(group, nHex, gHex, record->group))
        return nullptr;
    record->hash = hash;
    record->identity = identity;
    BN_CTX* ctx = context.get();
    const BIGNUM* N = record->group.N.get();
    const BIGNUM* g = record->group.g.get();

    // A is checked before any secret is drawn or any power computed.
    const Bignum A = reducedPublicValue(bytesA, N, ctx);
    if (!A)
        return record.release(); // refused: a record without B
    const Bignum s = fromBytes(salt);
    Bignum v = fromBytes(verifier);
    const Bignum b = secretNumber(SecretLength, injectedB);
    const Bignum k = H_nn(hash, N, g);
    if (!s || !v || !b || !k)
        return nullptr;
    // The flag is set before the reduction so that it is in force there as well.
    BN_set_flags(v.get(), BN_FLG_CONSTTIME);
    if (BN_nnmod(v.get(), v.get(), N, ctx) != 1)
        return nullptr;

    // B = (k * v + g^b) mod N
    Bignum B = newBignum();
    Bignum kv = newBignum();
    Bignum gb = newBignum();
    // Adding k * v hides g^b from a client that does not know the password. With N = 23, k = 2, v
    // = 4 and b = 3, B is 8 + 10 = 18.
    if (!B || !kv || !gb || BN_mod_mul(kv.get(), k.get(), v.get(), N, ctx) != 1 ||
        !secretModExp(gb.get(), g, b.get(), N, ctx) || BN_mod_add(B.get(), kv.get(), gb.get(), N, ctx) != 1)
        return nullptr;
    const Bignum u = H_nn(hash, A.get(), B.get());
    if (!u)
        return nullptr;
    if (BN_is_zero(u.get()))
        return record.release(); // refused: S would not depend on the verifier

    // S = (A * (v^u mod N)) ^ b mod N
    Bignum vu = newBignum();
    Bignum base = newBignum();
    Bignum S = newBignum();
    // u is a hash of two public numbers, so it is used directly; b is secret and goes through
    // secretModExp. Continuing the client's example with A = 8, v^u is 18, the base is 144 mod 23
    // = 6 and 6^3 mod 23 is 9, the same S.
    if (!vu || !base || !S || BN_mod_exp(vu.get(), v.get(), u.get(), N, ctx) != 1 ||
        BN_mod_mul(base.get(), A.get(), vu.get(), N, ctx) != 1 ||
        !secretModExp(S.get(), base.get(), b.get(), N, ctx))
        return nullptr;
    // These calls mirror the client's, with the same inputs in the same order, so equal S gives
    // equal proofs.
    if (!hash_num(hash, S.get(), record->K) ||
        !calculate_M(hash, record->group, record->identity.c_str(), s.get(), A.get(), B.get(), record->K,
                     record->M) ||
        !calculate_H_AMK(hash, A.get(), record->M, record->K, record->HAMK))
        return nullptr;
    record->bytesB = toBytes(B.get());
    // Set last, after every value exists; the accessors and srp_verifier_verify_session refuse a
    // record without it.
    record->ready = true;
    bytesB = record->bytesB;
    return record.release();
}

void srp_verifier_delete(Verifier* verifier) {
    delete verifier;
}

const unsigned char* srp_verifier_verify_session(Verifier* verifier, ConstByteSpan M) {
    if (!verifier || !verifier->ready)
        return nullptr;
    const unsigned length = hashLength(verifier->hash);
    // The client must prove itself first: on a mismatch nothing of HAMK is handed out, and the
    // caller gets null to act on.
    if (M.length != length || !M.data || CRYPTO_memcmp(M.data, verifier->M, length) != 0)
        return nullptr;
    verifier->authenticated = true;
    // The result points into the record and holds the selected hash's length in bytes. It is meant
    // for the client's srp_user_verify_session.
    return verifier->HAMK;
}

bool srp_verifier_is_authenticated(const Verifier* verifier) {
    return verifier && verifier->authenticated;
}

const unsigned char* srp_verifier_get_session_key(const Verifier* verifier) {
    // Ready means computed, not verified: the key can be read before the client's proof has
    // matched, so check srp_verifier_is_authenticated first.
    return verifier && verifier->ready ? verifier->K : nullptr;
}

unsigned srp_verifier_get_session_key_length(const Verifier* verifier) {
    // Zero goes together with the null key of a refused record, so pointer and length agree.
    return verifier && verifier->ready ? hashLength(verifier->hash) : 0;
}

} // namespace qen::srp
