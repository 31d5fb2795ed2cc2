// qen::AESEncrypt: AES in electronic-codebook mode over OpenSSL's EVP interface turns 64
// counter blocks at a time into 1 KiB of key stream, so the cipher call's own cost is spread
// over many blocks.
#include "crypto/qenAESEncrypt.h"

#include "core/system/qenLogging.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qen {

namespace {

constexpr unsigned kBlockSize = 16;
// 64 blocks measure clearly faster than 32 on long runs; more gain nothing.
constexpr unsigned kBlocks = 64;
constexpr unsigned kStreamSize = kBlockSize * kBlocks;

void storeLittleEndian64(unsigned char* out, uint64_t value) {
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap64(value);
    std::memcpy(out, &value, 8);
}

uint64_t loadLittleEndian64(const unsigned char* in) {
    uint64_t value;
    std::memcpy(&value, in, 8);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap64(value);
    return value;
}

// out = in XOR keyStream. Vector words through memcpy, so any alignment and the in-place case
// (out == in) are fine; the tail goes byte by byte.
__attribute__((always_inline)) inline void xorWords(unsigned char* out, const unsigned char* in,
                                                    const unsigned char* keyStream, unsigned length) {
    using Word = unsigned char __attribute__((vector_size(32)));
    unsigned i = 0;
    for (; i + 64 <= length; i += 64) {
        Word a0, a1, b0, b1;
        std::memcpy(&a0, in + i, 32);
        std::memcpy(&a1, in + i + 32, 32);
        std::memcpy(&b0, keyStream + i, 32);
        std::memcpy(&b1, keyStream + i + 32, 32);
        a0 ^= b0;
        a1 ^= b1;
        std::memcpy(out + i, &a0, 32);
        std::memcpy(out + i + 32, &a1, 32);
    }
    for (; i < length; ++i)
        out[i] = in[i] ^ keyStream[i];
}

// Elsewhere the 32-byte words split into SSE2 halves.
void xorBytesPortable(unsigned char* out, const unsigned char* in, const unsigned char* keyStream,
                      unsigned length) {
    xorWords(out, in, keyStream, length);
}

__attribute__((target("avx2"))) void xorBytesAVX2(unsigned char* out, const unsigned char* in,
                                                  const unsigned char* keyStream, unsigned length) {
    xorWords(out, in, keyStream, length);
}

// Chosen on first use rather than by a load-time resolver: resolvers run before the sanitizer
// runtimes are set up, and an instrumented one crashes the program at start.
void xorBytes(unsigned char* out, const unsigned char* in, const unsigned char* keyStream, unsigned length) {
    using Routine = void (*)(unsigned char*, const unsigned char*, const unsigned char*, unsigned);
    static const Routine routine = __builtin_cpu_supports("avx2") ? xorBytesAVX2 : xorBytesPortable;
    routine(out, in, keyStream, length);
}

} // namespace

struct AESEncrypt::State {
    alignas(16) unsigned char counters[kStreamSize];
    alignas(16) unsigned char keyStream[kStreamSize];
    EVP_CIPHER_CTX* cipher = nullptr;
    uint64_t nextCounter = 0; // counter of block 0 of the next refill
    unsigned position = 0;    // next key-stream byte, below kStreamSize
    bool keyed = false;
    bool started = false;

    ~State() {
        // Freeing the EVP context clears its key schedule.
        EVP_CIPHER_CTX_free(cipher);
        OPENSSL_cleanse(counters, sizeof counters);
        OPENSSL_cleanse(keyStream, sizeof keyStream);
        OPENSSL_cleanse(&nextCounter, sizeof nextCounter);
    }

    void fail(const char* operation) {
        QEN_LOG_ERROR << "AESEncrypt: " << operation << " failed; the cipher is unusable until keyed again";
        keyed = false;
        started = false;
        OPENSSL_cleanse(keyStream, sizeof keyStream);
        OPENSSL_cleanse(counters, sizeof counters);
    }

    // Writes the counters of the next kBlocks blocks and enciphers them into the key stream.
    bool refill() {
        for (unsigned i = 0; i < kBlocks; ++i)
            storeLittleEndian64(counters + i * kBlockSize, nextCounter + i); // wraps modulo 2^64
        nextCounter += kBlocks;
        int written = 0;
        if (EVP_EncryptUpdate(cipher, keyStream, &written, counters, int(kStreamSize)) != 1 ||
            written != int(kStreamSize)) {
            fail("the key-stream encryption");
            return false;
        }
        position = 0;
        return true;
    }
};

AESEncrypt::~AESEncrypt() {
    delete m_state;
}

bool AESEncrypt::setKey(const unsigned char* key, unsigned bits) {
    if (!m_state)
        m_state = new State();
    State& state = *m_state;
    state.keyed = false;
    state.started = false;
    const EVP_CIPHER* type = bits == 256   ? EVP_aes_256_ecb()
                             : bits == 192 ? EVP_aes_192_ecb()
                                           : EVP_aes_128_ecb();
    if (!key) {
        state.fail("setKey without key bytes");
        return false;
    }
    if (state.cipher)
        EVP_CIPHER_CTX_reset(state.cipher);
    else
        state.cipher = EVP_CIPHER_CTX_new();
    if (!state.cipher || EVP_EncryptInit_ex(state.cipher, type, nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(state.cipher, 0) != 1) {
        state.fail("setKey");
        return false;
    }
    state.keyed = true;
    return true;
}

bool AESEncrypt::setNounce(const unsigned char* nonce) {
    if (!m_state || !m_state->keyed || !nonce) {
        if (m_state)
            m_state->fail("setNounce without a key");
        else
            QEN_LOG_ERROR << "AESEncrypt: setNounce without a key";
        return false;
    }
    State& state = *m_state;
    state.started = false;
    // Bytes 8-15 of every counter block are the nonce's and never change.
    for (unsigned i = 0; i < kBlocks; ++i)
        std::memcpy(state.counters + i * kBlockSize + 8, nonce + 8, 8);
    state.nextCounter = loadLittleEndian64(nonce);
    if (!state.refill())
        return false;
    state.started = true;
    return true;
}

bool AESEncrypt::crypt(unsigned char* data, unsigned length) {
    return crypt(data, data, length);
}

bool AESEncrypt::crypt(unsigned char* out, const unsigned char* in, unsigned length) {
    if (!isUsable()) {
        QEN_LOG_ERROR << "AESEncrypt: crypt on a cipher that is not keyed and started";
        if (length > 0)
            std::memset(out, 0, length);
        return false;
    }
    State& state = *m_state;
    unsigned done = 0;
    while (done < length) {
        const unsigned run = std::min(length - done, kStreamSize - state.position);
        xorBytes(out + done, in + done, state.keyStream + state.position, run);
        done += run;
        state.position += run;
        if (state.position == kStreamSize && !state.refill()) {
            std::memset(out, 0, length);
            return false;
        }
    }
    return true;
}

bool AESEncrypt::isUsable() const {
    return m_state && m_state->keyed && m_state->started;
}

} // namespace qen
