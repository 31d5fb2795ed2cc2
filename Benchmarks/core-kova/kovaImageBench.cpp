// The image's costs against VTK doing the same by hand: the road of a cube volume (initialise,
// import a placeholder by reference, the first VTK image data) against building that vtkImageData
// directly over the same pointer, with the bytes allocated per road at several volume sizes; summing
// a 256³ volume through the image's VTK scalars against a plain VTK image; copying 200 MiB into a
// channel against memcpy; and 400 slices imported one by one into one volume against one memcpy.
#include "core-kova/kovaImage.h"
#include "support/qenAllocationCounter.h"

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkUnsignedShortArray.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace kova;

// Address space that is never touched: the placeholder of a cube volume.
class Placeholder {
public:
    Placeholder()
        : m_Memory(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~Placeholder() { munmap(m_Memory, 4096); }
    void* get() const { return m_Memory; }

private:
    void* m_Memory;
};

PixelType UShort() {
    return MakeScalarPixelType(ComponentType::UnsignedShort);
}

Vector3D Spacing() {
    Vector3D spacing;
    spacing[0] = 0.7f;
    spacing[1] = 0.7f;
    spacing[2] = 1.25f;
    return spacing;
}

// Arguments: columns (= rows) and slices.
void BM_CubeRoad(benchmark::State& state) {
    const Placeholder placeholder;
    const unsigned int sizes[] = {unsigned(state.range(0)), unsigned(state.range(0)),
                                  unsigned(state.range(1))};
    Point3D origin;
    origin.Fill(-100);
    std::size_t bytes = 0, allocations = 0;
    for (auto _ : state) {
        qen::test::AllocationCounter counter;
        Image::Pointer image = Image::New();
        image->Initialize(UShort(), 3, sizes, 1);
        image->GetGeometry(0)->SetSpacing(Spacing());
        image->SetImportChannel(placeholder.get(), 0, Image::ReferenceImportedMemory);
        image->GetGeometry(0)->SetOrigin(origin);
        benchmark::DoNotOptimize(image->GetVtkImageData(0, 0));
        bytes = counter.allocatedBytes();
        allocations = counter.allocations();
        state.PauseTiming();
        image = nullptr;
        state.ResumeTiming();
    }
    state.counters["bytes_per_road"] = double(bytes);
    state.counters["allocations_per_road"] = double(allocations);
    state.counters["voxels"] = double(sizes[0]) * sizes[1] * sizes[2];
}
BENCHMARK(BM_CubeRoad)
    ->Args({512, 400})
    ->Args({256, 400})
    ->Args({1024, 400})
    ->Args({512, 40})
    ->Unit(benchmark::kMicrosecond);

// The same vtkImageData built by hand over the same pointer.
void BM_CubeRoadByHand(benchmark::State& state) {
    const Placeholder placeholder;
    const int d0 = int(state.range(0)), d2 = int(state.range(1));
    for (auto _ : state) {
        vtkImageData* data = vtkImageData::New();
        data->SetDimensions(d0, d0, d2);
        data->SetSpacing(0.7, 0.7, 1.25);
        vtkUnsignedShortArray* scalars = vtkUnsignedShortArray::New();
        scalars->SetNumberOfComponents(1);
        scalars->SetVoidArray(placeholder.get(), vtkIdType(d0) * d0 * d2, 1);
        data->GetPointData()->SetScalars(scalars);
        scalars->Delete();
        benchmark::DoNotOptimize(data);
        state.PauseTiming();
        data->Delete();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CubeRoadByHand)->Args({512, 400})->Unit(benchmark::kMicrosecond);

constexpr int SumEdge = 256;

// Out of line, so both sides run the very same loop and differ only in where the voxels come from.
[[gnu::noinline]] std::uint64_t Sum(const unsigned short* voxels, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += voxels[i];
    return sum;
}

void FillRamp(unsigned short* voxels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        voxels[i] = static_cast<unsigned short>(i * 2654435761u >> 20);
}

void BM_SumThroughImageScalars(benchmark::State& state) {
    Image::Pointer image = Image::New();
    const unsigned int sizes[] = {SumEdge, SumEdge, SumEdge};
    image->Initialize(UShort(), 3, sizes, 1);
    const std::size_t count = std::size_t(SumEdge) * SumEdge * SumEdge;
    std::vector<unsigned short> ramp(count);
    FillRamp(ramp.data(), count);
    image->SetChannel(ramp.data(), 0);
    for (auto _ : state) {
        vtkImageData* data = image->GetVtkImageData(0, 0);
        const auto* voxels =
            static_cast<const unsigned short*>(data->GetPointData()->GetScalars()->GetVoidPointer(0));
        benchmark::DoNotOptimize(Sum(voxels, count));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(count * 2));
}
BENCHMARK(BM_SumThroughImageScalars)->Unit(benchmark::kMillisecond);

void BM_SumThroughVtkImage(benchmark::State& state) {
    vtkNew<vtkImageData> data;
    data->SetDimensions(SumEdge, SumEdge, SumEdge);
    data->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
    const std::size_t count = std::size_t(SumEdge) * SumEdge * SumEdge;
    FillRamp(static_cast<unsigned short*>(data->GetScalarPointer()), count);
    for (auto _ : state) {
        const auto* voxels = static_cast<const unsigned short*>(data->GetScalarPointer());
        benchmark::DoNotOptimize(Sum(voxels, count));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(count * 2));
}
BENCHMARK(BM_SumThroughVtkImage)->Unit(benchmark::kMillisecond);

// 200 MiB: 512 x 512 x 400 unsigned shorts.
constexpr unsigned int BigSizes[] = {512, 512, 400};
constexpr std::size_t BigBytes = std::size_t(512) * 512 * 400 * 2;
constexpr std::size_t BigSliceBytes = std::size_t(512) * 512 * 2;

std::unique_ptr<unsigned char[]> Source() {
    std::unique_ptr<unsigned char[]> source(new unsigned char[BigBytes]);
    for (std::size_t i = 0; i < BigBytes; ++i)
        source[i] = static_cast<unsigned char>(i * 31 >> 3);
    return source;
}

// Into a channel the image already holds: the copy into its own block.
void BM_SetChannel200MiB(benchmark::State& state) {
    const auto source = Source();
    Image::Pointer image = Image::New();
    image->Initialize(UShort(), 3, BigSizes, 1);
    image->SetChannel(source.get(), 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(image->SetChannel(source.get(), 0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(BigBytes));
}
BENCHMARK(BM_SetChannel200MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy200MiB(benchmark::State& state) {
    const auto source = Source();
    std::unique_ptr<unsigned char[]> target(new unsigned char[BigBytes]);
    std::memcpy(target.get(), source.get(), BigBytes);
    for (auto _ : state) {
        std::memcpy(target.get(), source.get(), BigBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(BigBytes));
}
BENCHMARK(BM_Memcpy200MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new image each time: the volume block is allocated by the first slice and filled slice by
// slice, then taken as one volume.
void BM_CombineSlices(benchmark::State& state) {
    const auto source = Source();
    for (auto _ : state) {
        Image::Pointer image = Image::New();
        image->Initialize(UShort(), 3, BigSizes, 1);
        for (int s = 0; s < 400; ++s)
            image->SetSlice(source.get() + s * BigSliceBytes, s, 0, 0);
        benchmark::DoNotOptimize(image->GetVolumeData(0, 0)->GetData());
        state.PauseTiming();
        image = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(BigBytes));
}
BENCHMARK(BM_CombineSlices)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes into a new block of the same size with one memcpy.
void BM_MemcpyVolumeIntoNewBlock(benchmark::State& state) {
    const auto source = Source();
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> target(new unsigned char[BigBytes]);
        std::memcpy(target.get(), source.get(), BigBytes);
        benchmark::DoNotOptimize(target.get());
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(BigBytes));
}
BENCHMARK(BM_MemcpyVolumeIntoNewBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
