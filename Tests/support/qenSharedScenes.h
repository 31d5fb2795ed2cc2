// Scenes drawn alike by the OpenGL ES and the software renderer, for the tests that compare the two
// and the benchmarks that time them. Their corners lie on whole and quarter pixels only (the GL
// rasteriser covers a pixel by its centre, the software one rounds halves away from zero, so the
// two agree everywhere but at half pixels), and tints are opaque (alpha 1) or clearly translucent.
#pragma once

#include "core/media/qenImage.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenTexture.h"
#include "core/types/qenSmartPointer.h"

#include <functional>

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

// The size of the both_textures scene.
inline constexpr int BothTexturesWidth = 256;
inline constexpr int BothTexturesHeight = 128;

// The texel of the both_textures scene's 8 × 8 picture: every texel a different colour.
inline IVec4<int> bothTexturesTexel(int x, int y) {
    return IVec4<int>(32 * x + 16, 32 * y + 16, 16 * (x + y), 255);
}

// The scene's textures, made by the renderer that draws them, nearest texels without mipmaps.
struct BothTexturesSources {
    SmartPointer<Texture> picture; // 8 × 8 RGBA, bothTexturesTexel
    SmartPointer<Texture> large;   // 48 × 48 RGBA (5x, 5y, 255 - 5x, 255)
    SmartPointer<Texture> ramp;    // 16 × 4 RGBA, alpha 17x
    SmartPointer<Texture> mask;    // 16 × 16 A8, 8 (x + y)
    SmartPointer<Texture> la;      // 16 × 16 LA (16x + 8, 16y + 8)
};

inline SmartPointer<Texture> makeSceneTexture(Renderer& renderer, FormatID format, int width, int height,
                                              const std::function<IVec4<int>(int, int)>& texel) {
    Image image(format, IVec2<int>(width, height));
    const int channels = format == 205 ? 1 : format == 202 ? 2 : 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const IVec4<int> t = texel(x, y);
            const int values[4] = {t.x, t.y, t.z, t.w};
            for (int c = 0; c < channels; ++c)
                image.m_planeData[0][y * image.m_planeRowBytes[0] + x * channels + c] =
                    static_cast<unsigned char>(values[c]);
        }
    SmartPointer<Texture> texture = renderer.createTextureInternal();
    texture->m_flags = 0; // nearest, no mipmaps
    texture->uploadData(image);
    return texture;
}

inline BothTexturesSources makeBothTexturesSources(Renderer& renderer) {
    BothTexturesSources sources;
    sources.picture = makeSceneTexture(renderer, 204, 8, 8, bothTexturesTexel);
    sources.large = makeSceneTexture(renderer, 204, 48, 48,
                                     [](int x, int y) { return IVec4<int>(5 * x, 5 * y, 255 - 5 * x, 255); });
    sources.ramp = makeSceneTexture(renderer, 204, 16, 4,
                                    [](int x, int y) { return IVec4<int>(255, 60 * y, 64, 17 * x); });
    sources.mask = makeSceneTexture(renderer, 205, 16, 16,
                                    [](int x, int y) { return IVec4<int>(8 * (x + y), 0, 0, 0); });
    sources.la = makeSceneTexture(renderer, 202, 16, 16,
                                  [](int x, int y) { return IVec4<int>(16 * x + 8, 16 * y + 8, 0, 0); });
    return sources;
}

// Textured copies: 3× up and 1/3 down (no destination pixel's centre falls on a texel edge), a
// mirrored source, a source reaching beyond 0–1 (clamped to the edge texels), an opaque and a
// translucent tint, an alpha ramp, an A8 mask and an LA source. Every corner on a whole pixel.
// Starts the frame; the caller stops or reads it.
inline void drawBothTextures(Renderer& renderer, const BothTexturesSources& sources) {
    const auto copy = [&renderer](Texture* texture, float x0, float y0, float x1, float y1, const Rect& src,
                                  const Float4& tint = Float4(1, 1, 1, 1)) {
        renderer.pushColor(tint);
        renderer.drawTextureInternal(texture, Rect{Float2(x0, y0), Float2(x1, y1)}, src, 0);
        renderer.popColor();
    };
    const Rect whole{Float2(0, 0), Float2(1, 1)};
    renderer.start();
    renderer.clearInternal(Float4(0.1f, 0.2f, 0.3f, 1));
    copy(sources.picture.get(), 8, 8, 32, 32, whole);
    copy(sources.large.get(), 40, 8, 56, 24, whole);
    copy(sources.picture.get(), 64, 8, 88, 32, Rect{Float2(1, 0), Float2(0, 1)});
    copy(sources.picture.get(), 96, 8, 128, 40, Rect{Float2(-0.5f, -0.5f), Float2(1.5f, 1.5f)});
    copy(sources.picture.get(), 136, 8, 160, 32, whole, Float4(0.5f, 0.5f, 1, 1));
    copy(sources.picture.get(), 168, 8, 192, 32, whole, Float4(1, 1, 1, 0.5f));
    // The translucent copies over a stripe, so that what lies below shows through.
    renderer.pushColor(Float4(0.9f, 0.9f, 0.9f, 1));
    renderer.drawRectInternal(Rect{Float2(0, 60), Float2(256, 72)});
    renderer.popColor();
    copy(sources.ramp.get(), 8, 48, 56, 60, whole);
    copy(sources.ramp.get(), 8, 66, 24, 70, whole);
    copy(sources.mask.get(), 64, 48, 112, 96, whole, Float4(0.9f, 0.6f, 0.1f, 1));
    copy(sources.la.get(), 120, 48, 168, 96, whole);
    copy(sources.la.get(), 176, 48, 224, 96, whole, Float4(0.5f, 0.5f, 1, 1));
}

} // namespace qen::test
