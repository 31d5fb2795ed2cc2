// The slice filters behind the reslicer. Thick slabs: the 21-slice oblique slab of the reslice
// scene, resliced from its cubes and combined by maximum and by average, against the library's
// reslicer with its own slab modes (nearest neighbour) on the contiguous volume; also the
// combining step alone. Software level window: a 512 x 512 slice of 16-bit values mapped to RGBA
// with every piece inside the clipping bounds and with bounds that cut every piece, against the
// library's window-level colour mapping at the same thread count; both also on one thread.
#include "core-kova/vtkKovaThickSlicesFilter.h"
#include "core-kova/vtkQenImageReslice.h"
#include "core-kova/vtkQenLevelWindowFilter.h"
#include "vtkQenResliceBenchScene.h"

#include <vtkImageMapToWindowLevelColors.h>
#include <vtkImageReslice.h>
#include <vtkUnsignedShortArray.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace qen::bench;

constexpr int SlabHalf = 10; // 21 slices

// Our reslicer set up as the 2D mapper does for a slab: z extent -10..10 around the plane.
void configureSlab(vtkQenImageReslice* reslice) {
    configure(reslice, ObliqueSlab);
    reslice->SetOutputExtent(0, 511, 0, 511, -SlabHalf, SlabHalf);
    const double* origin = reslice->GetOutputOrigin();
    reslice->SetOutputOrigin(origin[0], origin[1], 0);
}

// The library's reslicer on one plane, combining 21 slices of the same spacing itself.
void configureLibrarySlab(vtkImageReslice* reslice, int mode) {
    reslice->SetInputData(scene().image);
    reslice->SetInterpolationModeToNearestNeighbor();
    configure(reslice, Oblique);
    reslice->SetSlabNumberOfSlices(2 * SlabHalf + 1);
    if (mode == vtkKovaThickSlicesFilter::Maximum)
        reslice->SetSlabModeToMax();
    else
        reslice->SetSlabModeToMean();
}

// The share of pixels differing from the library's slab by more than `tolerance` (its mean rounds
// where ours truncates).
template <class T>
double differingShare(vtkImageData* ours, vtkImageData* theirs, int tolerance) {
    const vtkIdType count = ours->GetNumberOfPoints();
    if (count != theirs->GetNumberOfPoints())
        return 1;
    const auto* a = static_cast<const T*>(ours->GetScalarPointer());
    const auto* b = static_cast<const T*>(theirs->GetScalarPointer());
    vtkIdType differing = 0;
    for (vtkIdType i = 0; i < count; ++i)
        differing += std::abs(int(a[i]) - int(b[i])) > tolerance;
    return double(differing) / double(count);
}

void BM_QenSlab(benchmark::State& state) {
    Scene& s = scene();
    const int mode = int(state.range(0));
    vtkNew<vtkQenImageReslice> reslice;
    reslice->SetInputData(s.image);
    configureSlab(reslice);
    vtkNew<vtkKovaThickSlicesFilter> slab;
    slab->SetInputConnection(reslice->GetOutputPort());
    slab->ThickSliceMode = mode;
    for (auto _ : state) {
        s.volume->link(g_vtkQenResliceIndirectImage); // once per frame, as a view does
        reslice->Modified();
        slab->Modified();
        slab->Update();
    }
    s.volume->unlink();
    vtkNew<vtkImageReslice> library;
    configureLibrarySlab(library, mode);
    library->Update();
    state.counters["pieces"] = slab->GetNumberOfThreads();
    state.counters["differing"] = differingShare<short>(slab->GetOutput(), library->GetOutput(),
                                                        mode == vtkKovaThickSlicesFilter::Maximum ? 0 : 1);
}

// Threads 0: the library's default: its SMP tools (TBB's workers, the calling thread helping).
// Otherwise that many threads of the library's own threader, SMP off.
void BM_VtkSlab(benchmark::State& state) {
    vtkNew<vtkImageReslice> library;
    configureLibrarySlab(library, int(state.range(0)));
    if (state.range(1) > 0) {
        library->SetEnableSMP(false);
        library->SetNumberOfThreads(int(state.range(1)));
    }
    for (auto _ : state) {
        library->Modified();
        library->Update();
    }
    state.counters["threads"] = library->GetNumberOfThreads();
    state.counters["smp"] = library->GetEnableSMP();
}

