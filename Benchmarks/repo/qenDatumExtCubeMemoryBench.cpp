// Cube memory: loadCube of a stored DeltaRice CT cube (read, decipher, CRC, decode) beside a plain
// pread of the same record plus the decoder alone, on 1 and 8 threads; a brick-table hit
// (needAtIndex of a loaded cube); trimFor evicting one cube and handing its buffer over; and the
// upload coding of a 512 x 512 x 64 CT-like volume (cubes per second, coded/raw ratio).
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenPacket.h"
#include "net/qenClient.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenDeltaRiceCodec.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"
#include "support/qenSyntheticVolumes.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using qen::DatumExtCube;
using qen::Packet;
using qen::SmartPointer;

constexpr uint32_t CubeBytes = 65536;

// The CT-like volume (512 x 512 x 64: 512 cubes), every cube stored DeltaRice-coded.
struct StoredVolume {
    StoredVolume() {
        qen::bench::ensureSystem();
        DatumExtCube::g_cubepool = new DatumExtCube::CubePool(uint64_t(4) << 30);
        repository = new qen::Repository(qen::Repository::Usage::Main);
        repository->cacheDirectory = folder.cache();
        datum = new qen::Datum();
        datum->datumGUID = qen::test::guidOf(0xBE4D, 1);
        datum->ext->image = qen::test::imageExtension(512, 512, 64, 104);
        repository->addDatum(datum.get());
        datum->ext->cube = new DatumExtCube(datum.get());
        cube().enableMemoryRepresentation();
        const qen::test::GreyVolume& ct = qen::test::ctLikeVolume();
        std::vector<unsigned char> coded(CubeBytes);
        for (uint32_t i = 0; i < cube().m_totalCubes; ++i) {
            const std::vector<unsigned char> voxels =
                qen::test::cutCube(ct, int(i % 16), int(i / 16 % 16), int(i / 256));
            const int length =
                qen::util::compressDeltaRiceCodec(coded.data(), 104, voxels.data(), int(CubeBytes));
            SmartPointer<Packet> packet(
                new Packet(qen::RepositoryProtocol::CubeDownloadSession::CubeDownloadData, -1));
            packet->setInteger("realIndex", i);
            packet->setInteger("compressionFormat", DatumExtCube::CodingDeltaRice);
            packet->setCargo(coded.data(), unsigned(length), false);
            payloads.emplace_back(coded.begin(), coded.begin() + length);
            cube().receivedCubeDataPacket(packet.get());
        }
        while (!cube().m_saveJobs.empty()) {
            for (int queue = 0; queue < 2; ++queue)
                cube().m_saveQueues[queue]->wait();
            qen::internal::g_system->processEvents(0);
        }
    }
    DatumExtCube& cube() { return *datum->ext->cube; }

    qen::bench::ScratchFolder folder;
    // Each cube's clear DeltaRice stream, for the peer.
    std::vector<std::vector<unsigned char>> payloads;
    SmartPointer<qen::Repository> repository;
    SmartPointer<qen::Datum> datum;
};

// Made by the first benchmark that needs it; its folder (cache file and all) goes at exit.
StoredVolume& stored() {
    static StoredVolume volume;
    return volume;
}

void BM_LoadCube_DeltaRiceCT(benchmark::State& state) {
    DatumExtCube& cube = stored().cube();
    const uint32_t threads = uint32_t(state.threads());
    uint32_t index = uint32_t(state.thread_index());
    for (auto _ : state) {
        benchmark::DoNotOptimize(cube.loadCube(index, true, false));
        cube.unloadCube(index);
        index = (index + threads) % cube.m_totalCubes;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadCube_DeltaRiceCT)->Threads(1)->Threads(8)->UseRealTime();

// The peer: pread of the same record from a plain descriptor, then the decoder alone over the
// cube's clear stream (no cipher, no CRC, no pool).
void BM_PreadAndDecode_DeltaRiceCT(benchmark::State& state) {
    DatumExtCube& cube = stored().cube();
    const int fd = ::open(cube.m_cacheFilePath.c_str(), O_RDONLY);
    std::vector<unsigned char> record(CubeBytes + 16), voxels(CubeBytes);
    const uint32_t threads = uint32_t(state.threads());
    uint32_t index = uint32_t(state.thread_index());
    for (auto _ : state) {
        const off_t at = off_t(cube.m_cubeInfo[index].m_startBlock) * 16;
        unsigned char length[4];
        if (::pread(fd, length, 4, at) != 4)
            state.SkipWithError("pread");
        const uint32_t payload = DatumExtCube::loadWord(length);
        if (::pread(fd, record.data(), payload + 8, at + 4) != ssize_t(payload + 8))
            state.SkipWithError("pread");
        const std::vector<unsigned char>& clear = stored().payloads[index];
        if (clear.size() != payload || !qen::util::uncompressDeltaRiceCodec(
                                           104, voxels.data(), int(CubeBytes), clear.data(), int(payload)))
            state.SkipWithError("decode");
        index = (index + threads) % cube.m_totalCubes;
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreadAndDecode_DeltaRiceCT)->Threads(1)->Threads(8)->UseRealTime();

void BM_NeedAtIndex_Hit(benchmark::State& state) {
    DatumExtCube& cube = stored().cube();
    cube.loadCube(7, true, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(cube.needAtIndex(7));
    cube.unloadCube(7);
}
BENCHMARK(BM_NeedAtIndex_Hit);

// Each iteration evicts the least recently needed of 64 loaded cubes with its buffer handed over,
// then puts that buffer back as the cube loaded last (the bookkeeping a load adds, without its
// read).
void BM_TrimFor_EvictOneWithReuse(benchmark::State& state) {
    DatumExtCube& cube = stored().cube();
    DatumExtCube::CubePool& pool = *cube.m_cubePool;
    for (uint32_t i = 0; i < 64; ++i)
        cube.loadCube(i, true, false);
    const uint64_t workingSet = pool.m_workingSet;
    pool.m_workingSet = pool.m_memoryUsed;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(cube.m_mutex);
        const uint32_t victim = pool.m_entries.back().owner ? pool.m_entries.back().cubeIndex
                                                            : std::prev(pool.m_entries.end(), 2)->cubeIndex;
        unsigned char* reuse = nullptr;
        pool.trimFor(CubeBytes, &reuse);
        pool.m_memoryUsed += CubeBytes;
        cube.m_poolEntries[victim] = pool.insertEntry(&cube, victim, 0, false);
        cube.m_cubeFlags[victim] |= DatumExtCube::FlagInMemory;
        cube.m_cubeData[victim].store(reuse);
    }
    pool.m_workingSet = workingSet;
    for (uint32_t i = 0; i < 64; ++i)
        cube.unloadCube(i);
}
BENCHMARK(BM_TrimFor_EvictOneWithReuse);

class CountingWriter : public qen::PacketWriter {
public:
    void write(Packet* packet) override { codedBytes += packet->getPayloadSize(); }
    uint64_t codedBytes = 0;
};

void BM_UploadDataHack_CT512x512x64(benchmark::State& state) {
    DatumExtCube& cube = stored().cube();
    uint64_t coded = 0;
    for (auto _ : state) {
        CountingWriter writer;
        cube.uploadDataHack(&writer);
        coded = writer.codedBytes;
        state.PauseTiming();
        cube.disableMemoryRepresentation(true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * cube.m_totalCubes);
    state.counters["coded/raw"] = double(coded) / (double(cube.m_totalCubes) * CubeBytes);
}
BENCHMARK(BM_UploadDataHack_CT512x512x64)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
