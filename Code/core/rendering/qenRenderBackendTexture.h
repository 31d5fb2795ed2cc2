// The textured copy of the software back ends: a rectangle of a texture copied nearest-texel
// into a rectangle of the target, in one of eight orientations, clipped and tinted. Written once
// over the target's texel rule (TargetTexel) and the source's texel reading (SourceTexel); the
// mapping reduces both rectangles to a start texel and two steps once per call, and one of three
// row kernels walks the rows (qenRenderBackendTexture.cpp):
//   unscaled  one texel to the right per pixel, nothing clamped (only chosen when the whole row
//             lies inside the texture); pixels whose weight is too faint are left alone;
//   scaled    the texel row once per row, the column per pixel, clamped to the texture;
//   general   row and column per pixel, both clamped (the quarter turns).
// The kernels are compiled once and hand their spans to the pair's rule: a source read a piece at
// a time and blended by the target (texel::SpanRule), so that nine sources on nine targets cost
// nine readers and nine blends rather than eighty-one copies; the common pairs keep a span
// compiled for them (TargetRule::direct). Both store the same bytes.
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
#include <type_traits>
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

// What the copy needs of its target: the pixel's bytes, the target's blends of a piece (by the
// source's EightBitColour and the kernel's SkipFaint), its white opaque shortcuts for the byte
// sources with alpha, RGBA then BGRA (null where the pair has none), and the spans compiled for
// the common pairs, [RGBA, BGRA, A source][white][SkipFaint] (null for the other pairs): opaque
// pictures and glyphs drawn untinted onto the targets that windows and pictures use.
struct TargetRule {
    int bytes;
    texel::BlendPiece blend[2][2];
    texel::WhiteSpan white[2];
    texel::DirectSpan direct[3][2][2];
};

template <class Target>
constexpr bool commonTarget() {
    using T = Target;
    return std::is_same_v<T, texel::TargetTexel<IVec4<unsigned char>, SemanticRGBA>> ||
           std::is_same_v<T, texel::TargetTexel<IVec4<unsigned char>, SemanticBGRA>> ||
           std::is_same_v<T, texel::TargetTexel<unsigned char, SemanticL>> ||
           std::is_same_v<T, texel::TargetTexel<RGB565, SemanticRGB>>;
}

template <class Target, class Source>
constexpr texel::WhiteSpan whiteSpanOf() {
    if constexpr (texel::ByteTexelPair<Target, Source> || texel::span::WhiteOpaquePair<Target, Source>)
        return &texel::whiteSpan<Target, Source>;
    else
        return nullptr;
}

template <class Target>
constexpr TargetRule targetRuleOf() {
    using texel::blendPiece;
    // The byte-unit blend of the opaque 8-bit colour sources differs only on 8-bit targets.
    constexpr bool EightBit = Target::Rule == texel::TexelRule::Colour && Target::EightBit;
    using RGBA = texel::SourceTexel<IVec4<unsigned char>, SemanticRGBA>;
    using BGRA = texel::SourceTexel<IVec4<unsigned char>, SemanticBGRA>;
    using A = texel::SourceTexel<unsigned char, SemanticA>;
    TargetRule rule{Target::Bytes,
                    {{&blendPiece<Target, false, false>, &blendPiece<Target, false, true>},
                     {&blendPiece<Target, EightBit, false>, &blendPiece<Target, EightBit, true>}},
                    {whiteSpanOf<Target, RGBA>(), whiteSpanOf<Target, BGRA>()},
                    {}};
    if constexpr (commonTarget<Target>()) {
        using texel::copySpan;
        rule.direct[0][1][0] = &copySpan<Target, RGBA, false, true>;
        rule.direct[0][1][1] = &copySpan<Target, RGBA, true, true>;
        rule.direct[1][1][0] = &copySpan<Target, BGRA, false, true>;
        rule.direct[1][1][1] = &copySpan<Target, BGRA, true, true>;
        // An alpha source has no shortcut under white: the same span either way.
        for (int white = 0; white < 2; ++white) {
            rule.direct[2][white][0] = &copySpan<Target, A, false, false>;
            rule.direct[2][white][1] = &copySpan<Target, A, true, false>;
        }
    }
    return rule;
}

// Each target's rule, one object for the whole program (compiled with the back ends,
// qenRenderBackendGeneric.cpp).
template <class Target>
inline constexpr TargetRule targetRule = targetRuleOf<Target>();

// The rule of a target format the back ends draw on (201, 102, 202, 122, 203-207, 209, 210), null
// for others: what a copy onto an image of that format uses, for checks that walk every pair.
const TargetRule* targetRuleOfFormat(FormatID targetFormat);

// What a copy from a texture of `sourceFormat` onto `target` runs on each span under `tint`
// (`skipFaint`: the unscaled kernel's rule, which leaves faint pixels alone); false when the copy
// does not read that format.
bool spanRuleOf(const TargetRule& target, FormatID sourceFormat, const Float4& tint, bool skipFaint,
                texel::SpanRule& rule);

// The whole copy on one target: thresholds, orientation, mapping, the source format, then the row
// kernels (qenRenderBackendTexture.cpp).
void copyTexture(RenderBackendBase& backend, TextureSoftware* texture, const Rect& dst, const Rect& src,
                 int orientation, const TargetRule& target);

template <class Pixel, class Semantic>
void copyTexture(RenderBackendBase& backend, TextureSoftware* texture, const Rect& dst, const Rect& src,
                 int orientation) {
    copyTexture(backend, texture, dst, src, orientation, targetRule<texel::TargetTexel<Pixel, Semantic>>);
}

} // namespace texture

} // namespace qen
