// The textured copy of the software back ends: a rectangle of a texture copied nearest-texel
// into a rectangle of the target, in one of eight orientations, clipped and tinted. Written once
// over the target's texel rule (TargetTexel below) and the source's texel reading (SourceTexel);
// the mapping reduces both rectangles to a start texel and two steps once per call, and one of
// three row kernels walks the rows:
//   unscaled  one texel to the right per pixel, nothing clamped (only chosen when the whole row
//             lies inside the texture); pixels whose weight is too faint are left alone;
//   scaled    the texel row once per row, the column per pixel, clamped to the texture;
//   general   row and column per pixel, both clamped (the quarter turns).
// The rows hold a counted reference to the texture's pixels (TextureSoftware::holdPixels), so a
// texture released or uploaded again before the rows have run does not change what they read.
#pragma once

#include "core/media/qenImage.h"
#include "core/media/qenPixelTypes.h"
#include "core/rendering/qenRasterCoordinates.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRenderBackendFill.h"
#include "core/rendering/qenRenderBackendPixels.h"
#include "core/rendering/qenRenderBackendTexels.h"
#include "core/rendering/qenRenderBackendTextureSpan.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextureSoftware.h"
#include "core/system/qenLogging.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qen {

// One orientation: which corner of the source rectangle the walk starts at, and how a
// destination column and a destination row move in the source, in units of the scale factors.
struct RotationEntry {
    int startRight;
    int startBottom;
    float columnU;
    float columnV;
    float rowU;
    float rowV;
};

// 0 as is, 1 a quarter turn clockwise, 2 a half turn, 3 a quarter turn counter-clockwise,
// 4 mirrored left to right, 5 mirrored about the anti-diagonal, 6 mirrored top to bottom,
// 7 transposed.
inline constexpr RotationEntry rotationTable[8] = {
    {0, 0, 1, 0, 0, 1},  {0, 1, 0, -1, 1, 0},  {1, 1, -1, 0, 0, -1}, {1, 0, 0, 1, -1, 0},
    {1, 0, -1, 0, 0, 1}, {1, 1, 0, -1, -1, 0}, {0, 1, 1, 0, 0, -1},  {0, 0, 0, 1, 1, 0},
};

