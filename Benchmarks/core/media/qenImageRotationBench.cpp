// Quarter turns of a 1920 x 1080 picture against libyuv's rotators in the same run (SIMD, one
// thread): RGBA8 against ARGBRotate, L8 against RotatePlane. Ours splits the rows into at most
// eight bands on the worker threads.
#include "core/media/qenImage.h"

#include "qenImageBench.h"

#include <benchmark/benchmark.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>

namespace {

using qen::Image;
using qen::IVec2;

constexpr IVec2<int> FullHD(1920, 1080);

// The destination starts without format or size and outlives the loop, so setting it up is left to
// rotateFrom, and later passes reuse the same object.
void BM_RotateOurs(benchmark::State& state, qen::FormatID format) {
    qen::bench::ScopedImageSystem system(0);
    const Image source = qen::bench::noiseImage(format, FullHD);
    Image destination;
    for (auto _ : state) {
        destination.rotateFrom(source, false, 1);
        benchmark::DoNotOptimize(destination.m_buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FullHD.x * FullHD.y);
}

void BM_RotateLibyuv(benchmark::State& state, qen::FormatID format) {
    const Image source = qen::bench::noiseImage(format, FullHD);
    // The sides are swapped because a quarter turn of 1920 × 1080 is 1080 wide and 1920 high;
    // libyuv writes into memory the caller has already allocated.
    Image destination(format, IVec2<int>(FullHD.y, FullHD.x));
    const int bytes = format == 204 ? 4 : 1;
    for (auto _ : state) {
        if (bytes == 4) {
            // Strides are in bytes and assume rows without padding: 1920 * 4 = 7680 for the
            // source, 1080 * 4 = 4320 for the destination. The width and height are the source's.
            libyuv::ARGBRotate(source.m_planeData[0], FullHD.x * 4, destination.m_planeData[0], FullHD.y * 4,
                               FullHD.x, FullHD.y, libyuv::kRotate90);
        } else {
            libyuv::RotatePlane(source.m_planeData[0], FullHD.x, destination.m_planeData[0], FullHD.y,
                                FullHD.x, FullHD.y, libyuv::kRotate90);
        }
        benchmark::DoNotOptimize(destination.m_buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FullHD.x * FullHD.y);
}

// Wall time is needed here because the calling thread's CPU time would miss the bands run by
// workers; libyuv stays on the calling thread.
BENCHMARK_CAPTURE(BM_RotateOurs, RGBA8_1920x1080_code1, 204)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RotateLibyuv, RGBA8_1920x1080_kRotate90, 204)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RotateOurs, L8_1920x1080_code1, 201)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RotateLibyuv, L8_1920x1080_kRotate90, 201)->Unit(benchmark::kMicrosecond);

} // namespace
