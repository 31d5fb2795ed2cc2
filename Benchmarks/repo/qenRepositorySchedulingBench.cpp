// The predictive loading's figure: one round of performPredictionLoads, which loads a batch of
// 4 x processors stored DeltaRice cubes of a 512 x 512 x 64 CT-like volume in parallel (goal: at
// least 0.7 x processors x the one-core rate), beside the same cubes loaded one after another on
// one core.
#include "core/system/qenSystem.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenPacket.h"
#include "repo/qenCubePrediction.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenDatumUser.h"
#include "repo/qenDeltaRiceCodec.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"
#include "support/qenSyntheticVolumes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using qen::DatumExtCube;
using qen::SmartPointer;

constexpr uint32_t CubeBytes = 65536;

class AxialView : public qen::DatumUserView {
public:
    int DatumUserView_getSlice() override { return 0; }
    int DatumUserView_getAxis() override { return 2; }
};

// The volume with every cube stored DeltaRice-coded (cut from the body of the CT-like volume),
// shown by one axial view.
struct PredictedVolume {
    PredictedVolume() {
        qen::bench::ensureSystem();
        pool = new DatumExtCube::CubePool(uint64_t(4) << 30);
        DatumExtCube::g_cubepool = pool;
        repository = new qen::Repository(qen::Repository::Usage::Main);
        repository->cacheDirectory = folder.cache();
        datum = new qen::Datum();
        datum->datumGUID = qen::test::guidOf(0xBE4E, 1);
        datum->ext->image = qen::test::imageExtension(512, 512, 64, 104);
        repository->addDatum(datum.get());
        datum->ext->cube = new DatumExtCube(datum.get());
        DatumExtCube& cube = *datum->ext->cube;
        cube.enableMemoryRepresentation();
        const qen::test::GreyVolume& ct = qen::test::ctLikeVolume();
        std::vector<unsigned char> coded(CubeBytes);
        for (uint32_t i = 0; i < cube.m_totalCubes; ++i) {
            // Every cube from the body, so each load decodes content (cubes of air decode at once).
            const std::vector<unsigned char> voxels =
                qen::test::cutCube(ct, 6 + int(i % 4), 6 + int(i / 4 % 4), int(i / 16 % 2));
            const int length =
                qen::util::compressDeltaRiceCodec(coded.data(), 104, voxels.data(), int(CubeBytes));
            SmartPointer<qen::Packet> packet(
                new qen::Packet(qen::RepositoryProtocol::CubeDownloadSession::CubeDownloadData, -1));
            packet->setInteger("realIndex", i);
            packet->setInteger("compressionFormat", DatumExtCube::CodingDeltaRice);
            packet->setCargo(coded.data(), unsigned(length), false);
            cube.receivedCubeDataPacket(packet.get());
        }
        while (!cube.m_saveJobs.empty()) {
            for (int queue = 0; queue < 2; ++queue)
                cube.m_saveQueues[queue]->wait();
            qen::internal::g_system->processEvents(0);
        }
        datum->datumUsers.push_back(&view);
    }
    // The pool of this volume becomes the process-wide one again, and nothing is loaded.
    void reset() {
        DatumExtCube::g_cubepool = pool;
        DatumExtCube& cube = *datum->ext->cube;
        cube.enableMemoryRepresentation();
        for (uint32_t i = 0; i < cube.m_totalCubes; ++i)
            if (cube.m_poolEntries[i])
                cube.unloadCube(i);
    }
    static PredictedVolume& get() {
        static PredictedVolume* volume = new PredictedVolume();
        return *volume;
    }

    qen::bench::ScratchFolder folder;
    AxialView view;
    SmartPointer<DatumExtCube::CubePool> pool;
    SmartPointer<qen::Repository> repository;
    SmartPointer<qen::Datum> datum;
};

uint32_t batchSize() {
    return 4 * std::max<uint32_t>(qen::internal::g_system->logicalProcessorCount, 1);
}

void BM_PredictionRound_DeltaRice(benchmark::State& state) {
    PredictedVolume& volume = PredictedVolume::get();
    for (auto _ : state) {
        state.PauseTiming();
        volume.reset();
        state.ResumeTiming();
        if (volume.repository->performPredictionLoads(true) != 0)
            state.SkipWithError("no round");
    }
    state.counters["processors"] = double(qen::internal::g_system->logicalProcessorCount);
    state.counters["stored"] = double(volume.datum->ext->cube->m_storedCubeCount);
    state.SetItemsProcessed(state.iterations() * batchSize());
}
BENCHMARK(BM_PredictionRound_DeltaRice)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same cubes loaded one after another on the calling thread.
void BM_OneCoreLoads_DeltaRice(benchmark::State& state) {
    PredictedVolume& volume = PredictedVolume::get();
    DatumExtCube& cube = *volume.datum->ext->cube;
    for (auto _ : state) {
        state.PauseTiming();
        volume.reset();
        state.ResumeTiming();
        for (uint32_t i = 0; i < batchSize(); ++i)
            benchmark::DoNotOptimize(cube.loadCube(i, true, false));
    }
    state.SetItemsProcessed(state.iterations() * batchSize());
}
BENCHMARK(BM_OneCoreLoads_DeltaRice)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
