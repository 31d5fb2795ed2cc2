// GL calls of a stable scene, 500 rectangles and 200 textured quads in 4 textures, counted through
// the entry-point table per draw, with the renderer's state caches on and off in the same run;
// and the time of one such frame on llvmpipe.
#include "core/media/qenImage.h"
#include "core/rendering/qenTexture.h"
#include "glue-opengl/qenGLFunctions.h"
#include "qenGLBenchContext.h"
#include "support/qenGLCallCounter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::Rect;

constexpr int Rectangles = 500;
constexpr int TexturedQuads = 200;
constexpr int Textures = 4;
constexpr int Draws = Rectangles + TexturedQuads;

// A user-interface-like frame: rows of rectangles in five colours, then icons grouped by texture.
void drawScene(qen::RendererOpenGL& renderer, const std::vector<qen::SmartPointer<qen::Texture>>& textures) {
    const Float4 palette[5] = {Float4(0.1f, 0.1f, 0.1f, 1), Float4(0.96f, 0.57f, 0.12f, 1),
                               Float4(0.5f, 0.5f, 0.5f, 1), Float4(1, 1, 1, 0.5f),
                               Float4(0.05f, 0.49f, 1, 1)};
    renderer.start();
    renderer.clearInternal(Float4(0, 0, 0, 1));
    for (int i = 0; i < Rectangles; ++i) {
        const float x = float(i % 25) * 10;
        const float y = float(i / 25) * 12;
        renderer.pushColor(palette[i / 100]);
        renderer.drawRectInternal(Rect{Float2(x, y), Float2(x + 9, y + 10)});
        renderer.popColor();
    }
    for (int i = 0; i < TexturedQuads; ++i) {
        const float x = float(i % 20) * 12;
        const float y = float(i / 20) * 12 + 4;
        renderer.drawTextureInternal(textures[size_t(i * Textures / TexturedQuads)].get(),
                                     Rect{Float2(x, y), Float2(x + 12, y + 12)},
                                     Rect{Float2(0, 0), Float2(1, 1)}, 0);
    }
    renderer.flushInternal();
}

void BM_RendererSceneGLCalls(benchmark::State& state) {
    qen::bench::GLBenchContext gl(state, 256, 256);
    if (!gl.ready())
        return;
    std::vector<qen::SmartPointer<qen::Texture>> textures;
    for (int i = 0; i < Textures; ++i) {
        qen::Image icon(204, {12, 12});
        for (uint32_t b = 0; b < icon.m_buffer.length(); ++b)
            icon.m_buffer.data()[b] = static_cast<unsigned char>(b * (i + 3));
        textures.emplace_back(gl.renderer->createTextureInternal());
        textures.back()->uploadData(icon);
    }
    const auto callsPerFrame = [&](bool caching) {
        gl.renderer->m_stateCaching = caching;
        drawScene(*gl.renderer, textures); // the first frame sets the textures' sampling
        qen::test::GLCallCounter counter;
        drawScene(*gl.renderer, textures);
        return double(counter.total());
    };
    const double cached = callsPerFrame(true);
    const double uncached = callsPerFrame(false);
    gl.renderer->m_stateCaching = true;
    for (auto _ : state) {
        drawScene(*gl.renderer, textures);
        qen::gl.Finish();
    }
    state.counters["calls_per_draw"] = cached / Draws;
    state.counters["calls_per_draw_uncached"] = uncached / Draws;
    state.counters["cached_vs_uncached"] = cached / uncached;
}
BENCHMARK(BM_RendererSceneGLCalls)->Unit(benchmark::kMillisecond);

} // namespace
