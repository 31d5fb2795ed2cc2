// The counter-mode key stream on the processor's own AES instructions: AES-NI on 128-bit
// registers and VAES on 256-bit ones, with qen::AESEncrypt's counter layout (a 64-bit
// little-endian counter in bytes 0-7, the nonce's bytes 8-15 after it), and the key expansion
// they need. qenAESEncrypt.cpp chooses between them and OpenSSL at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qen::internal {

// An expanded encryption key: rounds + 1 round keys of 16 bytes each.
struct AESRoundKeys {
    alignas(32) unsigned char bytes[15 * 16];
    unsigned rounds = 0; // 10, 12 or 14
};

// What this processor (and its operating system, for the 256-bit registers) offers.
bool hasAESInstructions();
bool hasVAESInstructions();

// Expands a key of 128, 192 or 256 bits. Needs hasAESInstructions().
void expandAESKey(const unsigned char* key, unsigned bits, AESRoundKeys& keys);

// `blocks` blocks of key stream for the counters counter, counter + 1, ... (modulo 2^64), each
// block followed in its counter by nonceHigh: XORed over `in` into `out` (which may be `in`), or,
// with `in` null, written to `out` as they are. Each needs its instructions.
void aesCounterBlocksAESNI(const AESRoundKeys& keys, uint64_t counter, uint64_t nonceHigh,
                           const unsigned char* in, unsigned char* out, size_t blocks);
void aesCounterBlocksVAES(const AESRoundKeys& keys, uint64_t counter, uint64_t nonceHigh,
                          const unsigned char* in, unsigned char* out, size_t blocks);

} // namespace qen::internal
