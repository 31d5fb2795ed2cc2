// Reslicing a 512 x 512 x 400 volume of 16-bit voxels into 512 x 512 samples, nearest neighbour:
// the bricked reslicer (all cubes in memory) against the library's reslicer on the same volume
// held contiguously, at the bricked reslicer's piece count and at the library's default. Also the
// bricked reslicer with no cube in memory (every touched cube loaded by the pieces), in cubes/s.
#include "core-kova/vtkQenImageReslice.h"

#include "vtkQenResliceBenchScene.h"

#include <vtkImageReslice.h>

#include <benchmark/benchmark.h>

namespace {

using namespace qen::bench;

// The share of samples in which an output differs from the library reslicer's on the same plane
// (only oblique samples that lie at a rounding boundary may).
double differingShare(vtkImageData* output, PlaneKind kind) {
    vtkNew<vtkImageReslice> library;
    library->SetInputData(scene().image);
    library->SetInterpolationModeToNearestNeighbor();
    configure(library.GetPointer(), kind);
    library->Update();
    const auto* ours = static_cast<const short*>(output->GetScalarPointer());
    const auto* theirs = static_cast<const short*>(library->GetOutput()->GetScalarPointer());
    const vtkIdType count = output->GetNumberOfPoints();
    if (count != library->GetOutput()->GetNumberOfPoints())
        return 1;
    vtkIdType differing = 0;
    for (vtkIdType i = 0; i < count; ++i)
        differing += ours[i] != theirs[i];
    return double(differing) / double(count);
}

void BM_QenImageReslice(benchmark::State& state) {
    Scene& s = scene();
    vtkNew<vtkQenImageReslice> filter;
    filter->SetInputData(s.image);
    configure(filter.GetPointer(), PlaneKind(state.range(0)));
    for (auto _ : state) {
        s.volume->link(g_vtkQenResliceIndirectImage); // once per frame, as a view does
        filter->Modified();
        filter->Update();
    }
    s.volume->unlink();
    state.counters["pieces"] = filter->GetNumberOfThreads();
    state.counters["differing"] = differingShare(filter->GetOutput(), PlaneKind(state.range(0)));
}

// Threads 0: the library's default count.
void BM_VtkImageReslice(benchmark::State& state) {
    Scene& s = scene();
    vtkNew<vtkImageReslice> filter;
    filter->SetInputData(s.image);
    filter->SetInterpolationModeToNearestNeighbor();
    if (state.range(1) > 0)
        filter->SetNumberOfThreads(int(state.range(1)));
    configure(filter.GetPointer(), PlaneKind(state.range(0)));
    for (auto _ : state) {
        filter->Modified();
        filter->Update();
    }
    state.counters["threads"] = filter->GetNumberOfThreads();
}

// No cube in memory: the pieces load every cube they touch.
void BM_QenImageResliceColdCubes(benchmark::State& state) {
    Scene& s = scene();
    vtkNew<vtkQenImageReslice> filter;
    filter->SetInputData(s.image);
    configure(filter.GetPointer(), PlaneKind(state.range(0)));
    int before = s.volume->totalLoads();
    for (auto _ : state) {
        state.PauseTiming();
        s.volume->unloadAll();
        s.volume->link(g_vtkQenResliceIndirectImage);
        filter->Modified();
        state.ResumeTiming();
        filter->Update();
    }
    const double loads = double(s.volume->totalLoads() - before);
    state.counters["cubes/s"] = benchmark::Counter(loads, benchmark::Counter::kIsRate);
    state.counters["cubes"] = loads / double(state.iterations());
    s.volume->unlink();
    s.volume->loadAll();
}

// One piece against one thread without SMP: the cost per sample apart from the threads.
void BM_QenImageResliceOnePiece(benchmark::State& state) {
    Scene& s = scene();
    vtkNew<vtkQenImageReslice> filter;
    filter->SetInputData(s.image);
    filter->SetNumberOfThreads(1);
    configure(filter.GetPointer(), PlaneKind(state.range(0)));
    for (auto _ : state) {
        s.volume->link(g_vtkQenResliceIndirectImage);
        filter->Modified();
        filter->Update();
    }
    s.volume->unlink();
}

void BM_VtkImageResliceOneThread(benchmark::State& state) {
    Scene& s = scene();
    vtkNew<vtkImageReslice> filter;
    filter->SetInputData(s.image);
    filter->SetInterpolationModeToNearestNeighbor();
    filter->SetNumberOfThreads(1);
    filter->SetEnableSMP(false);
    configure(filter.GetPointer(), PlaneKind(state.range(0)));
    for (auto _ : state) {
        filter->Modified();
        filter->Update();
    }
}

// Only the system: benchmarks are registered before any runs, whatever the filter selects.
int ourPieces() {
    ensureSystem();
    vtkNew<vtkQenImageReslice> filter;
    return filter->GetNumberOfThreads();
}

void planes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("plane");
    for (int kind : {Axial, Sagittal, Oblique, ObliqueSlab})
        benchmark->Arg(kind);
}

void planesAndThreads(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"plane", "threads"});
    for (int kind : {Axial, Sagittal, Oblique, ObliqueSlab}) {
        benchmark->Args({kind, ourPieces()});
        benchmark->Args({kind, 0});
    }
}

BENCHMARK(BM_QenImageReslice)->Apply(planes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VtkImageReslice)->Apply(planesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QenImageResliceOnePiece)->Apply(planes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VtkImageResliceOneThread)->Apply(planes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QenImageResliceColdCubes)
    ->Arg(Axial)
    ->Arg(Oblique)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
