// The texel rules of the software back ends' textured copy: how each source format is read
// (SourceTexel), how each target takes a texel (TargetTexel), and the rule for one pixel
// (blendTexel, copyTexel with the white-tint byte shortcut). The row kernels are in
// qenRenderBackendTexture.h, the span-wise forms of the rule in qenRenderBackendTextureSpan.h.
#pragma once

#include "core/media/qenPixelTypes.h"
#include "core/rendering/qenRenderBackendPixels.h"
#include "core/types/qenMath.h"

#include <cstdint>
#include <cstring>

namespace qen {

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
    static constexpr bool Rgb565 = true;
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
// This form takes the texel already read, with what the rule needs of its source: HasAlpha, whether
// the texel's alpha weighs in (a texel read as alpha 1 weighs the same: tint alpha × 1 is the tint
// alpha), and EightBitColour (SourceTexel).
template <class Target, bool HasAlpha, bool EightBitColour, bool SkipFaint>
inline void blendReadTexel(unsigned char* pixel, const Texel& t, const Float4& tint) {
    if constexpr (Target::Rule == TexelRule::Keep) {
        // Only the skip test looks at the texture: a texel's alpha, nothing else.
        if constexpr (SkipFaint && HasAlpha) {
            if (!(tint.w * t.alpha > pixelrule::SkipAlpha))
                return;
        }
        Target::keep(pixel);
        return;
    } else {
        const float a = HasAlpha ? tint.w * t.alpha : tint.w;
        if constexpr (SkipFaint && HasAlpha) {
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
                if constexpr (EightBitColour && Target::EightBit)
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

// The texel rule on one texel of the texture.
template <class Target, class Source, bool SkipFaint>
inline void blendTexel(unsigned char* pixel, const unsigned char* texelAddress, const Float4& tint) {
    blendReadTexel<Target, Source::HasAlpha, Source::EightBitColour, SkipFaint>(
        pixel, Source::read(texelAddress), tint);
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

} // namespace qen
