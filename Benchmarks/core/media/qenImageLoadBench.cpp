// PNG decoding of a 512 × 512 RGBA interface picture, 2048 × 2048 photo-like RGB and RGBA
// pictures and a 2048 × 2048 16-bit grey one: Image::loadFrom (LodePNG, from a mapped file)
// against libpng's low-level API and stb_image, both to RGBA8 from memory, all with glibc's
// allocator as it starts; then Image::loadFrom again with the client's setting of the allocator
// (qenLinuxAllocator.h), which, once made, holds for the rest of the process. Items are pixels.
// Every case runs five times; compare the medians of a run made with
// --benchmark_enable_random_interleaving=true, filtered to leave out BM_LoadPNGImageClientAllocator,
// and of a run without interleaving for the allocator's two figures. Time is wall time, CPU the
// whole process's.
#include "core/media/qenImage.h"
#include "glue-linux/qenLinuxAllocator.h"

#include "support/qenPNGFixtures.h"

#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Picture {
    const char* name;
    std::string file;
    std::string path;
};

// The picture written once to a temporary file, removed at exit.
const Picture& picture(int which) {
    static Picture pictures[4] = {
        {"interface 512x512 RGBA",
         qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_RGBA, 8, 512, 512, false, 1, true)),
         ""},
        {"photo 2048x2048 RGB",
         qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_RGB, 8, 2048, 2048, false, 2, true)),
         ""},
        {"photo 2048x2048 RGBA",
         qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_RGBA, 8, 2048, 2048, false, 3, true)),
         ""},
        {"grey 2048x2048 16-bit",
         qen::test::encodePNG(qen::test::makePNGPicture(PNG_COLOR_TYPE_GRAY, 16, 2048, 2048, false, 4, true)),
         ""},
    };
    Picture& p = pictures[which];
    if (p.path.empty()) {
        char path[] = "/tmp/qen-bench-png-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0 || write(fd, p.file.data(), p.file.size()) != ssize_t(p.file.size()))
            std::abort();
        close(fd);
        p.path = path;
        static struct Cleanup {
            ~Cleanup() {
                for (const Picture& q : pictures)
                    if (!q.path.empty())
                        unlink(q.path.c_str());
            }
        } cleanup;
    }
    return p;
}

// Set once the client's allocator setting is in force: the cases that measure glibc's defaults
// refuse to run after it.
bool g_clientAllocator = false;

bool skippedUnderTheClientAllocator(benchmark::State& state) {
    if (!g_clientAllocator)
        return false;
    state.SkipWithError("the client's allocator setting is in force: run these cases before it");
    return true;
}

void pixelRate(benchmark::State& state, int which) {
    const int side = which == 0 ? 512 : 2048;
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
    state.SetLabel(picture(which).name);
}

void comparedLoad(benchmark::internal::Benchmark* benchmark) {
    benchmark->UseRealTime()->MeasureProcessCPUTime()->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
        benchmark::kMillisecond);
}

void loadImages(benchmark::State& state) {
    const Picture& p = picture(int(state.range(0)));
    qen::Image image;
    for (auto _ : state) {
        if (!image.loadFrom(p.path.c_str()))
            state.SkipWithError("load failed");
    }
    pixelRate(state, int(state.range(0)));
}

void BM_LoadPNGImage(benchmark::State& state) {
    if (!skippedUnderTheClientAllocator(state))
        loadImages(state);
}
BENCHMARK(BM_LoadPNGImage)->DenseRange(0, 3)->Apply(comparedLoad);

void BM_LoadPNGLibpng(benchmark::State& state) {
    const Picture& p = picture(int(state.range(0)));
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    if (skippedUnderTheClientAllocator(state))
        return;
    for (auto _ : state) {
        if (!qen::test::decodePNGToRGBA8(p.file, pixels, width, height))
            state.SkipWithError("libpng failed");
    }
    pixelRate(state, int(state.range(0)));
}
BENCHMARK(BM_LoadPNGLibpng)->DenseRange(0, 3)->Apply(comparedLoad);

void BM_LoadPNGStb(benchmark::State& state) {
    const Picture& p = picture(int(state.range(0)));
    if (skippedUnderTheClientAllocator(state))
        return;
    for (auto _ : state) {
        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(p.file.data()),
                                                int(p.file.size()), &width, &height, &channels, 4);
        if (!pixels)
            state.SkipWithError("stb_image failed");
        stbi_image_free(pixels);
    }
    pixelRate(state, int(state.range(0)));
}
BENCHMARK(BM_LoadPNGStb)->DenseRange(0, 3)->Apply(comparedLoad);

// Registered last, so that without interleaving it runs after every case of glibc's defaults.
void BM_LoadPNGImageClientAllocator(benchmark::State& state) {
    if (!g_clientAllocator) {
        qen::keepLargeBlocksInTheHeap();
        g_clientAllocator = true;
    }
    loadImages(state);
}
BENCHMARK(BM_LoadPNGImageClientAllocator)->DenseRange(0, 3)->Apply(comparedLoad);

} // namespace
