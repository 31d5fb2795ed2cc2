// The cube cache file: the checksum-and-cipher step on 64 KiB payloads (beside OpenSSL's AES-256
// counter mode alone over the same bytes), the whole save pipeline for 1000 received cubes of
// 64 KiB against a plain write of the same record bytes plus fsync to the same directory, and
// the repair's scan of a file of 1000 valid records from the page cache.
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenPacket.h"
#include "crypto/qenAESEncrypt.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubeSaveJob.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using qen::DatumExtCube;
using qen::Packet;
using qen::SmartPointer;

constexpr uint32_t CubeBytes = 65536;
constexpr uint32_t Cubes = 1000;

std::vector<unsigned char> payloadBytes(uint32_t seed) {
    std::vector<unsigned char> bytes(CubeBytes);
    uint32_t state = seed * 2654435761u + 1;
    for (unsigned char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

SmartPointer<Packet> cubePacket(uint32_t index, const std::vector<unsigned char>& payload) {
    SmartPointer<Packet> packet(
        new Packet(qen::RepositoryProtocol::CubeDownloadSession::CubeDownloadData, -1));
    packet->setInteger("realIndex", index);
    packet->setInteger("compressionFormat", DatumExtCube::CodingRaw);
    packet->setCargo(payload.data(), unsigned(payload.size()), false);
    return packet;
}

// A volume of 320^3 voxels of 16 bits (1000 cubes of 64 KiB) in a scratch cache directory.
struct Volume {
    Volume() {
        qen::bench::ensureSystem();
        repository = new qen::Repository(qen::Repository::Usage::Main);
        repository->cacheDirectory = folder.cache();
        datum = new qen::Datum();
        datum->datumGUID = qen::test::guidOf(0xBE4C, 1);
        datum->ext->image = qen::test::imageExtension(320, 320, 320, 104);
        repository->addDatum(datum.get());
        datum->ext->cube = new DatumExtCube(datum.get());
    }
    DatumExtCube& cube() { return *datum->ext->cube; }
    // Runs the pipeline until every job finished.
    void drain() {
        while (!cube().m_saveJobs.empty()) {
            for (int queue = 0; queue < 2; ++queue)
                cube().m_saveQueues[queue]->wait();
            qen::internal::g_system->processEvents(0);
        }
    }
    // Receives every cube into a fresh file.
    void fill(const std::vector<SmartPointer<Packet>>& packets) {
        cube().enableMemoryRepresentation();
        for (const SmartPointer<Packet>& packet : packets)
            cube().receivedCubeDataPacket(packet.get());
        drain();
    }

    qen::bench::ScratchFolder folder;
    SmartPointer<qen::Repository> repository;
    SmartPointer<qen::Datum> datum;
};

void BM_CubeStepCrcCrypt(benchmark::State& state) {
    Volume volume;
    DatumExtCube& cube = volume.cube();
    cube.m_encryptionKey.generate();
    cube.m_writeCrypt = std::make_unique<qen::AESEncrypt>();
    cube.m_writeCrypt->setKey(cube.m_encryptionKey.span().data, 256);
    SmartPointer<Packet> packet = cubePacket(7, payloadBytes(7));
    SmartPointer<DatumExtCube::SaveJob> job(
        new DatumExtCube::SaveJob(&cube, 7, packet.get(), CubeBytes, DatumExtCube::CodingRaw, 0));
    for (auto _ : state) {
        job->stepCrcCrypt();
        benchmark::DoNotOptimize(job->m_header);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * CubeBytes);
    job->m_cube = nullptr;
}
BENCHMARK(BM_CubeStepCrcCrypt);

// The peer: the counter-mode cipher alone, no checksum.
void BM_OpenSSLAes256CtrPeer(benchmark::State& state) {
    std::vector<unsigned char> bytes = payloadBytes(7), key(32, 0x5A), counter(16, 0);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr, key.data(), counter.data());
        int written = 0;
        EVP_EncryptUpdate(context, bytes.data(), &written, bytes.data(), int(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(int64_t(state.iterations()) * CubeBytes);
}
BENCHMARK(BM_OpenSSLAes256CtrPeer);

// Packets as they arrive: made before the clock runs, enciphered in place by the pipeline.
std::vector<SmartPointer<Packet>> receivedCubes() {
    std::vector<SmartPointer<Packet>> packets;
    for (uint32_t i = 0; i < Cubes; ++i)
        packets.push_back(cubePacket(i, payloadBytes(i)));
    return packets;
}

void BM_CubeSavePipeline(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto volume = std::make_unique<Volume>();
        const std::vector<SmartPointer<Packet>> packets = receivedCubes();
        state.ResumeTiming();
        volume->fill(packets);
        state.PauseTiming();
        volume.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Cubes * CubeBytes);
}
BENCHMARK(BM_CubeSavePipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same record bytes (header, payload, padding) written by one thread with write,
// then fsync, into a new file of the same directory.
void BM_PlainWriteFsyncPeer(benchmark::State& state) {
    qen::bench::ScratchFolder folder;
    std::vector<std::vector<unsigned char>> payloads;
    for (uint32_t i = 0; i < Cubes; ++i)
        payloads.push_back(payloadBytes(i));
    unsigned char header[12] = {}, padding[4] = {};
    const std::string path = folder.cache() + "/plain";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0;
        for (const auto& payload : payloads) {
            ok = ok && ::write(fd, header, sizeof header) == ssize_t(sizeof header);
            ok = ok && ::write(fd, payload.data(), payload.size()) == ssize_t(payload.size());
            ok = ok && ::write(fd, padding, sizeof padding) == ssize_t(sizeof padding);
        }
        ok = ok && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            state.SkipWithError("write failed");
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Cubes * CubeBytes);
}
BENCHMARK(BM_PlainWriteFsyncPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CubeRepairScan(benchmark::State& state) {
    Volume volume;
    volume.fill(receivedCubes());
    DatumExtCube& cube = volume.cube();
    const uint64_t size = cube.m_fileSize;
    for (auto _ : state) {
        cube.repairFile();
        if (cube.m_fileSize != size || cube.m_storedCubeCount != Cubes)
            state.SkipWithError("the repair lost records");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_CubeRepairScan)->Unit(benchmark::kMillisecond);

} // namespace
