// Resizing against two stock resizers in the same run: stb_image_resize (generic 8-bit entry,
// alpha in channel 3 and not premultiplied, so it weights by alpha as we do) and libyuv's ARGB
// and plane scalers (SIMD, one thread, no alpha weighting). Ours runs with every worker and
// with one. Each figure is labelled with the row path it ran and the processor features it was
// chosen from.
//
// QEN_RESIZE_PATH=avx2 (or sse4.1, portable) measures a narrower processor on a wider one: our
// rows take that path and libyuv is held to the same features, so the two stay comparable.
#include "core/media/qenImage.h"
#include "core/media/qenResizeRows.h"

#include "qenImageBench.h"

#include <benchmark/benchmark.h>
#include <libyuv/cpu_id.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <stb/stb_image_resize.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using qen::Image;
using qen::IVec2;

constexpr qen::FormatID RGBA8 = 204;
constexpr qen::FormatID L8 = 201;

// The processor features above the AVX2 level (as AVX2-only processors of the time lack them),
// and those above SSE4.1.
constexpr int AboveAVX2 = libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL | libyuv::kCpuHasAVX512VNNI |
                          libyuv::kCpuHasAVX512VBMI | libyuv::kCpuHasAVX512VBMI2 |
                          libyuv::kCpuHasAVX512VBITALG | libyuv::kCpuHasAVX512VPOPCNTDQ | libyuv::kCpuHasGFNI;
constexpr int AboveSSE41 = AboveAVX2 | libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | libyuv::kCpuHasFMA3 |
                           libyuv::kCpuHasF16C | libyuv::kCpuHasSSE42;

// Applies QEN_RESIZE_PATH once, for both sides; false (with a line on standard error) for a
// path this machine cannot take, whose figures would not be the named path's.
bool choosePath() {
    static const bool chosen = [] {
        const char* name = std::getenv("QEN_RESIZE_PATH");
        if (!name || !*name)
            return true;
        struct Choice {
            const char* name;
            qen::resize::RowPath path;
            int libyuvMask;
        };
        const Choice choices[] = {{"avx512bw", qen::resize::RowPath::AVX512BW, -1},
                                  {"avx2", qen::resize::RowPath::AVX2, ~AboveAVX2},
                                  {"sse4.1", qen::resize::RowPath::SSE41, ~AboveSSE41},
                                  {"portable", qen::resize::RowPath::Portable, 1}};
        for (const Choice& choice : choices) {
            if (std::strcmp(choice.name, name) != 0)
                continue;
            if (!qen::resize::useRowPath(choice.path))
                break;
            libyuv::MaskCpuFlags(choice.libyuvMask);
            return true;
        }
        std::fprintf(stderr, "QEN_RESIZE_PATH=%s: not a path this machine takes\n", name);
        return false;
    }();
    return chosen;
}

// Our label: the path that ran and the processor features it was chosen from.
std::string oursLabel() {
    return std::string(qen::resize::rowPath()) + " of [" + qen::resize::processorFeatures() + "]";
}

// libyuv's: the widest features it was allowed.
std::string libyuvLabel() {
    std::string features;
    for (const auto& [flag, name] :
         {std::pair{libyuv::kCpuHasAVX512BW, "avx512bw"}, std::pair{libyuv::kCpuHasAVX2, "avx2"},
          std::pair{libyuv::kCpuHasAVX, "avx"}, std::pair{libyuv::kCpuHasSSE41, "sse4.1"},
          std::pair{libyuv::kCpuHasSSSE3, "ssse3"}}) {
        if (libyuv::TestCpuFlag(flag))
            features += features.empty() ? name : std::string(" ") + name;
    }
    return "libyuv [" + (features.empty() ? std::string("portable") : features) + "]";
}

// The source pictures: noise in every byte, or (RGBA8) with every pixel opaque.
enum class Alpha { Varied, Opaque };

Image sourceImage(qen::FormatID format, IVec2<int> size, Alpha alpha) {
    return alpha == Alpha::Opaque ? qen::bench::opaqueNoiseImage(format, size)
                                  : qen::bench::noiseImage(format, size);
}

