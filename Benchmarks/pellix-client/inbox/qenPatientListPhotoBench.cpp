// A 4096 x 3000 RGBA camera photo filed as a series, in the booted shell with a user signed in
// locally: the list's whole answer to the saved metadata form (conversion, item, thumbnail, cube
// fill, inbox rebuild, the views told to load it) until every cube's record is written into the
// item's cache file; and, in the same run, the split of it: the conversion to RGB, the thumbnail,
// and the cube store of the RGB pixels until written. The rest of the whole is the item's other
// extensions, the inbox rebuild and the hand-over to the views. The main-loop steps after the
// write, in which the views load the item, are reported beside it (later_frames_ms), not in it.
#include "core/media/qenImage.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenTaskQueue.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenGadgetDicomMetaInput.h"
#include "repo/qenRepository.h"
#include "support/qenBenchShell.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace patient_list_photo_bench {

using qen::Datum;
using qen::Image;
using qen::IVec2;
using qen::SmartPointer;

constexpr int Width = 4096, Height = 3000;

struct PhotoBench : qen::bench::SignedInShell {
    explicit PhotoBench(benchmark::State& state)
        : SignedInShell(state) {
        if (!gl->ready())
            return;
        // As the program does at start-up: the views open items as volumes.
        qen::installVolumeDataNodes();
        repository = logic->m_repository.get();
        qen::GadgetDicomMetaInput* form = shell->getDicomForm();
        form->getField(qen::GadgetDicomMetaInput::FieldLastName)->setText("Roe");
        form->getField(qen::GadgetDicomMetaInput::FieldFirstName)->setText("Ada");
        form->getField(qen::GadgetDicomMetaInput::FieldPatientID)->setText("PHOTO-7");
        photo = new Image(204, IVec2<int>(Width, Height));
        unsigned char* bytes = photo->m_buffer.data();
        for (size_t i = 0; i < photo->m_buffer.length(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + i / 4099);
    }

    // Until the worker steps of the cube's save jobs (cipher, then the write into the cache
    // file) have run: the records are in the file.
    static void waitForWrites(qen::DatumExtCube& cube) {
        for (int queue = 0; queue < 2; ++queue)
            if (cube.m_saveQueues[queue])
                cube.m_saveQueues[queue]->wait();
    }
    // Then the main-loop steps that finish the jobs' bookkeeping (bounded); in the shell they
    // also draw the views, which load the new item. Seconds they took.
    static bool finish(qen::DatumExtCube& cube, double& seconds) {
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < 100000 && !cube.m_saveJobs.empty(); ++round) {
            waitForWrites(cube);
            qen::internal::g_system->processEvents(0);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return cube.m_saveJobs.empty();
    }
    // The item's cache file goes, so the runs do not fill the disk.
    void dropLocalData(Datum* item) { shell->deleteDatum(item); }

    qen::Repository* repository = nullptr;
    SmartPointer<Image> photo;
};

void BM_SeriesPhotoToStoredItem(benchmark::State& state) {
    PhotoBench bench(state);
    if (!bench.list)
        return;
    double laterFrames = 0;
    for (auto _ : state) {
        bench.list->m_pendingPhoto = bench.photo;
        const size_t before = bench.repository->getDatums().size();
        bench.list->slotPhotoSaved(1);
        if (bench.repository->getDatums().size() != before + 1) {
            state.SkipWithError("no item stored");
            break;
        }
        Datum* item = bench.repository->getDatums().back().get();
        PhotoBench::waitForWrites(*item->ext->cube);
        state.PauseTiming();
        const bool finished = PhotoBench::finish(*item->ext->cube, laterFrames);
        bench.dropLocalData(item);
        state.ResumeTiming();
        if (!finished) {
            state.SkipWithError("cube store did not finish");
            break;
        }
    }
    // Outside the measured time: the main-loop steps after it, the views' load of the item
    // among them.
    state.counters["later_frames_ms"] =
        benchmark::Counter(laterFrames * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SeriesPhotoToStoredItem)->Unit(benchmark::kMillisecond)->UseRealTime();

// Split: the RGBA photo into a new 8-bit RGB image, as the list makes one per photo (the first
// touch of its pages is part of the cost).
void BM_SeriesPhotoConvert(benchmark::State& state) {
    PhotoBench bench(state);
    if (!bench.list)
        return;
    for (auto _ : state) {
        SmartPointer<Image> rgb(new Image(203, IVec2<int>(Width, Height)));
        benchmark::DoNotOptimize(rgb->convertFrom(*bench.photo));
    }
}
BENCHMARK(BM_SeriesPhotoConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

// Split: the 64 x 64 thumbnail of the RGB photo.
void BM_SeriesPhotoThumbnail(benchmark::State& state) {
    PhotoBench bench(state);
    if (!bench.list)
        return;
    Image rgb(203, IVec2<int>(Width, Height));
    rgb.convertFrom(*bench.photo);
    for (auto _ : state)
        benchmark::DoNotOptimize(qen::DatumExtThumb::createFromQenImage(nullptr, &rgb));
}
BENCHMARK(BM_SeriesPhotoThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

// Split: the RGB pixels into the encrypted cube file of a one-slice item, waited for.
void BM_SeriesPhotoCubeStore(benchmark::State& state) {
    PhotoBench bench(state);
    if (!bench.list)
        return;
    Image rgb(203, IVec2<int>(Width, Height));
    rgb.convertFrom(*bench.photo);
    uint64_t serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SmartPointer<Datum> item(new Datum());
        item->datumGUID.setWord(0, ++serial);
        item->datumGUID.setWord(2, 0xF0);
        item->ext->image = qen::DatumExtImage::create2D(203, IVec2<int>(Width, Height), qen::Float2(1, 1));
        bench.repository->addDatum(item.get());
        state.ResumeTiming();
        item->ext->cube = new qen::DatumExtCube(item.get());
        item->ext->cube->fillCompressedEncrypted(rgb.m_planeData[0]);
        PhotoBench::waitForWrites(*item->ext->cube);
        state.PauseTiming();
        double seconds = 0;
        const bool finished = PhotoBench::finish(*item->ext->cube, seconds);
        item->deleteLocalData();
        state.ResumeTiming();
        if (!finished) {
            state.SkipWithError("cube store did not finish");
            break;
        }
    }
}
BENCHMARK(BM_SeriesPhotoCubeStore)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace patient_list_photo_bench
