// The framed encrypted file with 4 KiB payloads: writing frames one after another and reading
// them back, against OpenSSL's own AES-256-CTR over the same frame bytes with a fresh counter
// per frame, in the same run. Figures to hold: at least 200 MB/s, and at least a quarter of
// OpenSSL's speed.
#include "core/types/qenBuffer.h"
#include "core/types/qenByteSpan.h"
#include "crypto/qenBinary.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPayload = 4096;
constexpr uint32_t kFrame = kPayload + qen::Binary::FrameOverhead;
// 1 MiB of frames, rewritten in turn: the file stays in the page cache, as a note's does.
constexpr int kFrames = 256;

const unsigned char kKey[32] = {3,   10,  17,  24,  31,  38,  45,  52,  59,  66,  73,
                                80,  87,  94,  101, 108, 115, 122, 129, 136, 143, 150,
                                157, 164, 171, 178, 185, 192, 199, 206, 213, 220};

// A file in a directory of its own, removed with it.
class ScratchFile {
public:
    ScratchFile() {
        char pattern[] = "/tmp/qen-binary-bench-XXXXXX";
        if (::mkdtemp(pattern))
            directory = pattern;
        path = directory + "/frames.bin";
        const int descriptor = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            ::close(descriptor);
    }
    ~ScratchFile() {
        ::unlink(path.c_str());
        ::rmdir(directory.c_str());
    }
    std::string directory, path;
};

void BM_BinaryWriteFrames(benchmark::State& state) {
    ScratchFile file;
    qen::Binary binary(file.path.c_str(), {kKey, 32});
    std::vector<unsigned char> payload(kPayload, 0x5A);
    int frame = 0;
    for (auto _ : state) {
        if (binary.writeFrame(frame * int(kFrame), {payload.data(), kPayload}) != int(kFrame)) {
            state.SkipWithError("write failed");
            break;
        }
        frame = (frame + 1) % kFrames;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}
BENCHMARK(BM_BinaryWriteFrames);

void BM_BinaryReadFrames(benchmark::State& state) {
    ScratchFile file;
    qen::Binary binary(file.path.c_str(), {kKey, 32});
    std::vector<unsigned char> payload(kPayload, 0xA5);
    for (int frame = 0; frame < kFrames; ++frame)
        binary.writeFrame(frame * int(kFrame), {payload.data(), kPayload});
    qen::Buffer read;
    int frame = 0;
    for (auto _ : state) {
        if (binary.readFrame(frame * int(kFrame), read) != int(kFrame)) {
            state.SkipWithError("read failed");
            break;
        }
        frame = (frame + 1) % kFrames;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}
BENCHMARK(BM_BinaryReadFrames);

// The yardstick: OpenSSL's counter mode over one frame's bytes, its counter set afresh per frame
// as each frame's key stream starts anew.
void BM_OpenSSLAES256CTRFrames(benchmark::State& state) {
    std::vector<unsigned char> frame(kFrame, 0x5A);
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr, kKey, iv);
    uint32_t position = 0;
    int written = 0;
    for (auto _ : state) {
        iv[8] = uint8_t(position);
        iv[9] = uint8_t(position >> 8);
        EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(context, frame.data(), &written, frame.data(), int(kFrame));
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        position += kFrame;
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}
BENCHMARK(BM_OpenSSLAES256CTRFrames);

} // namespace
