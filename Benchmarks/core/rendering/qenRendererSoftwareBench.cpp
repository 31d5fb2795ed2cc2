// Cost of the software renderer's plumbing: a draw's rows handed to the back end's queue as bands
// (async, then wait) against qen::Parallel running the same one-byte-per-row kernel, the same rows
// inline (serial mode), and a 512 × 512 RGBA8 texture upload against a memcpy of its pixels.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextureSoftware.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenParallel.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct SoftwareBenchSystem {
    SoftwareBenchSystem() { qen::System::initialize(); }
    ~SoftwareBenchSystem() { qen::System::deinitialize(); }
};

// A renderer bound to an L8 target one pixel wide and `rows` high: one byte per row.
struct SoftwareBenchTarget {
    explicit SoftwareBenchTarget(int rows)
        : image(new qen::Image(201, qen::IVec2<int>(1, rows))) {
        std::memset(image->m_planeData[0], 0, size_t(rows));
        renderer.setRenderTarget(image.get());
    }
    qen::SmartPointer<qen::Image> image;
    qen::RendererSoftware renderer;
};

// The row kernel both sides run.
struct SoftwareBenchRow {
    unsigned char* pixels;
    int rowBytes;
    void operator()(int r) const { ++pixels[r * rowBytes]; }
};

void BM_SoftwareAsync(benchmark::State& state) {
    SoftwareBenchSystem system;
    const int rows = int(state.range(0));
    SoftwareBenchTarget target(rows);
    qen::RenderBackendBase* backend = target.renderer.getBackend();
    const SoftwareBenchRow row{target.image->m_planeData[0], target.image->m_planeRowBytes[0]};
    for (auto _ : state) {
        backend->async(rows, row);
        backend->getTaskQueue().wait();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["bands"] = std::min(backend->getWorkerCount(), rows);
    benchmark::DoNotOptimize(target.image->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwareAsync)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

// The peer: the same bands through the system's data-parallel runner.
class SoftwareBenchKernel : public qen::Parallel::Kernel {
public:
    SoftwareBenchKernel(int rows, SoftwareBenchRow row)
        : m_rows(rows)
        , m_row(row) {}
    void prolog(unsigned& count) override {
        m_bands = std::clamp<unsigned>(count, 1, unsigned(m_rows));
        count = m_bands;
    }
    void kernel(unsigned index) override {
        const int first = int(int64_t(index) * m_rows / m_bands);
        const int last = int(int64_t(index + 1) * m_rows / m_bands);
        for (int r = first; r < last; ++r)
            m_row(r);
    }

private:
    int m_rows;
    unsigned m_bands = 1;
    SoftwareBenchRow m_row;
};

void BM_SoftwareAsyncParallelPeer(benchmark::State& state) {
    SoftwareBenchSystem system;
    const int rows = int(state.range(0));
    SoftwareBenchTarget target(rows);
    SoftwareBenchKernel kernel(rows, {target.image->m_planeData[0], target.image->m_planeRowBytes[0]});
    for (auto _ : state)
        kernel.execute();
    state.SetItemsProcessed(state.iterations() * rows);
    benchmark::DoNotOptimize(target.image->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwareAsyncParallelPeer)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

// Rows inline, as text is drawn: the cost per row is the loop and the call.
void BM_SoftwareAsyncSerial(benchmark::State& state) {
    SoftwareBenchSystem system;
    const int rows = int(state.range(0));
    SoftwareBenchTarget target(rows);
    qen::RenderBackendBase* backend = target.renderer.getBackend();
    backend->setSerial(true);
    const SoftwareBenchRow row{target.image->m_planeData[0], target.image->m_planeRowBytes[0]};
    for (auto _ : state) {
        backend->async(rows, row);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    benchmark::DoNotOptimize(target.image->m_planeData[0][0]);
}
BENCHMARK(BM_SoftwareAsyncSerial)->Arg(1)->Arg(64)->Arg(1024);

constexpr int SoftwareBenchTextureSide = 512;

void BM_SoftwareTextureUpload(benchmark::State& state) {
    SoftwareBenchSystem system;
    qen::RendererSoftware renderer;
    qen::SmartPointer<qen::TextureSoftware> texture(
        static_cast<qen::TextureSoftware*>(renderer.createTextureInternal()));
    qen::Image image(204, qen::IVec2<int>(SoftwareBenchTextureSide, SoftwareBenchTextureSide));
    std::memset(image.m_buffer.data(), 0x42, image.m_buffer.length());
    for (auto _ : state) {
        texture->uploadData(image);
        benchmark::DoNotOptimize(texture->m_copy.m_planeData[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * image.m_buffer.length());
}
BENCHMARK(BM_SoftwareTextureUpload);

// The peer: the same bytes with one memcpy into a buffer that is already large enough.
void BM_SoftwareTextureUploadMemcpyPeer(benchmark::State& state) {
    const size_t bytes = size_t(SoftwareBenchTextureSide) * SoftwareBenchTextureSide * 4;
    std::vector<unsigned char> source(bytes, 0x42);
    std::vector<unsigned char> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SoftwareTextureUploadMemcpyPeer);

} // namespace