namespace texture {

// What one copy needs once the rectangles are reduced: the clipped destination (x0, y0, x1, y1),
// the start texel position of the first pixel's centre and the texel steps per destination column
// and row.
struct Mapping {
    IVec4<int> destination;
    Float2 start;
    Float2 columnStep;
    Float2 rowStep;
};

// Steps 1-7 of the copy without the format: false when nothing is drawn (too faint a tint, an
// empty destination after rounding and clipping). NaN and values beyond the int range go through
// the saturating conversions; widths are formed in 64 bits.
inline bool mapTextureCopy(const Rect& dst, const Rect& src, const RotationEntry& entry,
                           const IVec4<int>& clip, IVec2<int> texelSize, Mapping& out) {
    const int64_t x0 = rasterRound(dst.leftTop.x);
    const int64_t y0 = rasterRound(dst.leftTop.y);
    const int64_t x1 = rasterRound(dst.rightBottom.x);
    const int64_t y1 = rasterRound(dst.rightBottom.y);
    // The scale factors follow the destination's own axes, also for the quarter turns.
    const float sx = (src.rightBottom.x - src.leftTop.x) / float(x1 - x0);
    const float sy = (src.rightBottom.y - src.leftTop.y) / float(y1 - y0);
    float u = entry.startRight ? src.rightBottom.x : src.leftTop.x;
    float v = entry.startBottom ? src.rightBottom.y : src.leftTop.y;
    const float columnU = entry.columnU * sx;
    const float columnV = entry.columnV * sy;
    const float rowU = entry.rowU * sx;
    const float rowV = entry.rowV * sy;

    int64_t top = y0;
    if (clip.y > top) {
        const float k = float(clip.y - top);
        v += k * rowV;
        u += k * rowU;
        top = clip.y;
    }
    const int64_t bottom = std::min<int64_t>(y1, clip.w);
    if (bottom <= top)
        return false;
    int64_t left = x0;
    if (clip.x > left) {
        const float k = float(clip.x - left);
        v += k * columnV;
        u += k * columnU;
        left = clip.x;
    }
    const int64_t right = std::min<int64_t>(x1, clip.z);
    if (right <= left)
        return false;

    u += (0.5f * sx) * (entry.columnU + entry.rowU);
    v += (0.5f * sy) * (entry.columnV + entry.rowV);
    const float w = float(texelSize.x);
    const float h = float(texelSize.y);
    out.destination = IVec4<int>(int(left), int(top), int(right), int(bottom));
    out.start = Float2(w * u, h * v);
    out.columnStep = Float2(w * columnU, h * columnV);
    out.rowStep = Float2(w * rowU, h * rowV);
    return true;
}

inline int clampTexel(float coordinate, int limit) {
    const int c = rasterTruncate(coordinate);
    return c < 0 ? 0 : (c > limit ? limit : c);
}

// The three row kernels of one source on one target, chosen as the copy's steps allow, handed to
// async. `pixels` keeps the texture's pixels alive until the rows have run.
template <class TargetPixel, class TargetSemantic, class SourcePixel, class SourceSemantic>
void drawTextureInternal_Nearest(RenderBackendBase& backend, const SmartPointer<Image>& pixels,
                                 const Image& source, const Mapping& mapping, const Float4& tint) {
    using Target = texel::TargetTexel<TargetPixel, TargetSemantic>;
    using Source = texel::SourceTexel<SourcePixel, SourceSemantic>;
    const int textureWidth = source.m_planeSize[0].x;
    const int textureHeight = source.m_planeSize[0].y;
    // No texels to read: nothing drawn.
    if (source.m_planeCount == 0 || !source.m_planeData[0] || textureWidth <= 0 || textureHeight <= 0)
        return;
    if constexpr (!Target::Defined)
        return;

    const Image& target = *backend.getTarget();
    const IVec4<int>& d = mapping.destination;
    unsigned char* first = fill::pixelAddress(target, d.x, d.y, Target::Bytes);
    const ptrdiff_t targetRowBytes = target.m_planeRowBytes[0];
    const int width = d.z - d.x;
    const int rows = d.w - d.y;
    const unsigned char* texels = source.m_planeData[0];
    const ptrdiff_t texelRowBytes = source.m_planeRowBytes[0];
    const int maxColumn = textureWidth - 1;
    const int maxRow = textureHeight - 1;
    const Float2 a = mapping.start;
    const Float2 b = mapping.columnStep;
    const Float2 c = mapping.rowStep;
    constexpr ptrdiff_t SourceBytes = Source::Bytes;
    constexpr ptrdiff_t TargetBytes = Target::Bytes;

    // The kernels, with the byte shortcut where the tint is white and the formats allow it. Each
    // hands its texels to the span rule: as they lie in the texture where a row reads them side
    // by side, otherwise gathered a piece at a time into a buffer on the stack.
    constexpr int Piece = 64;
    const auto run = [&]<bool White>() {
        if (b.y != 0.0f) {
            backend.async(rows, [=, held = pixels](int i) {
                (void)held;
                float x = float(i) * c.x + a.x;
                float y = float(i) * c.y + a.y;
                unsigned char* out = first + ptrdiff_t(i) * targetRowBytes;
                unsigned char gathered[Piece * SourceBytes];
                for (int j = 0; j < width; j += Piece) {
                    const int count = std::min(Piece, width - j);
                    for (int k = 0; k < count; ++k) {
                        const unsigned char* in = texels + ptrdiff_t(clampTexel(y, maxRow)) * texelRowBytes +
                                                  ptrdiff_t(clampTexel(x, maxColumn)) * SourceBytes;
                        std::memcpy(gathered + k * SourceBytes, in, SourceBytes);
                        x += b.x;
                        y += b.y;
                    }
                    texel::copySpan<Target, Source, false, White>(out, gathered, count, tint);
                    out += Piece * TargetBytes;
                }
            });
            return;
        }
        // The unscaled kernel reads trunc(start) + j unclamped: besides the test that chooses it, the
        // last column is checked exactly, so no rounding of the float sum can reach past the row.
        const int firstColumn = rasterTruncate(a.x);
        const bool unscaled = b.x == 1.0f && c.x == 0.0f && firstColumn >= 0 &&
                              rasterTruncate(a.x + float(width)) < textureWidth &&
                              int64_t(firstColumn) + width <= textureWidth;
        if (unscaled) {
            backend.async(rows, [=, held = pixels](int i) {
                (void)held;
                const float y = float(i) * c.y + a.y;
                const unsigned char* in = texels + ptrdiff_t(clampTexel(y, maxRow)) * texelRowBytes +
                                          ptrdiff_t(firstColumn) * SourceBytes;
                unsigned char* out = first + ptrdiff_t(i) * targetRowBytes;
                texel::copySpan<Target, Source, true, White>(out, in, width, tint);
            });
            return;
        }
        if (c.x != 0.0f) {
            // Only a scale factor that is not finite gets here: the column moves with the row.
            backend.async(rows, [=, held = pixels](int i) {
                (void)held;
                float x = float(i) * c.x + a.x;
                const float y = float(i) * c.y + a.y;
                const unsigned char* row = texels + ptrdiff_t(clampTexel(y, maxRow)) * texelRowBytes;
                unsigned char* out = first + ptrdiff_t(i) * targetRowBytes;
                for (int j = 0; j < width; ++j, out += TargetBytes) {
                    texel::copyTexel<Target, Source, false, White>(
                        out, row + ptrdiff_t(clampTexel(x, maxColumn)) * SourceBytes, tint);
                    x += b.x;
                }
            });
            return;
        }
        // The scaled kernel: every row reads the same columns (x = 0 × i + start, then the sum of
        // the column steps), found once per copy. Columns that follow each other texel by texel
        // (a whole texture 1:1) need no gathering.
        const auto columns = std::make_shared<std::vector<int32_t>>(size_t(width));
        float x = a.x;
        bool sideBySide = true;
        for (int j = 0; j < width; ++j) {
            (*columns)[size_t(j)] = clampTexel(x, maxColumn);
            sideBySide = sideBySide && (*columns)[size_t(j)] == (*columns)[0] + j;
            x += b.x;
        }
        if (sideBySide) {
            const int startColumn = (*columns)[0];
            backend.async(rows, [=, held = pixels](int i) {
                (void)held;
                const float y = float(i) * c.y + a.y;
                const unsigned char* in = texels + ptrdiff_t(clampTexel(y, maxRow)) * texelRowBytes +
                                          ptrdiff_t(startColumn) * SourceBytes;
                texel::copySpan<Target, Source, false, White>(first + ptrdiff_t(i) * targetRowBytes, in,
                                                              width, tint);
            });
            return;
        }
        backend.async(rows, [=, held = pixels](int i) {
            (void)held;
            const float y = float(i) * c.y + a.y;
            const unsigned char* row = texels + ptrdiff_t(clampTexel(y, maxRow)) * texelRowBytes;
            unsigned char* out = first + ptrdiff_t(i) * targetRowBytes;
            const int32_t* column = columns->data();
            unsigned char gathered[Piece * SourceBytes];
            for (int j = 0; j < width; j += Piece) {
                const int count = std::min(Piece, width - j);
                for (int k = 0; k < count; ++k)
                    std::memcpy(gathered + k * SourceBytes, row + ptrdiff_t(column[j + k]) * SourceBytes,
                                SourceBytes);
                texel::copySpan<Target, Source, false, White>(out, gathered, count, tint);
                out += Piece * TargetBytes;
            }
        });
    };
    if constexpr (texel::ByteTexelPair<Target, Source> || texel::span::WhiteOpaquePair<Target, Source>) {
        if (tint.x == 1.0f && tint.y == 1.0f && tint.z == 1.0f && tint.w == 1.0f) {
            run.template operator()<true>();
            return;
        }
    }
    run.template operator()<false>();
}

// The whole copy on one target: thresholds, orientation, mapping, then the source format.
template <class Pixel, class Semantic>
void copyTexture(RenderBackendBase& backend, TextureSoftware* texture, const Rect& dst, const Rect& src,
                 int orientation) {
    Image* target = backend.getTarget();
    RendererSoftware* renderer = backend.getRenderer();
    if (!target || !renderer || !texture)
        return;
    const Float4 tint = renderer->getColor();
    if (!(tint.w > pixelrule::SkipAlpha))
        return;
    if (orientation < 0 || orientation > 7) {
        QEN_LOG_ERROR << "unsupported orientation for softwarerendering"
                      << ", "
                      << "orientation"
                      << "=" << orientation;
        return;
    }
    // As for the fills: a clip pushed before the frame's start may reach beyond the image.
    IVec4<int> clip = renderer->getClip();
    const IVec2<int> size = target->m_planeSize[0];
    clip = IVec4<int>(std::max(clip.x, 0), std::max(clip.y, 0), std::min(clip.z, size.x),
                      std::min(clip.w, size.y));

    const Image& source = texture->m_copy;
    const IVec2<int> texelSize = source.m_planeCount ? source.m_planeSize[0] : IVec2<int>(0, 0);
    Mapping mapping;
    if (!mapTextureCopy(dst, src, rotationTable[orientation], clip, texelSize, mapping))
        return;

    const SmartPointer<Image> pixels = texture->holdPixels();
    switch (source.getImageFormat()) {
    case 201:
    case 102:
        drawTextureInternal_Nearest<Pixel, Semantic, unsigned char, SemanticL>(backend, pixels, source,
                                                                               mapping, tint);
        return;
    case 202:
    case 122:
        drawTextureInternal_Nearest<Pixel, Semantic, IVec2<unsigned char>, SemanticLA>(backend, pixels,
                                                                                       source, mapping, tint);
        return;
    case 203:
        drawTextureInternal_Nearest<Pixel, Semantic, IVec3<unsigned char>, SemanticRGB>(
            backend, pixels, source, mapping, tint);
        return;
    case 204:
        drawTextureInternal_Nearest<Pixel, Semantic, IVec4<unsigned char>, SemanticRGBA>(
            backend, pixels, source, mapping, tint);
        return;
    case 205:
        drawTextureInternal_Nearest<Pixel, Semantic, unsigned char, SemanticA>(backend, pixels, source,
                                                                               mapping, tint);
        return;
    case 206:
        drawTextureInternal_Nearest<Pixel, Semantic, RGB565, SemanticRGB>(backend, pixels, source, mapping,
                                                                          tint);
        return;
    case 207:
        drawTextureInternal_Nearest<Pixel, Semantic, RGBA4444, SemanticRGBA>(backend, pixels, source, mapping,
                                                                             tint);
        return;
    case 209:
        drawTextureInternal_Nearest<Pixel, Semantic, IVec4<unsigned char>, SemanticBGRA>(
            backend, pixels, source, mapping, tint);
        return;
    case 210:
        drawTextureInternal_Nearest<Pixel, Semantic, IVec3<unsigned char>, SemanticBGR>(
            backend, pixels, source, mapping, tint);
        return;
    default:
        QEN_LOG_ERROR << "unsupported texture format for softwarerendering"
                      << ", "
                      << "texture->m_copy.getImageFormat()"
                      << "=" << source.getImageFormat();
        return;
    }
}

} // namespace texture

} // namespace qen
