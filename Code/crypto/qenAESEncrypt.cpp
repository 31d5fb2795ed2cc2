// qen::AESEncrypt: the counter-mode key stream from one of three engines. Long runs of whole
// blocks go straight through the engine, key stream and XOR in one pass; short calls take their
// bytes from 1 KiB of key stream made ahead, so the engine runs at full speed for them too.
// OpenSSL's engine enciphers up to 64 counter blocks per call of its ECB mode.
#include "crypto/qenAESEncrypt.h"

#include "core/system/qenLogging.h"
#include "crypto/qenAESCounterKernels.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qen {

namespace {

constexpr unsigned kBlockSize = 16;
// 64 blocks measure clearly faster than 32 on long runs through OpenSSL; more gain nothing.
constexpr unsigned kBlocks = 64;
constexpr unsigned kStreamSize = kBlockSize * kBlocks;
// From this many bytes on, a call's whole blocks go straight through the engine: enough blocks
// to keep its pipeline full. Shorter calls read the key stream made ahead.
constexpr unsigned kDirectMinimum = 256;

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
    alignas(32) unsigned char keyStream[kStreamSize];
    // OpenSSL's engine enciphers its counter blocks here, in place.
    alignas(16) unsigned char counters[kStreamSize];
    internal::AESRoundKeys roundKeys;
    EVP_CIPHER_CTX* cipher = nullptr;
    Engine engine = Engine::OpenSSL;
    uint64_t nextCounter = 0;        // counter of the next block the engine makes
    uint64_t nonceHigh = 0;          // bytes 8-15 of every counter block
    unsigned position = kStreamSize; // next byte of keyStream; kStreamSize when none is left
    bool keyed = false;
    bool started = false;

    ~State() {
        // Freeing the EVP context clears its key schedule.
        EVP_CIPHER_CTX_free(cipher);
        wipe();
    }

    void wipe() {
        OPENSSL_cleanse(counters, sizeof counters);
        OPENSSL_cleanse(keyStream, sizeof keyStream);
        OPENSSL_cleanse(&roundKeys, sizeof roundKeys);
        OPENSSL_cleanse(&nextCounter, sizeof nextCounter);
        OPENSSL_cleanse(&nonceHigh, sizeof nonceHigh);
        position = kStreamSize;
    }

    void fail(const char* operation) {
        QEN_LOG_ERROR << "AESEncrypt: " << operation << " failed; the cipher is unusable until keyed again";
        keyed = false;
        started = false;
        wipe();
    }

    // `count` blocks of key stream from nextCounter on, XORed over `in` into `out`, or written to
    // `out` when `in` is null; nextCounter moves past them.
    bool makeBlocks(const unsigned char* in, unsigned char* out, size_t count) {
        switch (engine) {
        case Engine::VAES:
            internal::aesCounterBlocksVAES(roundKeys, nextCounter, nonceHigh, in, out, count);
            break;
        case Engine::AESNI:
            internal::aesCounterBlocksAESNI(roundKeys, nextCounter, nonceHigh, in, out, count);
            break;
        case Engine::OpenSSL:
            return makeBlocksOpenSSL(in, out, count);
        }
        nextCounter += count; // wraps modulo 2^64
        return true;
    }

    bool makeBlocksOpenSSL(const unsigned char* in, unsigned char* out, size_t count) {
        while (count > 0) {
            const unsigned batch = unsigned(std::min<size_t>(count, kBlocks));
            for (unsigned i = 0; i < batch; ++i) {
                storeLittleEndian64(counters + i * kBlockSize, nextCounter + i);
                storeLittleEndian64(counters + i * kBlockSize + 8, nonceHigh);
            }
            const int bytes = int(batch * kBlockSize);
            unsigned char* target = in ? counters : out;
            int written = 0;
            if (EVP_EncryptUpdate(cipher, target, &written, counters, bytes) != 1 || written != bytes) {
                fail("the key-stream encryption");
                return false;
            }
            if (in) {
                xorBytes(out, in, counters, unsigned(bytes));
                in += bytes;
            }
            out += bytes;
            nextCounter += batch;
            count -= batch;
        }
        return true;
    }

    bool refill() {
        if (!makeBlocks(nullptr, keyStream, kBlocks))
            return false;
        position = 0;
        return true;
    }
};

AESEncrypt::~AESEncrypt() {
    delete m_state;
}

bool AESEncrypt::hasEngine(Engine engine) {
    switch (engine) {
    case Engine::OpenSSL:
        return true;
    case Engine::AESNI: {
        static const bool has = internal::hasAESInstructions();
        return has;
    }
    case Engine::VAES: {
        static const bool has = internal::hasVAESInstructions();
        return has;
    }
    }
    return false;
}

AESEncrypt::Engine AESEncrypt::bestEngine() {
    return hasEngine(Engine::VAES)    ? Engine::VAES
           : hasEngine(Engine::AESNI) ? Engine::AESNI
                                      : Engine::OpenSSL;
}

bool AESEncrypt::setKey(const unsigned char* key, unsigned bits) {
    return setKey(key, bits, bestEngine());
}

bool AESEncrypt::setKey(const unsigned char* key, unsigned bits, Engine engine) {
    if (!m_state)
        m_state = new State();
    State& state = *m_state;
    state.keyed = false;
    state.started = false;
    state.wipe();
    if (state.cipher)
        EVP_CIPHER_CTX_reset(state.cipher);
    if (!key) {
        state.fail("setKey without key bytes");
        return false;
    }
    if (!hasEngine(engine)) {
        state.fail("setKey with an engine this processor lacks");
        return false;
    }
    const unsigned keyBits = bits == 256 ? 256 : bits == 192 ? 192 : 128;
    state.engine = engine;
    if (engine != Engine::OpenSSL) {
        internal::expandAESKey(key, keyBits, state.roundKeys);
        state.keyed = true;
        return true;
    }
    const EVP_CIPHER* type = keyBits == 256   ? EVP_aes_256_ecb()
                             : keyBits == 192 ? EVP_aes_192_ecb()
                                              : EVP_aes_128_ecb();
    if (!state.cipher)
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
    state.nextCounter = loadLittleEndian64(nonce);
    state.nonceHigh = loadLittleEndian64(nonce + 8);
    // Nothing made ahead for the old nonce may be used for the new one.
    OPENSSL_cleanse(state.keyStream, sizeof state.keyStream);
    state.position = kStreamSize;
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
    // Key stream made ahead by an earlier call comes first.
    if (state.position < kStreamSize) {
        done = std::min(length, kStreamSize - state.position);
        xorBytes(out, in, state.keyStream + state.position, done);
        state.position += done;
    }
    // Past it the stream is at a block boundary: whole blocks of a long call go straight through.
    if (length - done >= kDirectMinimum) {
        const unsigned blocks = (length - done) / kBlockSize;
        if (!state.makeBlocks(in + done, out + done, blocks)) {
            std::memset(out, 0, length);
            return false;
        }
        done += blocks * kBlockSize;
    }
    while (done < length) {
        if (!state.refill()) {
            std::memset(out, 0, length);
            return false;
        }
        const unsigned run = std::min(length - done, kStreamSize);
        xorBytes(out + done, in + done, state.keyStream, run);
        done += run;
        state.position = run;
    }
    return true;
}

bool AESEncrypt::isUsable() const {
    return m_state && m_state->keyed && m_state->started;
}

} // namespace qen
