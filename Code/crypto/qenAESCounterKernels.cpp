// AES-NI and VAES counter-mode kernels. Counter blocks are built in registers: the counter is the
// low 64-bit lane of each block, so one vector add steps it (wrapping modulo 2^64 without touching
// the nonce half). Eight registers are enciphered side by side, so each AES round instruction
// waits for no other, and the key stream is XORed into the data before it leaves the registers.
#include "crypto/qenAESCounterKernels.h"

#include <openssl/crypto.h>

#include <cpuid.h>
#include <cstring>
#include <immintrin.h>

namespace qen::internal {

namespace {

constexpr size_t BlockSize = 16;
// Registers enciphered side by side: enough to cover the AES instructions' latency.
constexpr size_t Lanes = 8;

// The operating system saves the 256-bit registers on a switch (XCR0 bits 1 and 2).
bool osSavesYmmRegisters() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE) || !(ecx & bit_AVX))
        return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6) == 6;
}

__attribute__((target("aes,sse2"))) uint32_t subWord(uint32_t word) {
    // The key-generation assist's lane 0 is the S-box applied to the bytes of its lane 1.
    return uint32_t(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, int(word), 0), 0)));
}

template <bool Xor>
__attribute__((target("aes,sse2"))) void counterBlocksAESNI(const AESRoundKeys& keys, uint64_t counter,
                                                            uint64_t nonceHigh, const unsigned char* in,
                                                            unsigned char* out, size_t blocks) {
    const __m128i* roundKeys = reinterpret_cast<const __m128i*>(keys.bytes);
    const unsigned rounds = keys.rounds;
    const __m128i one = _mm_set_epi64x(0, 1);
    __m128i next = _mm_set_epi64x(int64_t(nonceHigh), int64_t(counter));
    for (; blocks >= Lanes; blocks -= Lanes) {
        __m128i state[Lanes];
        const __m128i first = _mm_load_si128(roundKeys);
#pragma GCC unroll 8
        for (size_t i = 0; i < Lanes; ++i) {
            state[i] = _mm_xor_si128(next, first);
            next = _mm_add_epi64(next, one);
        }
        for (unsigned round = 1; round < rounds; ++round) {
            const __m128i key = _mm_load_si128(roundKeys + round);
#pragma GCC unroll 8
            for (size_t i = 0; i < Lanes; ++i)
                state[i] = _mm_aesenc_si128(state[i], key);
        }
        const __m128i last = _mm_load_si128(roundKeys + rounds);
#pragma GCC unroll 8
        for (size_t i = 0; i < Lanes; ++i) {
            state[i] = _mm_aesenclast_si128(state[i], last);
            if constexpr (Xor)
                state[i] = _mm_xor_si128(state[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + i, state[i]);
        }
        if constexpr (Xor)
            in += Lanes * BlockSize;
        out += Lanes * BlockSize;
    }
    for (; blocks > 0; --blocks) {
        __m128i state = _mm_xor_si128(next, _mm_load_si128(roundKeys));
        next = _mm_add_epi64(next, one);
        for (unsigned round = 1; round < rounds; ++round)
            state = _mm_aesenc_si128(state, _mm_load_si128(roundKeys + round));
        state = _mm_aesenclast_si128(state, _mm_load_si128(roundKeys + rounds));
        if constexpr (Xor) {
            state = _mm_xor_si128(state, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
            in += BlockSize;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), state);
        out += BlockSize;
    }
}

// Two blocks per register: the register's low half holds block n, its high half block n + 1.
template <bool Xor>
__attribute__((target("vaes,avx2,aes"))) void counterBlocksVAES(const AESRoundKeys& keys, uint64_t counter,
                                                                uint64_t nonceHigh, const unsigned char* in,
                                                                unsigned char* out, size_t blocks) {
    const __m128i* roundKeys = reinterpret_cast<const __m128i*>(keys.bytes);
    const unsigned rounds = keys.rounds;
    const __m256i two = _mm256_set_epi64x(0, 2, 0, 2);
    __m256i next =
        _mm256_set_epi64x(int64_t(nonceHigh), int64_t(counter + 1), int64_t(nonceHigh), int64_t(counter));
    constexpr size_t PairBlocks = 2;
    for (; blocks >= Lanes * PairBlocks; blocks -= Lanes * PairBlocks) {
        __m256i state[Lanes];
        const __m256i first = _mm256_broadcastsi128_si256(_mm_load_si128(roundKeys));
#pragma GCC unroll 8
        for (size_t i = 0; i < Lanes; ++i) {
            state[i] = _mm256_xor_si256(next, first);
            next = _mm256_add_epi64(next, two);
        }
        for (unsigned round = 1; round < rounds; ++round) {
            const __m256i key = _mm256_broadcastsi128_si256(_mm_load_si128(roundKeys + round));
#pragma GCC unroll 8
            for (size_t i = 0; i < Lanes; ++i)
                state[i] = _mm256_aesenc_epi128(state[i], key);
        }
        const __m256i last = _mm256_broadcastsi128_si256(_mm_load_si128(roundKeys + rounds));
#pragma GCC unroll 8
        for (size_t i = 0; i < Lanes; ++i) {
            state[i] = _mm256_aesenclast_epi128(state[i], last);
            if constexpr (Xor)
                state[i] =
                    _mm256_xor_si256(state[i], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in) + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out) + i, state[i]);
        }
        if constexpr (Xor)
            in += Lanes * PairBlocks * BlockSize;
        out += Lanes * PairBlocks * BlockSize;
        counter += Lanes * PairBlocks;
    }
    // The rest, fewer than one round of registers, on the 128-bit kernel.
    counterBlocksAESNI<Xor>(keys, counter, nonceHigh, in, out, blocks);
}

} // namespace

