// Region statistics on a 512 x 512 unsigned 16-bit slice under a 257-point ellipse of radii
// 120 x 80: the whole computation (mask fill, outline trace, statistics), against its peer in the
// same run, a plain loop over the same mask (count, sum, minimum, maximum, then a variance pass);
// and the mask fill with the outline trace alone (a signed slice stops right after the outline).
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetRenderWindow.h"

#include <benchmark/benchmark.h>
#include <vtkImageData.h>
#include <vtkSmartPointer.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetRenderWindow;

constexpr int Size = 512;

struct RoiScene {
    RoiScene() {
        qen::System::initialize();
        for (int k = 0; k <= 256; ++k) {
            const double a = 2 * std::numbers::pi * k / 256;
            ellipse.push_back(Float2(float(256.3 + 120 * std::cos(a)), float(255.7 + 80 * std::sin(a))));
        }
        slice = makeSlice(VTK_UNSIGNED_SHORT);
        signedSlice = makeSlice(VTK_SHORT);
        // The peer's mask: the same fill the statistics make.
        mask = new qen::Image(102, qen::IVec2<int>(Size, Size));
        std::memset(mask->m_planeData[0], 0, size_t(mask->m_planeBytes[0]));
        qen::SmartPointer<qen::RendererSoftware> renderer(new qen::RendererSoftware);
        renderer->setRenderTarget(mask.get());
        renderer->getBackend()->setSerial(true);
        renderer->start();
        renderer->drawFilledPolygonInternal(int(ellipse.size()), ellipse.data());
        renderer->stop();
    }
    ~RoiScene() {
        mask = nullptr;
        qen::System::deinitialize();
    }
    static vtkSmartPointer<vtkImageData> makeSlice(int type) {
        auto image = vtkSmartPointer<vtkImageData>::New();
        image->SetDimensions(Size, Size, 1);
        image->AllocateScalars(type, 1);
        auto* p = static_cast<uint16_t*>(image->GetScalarPointer());
        for (int i = 0; i < Size * Size; ++i)
            p[i] = uint16_t((i * 37 + (i >> 9) * 11) % 4096);
        return image;
    }

    std::vector<Float2> ellipse;
    vtkSmartPointer<vtkImageData> slice;
    vtkSmartPointer<vtkImageData> signedSlice;
    qen::SmartPointer<qen::Image> mask;
};

RoiScene& scene() {
    static RoiScene instance;
    return instance;
}

void BM_RoiFeatures(benchmark::State& state) {
    RoiScene& s = scene();
    GadgetRenderWindow::Roi2DFeatures out;
    qen::Vector<Float2> outline;
    for (auto _ : state) {
        outline.clear();
        GadgetRenderWindow::computeRoi2DFeaturesOfImage(s.slice, 1, -1024, int(s.ellipse.size()),
                                                        s.ellipse.data(), out, outline);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(outline.data());
    }
    state.counters["pixels"] = out.count;
}
BENCHMARK(BM_RoiFeatures)->Unit(benchmark::kMicrosecond);

// The peer: the statistics alone over the prepared mask, as plainly as they can be written.
void BM_RoiPlainLoop(benchmark::State& state) {
    RoiScene& s = scene();
    const auto* stored = static_cast<const uint16_t*>(s.slice->GetScalarPointer());
    const unsigned char* m = s.mask->m_planeData[0];
    const int rowBytes = s.mask->m_planeRowBytes[0];
    for (auto _ : state) {
        long count = 0;
        double sum = 0, minimum = DBL_MAX, maximum = -DBL_MAX;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (m[y * rowBytes + x]) {
                    const double v = double(stored[y * Size + x]) * 1.0 - 1024.0;
                    ++count;
                    sum += v;
                    minimum = v < minimum ? v : minimum;
                    maximum = v > maximum ? v : maximum;
                }
        const double mean = sum / double(count);
        double squares = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (m[y * rowBytes + x]) {
                    const double d = double(stored[y * Size + x]) * 1.0 - 1024.0 - mean;
                    squares += d * d;
                }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(minimum);
        benchmark::DoNotOptimize(maximum);
        benchmark::DoNotOptimize(std::sqrt(squares / double(count)));
    }
}
BENCHMARK(BM_RoiPlainLoop)->Unit(benchmark::kMicrosecond);

// The mask fill and the outline trace: a signed slice is refused right after the outline.
void BM_RoiMaskAndOutline(benchmark::State& state) {
    RoiScene& s = scene();
    GadgetRenderWindow::Roi2DFeatures out;
    qen::Vector<Float2> outline;
    for (auto _ : state) {
        outline.clear();
        const bool done = GadgetRenderWindow::computeRoi2DFeaturesOfImage(
            s.signedSlice, 1, -1024, int(s.ellipse.size()), s.ellipse.data(), out, outline);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(outline.data());
    }
    state.counters["segments"] = double(outline.size() / 2);
}
BENCHMARK(BM_RoiMaskAndOutline)->Unit(benchmark::kMicrosecond);

} // namespace