// The combining step alone, on a slab resliced once.
void BM_QenThickSlicesOnly(benchmark::State& state) {
    Scene& s = scene();
    vtkNew<vtkQenImageReslice> reslice;
    reslice->SetInputData(s.image);
    configureSlab(reslice);
    s.volume->link(g_vtkQenResliceIndirectImage);
    reslice->Update();
    s.volume->unlink();
    vtkNew<vtkKovaThickSlicesFilter> slab;
    slab->SetInputData(reslice->GetOutput());
    slab->ThickSliceMode = int(state.range(0));
    for (auto _ : state) {
        slab->Modified();
        slab->Update();
    }
    state.counters["pieces"] = slab->GetNumberOfThreads();
}

// A 512 x 512 slice of 12-bit values in 16-bit elements, mapped through 1000..3000.
struct GreySlice {
    vtkSmartPointer<vtkImageData> image = vtkSmartPointer<vtkImageData>::New();
    static constexpr float Min = 1000, Max = 3000;

    GreySlice() {
        ensureSystem();
        image->SetExtent(0, 511, 0, 511, 0, 0);
        image->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
        auto* values = static_cast<unsigned short*>(image->GetScalarPointer());
        for (int i = 0; i < 512 * 512; ++i)
            values[i] = static_cast<unsigned short>((i * 2654435761u >> 7) % 4096);
    }
};

GreySlice& greySlice() {
    static GreySlice instance;
    return instance;
}

int defaultPieces() {
    ensureSystem();
    vtkNew<vtkQenLevelWindowFilter> filter;
    return filter->GetNumberOfThreads();
}

// Bounds 0: every piece inside (no per-pixel test); 1: bounds that cut every piece. Pieces 0: one
// per logical processor.
void BM_QenLevelWindow(benchmark::State& state) {
    vtkNew<vtkQenLevelWindowFilter> filter;
    if (state.range(1) > 0)
        filter->SetNumberOfThreads(int(state.range(1)));
    filter->SetInputData(greySlice().image);
    filter->setRange(GreySlice::Min, GreySlice::Max);
    filter->SetMinOpacity(0);
    filter->SetMaxOpacity(255);
    const double everything[4] = {0, 511, 0, 511};
    const double cutting[4] = {12, 499, 0, 511};
    filter->SetClippingBounds(state.range(0) ? cutting : everything);
    for (auto _ : state) {
        filter->Modified();
        filter->Update();
    }
    state.counters["pieces"] = filter->GetNumberOfThreads();
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}

// Threads 0: the library's default (its SMP tools); otherwise that many threads of its own
// threader, SMP off.
void BM_VtkWindowLevelColors(benchmark::State& state) {
    vtkNew<vtkImageMapToWindowLevelColors> filter;
    filter->SetInputData(greySlice().image);
    filter->SetOutputFormatToRGBA();
    filter->SetWindow(GreySlice::Max - GreySlice::Min);
    filter->SetLevel(0.5 * (GreySlice::Max + GreySlice::Min));
    if (state.range(0) > 0) {
        filter->SetEnableSMP(false);
        filter->SetNumberOfThreads(int(state.range(0)));
    }
    for (auto _ : state) {
        filter->Modified();
        filter->Update();
    }
    state.counters["threads"] = filter->GetNumberOfThreads();
    state.counters["smp"] = filter->GetEnableSMP();
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}

int reslicePieces() {
    ensureSystem();
    vtkNew<vtkQenImageReslice> filter;
    return filter->GetNumberOfThreads();
}

void slabModes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("mode");
    for (int mode : {vtkKovaThickSlicesFilter::Maximum, vtkKovaThickSlicesFilter::Average})
        benchmark->Arg(mode);
}

void slabModesAndThreads(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"mode", "threads"});
    for (int mode : {vtkKovaThickSlicesFilter::Maximum, vtkKovaThickSlicesFilter::Average}) {
        benchmark->Args({mode, 0});
        benchmark->Args({mode, reslicePieces() / 2});
        benchmark->Args({mode, reslicePieces()});
    }
}

BENCHMARK(BM_QenSlab)->Apply(slabModes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VtkSlab)->Apply(slabModesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QenThickSlicesOnly)->Apply(slabModes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QenLevelWindow)
    ->ArgNames({"cut", "pieces"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_VtkWindowLevelColors)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(defaultPieces())
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