void BM_ResizeOurs(benchmark::State& state, qen::FormatID format, IVec2<int> from, IVec2<int> to,
                   unsigned workers, Alpha alpha) {
    if (!choosePath()) {
        state.SkipWithError("QEN_RESIZE_PATH names a path this machine cannot take");
        return;
    }
    qen::bench::ScopedImageSystem system(workers);
    const Image source = sourceImage(format, from, alpha);
    Image destination(format, to);
    for (auto _ : state) {
        destination.resizeFrom(source);
        benchmark::DoNotOptimize(destination.m_buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * to.x * to.y);
    state.SetLabel(oursLabel());
}

void BM_ResizeStb(benchmark::State& state, IVec2<int> from, IVec2<int> to, stbir_filter filter) {
    const Image source = qen::bench::noiseImage(RGBA8, from);
    Image destination(RGBA8, to);
    for (auto _ : state) {
        stbir_resize_uint8_generic(source.m_planeData[0], from.x, from.y, 0, destination.m_planeData[0], to.x,
                                   to.y, 0, 4, 3, 0, STBIR_EDGE_CLAMP, filter, STBIR_COLORSPACE_LINEAR,
                                   nullptr);
        benchmark::DoNotOptimize(destination.m_buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * to.x * to.y);
}

void BM_ResizeLibyuv(benchmark::State& state, qen::FormatID format, IVec2<int> from, IVec2<int> to,
                     libyuv::FilterMode filter, Alpha alpha) {
    if (!choosePath()) {
        state.SkipWithError("QEN_RESIZE_PATH names a path this machine cannot take");
        return;
    }
    const Image source = sourceImage(format, from, alpha);
    Image destination(format, to);
    for (auto _ : state) {
        if (format == L8) {
            libyuv::ScalePlane(source.m_planeData[0], from.x, from.x, from.y, destination.m_planeData[0],
                               to.x, to.x, to.y, filter);
        } else {
            libyuv::ARGBScale(source.m_planeData[0], from.x * 4, from.x, from.y, destination.m_planeData[0],
                              to.x * 4, to.x, to.y, filter);
        }
        benchmark::DoNotOptimize(destination.m_buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * to.x * to.y);
    state.SetLabel(libyuvLabel());
}

// Repetitions come from the command line (--benchmark_repetitions, with
// --benchmark_enable_random_interleaving so ours and the peers see the same moments of a busy
// machine): set here, they would override it.
void comparedResize(benchmark::internal::Benchmark* benchmark) {
    benchmark->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
}

// Each case: ours with every worker and with one, then the peers.
#define QEN_RESIZE_CASE_OF(name, format, from, to, yuvFilter, alpha)                                         \
    BENCHMARK_CAPTURE(BM_ResizeOurs, name##_all, format, from, to, 0u, alpha)->Apply(comparedResize);        \
    BENCHMARK_CAPTURE(BM_ResizeOurs, name##_one, format, from, to, 1u, alpha)->Apply(comparedResize);        \
    BENCHMARK_CAPTURE(BM_ResizeLibyuv, name, format, from, to, yuvFilter, alpha)->Apply(comparedResize)
#define QEN_RESIZE_CASE(name, format, from, to, yuvFilter)                                                   \
    QEN_RESIZE_CASE_OF(name, format, from, to, yuvFilter, Alpha::Varied)

QEN_RESIZE_CASE(RGBA8_1024_to_256, RGBA8, IVec2<int>(1024, 1024), IVec2<int>(256, 256), libyuv::kFilterBox);
BENCHMARK_CAPTURE(BM_ResizeStb, RGBA8_1024_to_256_box, IVec2<int>(1024, 1024), IVec2<int>(256, 256),
                  STBIR_FILTER_BOX)
    ->Apply(comparedResize);

QEN_RESIZE_CASE(RGBA8_1024_to_1536, RGBA8, IVec2<int>(1024, 1024), IVec2<int>(1536, 1536),
                libyuv::kFilterBilinear);
BENCHMARK_CAPTURE(BM_ResizeStb, RGBA8_1024_to_1536_triangle, IVec2<int>(1024, 1024), IVec2<int>(1536, 1536),
                  STBIR_FILTER_TRIANGLE)
    ->Apply(comparedResize);

// The same two with opaque pictures (photos, thumbnails, camera frames), which take the
// opaque sums where they have them.
QEN_RESIZE_CASE_OF(RGBA8_1024_to_256_opaque, RGBA8, IVec2<int>(1024, 1024), IVec2<int>(256, 256),
                   libyuv::kFilterBox, Alpha::Opaque);
QEN_RESIZE_CASE_OF(RGBA8_1024_to_1536_opaque, RGBA8, IVec2<int>(1024, 1024), IVec2<int>(1536, 1536),
                   libyuv::kFilterBilinear, Alpha::Opaque);

QEN_RESIZE_CASE(RGBA8_4032x3024_to_64, RGBA8, IVec2<int>(4032, 3024), IVec2<int>(64, 64), libyuv::kFilterBox);
BENCHMARK_CAPTURE(BM_ResizeStb, RGBA8_4032x3024_to_64_box, IVec2<int>(4032, 3024), IVec2<int>(64, 64),
                  STBIR_FILTER_BOX)
    ->Apply(comparedResize);

// Two passes: the width averaged, the height interpolated.
QEN_RESIZE_CASE(RGBA8_1000x100_to_100x200, RGBA8, IVec2<int>(1000, 100), IVec2<int>(100, 200),
                libyuv::kFilterBox);
BENCHMARK_CAPTURE(BM_ResizeStb, RGBA8_1000x100_to_100x200_box, IVec2<int>(1000, 100), IVec2<int>(100, 200),
                  STBIR_FILTER_BOX)
    ->Apply(comparedResize);
BENCHMARK_CAPTURE(BM_ResizeStb, RGBA8_1000x100_to_100x200_triangle, IVec2<int>(1000, 100),
                  IVec2<int>(100, 200), STBIR_FILTER_TRIANGLE)
    ->Apply(comparedResize);

QEN_RESIZE_CASE(L8_4096_to_1024, L8, IVec2<int>(4096, 4096), IVec2<int>(1024, 1024), libyuv::kFilterBox);
QEN_RESIZE_CASE(L8_1024_to_1536, L8, IVec2<int>(1024, 1024), IVec2<int>(1536, 1536), libyuv::kFilterBilinear);

} // namespace
