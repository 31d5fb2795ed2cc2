// Reslicing a 512 x 512 x 400 volume of 16-bit voxels into 512 x 512 samples, nearest neighbour:
// the bricked reslicer (all cubes in memory) against the library's reslicer on the same volume
// held contiguously, at the bricked reslicer's piece count and at the library's default. Also the
// bricked reslicer with no cube in memory (every touched cube loaded by the pieces), in cubes/s.
#include "core-kova/vtkQenImageReslice.h"

#include "core/system/qenSystem.h"
#include "support/qenTestCubeVolume.h"

#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkShortArray.h>
#include <vtkSmartPointer.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using qen::test::TestCubeVolume;

constexpr int SizeX = 512, SizeY = 512, SizeZ = 400;

// The volume, its cubes all loaded, and the contiguous image over the same voxels; made once.
struct Scene {
    std::unique_ptr<TestCubeVolume> volume;
    vtkSmartPointer<vtkImageData> image;

    Scene() {
        if (!qen::internal::g_system)
            qen::System::initialize();
        volume = std::make_unique<TestCubeVolume>(SizeX, SizeY, SizeZ, 2);
        volume->fillPattern();
        volume->loadAll();
        vtkNew<vtkShortArray> scalars;
        scalars->SetArray(reinterpret_cast<short*>(volume->voxels()), vtkIdType(SizeX) * SizeY * SizeZ, 1);
        image = vtkSmartPointer<vtkImageData>::New();
        image->SetExtent(0, SizeX - 1, 0, SizeY - 1, 0, SizeZ - 1);
        image->GetPointData()->SetScalars(scalars);
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

enum PlaneKind { Axial, Sagittal, Oblique, ObliqueSlab };

// Direction cosines (as matrix columns) of 30 degrees about x, then 20 degrees about y.
void obliqueAxes(vtkMatrix4x4* axes) {
    const double rad = std::acos(-1.0) / 180.0;
    const double cx = std::cos(30 * rad), sx = std::sin(30 * rad);
    const double cy = std::cos(20 * rad), sy = std::sin(20 * rad);
    const double rotation[3][3] = {{cy, sy * sx, sy * cx}, {0, cx, -sx}, {-sy, cy * sx, cy * cx}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            axes->SetElement(r, c, rotation[r][c]);
}

template <class Filter>
void configure(Filter* filter, PlaneKind kind) {
    vtkNew<vtkMatrix4x4> axes;
    int slices = 1;
    switch (kind) {
    case Axial:
        axes->SetElement(2, 3, 200.3);
        filter->SetOutputOrigin(-0.25, -0.25, 0);
        break;
    case Sagittal: {
        // Output x along input y, output y along input z.
        const double columns[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                axes->SetElement(r, c, columns[c][r]);
        axes->SetElement(0, 3, 256.3);
        filter->SetOutputOrigin(-0.25, -55.75, 0);
        break;
    }
    case ObliqueSlab:
        slices = 21;
        [[fallthrough]];
    case Oblique:
        obliqueAxes(axes);
        axes->SetElement(0, 3, 255.8);
        axes->SetElement(1, 3, 255.8);
        axes->SetElement(2, 3, 199.8);
        filter->SetOutputOrigin(-255.75, -255.75, -0.5 * (slices - 1));
        break;
    }
    filter->SetResliceAxes(axes);
    filter->SetOutputSpacing(1, 1, 1);
    filter->SetOutputExtent(0, 511, 0, 511, 0, slices - 1);
    filter->SetOutputDimensionality(slices > 1 ? 3 : 2);
}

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

int ourPieces() {
    scene();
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
