// Cost of the counter-mode key stream against OpenSSL's own AES-256-CTR in the same run, over
// 64 B, 1 KiB, 64 KiB and 1 MiB per call (the figures to hold: at least 1.0 of its speed from
// 64 KiB up and 1.5 at 64 B), and the per-call cost on 1 and 37 bytes. BM_AESEncryptCrypt uses
// the engine this processor does best with; each engine is measured on its own too.
#include "crypto/qenAESEncrypt.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

const unsigned char kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kNonce[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

void lengths(benchmark::internal::Benchmark* benchmark) {
    for (const int length : {1, 37, 64, 1 << 10, 64 << 10, 1 << 20})
        benchmark->Arg(length);
}

void cryptWith(benchmark::State& state, qen::AESEncrypt::Engine engine) {
    if (!qen::AESEncrypt::hasEngine(engine)) {
        state.SkipWithError("this processor lacks the engine's instructions");
        return;
    }
    const auto length = static_cast<unsigned>(state.range(0));
    std::vector<unsigned char> data(length, 0x5A);
    qen::AESEncrypt aes;
    aes.setKey(kKey, 256, engine);
    aes.setNounce(kNonce);
    for (auto _ : state) {
        aes.crypt(data.data(), length);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_AESEncryptCrypt(benchmark::State& state) {
    cryptWith(state, qen::AESEncrypt::bestEngine());
}
BENCHMARK(BM_AESEncryptCrypt)->Apply(lengths);
BENCHMARK_CAPTURE(cryptWith, VAES, qen::AESEncrypt::Engine::VAES)->Apply(lengths);
BENCHMARK_CAPTURE(cryptWith, AESNI, qen::AESEncrypt::Engine::AESNI)->Apply(lengths);
BENCHMARK_CAPTURE(cryptWith, OpenSSL, qen::AESEncrypt::Engine::OpenSSL)->Apply(lengths);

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
BENCHMARK(BM_OpenSSLAES256CTR)->Apply(lengths);

} // namespace
