// Image conversion of a 1920 × 1080 camera frame: the banded YUV kernels for 1, 2 and all
// logical processors against libyuv's whole-frame conversions on one thread; and the dithered
// 16-bit packings of a 1024 × 1024 picture. Items are pixels, so rates read as pixels per second.
#include "core/media/qenImage.h"
#include "core/system/qenSystem.h"

#include "support/qenImageFixtures.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

namespace {

using qen::Image;

// Both sides are even, so a 4:2:0 chroma plane is exactly 960 × 540 and `Width / 2` loses nothing.
constexpr int Width = 1920;
constexpr int Height = 1080;

// The system singleton for one benchmark run, with the given worker count (0: all processors).
struct ScopedSystem {
    // The count can be set only after `initialize`, which provides `g_system`; 0 leaves the count
    // found there.
    explicit ScopedSystem(unsigned workers) {
        qen::System::initialize();
        if (workers)
            qen::internal::g_system->logicalProcessorCount = workers;
    }
    ~ScopedSystem() { qen::System::deinitialize(); }
};

// The fixed seed gives our conversion and libyuv's the same source bytes for a given format and
// size.
Image noise(qen::FormatID format, int width, int height) {
    Image image(format, {width, height});
    qen::test::fillNoise(image, 1);
    return image;
}

// A frame is 1920 × 1080 = 2 073 600 pixels; the product is taken in 64 bits because a signed
// 32-bit one would overflow at 1036 iterations.
void frameRate(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * Width * Height);
}

void BM_ConvertBGRA8ToI420(benchmark::State& state) {
    // Declared before the images, so it is destroyed after them and the system outlives both.
    ScopedSystem system(unsigned(state.range(0)));
    const Image source = noise(209, Width, Height);
    Image destination(501, {Width, Height});
    for (auto _ : state)
        benchmark::DoNotOptimize(destination.convertFrom(source));
    frameRate(state);
}
// Wall time is what counts here: the main thread's CPU time would leave out the work done by other
// threads.
BENCHMARK(BM_ConvertBGRA8ToI420)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();

void BM_LibyuvARGBToI420(benchmark::State& state) {
    const Image source = noise(209, Width, Height);
    Image destination(501, {Width, Height});
    for (auto _ : state) {
        // libyuv names ARGB after the little-endian word, so its bytes lie in memory as B, G, R,
        // A, the order of format 209. The strides are in bytes and assume rows without padding:
        // 1920 × 4 = 7680 for the pixels, 1920 for luma and 960 for each chroma plane.
        libyuv::ARGBToI420(source.m_planeData[0], Width * 4, destination.m_planeData[0], Width,
                           destination.m_planeData[1], Width / 2, destination.m_planeData[2], Width / 2,
                           Width, Height);
        // Makes the compiler treat the written pixels as observed, so the stores cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    frameRate(state);
}
BENCHMARK(BM_LibyuvARGBToI420)->UseRealTime();

void BM_ConvertI420ToBGRA8(benchmark::State& state) {
    ScopedSystem system(unsigned(state.range(0)));
    const Image source = noise(501, Width, Height);
    Image destination(209, {Width, Height});
    for (auto _ : state)
        benchmark::DoNotOptimize(destination.convertFrom(source));
    frameRate(state);
}
BENCHMARK(BM_ConvertI420ToBGRA8)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();

void BM_LibyuvI420ToARGB(benchmark::State& state) {
    const Image source = noise(501, Width, Height);
    Image destination(209, {Width, Height});
    for (auto _ : state) {
        // The planes go in as Y, U, V, the order in which format 501 is handed to libyuv
        // throughout; swapping the last two would exchange the colour differences.
        libyuv::I420ToARGB(source.m_planeData[0], Width, source.m_planeData[1], Width / 2,
                           source.m_planeData[2], Width / 2, destination.m_planeData[0], Width * 4, Width,
                           Height);
        benchmark::ClobberMemory();
    }
    frameRate(state);
}
BENCHMARK(BM_LibyuvI420ToARGB)->UseRealTime();

// The camera's frames to the screen: two steps through a temporary 501 image.
void BM_ConvertNV12ToBGRA8(benchmark::State& state) {
    ScopedSystem system(unsigned(state.range(0)));
    const Image source = noise(500, Width, Height);
    Image destination(209, {Width, Height});
    for (auto _ : state)
        benchmark::DoNotOptimize(destination.convertFrom(source));
    frameRate(state);
}
BENCHMARK(BM_ConvertNV12ToBGRA8)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();

void BM_LibyuvNV12ToARGB(benchmark::State& state) {
    const Image source = noise(500, Width, Height);
    Image destination(209, {Width, Height});
    for (auto _ : state) {
        // NV12 keeps U and V interleaved in one plane: 960 pairs of 2 bytes make a stride of
        // `Width`, not half of it.
        libyuv::NV12ToARGB(source.m_planeData[0], Width, source.m_planeData[1], Width,
                           destination.m_planeData[0], Width * 4, Width, Height);
        benchmark::ClobberMemory();
    }
    frameRate(state);
}
BENCHMARK(BM_LibyuvNV12ToARGB)->UseRealTime();

// The benchmark's argument is the destination format itself, so one body serves all three
// packings.
void BM_ConvertDithered(benchmark::State& state) {
    const qen::FormatID to = qen::FormatID(state.range(0));
    const Image source = noise(204, 1024, 1024);
    Image destination(to, {1024, 1024});
    for (auto _ : state)
        benchmark::DoNotOptimize(destination.convertFrom(source));
    // Counted here and not by `frameRate`, whose frame size differs from this 1024 × 1024 picture.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 1024);
    // Anything other than 206 and 207 is labelled RGBA5551, so a further format in the list below
    // needs its own label here.
    state.SetLabel(to == 206 ? "RGB565" : to == 207 ? "RGBA4444" : "RGBA5551");
}
BENCHMARK(BM_ConvertDithered)->Arg(206)->Arg(207)->Arg(208);

} // namespace
