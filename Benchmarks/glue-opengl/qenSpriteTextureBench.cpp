// qen::Sprite::getTexture through the OpenGL ES renderer on llvmpipe: a hit (the map lookup and
// the expiry re-arm), and a miss at 256 × 256 from a 512 × 512 RGBA8 PNG resource (resize, lossy
// optimisation and upload, the pixels already loaded).
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenSprite.h"
#include "glue-opengl/qenGLFunctions.h"
#include "qenGLBenchContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

// A sprite of a 512 × 512 RGBA8 resource, smooth colours with a soft round edge, loaded.
qen::SmartPointer<qen::Sprite> loadedSprite(const qen::test::TemporaryDirectory& resources) {
    qen::test::RGBAPicture picture(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            unsigned char* pixel = picture.at(x, y);
            pixel[0] = static_cast<unsigned char>(x / 2);
            pixel[1] = static_cast<unsigned char>(y / 2);
            pixel[2] = static_cast<unsigned char>((x + y) / 4 + (x * 7 + y * 3) % 5);
            const double distance = std::hypot(x - 255.5, y - 255.5);
            pixel[3] = static_cast<unsigned char>(std::clamp(int((256 - distance) * 8), 0, 255));
        }
    qen::test::writePNGFile(resources / "photo.png", picture);
    qen::internal::g_system->resourceLocator->addResourceDirectory(resources.path().c_str(), 0);
    qen::SmartPointer<qen::Sprite> sprite = qen::Sprite::createFromResource("photo.png");
    sprite->preloadData();
    return sprite;
}

void BM_SpriteGetTextureHit(benchmark::State& state) {
    qen::bench::GLBenchContext gl(state, 16, 16);
    if (!gl.ready())
        return;
    qen::test::TemporaryDirectory resources;
    qen::SmartPointer<qen::Sprite> sprite = loadedSprite(resources);
    const qen::IVec2<int> size(256, 256);
    sprite->getTexture(gl.renderer.get(), size);
    for (auto _ : state)
        benchmark::DoNotOptimize(sprite->getTexture(gl.renderer.get(), size));
}
BENCHMARK(BM_SpriteGetTextureHit);

void BM_SpriteGetTextureMiss256From512(benchmark::State& state) {
    qen::bench::GLBenchContext gl(state, 16, 16);
    if (!gl.ready())
        return;
    qen::test::TemporaryDirectory resources;
    qen::SmartPointer<qen::Sprite> sprite = loadedSprite(resources);
    qen::IVec2<int> size(256, 256);
    int format = 0;
    for (auto _ : state) {
        qen::Texture* texture = sprite->getTexture(gl.renderer.get(), size);
        format = texture ? texture->m_format : -1;
        // The upload has reached the texture before the next miss starts.
        qen::gl.Finish();
        state.PauseTiming();
        sprite->unloadTexture(size);
        state.ResumeTiming();
    }
    state.counters["texture_format"] = format;
}
BENCHMARK(BM_SpriteGetTextureMiss256From512)->Unit(benchmark::kMillisecond);

} // namespace
