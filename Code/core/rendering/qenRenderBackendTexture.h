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
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextureSoftware.h"
#include "core/system/qenLogging.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

namespace texel {

// A texel as the texel rules use it: the colour as raw values (bytes or fields) with their load
// factors, and the texel's alpha 0..1.
struct Texel {
    float value[3];
    float factor[3];
    float alpha;
};

// How each source format is read. HasAlpha: the texel carries an alpha (the skip test of the
// unscaled kernel can then leave pixels alone). EightBitColour: red, green and blue are bytes
// (the opaque colour sources then blend in byte units on 8-bit targets).
template <class Pixel, class Semantic>
struct SourceTexel;

template <>
struct SourceTexel<unsigned char, SemanticL> {
    static constexpr int Bytes = 1;
    static constexpr bool HasAlpha = false;
    static constexpr bool EightBitColour = false;
    static Texel read(const unsigned char* p) {
        const float k = pixelrule::K255;
        return {{float(p[0]), float(p[0]), float(p[0])}, {k, k, k}, 1.0f};
    }
};

template <>
struct SourceTexel<unsigned char, SemanticA> {
    static constexpr int Bytes = 1;
    static constexpr bool HasAlpha = true;
    static constexpr bool EightBitColour = false;
    static Texel read(const unsigned char* p) {
        return {{1, 1, 1}, {1, 1, 1}, float(p[0]) * pixelrule::K255};
    }
};

template <>
struct SourceTexel<IVec2<unsigned char>, SemanticLA> {
    static constexpr int Bytes = 2;
    static constexpr bool HasAlpha = true;
    static constexpr bool EightBitColour = false;
    static Texel read(const unsigned char* p) {
        const float k = pixelrule::K255;
        return {{float(p[0]), float(p[0]), float(p[0])}, {k, k, k}, float(p[1]) * k};
    }
};

template <int Red, int Blue>
struct SourceTexel888 {
    static constexpr int Bytes = 3;
    static constexpr bool HasAlpha = false;
    static constexpr bool EightBitColour = true;
    static Texel read(const unsigned char* p) {
        const float k = pixelrule::K255;
        return {{float(p[Red]), float(p[1]), float(p[Blue])}, {k, k, k}, 1.0f};
    }
};
template <>
struct SourceTexel<IVec3<unsigned char>, SemanticRGB> : SourceTexel888<0, 2> {};
template <>
struct SourceTexel<IVec3<unsigned char>, SemanticBGR> : SourceTexel888<2, 0> {};

template <int Red, int Blue>
struct SourceTexel8888 {
    static constexpr int Bytes = 4;
    static constexpr bool HasAlpha = true;
    static constexpr bool EightBitColour = false;
    static constexpr bool ByteColourAndAlpha = true;
    static constexpr int RedByte = Red;
    static constexpr int BlueByte = Blue;
    static Texel read(const unsigned char* p) {
        const float k = pixelrule::K255;
        return {{float(p[Red]), float(p[1]), float(p[Blue])}, {k, k, k}, float(p[3]) * k};
    }
};
template <>
struct SourceTexel<IVec4<unsigned char>, SemanticRGBA> : SourceTexel8888<0, 2> {};
template <>
struct SourceTexel<IVec4<unsigned char>, SemanticBGRA> : SourceTexel8888<2, 0> {};

// The 16-bit words are read as little-endian words (the host is little-endian, see
// qenRenderBackendPixels.h).
inline unsigned readWord(const unsigned char* p) {
    uint16_t word;
    std::memcpy(&word, p, 2);
    return word;
}

template <>
struct SourceTexel<RGB565, SemanticRGB> {
    static constexpr int Bytes = 2;
    static constexpr bool HasAlpha = false;
    static constexpr bool EightBitColour = false;
    static Texel read(const unsigned char* p) {
        using namespace pixelrule;
        const unsigned v = readWord(p);
        return {{float(v >> 11), float(v >> 5 & 63), float(v & 31)}, {K31, K63, K31}, 1.0f};
    }
};

template <>
struct SourceTexel<RGBA4444, SemanticRGBA> {
    static constexpr int Bytes = 2;
    static constexpr bool HasAlpha = true;
    static constexpr bool EightBitColour = false;
    static Texel read(const unsigned char* p) {
        using pixelrule::K15;
        const unsigned v = readWord(p);
        return {
            {float(v >> 12), float(v >> 8 & 15), float(v >> 4 & 15)}, {K15, K15, K15}, float(v & 15) * K15};
    }
};

// How a target takes a texel. Colour targets (Rule Colour) hold red, green and blue as stored
// values with a load factor and a scale per channel and are written back with the pixel's alpha
// as it was; luminance targets (Rule Luminance) hold one byte that takes the plain mean of the
// three blended channels; an alpha target (Rule Keep) has no colour, so a copy reads each
// covered byte and writes it back as it was. Defined = false for a target whose copy draws
// nothing (none is left; the primary template stands for pixel types without a rule).
enum class TexelRule { Colour, Luminance, Keep };

template <class Pixel, class Semantic>
struct TargetTexel {
    static constexpr bool Defined = false;
    static constexpr TexelRule Rule = TexelRule::Colour;
    static constexpr int Bytes = int(sizeof(Pixel));
    static constexpr bool EightBit = false;
    static constexpr float Load[3] = {1, 1, 1};
    static constexpr float Scale[3] = {1, 1, 1};
    static void read(const unsigned char*, unsigned*) {}
    static void write(unsigned char*, const unsigned*, const unsigned*) {}
};

template <int Red, int Blue, int Bytes_>
struct TargetTexelBytes {
    static constexpr bool Defined = true;
    static constexpr TexelRule Rule = TexelRule::Colour;
    static constexpr int Bytes = Bytes_;
    static constexpr bool EightBit = true;
    static constexpr float Load[3] = {pixelrule::K255, pixelrule::K255, pixelrule::K255};
    static constexpr float Scale[3] = {255, 255, 255};
    static constexpr int RedByte = Red;
    static constexpr int BlueByte = Blue;
    static void read(const unsigned char* p, unsigned* rgb) {
        rgb[0] = p[Red];
        rgb[1] = p[1];
        rgb[2] = p[Blue];
    }
    // The alpha byte, where there is one, is not written: it keeps the value it had.
    static void write(unsigned char* p, const unsigned*, const unsigned* rgb) {
        p[Red] = static_cast<unsigned char>(rgb[0]);
        p[1] = static_cast<unsigned char>(rgb[1]);
        p[Blue] = static_cast<unsigned char>(rgb[2]);
    }
};
template <>
struct TargetTexel<IVec4<unsigned char>, SemanticRGBA> : TargetTexelBytes<0, 2, 4> {};
template <>
struct TargetTexel<IVec4<unsigned char>, SemanticBGRA> : TargetTexelBytes<2, 0, 4> {};
template <>
struct TargetTexel<IVec3<unsigned char>, SemanticRGB> : TargetTexelBytes<0, 2, 3> {};
template <>
struct TargetTexel<IVec3<unsigned char>, SemanticBGR> : TargetTexelBytes<2, 0, 3> {};

template <>
struct TargetTexel<RGBA4444, SemanticRGBA> {
    static constexpr bool Defined = true;
    static constexpr TexelRule Rule = TexelRule::Colour;
    static constexpr int Bytes = 2;
    static constexpr bool EightBit = false;
    static constexpr float Load[3] = {pixelrule::K15, pixelrule::K15, pixelrule::K15};
    static constexpr float Scale[3] = {15, 15, 15};
    static void read(const unsigned char* p, unsigned* rgb) {
        const unsigned v = readWord(p);
        rgb[0] = v >> 12;
        rgb[1] = v >> 8 & 15;
        rgb[2] = v >> 4 & 15;
    }
    static void write(unsigned char* p, const unsigned*, const unsigned* rgb) {
        const unsigned alpha = readWord(p) & 15;
        const uint16_t word = uint16_t(rgb[0] << 12 | rgb[1] << 8 | rgb[2] << 4 | alpha);
        std::memcpy(p, &word, 2);
    }
};

// 5-6-5: the fields of one little-endian word, read and written whole.
template <>
struct TargetTexel<RGB565, SemanticRGB> {
    static constexpr bool Defined = true;
    static constexpr TexelRule Rule = TexelRule::Colour;
    static constexpr int Bytes = 2;
    static constexpr bool EightBit = false;
    static constexpr float Load[3] = {pixelrule::K31, pixelrule::K63, pixelrule::K31};
    static constexpr float Scale[3] = {31, 63, 31};
    static void read(const unsigned char* p, unsigned* rgb) {
        const unsigned v = readWord(p);
        rgb[0] = v >> 11;
        rgb[1] = v >> 5 & 63;
        rgb[2] = v & 31;
    }
    static void write(unsigned char* p, const unsigned*, const unsigned* rgb) {
        const uint16_t word = uint16_t(rgb[0] << 11 | rgb[1] << 5 | rgb[2]);
        std::memcpy(p, &word, 2);
    }
};

// L: one luminance byte.
template <>
struct TargetTexel<unsigned char, SemanticL> {
    static constexpr bool Defined = true;
    static constexpr TexelRule Rule = TexelRule::Luminance;
    static constexpr int Bytes = 1;
    static constexpr bool EightBit = false;
    static unsigned readLuminance(const unsigned char* p) { return p[0]; }
    static void writeLuminance(unsigned char* p, unsigned luminance) {
        p[0] = static_cast<unsigned char>(luminance);
    }
};

// LA: luminance in the low byte of one little-endian word, alpha in the high byte; the word is
// read and written whole and the alpha goes back as it was.
template <>
struct TargetTexel<IVec2<unsigned char>, SemanticLA> {
    static constexpr bool Defined = true;
    static constexpr TexelRule Rule = TexelRule::Luminance;
    static constexpr int Bytes = 2;
    static constexpr bool EightBit = false;
    static unsigned readLuminance(const unsigned char* p) { return readWord(p) & 255; }
    static void writeLuminance(unsigned char* p, unsigned luminance) {
        const uint16_t word = uint16_t((readWord(p) & 0xFF00) | luminance);
        std::memcpy(p, &word, 2);
    }
};

// A: the byte read as alpha and stored again, which gives every byte back.
template <>
struct TargetTexel<unsigned char, SemanticA> {
    static constexpr bool Defined = true;
    static constexpr TexelRule Rule = TexelRule::Keep;
    static constexpr int Bytes = 1;
    static constexpr bool EightBit = false;
    static void keep(unsigned char* p) { p[0] = pixelrule::q255(float(p[0]) * pixelrule::K255); }
};

// The texel rule: each colour channel becomes d × (1 − a) + texel × tint × a, a = tint alpha ×
// texel alpha, stored by the target's rule; the destination's alpha is kept. An 8-bit opaque
// colour on an 8-bit target is blended in byte units and scaled once. A luminance target blends
// its byte as the grey (d, d, d) and keeps the plain mean (r + g + b)/3, no luminance weights; an
// alpha target gets its bytes back. With SkipFaint (the unscaled kernel) a pixel whose weight is
// at or below 0.5/255 is not touched.
template <class Target, class Source, bool SkipFaint>
inline void blendTexel(unsigned char* pixel, const unsigned char* texelAddress, const Float4& tint) {
    if constexpr (Target::Rule == TexelRule::Keep) {
        // Only the skip test looks at the texture: a texel's alpha, nothing else.
        if constexpr (SkipFaint && Source::HasAlpha) {
            if (!(tint.w * Source::read(texelAddress).alpha > pixelrule::SkipAlpha))
                return;
        }
        Target::keep(pixel);
        return;
    } else {
        const Texel t = Source::read(texelAddress);
        const float a = Source::HasAlpha ? tint.w * t.alpha : tint.w;
        if constexpr (SkipFaint && Source::HasAlpha) {
            if (!(a > pixelrule::SkipAlpha))
                return;
        }
        const float keep = 1.0f - a;
        const float tints[3] = {tint.x, tint.y, tint.z};
        if constexpr (Target::Rule == TexelRule::Luminance) {
            // (1 − a) × 3/255 × d + a × (tinted r + g + b), times 1/3.
            float sum = 0.0f;
            for (int c = 0; c < 3; ++c)
                sum += t.value[c] * (t.factor[c] * tints[c]);
            const float v =
                (keep * pixelrule::K3x255 * float(Target::readLuminance(pixel)) + a * sum) * pixelrule::Third;
            Target::writeLuminance(pixel, pixelrule::quantise(v, 255.0f));
        } else {
            unsigned stored[3];
            Target::read(pixel, stored);
            unsigned out[3];
            for (int c = 0; c < 3; ++c) {
                float v;
                if constexpr (Source::EightBitColour && Target::EightBit)
                    v = (float(stored[c]) * keep + t.value[c] * tints[c] * a) * pixelrule::K255;
                else
                    v = float(stored[c]) * (keep * Target::Load[c]) +
                        t.value[c] * (t.factor[c] * a * tints[c]);
                out[c] = pixelrule::quantise(v, Target::Scale[c]);
            }
            Target::write(pixel, stored, out);
        }
    }
}

// A source of colour and alpha bytes onto a target of colour bytes: under a white opaque tint its
// opaque and its fully transparent texels need no arithmetic.
template <class Target, class Source>
concept ByteTexelPair = Target::EightBit && requires {
    Source::ByteColourAndAlpha;
    Target::RedByte;
};

// The texel rule with the byte shortcut (White: the tint is exactly (1, 1, 1, 1)). A texel of
// alpha 255 then weighs 1 and its bytes are stored as they are; one of alpha 0 weighs 0 and the
// pixel keeps its bytes. Both give what blendTexel gives; the texels between go through it.
template <class Target, class Source, bool SkipFaint, bool White>
inline void copyTexel(unsigned char* pixel, const unsigned char* texelAddress, const Float4& tint) {
    if constexpr (White && ByteTexelPair<Target, Source>) {
        const unsigned char alpha = texelAddress[3];
        if (alpha == 255) {
            pixel[Target::RedByte] = texelAddress[Source::RedByte];
            pixel[1] = texelAddress[1];
            pixel[Target::BlueByte] = texelAddress[Source::BlueByte];
            return;
        }
        if (alpha == 0)
            return;
    }
    blendTexel<Target, Source, SkipFaint>(pixel, texelAddress, tint);
}

} // namespace texel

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

    // The kernels, with the byte shortcut where the tint is white and the formats allow it.
    const auto run = [&]<bool White>() {
        if (b.y != 0.0f) {
            backend.async(rows, [=, held = pixels](int i) {
                (void)held;
                float x = float(i) * c.x + a.x;
                float y = float(i) * c.y + a.y;
                unsigned char* out = first + ptrdiff_t(i) * targetRowBytes;
                for (int j = 0; j < width; ++j, out += TargetBytes) {
                    const unsigned char* in = texels + ptrdiff_t(clampTexel(y, maxRow)) * texelRowBytes +
                                              ptrdiff_t(clampTexel(x, maxColumn)) * SourceBytes;
                    texel::copyTexel<Target, Source, false, White>(out, in, tint);
                    x += b.x;
                    y += b.y;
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
                for (int j = 0; j < width; ++j, out += TargetBytes, in += SourceBytes)
                    texel::copyTexel<Target, Source, true, White>(out, in, tint);
            });
            return;
        }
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
    };
    if constexpr (texel::ByteTexelPair<Target, Source>) {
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
