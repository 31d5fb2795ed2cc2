// The pixel rules of the nine software back ends, one trait per target, named like the back end
// by the stored pixel type and the semantic tag (qenPixelTypes.h):
//   store(colour)  the packed pixel of a colour, clamped to 0..1 channel by channel (NaN gives 0);
//   load(pixel)    the pixel's channels as floats 0..1 (store(load(p)) == p for every pixel);
//   Blend(tint)    prepared once per draw from a translucent tint, then applied to each stored
//                  pixel: the tint weighed by its alpha over the pixel. A target's alpha, where it
//                  has one, stays as stored.
// Every rule works in single precision with the constants written out below, so that every
// target and every execution mode stores the same bytes.
#pragma once

#include "core/media/qenPixelTypes.h"
#include "core/types/qenMath.h"

#include <bit>
#include <cstdint>

namespace qen {

// The 16-bit pixels are stored as the host's words; they are little-endian on disk and in
// images that leave the program, so the host must be too.
static_assert(std::endian::native == std::endian::little, "packed pixels assume a little-endian host");

namespace pixelrule {

// 1/255, 1/15, 1/31, 1/63 and 3/255 as single-precision numbers, and 1/3 for the luminance.
inline constexpr float K255 = std::bit_cast<float>(0x3B808081u);
inline constexpr float K15 = 1.0f / 15.0f;
inline constexpr float K31 = std::bit_cast<float>(0x3D042108u);
inline constexpr float K63 = std::bit_cast<float>(0x3C820821u);
inline constexpr float K3x255 = std::bit_cast<float>(0x3C40C0C2u);
inline constexpr float Third = std::bit_cast<float>(0x3EAAAAABu);

// Tint alphas at or below SkipAlpha (0.5/255) draw nothing; above OpaqueAlpha (254.5/255) a
// fill stores the packed tint; in between the tint is blended.
inline constexpr float SkipAlpha = std::bit_cast<float>(0x3B008081u);
inline constexpr float OpaqueAlpha = std::bit_cast<float>(0x3F7F7F7Fu);

// trunc(clamp(v, 0, 1) × scale + 0.5); the comparisons are written so that a NaN gives 0. The
// sum lies in 0.5 .. scale + 0.5, so the conversion through int (which vectorises) truncates alike.
inline unsigned quantise(float v, float scale) {
    float c = v > 0.0f ? v : 0.0f;
    c = c < 1.0f ? c : 1.0f;
    return unsigned(int(c * scale + 0.5f));
}
inline unsigned char q255(float v) {
    return static_cast<unsigned char>(quantise(v, 255.0f));
}
inline unsigned q15(float v) {
    return quantise(v, 15.0f);
}
inline unsigned q31(float v) {
    return quantise(v, 31.0f);
}
inline unsigned q63(float v) {
    return quantise(v, 63.0f);
}
// Luminance of a colour: the mean of red, green and blue.
inline float luminance(const Float4& c) {
    return (c.x + c.y + c.z) * Third;
}

// The blend of the luminance targets: a × Y + (1 − a) × D/255, with D the stored byte.
struct LuminanceBlend {
    explicit LuminanceBlend(const Float4& tint)
        : keep((1.0f - tint.w) * K3x255)
        , add(tint.w * (tint.x + tint.y + tint.z)) {}
    unsigned char operator()(unsigned char d) const { return q255((keep * float(d) + add) * Third); }
    float keep;
    float add;
};

// The blend of the 8-bit targets whose red, green and blue each weigh the stored byte c as
// c × ((1 − a)/255) + a × t.
struct ChannelBlend255 {
    explicit ChannelBlend255(const Float4& tint)
        : keep((1.0f - tint.w) * K255)
        , add(tint.x * tint.w, tint.y * tint.w, tint.z * tint.w, 0.0f) {}
    float keep;
    Float4 add;
};

// The blend of the targets that load the destination first: load(d) × (1 − a) + t × a per colour
// channel (`loaded` is d's load factor, 1/255 or 1/15). The pixel's alpha is kept as stored: the
// load and store rules give every stored alpha back unchanged, so it is not converted at all.
struct LoadedBlend {
    explicit LoadedBlend(const Float4& tint)
        : keep(1.0f - tint.w)
        , add(tint.x * tint.w, tint.y * tint.w, tint.z * tint.w, 0.0f) {}
    float channel(unsigned stored, float loaded, float tintTimesAlpha) const {
        return float(stored) * loaded * keep + tintTimesAlpha;
    }
    float keep;
    Float4 add;
};

} // namespace pixelrule

template <class Pixel, class Semantic>
struct RenderPixel;

// L: one byte of luminance.
template <>
struct RenderPixel<unsigned char, SemanticL> {
    using Stored = unsigned char;
    static Stored store(const Float4& c) { return pixelrule::q255(pixelrule::luminance(c)); }
    static Float4 load(Stored p) {
        const float l = float(p) * pixelrule::K255;
        return Float4(l, l, l, 1.0f);
    }
    using Blend = pixelrule::LuminanceBlend;
};

// A: one byte of alpha; a blend leaves it as stored.
template <>
struct RenderPixel<unsigned char, SemanticA> {
    using Stored = unsigned char;
    static Stored store(const Float4& c) { return pixelrule::q255(c.w); }
    static Float4 load(Stored p) { return Float4(0.0f, 0.0f, 0.0f, float(p) * pixelrule::K255); }
    struct Blend {
        explicit Blend(const Float4&) {}
        Stored operator()(Stored d) const { return d; }
    };
};

// LA: luminance in byte 0, alpha in byte 1; a blend changes byte 0 only.
template <>
struct RenderPixel<IVec2<unsigned char>, SemanticLA> {
    using Stored = IVec2<unsigned char>;
    static Stored store(const Float4& c) {
        return Stored(pixelrule::q255(pixelrule::luminance(c)), pixelrule::q255(c.w));
    }
    static Float4 load(Stored p) {
        const float l = float(p.x) * pixelrule::K255;
        return Float4(l, l, l, float(p.y) * pixelrule::K255);
    }
    struct Blend {
        explicit Blend(const Float4& tint)
            : luminance(tint) {}
        Stored operator()(Stored d) const { return Stored(luminance(d.x), d.y); }
        pixelrule::LuminanceBlend luminance;
    };
};

// RGB: red, green, blue bytes.
template <>
struct RenderPixel<IVec3<unsigned char>, SemanticRGB> {
    using Stored = IVec3<unsigned char>;
    static Stored store(const Float4& c) {
        return Stored(pixelrule::q255(c.x), pixelrule::q255(c.y), pixelrule::q255(c.z));
    }
    static Float4 load(Stored p) {
        using pixelrule::K255;
        return Float4(float(p.x) * K255, float(p.y) * K255, float(p.z) * K255, 1.0f);
    }
    struct Blend : pixelrule::ChannelBlend255 {
        using ChannelBlend255::ChannelBlend255;
        Stored operator()(Stored d) const {
            using pixelrule::q255;
            return Stored(q255(float(d.x) * keep + add.x), q255(float(d.y) * keep + add.y),
                          q255(float(d.z) * keep + add.z));
        }
    };
};

// RGB565: one word, red in bits 15-11, green 10-5, blue 4-0; the blend works on the fields.
template <>
struct RenderPixel<RGB565, SemanticRGB> {
    using Stored = RGB565;
    static Stored store(const Float4& c) {
        using namespace pixelrule;
        return Stored{uint16_t(q31(c.x) << 11 | q63(c.y) << 5 | q31(c.z))};
    }
    static Float4 load(Stored p) {
        using namespace pixelrule;
        return Float4(float(p.value >> 11) * K31, float(p.value >> 5 & 63) * K63, float(p.value & 31) * K31,
                      1.0f);
    }
    struct Blend {
        explicit Blend(const Float4& tint)
            : keep31((1.0f - tint.w) * pixelrule::K31)
            , keep63((1.0f - tint.w) * pixelrule::K63)
            , add(tint.x * tint.w, tint.y * tint.w, tint.z * tint.w, 0.0f) {}
        Stored operator()(Stored d) const {
            using namespace pixelrule;
            const unsigned r = q31(float(d.value >> 11) * keep31 + add.x);
            const unsigned g = q63(float(d.value >> 5 & 63) * keep63 + add.y);
            const unsigned b = q31(float(d.value & 31) * keep31 + add.z);
            return Stored{uint16_t(r << 11 | g << 5 | b)};
        }
        float keep31;
        float keep63;
        Float4 add;
    };
};

// The 8-bit four-channel targets, RGBA and BGRA: the byte order differs only.
template <int Red, int Blue>
struct RenderPixel8888 {
    using Stored = IVec4<unsigned char>;
    static Stored store(const Float4& c) {
        using pixelrule::q255;
        unsigned char bytes[4];
        bytes[Red] = q255(c.x);
        bytes[1] = q255(c.y);
        bytes[Blue] = q255(c.z);
        bytes[3] = q255(c.w);
        return Stored(bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    static Float4 load(Stored p) {
        using pixelrule::K255;
        const unsigned char bytes[4] = {p.x, p.y, p.z, p.w};
        return Float4(float(bytes[Red]) * K255, float(bytes[1]) * K255, float(bytes[Blue]) * K255,
                      float(bytes[3]) * K255);
    }
    // The four bytes in one shape, so that they are computed side by side: the alpha byte with
    // weight 1 and nothing added, which the load and store rules give back unchanged.
    struct Blend {
        explicit Blend(const Float4& tint) {
            const pixelrule::LoadedBlend weights(tint);
            keep[Red] = keep[1] = keep[Blue] = weights.keep;
            keep[3] = 1.0f;
            add[Red] = weights.add.x;
            add[1] = weights.add.y;
            add[Blue] = weights.add.z;
            add[3] = 0.0f;
        }
        Stored operator()(Stored d) const {
            const unsigned char in[4] = {d.x, d.y, d.z, d.w};
            unsigned char out[4];
            for (int c = 0; c < 4; ++c)
                out[c] = pixelrule::q255(float(in[c]) * pixelrule::K255 * keep[c] + add[c]);
            return Stored(out[0], out[1], out[2], out[3]);
        }
        float keep[4];
        float add[4];
    };
};

template <>
struct RenderPixel<IVec4<unsigned char>, SemanticRGBA> : RenderPixel8888<0, 2> {};
template <>
struct RenderPixel<IVec4<unsigned char>, SemanticBGRA> : RenderPixel8888<2, 0> {};

// RGBA4444: one word, red in bits 15-12, green 11-8, blue 7-4, alpha 3-0.
template <>
struct RenderPixel<RGBA4444, SemanticRGBA> {
    using Stored = RGBA4444;
    static Stored store(const Float4& c) {
        using pixelrule::q15;
        return Stored{uint16_t(q15(c.x) << 12 | q15(c.y) << 8 | q15(c.z) << 4 | q15(c.w))};
    }
    static Float4 load(Stored p) {
        using pixelrule::K15;
        return Float4(float(p.value >> 12) * K15, float(p.value >> 8 & 15) * K15,
                      float(p.value >> 4 & 15) * K15, float(p.value & 15) * K15);
    }
    struct Blend : pixelrule::LoadedBlend {
        using LoadedBlend::LoadedBlend;
        Stored operator()(Stored d) const {
            using pixelrule::K15;
            using pixelrule::q15;
            const unsigned r = q15(channel(d.value >> 12, K15, add.x));
            const unsigned g = q15(channel(d.value >> 8 & 15, K15, add.y));
            const unsigned b = q15(channel(d.value >> 4 & 15, K15, add.z));
            return Stored{uint16_t(r << 12 | g << 8 | b << 4 | (d.value & 15))};
        }
    };
};

// BGR888: blue, green, red bytes; no alpha.
template <>
struct RenderPixel<IVec3<unsigned char>, SemanticBGR> {
    using Stored = IVec3<unsigned char>;
    static Stored store(const Float4& c) {
        return Stored(pixelrule::q255(c.z), pixelrule::q255(c.y), pixelrule::q255(c.x));
    }
    static Float4 load(Stored p) {
        using pixelrule::K255;
        return Float4(float(p.z) * K255, float(p.y) * K255, float(p.x) * K255, 1.0f);
    }
    struct Blend : pixelrule::LoadedBlend {
        using LoadedBlend::LoadedBlend;
        Stored operator()(Stored d) const {
            using pixelrule::K255;
            using pixelrule::q255;
            return Stored(q255(channel(d.x, K255, add.z)), q255(channel(d.y, K255, add.y)),
                          q255(channel(d.z, K255, add.x)));
        }
    };
};

} // namespace qen
