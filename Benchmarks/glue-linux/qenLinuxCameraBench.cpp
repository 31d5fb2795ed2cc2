// Cost of one 640 × 480 webcam frame on the camera's path: the frame made BGRA8 (a BGR24 one
// widened, a YUYV one converted by its range), then an image of format 500 (Y plane and
// interleaved UV) filled in full range, once on the calling thread alone and once with a System
// lending its workers, as in the program. The peer is libyuv on the same frame: RAWToARGB +
// ARGBToNV12, and RGB24ToARGB + ARGBToNV12 (libyuv's RGB24 is V4L2's BGR24 byte order; RAW is its
// mirror, and costs the same).
#include "core/media/qenImage.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-linux/qenLinuxCamera.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;

// A frame with some structure, so no path meets only one value.
std::vector<unsigned char> cameraFrame(int bytesPerPixel = 3) {
    std::vector<unsigned char> frame(size_t(Width) * Height * size_t(bytesPerPixel));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>((i * 37) ^ (i >> 9));
    return frame;
}

// The camera's frame path through its converter. Range 0: the calling thread alone; 1: with a
// System lending its workers. Range 1: 0 when every image is let go before the next frame (the
// converter fills it again), 8 when the last eight are still held (each frame a new image).
// Range 2: 0 for a BGR24 frame, 1 for a YUYV one in limited range.
void BM_LinuxCameraFrameTo500(benchmark::State& state) {
    const bool withSystem = state.range(0) != 0;
    if (withSystem)
        qen::System::initialize();
    using Layout = qen::LinuxVideoDevice::Layout;
    const Layout layout = state.range(2) ? Layout::YUYV : Layout::BGR24;
    const std::vector<unsigned char> pixels = cameraFrame(qen::LinuxVideoDevice::bytesPerPixel(layout));
    const qen::LinuxVideoDevice::Frame frame{
        pixels.data(), layout, qen::YUVMatrix::BT601Limited, Width, Height, pixels.size(), 0};
    qen::LinuxCameraFrameConverter converter(500, Width, Height);
    std::vector<qen::SmartPointer<qen::Image>> held(size_t(state.range(1)));
    size_t next = 0;
    for (auto _ : state) {
        converter.load(frame);
        qen::SmartPointer<qen::Image> image = converter.image();
        benchmark::DoNotOptimize(image->m_planeData[1]);
        if (!held.empty())
            held[next++ % held.size()] = image;
    }
    held.clear();
    if (withSystem)
        qen::System::deinitialize();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinuxCameraFrameTo500)
    ->ArgNames({"system", "held", "yuyv"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 8, 0})
    ->Args({1, 8, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMicrosecond);

// libyuv's whole-frame conversions into buffers kept across frames.
template <int (*ToARGB)(const uint8_t*, int, uint8_t*, int, int, int)>
void libyuvFrameToNV12(benchmark::State& state) {
    const std::vector<unsigned char> frame = cameraFrame();
    std::vector<unsigned char> argb(size_t(Width) * Height * 4);
    std::vector<unsigned char> y(size_t(Width) * Height), uv(size_t(Width) * Height / 2);
    for (auto _ : state) {
        ToARGB(frame.data(), Width * 3, argb.data(), Width * 4, Width, Height);
        benchmark::DoNotOptimize(
            libyuv::ARGBToNV12(argb.data(), Width * 4, y.data(), Width, uv.data(), Width, Width, Height));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LibyuvRAWToARGBToNV12(benchmark::State& state) {
    libyuvFrameToNV12<libyuv::RAWToARGB>(state);
}
BENCHMARK(BM_LibyuvRAWToARGBToNV12)->Unit(benchmark::kMicrosecond);

void BM_LibyuvRGB24ToARGBToNV12(benchmark::State& state) {
    libyuvFrameToNV12<libyuv::RGB24ToARGB>(state);
}
BENCHMARK(BM_LibyuvRGB24ToARGBToNV12)->Unit(benchmark::kMicrosecond);

// The widening alone, the camera's own part of the path.
void BM_LinuxCameraWidenBGR24(benchmark::State& state) {
    const std::vector<unsigned char> frame = cameraFrame();
    std::vector<unsigned char> bgra(size_t(Width) * Height * 4);
    for (auto _ : state) {
        qen::widenBGR24ToBGRA8(frame.data(), size_t(Width) * Height, bgra.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LinuxCameraWidenBGR24)->Unit(benchmark::kMicrosecond);

} // namespace
