// Texture optimisation scans of a 1024 × 1024 RGBA8 picture: decisions stopped by the first
// pixel that fails them, and full scans that end in a conversion. Items are pixels.
#include "core/media/qenImage.h"

#include "support/qenImageFixtures.h"

#include <benchmark/benchmark.h>

namespace {

using qen::Image;

constexpr int Side = 1024;

Image uniform(const qen::test::Bytes& pixel) {
    Image image(204, {Side, Side});
    qen::test::fillUniform(image, {pixel});
    return image;
}

void pixelRate(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

// Neither grey nor opaque from the first pixel on: both criteria stop at once, nothing is made.
void BM_OptimizeLosslessStopsAtFirstPixel(benchmark::State& state) {
    const Image source = uniform({10, 20, 30, 100});
    Image destination;
    for (auto _ : state)
        benchmark::DoNotOptimize(destination.optimizeLosslessForTextureFrom(source));
    pixelRate(state);
}
BENCHMARK(BM_OptimizeLosslessStopsAtFirstPixel);

// Grey and opaque: two full scans and the L8 result.
void BM_OptimizeLosslessFullScan(benchmark::State& state) {
    const Image source = uniform({90, 90, 90, 255});
    Image destination;
    for (auto _ : state)
        benchmark::DoNotOptimize(destination.optimizeLosslessForTextureFrom(source));
    pixelRate(state);
}
BENCHMARK(BM_OptimizeLosslessFullScan);

// Near grey, near opaque: two full scans and the L8 result.
void BM_OptimizeLossyFullScan(benchmark::State& state) {
    const Image source = uniform({100, 104, 98, 250});
    Image destination;
    for (auto _ : state)
        benchmark::DoNotOptimize(destination.optimizeLossyForTextureFrom(source));
    pixelRate(state);
}
BENCHMARK(BM_OptimizeLossyFullScan);

// Coloured from the first pixel: the grey scan stops at once, then the dithered RGBA4444 result.
void BM_OptimizeLossyColoured(benchmark::State& state) {
    Image source(204, {Side, Side});
    qen::test::fillNoise(source, 3);
    Image destination;
    for (auto _ : state)
        benchmark::DoNotOptimize(destination.optimizeLossyForTextureFrom(source));
    pixelRate(state);
}
BENCHMARK(BM_OptimizeLossyColoured);

} // namespace
