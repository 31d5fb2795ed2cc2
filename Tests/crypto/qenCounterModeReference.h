// The link's AES counter mode written out plainly on OpenSSL's block cipher, as the reference
// that tests check qen::AESEncrypt against and with which they decipher recorded link traffic:
// block n enciphers (counter + n) little-endian in bytes 0-7, where the counter is the nonce's
// bytes 0-7 read little-endian, followed by the nonce's bytes 8-15.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qen::test {

// One AES block straight from OpenSSL; the key's length (16, 24 or 32 bytes) picks the cipher.
inline std::vector<unsigned char> encryptBlock(const std::vector<unsigned char>& key,
                                               const unsigned char* block) {
    const EVP_CIPHER* type = key.size() == 32   ? EVP_aes_256_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_128_ecb();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> out(32);
    int written = 0;
    EVP_EncryptInit_ex(context, type, nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, out.data(), &written, block, 16);
    EVP_CIPHER_CTX_free(context);
    out.resize(16);
    return out;
}

inline std::vector<unsigned char> referenceKeyStream(const std::vector<unsigned char>& key,
                                                     const std::vector<unsigned char>& nonce, size_t length) {
    uint64_t counter = 0;
    for (int i = 7; i >= 0; --i)
        counter = (counter << 8) | nonce[size_t(i)];
    std::vector<unsigned char> stream;
    for (uint64_t n = 0; stream.size() < length; ++n) {
        unsigned char block[16];
        const uint64_t value = counter + n;
        for (int i = 0; i < 8; ++i)
            block[i] = static_cast<unsigned char>(value >> (8 * i));
        std::memcpy(block + 8, nonce.data() + 8, 8);
        const std::vector<unsigned char> encrypted = encryptBlock(key, block);
        stream.insert(stream.end(), encrypted.begin(), encrypted.end());
    }
    stream.resize(length);
    return stream;
}

} // namespace qen::test
