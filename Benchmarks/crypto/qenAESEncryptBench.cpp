// Cost of the counter-mode key stream: 64 KiB against OpenSSL's own AES-256-CTR in the same
// run (the figure to hold is at least 0.8 of its speed), and the per-call cost on 1 and 37 bytes.
#include "crypto/qenAESEncrypt.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

const unsigned char kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kNonce[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

void BM_AESEncryptCrypt(benchmark::State& state) {
    const auto length = static_cast<unsigned>(state.range(0));
    std::vector<unsigned char> data(length, 0x5A);
    qen::AESEncrypt aes;
    aes.setKey(kKey, 256);
    aes.setNounce(kNonce);
    for (auto _ : state) {
        aes.crypt(data.data(), length);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_AESEncryptCrypt)->Arg(1)->Arg(37)->Arg(64 << 10);

// OpenSSL's own counter mode (big-endian 128-bit counter) over the same lengths, as the yardstick.
void BM_OpenSSLAES256CTR(benchmark::State& state) {
    const auto length = static_cast<int>(state.range(0));
    std::vector<unsigned char> data(size_t(length), 0x5A);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr, kKey, kNonce);
    int written = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(context, data.data(), &written, data.data(), length);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_OpenSSLAES256CTR)->Arg(1)->Arg(37)->Arg(64 << 10);

} // namespace
