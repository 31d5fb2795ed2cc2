// Reslicing a 512 x 512 x 400 volume of 16-bit voxels into 512 x 512 samples, nearest neighbour:
// the bricked reslicer (all cubes in memory) against the library's reslicer on the same volume
// held contiguously at its default threads, on a quiet machine and on one loaded by a spinning
// thread per logical processor that the benchmark starts and ends itself. Also one piece against
// one thread (the cost per sample), the slice sizes around the inline threshold, and the bricked
// reslicer with no cube in memory (every touched cube loaded by the pieces), in cubes/s.
//
// Every case runs five times; compare medians of a run made with
// --benchmark_enable_random_interleaving=true, so both sides see the same machine. Time is wall
// time; the "cpu" counter is the process's CPU time per slice apart from the spinning threads.
#include "core-kova/vtkQenImageReslice.h"

#include "support/qenBusyMachine.h"
#include "vtkQenResliceBenchScene.h"

#include <vtkImageReslice.h>

#include <benchmark/benchmark.h>

namespace {

using namespace qen::bench;

constexpr int Repetitions = 5;

// The share of samples in which an output differs from the library reslicer's on the same plane
// (only oblique samples that lie at a rounding boundary may).
double differingShare(vtkImageData* output, PlaneKind kind, int side) {
    vtkNew<vtkImageReslice> library;
    library->SetInputData(scene().image);
    library->SetInterpolationModeToNearestNeighbor();
    configure(library.GetPointer(), kind, side);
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

// The work's CPU time per iteration, apart from the machine's spinning threads.
struct CpuCounter {
    const BusyMachine& machine;
    double start = machine.workCpuSeconds();
    void report(benchmark::State& state) const {
        state.counters["cpu"] =
            benchmark::Counter(machine.workCpuSeconds() - start, benchmark::Counter::kAvgIterations);
    }
};

// The reslicer with its piece runners fixed: 1 samples inline, n shares the pieces with up to
// n - 1 workers, 0 keeps the filter's own choice.
class FixedRunnersReslice : public vtkQenImageReslice {
public:
    static FixedRunnersReslice* New() {
        auto* filter = new FixedRunnersReslice;
        filter->InitializeObjectBase();
        return filter;
    }
    int Runners = 0;

protected:
    int ChoosePieceRunners(const int extent[6]) override {
        return this->Runners > 0 ? this->Runners : vtkQenImageReslice::ChoosePieceRunners(extent);
    }
};

void runOurs(benchmark::State& state, PlaneKind kind, int side, int runners, bool loaded) {
    Scene& s = scene();
    vtkNew<FixedRunnersReslice> filter;
    filter->Runners = runners;
    filter->SetInputData(s.image);
    configure(filter.GetPointer(), kind, side);
    BusyMachine machine(loaded);
    CpuCounter cpu{machine};
    for (auto _ : state) {
        s.volume->link(g_vtkQenResliceIndirectImage); // once per frame, as a view does
        filter->Modified();
        filter->Update();
    }
    cpu.report(state);
    s.volume->unlink();
    state.counters["pieces"] = filter->GetNumberOfThreads();
    state.counters["differing"] = differingShare(filter->GetOutput(), kind, side);
}

// plane, loaded
void BM_QenImageReslice(benchmark::State& state) {
    runOurs(state, PlaneKind(state.range(0)), 512, 0, state.range(1) != 0);
}

// plane, loaded; the library's default thread count.
void BM_VtkImageReslice(benchmark::State& state) {
    Scene& s = scene();
    vtkNew<vtkImageReslice> filter;
    filter->SetInputData(s.image);
    filter->SetInterpolationModeToNearestNeighbor();
    configure(filter.GetPointer(), PlaneKind(state.range(0)));
    BusyMachine machine(state.range(1) != 0);
    CpuCounter cpu{machine};
    for (auto _ : state) {
        filter->Modified();
        filter->Update();
    }
    cpu.report(state);
    state.counters["threads"] = filter->GetNumberOfThreads();
}

// plane, side, runners: slices around the inline threshold, inline (1), with every idle worker
// (64) and as the filter chooses (0).
void BM_QenImageResliceSize(benchmark::State& state) {
    runOurs(state, PlaneKind(state.range(0)), int(state.range(1)), int(state.range(2)), false);
}

// plane, pieces, runners: how the piece count and the runners share a 512 x 512 slice on a quiet
// machine.
void BM_QenImageReslicePieces(benchmark::State& state) {
    Scene& s = scene();
    vtkNew<FixedRunnersReslice> filter;
    filter->Runners = int(state.range(2));
    filter->SetNumberOfThreads(int(state.range(1)));
    filter->SetInputData(s.image);
    configure(filter.GetPointer(), PlaneKind(state.range(0)));
    BusyMachine machine(false);
    CpuCounter cpu{machine};
    for (auto _ : state) {
        s.volume->link(g_vtkQenResliceIndirectImage);
        filter->Modified();
        filter->Update();
    }
    cpu.report(state);
    s.volume->unlink();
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

// One piece, sampled on the calling thread, against one thread without SMP: the cost per sample
// apart from the threads.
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

void planes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("plane");
    for (int kind : {Axial, Sagittal, Oblique, ObliqueSlab})
        benchmark->Arg(kind);
}

void planesQuietAndLoaded(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"plane", "loaded"});
    for (int loaded : {0, 1})
        for (int kind : {Axial, Sagittal, Oblique, ObliqueSlab})
            benchmark->Args({kind, loaded});
}

void sizesAndRunners(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"plane", "side", "runners"});
    for (int kind : {Axial, Oblique})
        for (int side : {64, 128, 192, 256, 384, 512})
            for (int runners : {1, 64, 0})
                benchmark->Args({kind, side, runners});
}

void compared(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Repetitions(Repetitions)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_QenImageReslice)->Apply(planesQuietAndLoaded)->Apply(compared);
BENCHMARK(BM_VtkImageReslice)->Apply(planesQuietAndLoaded)->Apply(compared);
BENCHMARK(BM_QenImageResliceOnePiece)->Apply(planes)->Apply(compared);
BENCHMARK(BM_VtkImageResliceOneThread)->Apply(planes)->Apply(compared);
BENCHMARK(BM_QenImageResliceSize)->Apply(sizesAndRunners)->Apply(compared)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QenImageReslicePieces)
    ->ArgNames({"plane", "pieces", "runners"})
    ->ArgsProduct({{Oblique}, {1, 6, 12}, {1, 2, 3, 6}})
    ->Apply(compared);
BENCHMARK(BM_QenImageResliceColdCubes)
    ->Arg(Axial)
    ->Arg(Oblique)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