bool hasAESInstructions() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_AES) && (edx & bit_SSE2);
}

bool hasVAESInstructions() {
    unsigned eax, ebx, ecx, edx;
    if (!hasAESInstructions() || !osSavesYmmRegisters() || !__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    constexpr unsigned VAESBit = 1u << 9; // leaf 7, ECX
    return (ebx & bit_AVX2) && (ecx & VAESBit);
}

void expandAESKey(const unsigned char* key, unsigned bits, AESRoundKeys& keys) {
    // The key schedule of FIPS-197 in 32-bit words, bytes in memory order (a little-endian
    // word holds the first byte lowest, so RotWord is a right rotation and Rcon goes low).
    const unsigned keyWords = bits == 256 ? 8 : bits == 192 ? 6 : 4;
    keys.rounds = keyWords + 6;
    const unsigned total = 4 * (keys.rounds + 1);
    uint32_t words[60];
    std::memcpy(words, key, keyWords * 4);
    uint32_t roundConstant = 1;
    for (unsigned i = keyWords; i < total; ++i) {
        uint32_t word = words[i - 1];
        if (i % keyWords == 0) {
            word = subWord((word >> 8) | (word << 24)) ^ roundConstant;
            roundConstant = ((roundConstant << 1) ^ ((roundConstant & 0x80) ? 0x1b : 0)) & 0xff;
        } else if (keyWords > 6 && i % keyWords == 4) {
            word = subWord(word);
        }
        words[i] = words[i - keyWords] ^ word;
    }
    std::memcpy(keys.bytes, words, total * 4);
    OPENSSL_cleanse(words, sizeof words);
}

void aesCounterBlocksAESNI(const AESRoundKeys& keys, uint64_t counter, uint64_t nonceHigh,
                           const unsigned char* in, unsigned char* out, size_t blocks) {
    if (in)
        counterBlocksAESNI<true>(keys, counter, nonceHigh, in, out, blocks);
    else
        counterBlocksAESNI<false>(keys, counter, nonceHigh, nullptr, out, blocks);
}

void aesCounterBlocksVAES(const AESRoundKeys& keys, uint64_t counter, uint64_t nonceHigh,
                          const unsigned char* in, unsigned char* out, size_t blocks) {
    if (in)
        counterBlocksVAES<true>(keys, counter, nonceHigh, in, out, blocks);
    else
        counterBlocksVAES<false>(keys, counter, nonceHigh, nullptr, out, blocks);
}

} // namespace qen::internal
