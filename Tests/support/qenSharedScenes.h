// Scenes drawn alike by the OpenGL ES and the software renderer, for the tests that compare the two
// and the benchmarks that time them. Their corners lie on whole and quarter pixels only (the GL
// rasteriser covers a pixel by its centre, the software one rounds halves away from zero, so the
// two agree everywhere but at half pixels), and tints are opaque (alpha 1) or clearly translucent.
#pragma once

#include "core/rendering/qenRenderer.h"

namespace qen::test {

// The size of the both_fills scene.
inline constexpr int BothFillsSide = 256;

// A clear, opaque and translucent (alpha 0.5 and 0.25) overlapping rectangles, and nested clips
// ending in an empty one. Starts the frame; the caller stops or reads it.
inline void drawBothFills(Renderer& renderer) {
    auto fill = [&renderer](float x0, float y0, float x1, float y1, const Float4& tint) {
        renderer.pushColor(tint);
        renderer.drawRectInternal(Rect{Float2(x0, y0), Float2(x1, y1)});
        renderer.popColor();
    };
    renderer.start();
    renderer.clearInternal(Float4(0.1f, 0.2f, 0.3f, 1));
    fill(16, 16, 112, 96, Float4(0.9f, 0.1f, 0.1f, 1));
    fill(48.75f, 32.25f, 140.25f, 120.75f, Float4(0.1f, 0.3f, 0.9f, 0.5f));
    fill(100, 60, 200, 180, Float4(1, 0.9f, 0.2f, 0.25f));
    fill(150.25f, 20.75f, 240, 90, Float4(0.2f, 0.8f, 0.3f, 1));
    fill(170, 40.25f, 250.75f, 70, Float4(1, 1, 1, 0.5f));
    // Nested clips: the second inside the first, the third empty inside the second.
    renderer.pushClip(IVec4<int>(20, 140, 180, 240));
    fill(0, 130, 256, 256, Float4(0.6f, 0.4f, 0.8f, 0.5f));
    renderer.pushClip(IVec4<int>(60, 160, 220, 220));
    fill(40, 150, 250, 250, Float4(0.95f, 0.95f, 0.95f, 1));
    // Tints nest: a half-transparent green inside the nested clip.
    renderer.pushColor(Float4(1, 1, 1, 0.5f));
    fill(120.25f, 170.75f, 256, 200.25f, Float4(0, 1, 0, 1));
    renderer.popColor();
    renderer.pushClip(IVec4<int>(200, 170, 210, 180));
    fill(0, 0, 256, 256, Float4(1, 0, 1, 1));
    renderer.popClip();
    renderer.popClip();
    renderer.popClip();
    fill(200.25f, 100.75f, 250.75f, 250.25f, Float4(1, 1, 1, 0.25f));
    fill(4, 200, 12, 252, Float4(1, 0.5f, 0, 1));
}

} // namespace qen::test
