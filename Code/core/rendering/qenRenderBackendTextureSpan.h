// The texel rule over a span: `count` texels stored side by side, copied into `count` target
// pixels side by side. The row kernels hand their texels to it as they lie in the texture (the
// 1:1 copies) or gathered into a small buffer (the scaled and turned ones), so that the rule runs
// four pixels at a time in single-precision vectors. Every vector operation is the operation that
// blendTexel does on one pixel, in the same order and precision, so a span stores exactly the
// bytes that the per-pixel rule stores; the pixels past the last whole four go through it.
#pragma once

#include "core/rendering/qenRenderBackendPixels.h"
#include "core/rendering/qenRenderBackendTexels.h"

#include <cstdint>
#include <cstring>

namespace qen {

namespace texel {

namespace span {

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));
using U16x4 = uint16_t __attribute__((vector_size(8)));

[[gnu::always_inline]] inline F4 splat(float v) {
    return F4{v, v, v, v};
}
[[gnu::always_inline]] inline F4 toFloat(U4 v) {
    return __builtin_convertvector(__builtin_convertvector(v, I4), F4);
}

// pixelrule::quantise on four values: NaN and negatives give 0.
[[gnu::always_inline]] inline U4 quantise(F4 v, float scale) {
    const F4 zero = splat(0.0f);
    const F4 one = splat(1.0f);
    F4 c = v > zero ? v : zero;
    c = c < one ? c : one;
    return __builtin_convertvector(__builtin_convertvector(c * splat(scale) + splat(0.5f), I4), U4);
}

// Four texels as the rule reads them.
struct Texels {
    F4 value[3];
    F4 alpha;
};

template <class Source>
[[gnu::always_inline]] inline Texels readTexels(const unsigned char* in) {
    Texels q{};
    if constexpr (requires { Source::ByteColourAndAlpha; }) {
        U4 w;
        std::memcpy(&w, in, 16);
        q.value[0] = toFloat(w >> (8 * Source::RedByte) & 255);
        q.value[1] = toFloat(w >> 8 & 255);
        q.value[2] = toFloat(w >> (8 * Source::BlueByte) & 255);
        q.alpha = toFloat(w >> 24) * splat(pixelrule::K255);
    } else if constexpr (Source::Bytes == 1) {
        // One byte per texel (L, A): the colour or the alpha of the four from one word.
        uint32_t word;
        std::memcpy(&word, in, 4);
        const F4 bytes = toFloat(U4{word, word, word, word} >> U4{0, 8, 16, 24} & 255);
        const Texel first = Source::read(in);
        if constexpr (Source::HasAlpha) {
            for (int c = 0; c < 3; ++c)
                q.value[c] = splat(first.value[c]);
            q.alpha = bytes * splat(pixelrule::K255);
        } else {
            for (int c = 0; c < 3; ++c)
                q.value[c] = bytes;
            q.alpha = splat(first.alpha);
        }
    } else {
        for (int k = 0; k < 4; ++k) {
            const Texel t = Source::read(in + k * Source::Bytes);
            for (int c = 0; c < 3; ++c)
                q.value[c][k] = t.value[c];
            q.alpha[k] = t.alpha;
        }
    }
    return q;
}

// The load factors of a source are the same for every texel.
template <class Source>
inline Texel sourceFactors() {
    static constexpr unsigned char zero[4] = {};
    return Source::read(zero);
}

// Four colour-target pixels: their stored values, and the write of the quantised ones except in
// the lanes that `skip` marks (all bits set).
template <class Target>
struct ColourPixels {
    [[gnu::always_inline]] static void read(const unsigned char* p, F4* stored) {
        if constexpr (Target::Bytes == 4 && Target::EightBit) {
            U4 w;
            std::memcpy(&w, p, 16);
            stored[0] = toFloat(w >> (8 * Target::RedByte) & 255);
            stored[1] = toFloat(w >> 8 & 255);
            stored[2] = toFloat(w >> (8 * Target::BlueByte) & 255);
        } else if constexpr (requires { Target::Rgb565; }) {
            U16x4 h;
            std::memcpy(&h, p, 8);
            const U4 w = __builtin_convertvector(h, U4);
            stored[0] = toFloat(w >> 11);
            stored[1] = toFloat(w >> 5 & 63);
            stored[2] = toFloat(w & 31);
        } else {
            unsigned s[3][4];
            for (int k = 0; k < 4; ++k) {
                unsigned pixel[3];
                Target::read(p + k * Target::Bytes, pixel);
                for (int c = 0; c < 3; ++c)
                    s[c][k] = pixel[c];
            }
            for (int c = 0; c < 3; ++c)
                stored[c] = F4{float(s[c][0]), float(s[c][1]), float(s[c][2]), float(s[c][3])};
        }
    }
    [[gnu::always_inline]] static void write(unsigned char* p, const U4* out, U4 skip) {
        if constexpr (Target::Bytes == 4 && Target::EightBit) {
            U4 w;
            std::memcpy(&w, p, 16);
            const U4 mixed = out[0] << (8 * Target::RedByte) | out[1] << 8 |
                             out[2] << (8 * Target::BlueByte) | (w & 0xFF000000u);
            w = (w & skip) | (mixed & ~skip);
            std::memcpy(p, &w, 16);
        } else if constexpr (requires { Target::Rgb565; }) {
            U16x4 h;
            std::memcpy(&h, p, 8);
            const U4 old = __builtin_convertvector(h, U4);
            const U4 word = out[0] << 11 | out[1] << 5 | out[2];
            h = __builtin_convertvector((old & skip) | (word & ~skip), U16x4);
            std::memcpy(p, &h, 8);
        } else {
            for (int k = 0; k < 4; ++k) {
                if (skip[k])
                    continue;
                unsigned s[3];
                Target::read(p + k * Target::Bytes, s);
                const unsigned o[3] = {out[0][k], out[1][k], out[2][k]};
                Target::write(p + k * Target::Bytes, s, o);
            }
        }
    }
};

// blendReadTexel on four pixels side by side, their texels already read.
template <class Target, bool HasAlpha, bool EightBitColour, bool SkipFaint>
[[gnu::always_inline]] inline void blendFourRead(unsigned char* out, const Texels& t, const Float4& tint,
                                                 const Texel& factors) {
    const F4 a = HasAlpha ? splat(tint.w) * t.alpha : splat(tint.w);
    U4 skip = U4{0, 0, 0, 0};
    if constexpr (SkipFaint && HasAlpha) {
        // Lanes whose weight is not above the threshold (NaN too) are left alone.
        skip = __builtin_convertvector(~(a > splat(pixelrule::SkipAlpha)), U4);
        if ((skip[0] & skip[1] & skip[2] & skip[3]) != 0)
            return;
    }
    const F4 keep = splat(1.0f) - a;
    const float tints[3] = {tint.x, tint.y, tint.z};
    if constexpr (Target::Rule == TexelRule::Luminance) {
        F4 sum = splat(0.0f);
        for (int c = 0; c < 3; ++c)
            sum += t.value[c] * splat(factors.factor[c] * tints[c]);
        const F4 stored = {float(Target::readLuminance(out)),
                           float(Target::readLuminance(out + Target::Bytes)),
                           float(Target::readLuminance(out + 2 * Target::Bytes)),
                           float(Target::readLuminance(out + 3 * Target::Bytes))};
        const F4 v = (keep * splat(pixelrule::K3x255) * stored + a * sum) * splat(pixelrule::Third);
        const U4 q = quantise(v, 255.0f);
        for (int k = 0; k < 4; ++k)
            if (!skip[k])
                Target::writeLuminance(out + k * Target::Bytes, q[k]);
    } else {
        F4 stored[3];
        ColourPixels<Target>::read(out, stored);
        U4 q[3];
        for (int c = 0; c < 3; ++c) {
            F4 v;
            if constexpr (EightBitColour && Target::EightBit)
                v = (stored[c] * keep + t.value[c] * splat(tints[c]) * a) * splat(pixelrule::K255);
            else
                v = stored[c] * (keep * splat(Target::Load[c])) +
                    t.value[c] * (splat(factors.factor[c]) * a * splat(tints[c]));
            q[c] = quantise(v, Target::Scale[c]);
        }
        ColourPixels<Target>::write(out, q, skip);
    }
}

// blendTexel on four pixels side by side.
template <class Target, class Source, bool SkipFaint>
[[gnu::always_inline]] inline void blendFour(unsigned char* out, const unsigned char* in, const Float4& tint,
                                             const Texel& factors) {
    blendFourRead<Target, Source::HasAlpha, Source::EightBitColour, SkipFaint>(out, readTexels<Source>(in),
                                                                               tint, factors);
}

// Whether all four texels of 8-bit colour and alpha have alpha 255.
[[gnu::always_inline]] inline bool fourOpaque(const unsigned char* in) {
    uint64_t alphas[2];
    std::memcpy(alphas, in, 16);
    constexpr uint64_t AlphaBytes = 0xFF000000FF000000ull;
    return (alphas[0] & alphas[1] & AlphaBytes) == AlphaBytes;
}

// Four opaque byte texels under a white opaque tint: their colour bytes as they are, the
// target's alpha kept (copyTexel's shortcut).
template <class Target, class Source>
[[gnu::always_inline]] inline bool copyFourOpaque(unsigned char* out, const unsigned char* in) {
    if (!fourOpaque(in))
        return false;
    if constexpr (Target::Bytes == 4 && Target::RedByte == Source::RedByte) {
        U4 w;
        U4 t;
        std::memcpy(&w, out, 16);
        std::memcpy(&t, in, 16);
        w = (w & 0xFF000000u) | (t & 0x00FFFFFFu);
        std::memcpy(out, &w, 16);
    } else {
        for (int k = 0; k < 4; ++k) {
            unsigned char* p = out + k * Target::Bytes;
            const unsigned char* s = in + k * 4;
            p[Target::RedByte] = s[Source::RedByte];
            p[1] = s[1];
            p[Target::BlueByte] = s[Source::BlueByte];
        }
    }
    return true;
}

// Under a white opaque tint a texel of alpha 255 weighs exactly 1 (255 × K255 is 1 in single
// precision), so the stored pixel is multiplied by 0 and drops out: the result depends on the
// texel alone. On a 5-6-5 target each field is then a function of one byte, read from tables
// that the rule itself filled.
struct Fields565 {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};
inline const Fields565& fields565() {
    static const Fields565 fields = [] {
        Fields565 f;
        for (unsigned v = 0; v < 256; ++v) {
            const float loaded = float(v) * pixelrule::K255;
            f.red[v] = uint16_t(pixelrule::quantise(loaded, 31.0f) << 11);
            f.green[v] = uint16_t(pixelrule::quantise(loaded, 63.0f) << 5);
            f.blue[v] = uint16_t(pixelrule::quantise(loaded, 31.0f));
        }
        return f;
    }();
    return fields;
}

// The targets and sources that have a white opaque shortcut besides the byte copy.
template <class Target, class Source>
concept WhiteOpaquePair = requires {
    Source::ByteColourAndAlpha;
}
&&(requires { Target::Rgb565; } || Target::Rule == TexelRule::Luminance);

template <class Target, class Source>
[[gnu::always_inline]] inline bool copyFourWhiteOpaque(unsigned char* out, const unsigned char* in) {
    if (!fourOpaque(in))
        return false;
    if constexpr (requires { Target::Rgb565; }) {
        const Fields565& f = fields565();
        uint16_t words[4];
        for (int k = 0; k < 4; ++k) {
            const unsigned char* t = in + 4 * k;
            words[k] = uint16_t(f.red[t[Source::RedByte]] | f.green[t[1]] | f.blue[t[Source::BlueByte]]);
        }
        std::memcpy(out, words, 8);
    } else {
        // keep = 0 and a = 1: (0 × L + 1 × sum)/3 is sum/3, the sum taken in the rule's order.
        const Texels t = readTexels<Source>(in);
        const F4 k = splat(pixelrule::K255);
        F4 sum = splat(0.0f);
        for (int c = 0; c < 3; ++c)
            sum += t.value[c] * k;
        const U4 q = quantise(sum * splat(pixelrule::Third), 255.0f);
        for (int j = 0; j < 4; ++j)
            Target::writeLuminance(out + j * Target::Bytes, q[j]);
    }
    return true;
}

// Sixteen opaque texels of the target's own byte order under a white opaque tint: the colour
// bytes of four words at a time, the target's alpha bytes kept.
template <class Target, class Source>
[[gnu::always_inline]] inline bool copySixteenOpaque(unsigned char* out, const unsigned char* in) {
    U4 t[4];
    std::memcpy(t, in, 64);
    const U4 all = t[0] & t[1] & t[2] & t[3];
    uint64_t alphas[2];
    std::memcpy(alphas, &all, 16);
    constexpr uint64_t AlphaBytes = 0xFF000000FF000000ull;
    if ((alphas[0] & alphas[1] & AlphaBytes) != AlphaBytes)
        return false;
    U4 w[4];
    std::memcpy(w, out, 64);
    for (int k = 0; k < 4; ++k)
        w[k] = (w[k] & 0xFF000000u) | (t[k] & 0x00FFFFFFu);
    std::memcpy(out, w, 64);
    return true;
}

} // namespace span

// The texel rule (copyTexel<Target, Source, SkipFaint, White>) on `count` texels side by side into
// `count` pixels side by side.
template <class Target, class Source, bool SkipFaint, bool White>
inline void copySpan(unsigned char* out, const unsigned char* in, int count, const Float4& tint) {
    int j = 0;
    if constexpr (Target::Rule != TexelRule::Keep) {
        const Texel factors = span::sourceFactors<Source>();
        while (j + 4 <= count) {
            if constexpr (White && ByteTexelPair<Target, Source>) {
                if constexpr (Target::Bytes == 4 && Target::RedByte == Source::RedByte) {
                    // Runs of opaque texels, the common case of an opaque picture, sixteen at a time.
                    if (j + 16 <= count && span::copySixteenOpaque<Target, Source>(out, in)) {
                        j += 16;
                        out += 16 * Target::Bytes;
                        in += 16 * Source::Bytes;
                        continue;
                    }
                }
                if (!span::copyFourOpaque<Target, Source>(out, in))
                    span::blendFour<Target, Source, SkipFaint>(out, in, tint, factors);
            } else if constexpr (White && span::WhiteOpaquePair<Target, Source>) {
                if (!span::copyFourWhiteOpaque<Target, Source>(out, in))
                    span::blendFour<Target, Source, SkipFaint>(out, in, tint, factors);
            } else {
                span::blendFour<Target, Source, SkipFaint>(out, in, tint, factors);
            }
            j += 4;
            out += 4 * Target::Bytes;
            in += 4 * Source::Bytes;
        }
    }
    for (; j < count; ++j, out += Target::Bytes, in += Source::Bytes)
        copyTexel<Target, Source, SkipFaint, White>(out, in, tint);
}

// The texel rule shared by every pair of formats: the source's texels read into one form (their
// values and alphas as the rule reads them, four to a group) a piece at a time, then blended into
// the target by the target's own rule. Only the reading depends on the source and only the
// blending on the target, so a copy compiles once per source and once per target rather than once
// per pair; the pieces compute what copySpan computes, operation for operation.
inline constexpr int PieceTexels = 64;

struct TexelPiece {
    span::Texels group[PieceTexels / 4];
};

// Reads `count` (at most PieceTexels) texels side by side.
using ReadPiece = void (*)(const unsigned char* in, int count, TexelPiece& piece);
// Blends `count` texels of a piece into as many pixels side by side; `factors` are the source's
// load factors.
using BlendPiece = void (*)(unsigned char* out, const TexelPiece& piece, int count, const Float4& tint,
                            const Texel& factors);

template <class Source>
void readPiece(const unsigned char* in, int count, TexelPiece& piece) {
    int g = 0;
    for (; 4 * g + 4 <= count; ++g)
        piece.group[g] = span::readTexels<Source>(in + 4 * g * Source::Bytes);
    for (int k = 0; 4 * g + k < count; ++k) {
        const Texel t = Source::read(in + (4 * g + k) * Source::Bytes);
        for (int c = 0; c < 3; ++c)
            piece.group[g].value[c][k] = t.value[c];
        piece.group[g].alpha[k] = t.alpha;
    }
}

// Every texel is blended with its alpha: a source without one reads as alpha 1, which weighs the
// same (SourceTexel), and its skip test never holds, since a copy draws nothing unless the tint's
// alpha is above the skip threshold.
template <class Target, bool EightBitColour, bool SkipFaint>
void blendPiece(unsigned char* out, const TexelPiece& piece, int count, const Float4& tint,
                const Texel& factors) {
    int j = 0;
    if constexpr (Target::Rule != TexelRule::Keep) {
        for (; j + 4 <= count; j += 4)
            span::blendFourRead<Target, true, EightBitColour, SkipFaint>(out + j * Target::Bytes,
                                                                         piece.group[j / 4], tint, factors);
    }
    for (; j < count; ++j) {
        const span::Texels& q = piece.group[j / 4];
        const int k = j % 4;
        const Texel t = {{q.value[0][k], q.value[1][k], q.value[2][k]},
                         {factors.factor[0], factors.factor[1], factors.factor[2]},
                         q.alpha[k]};
        blendReadTexel<Target, true, EightBitColour, SkipFaint>(out + j * Target::Bytes, t, tint);
    }
}

struct SpanRule;

// A pair's white opaque shortcut (copySpan's White case) over `count` texels side by side.
using WhiteSpan = void (*)(unsigned char* out, const unsigned char* in, int count, const SpanRule& rule);

// A pair's whole rule on a span, compiled for that pair (copySpan<Target, Source, SkipFaint, White>).
using DirectSpan = void (*)(unsigned char* out, const unsigned char* in, int count, const Float4& tint);

// What a copy of one source onto one target runs per span.
struct SpanRule {
    // The pair's own span where it has one (the common pairs), then nothing else is used.
    DirectSpan direct;
    ReadPiece read;
    BlendPiece blend;
    // The shortcut, under exactly white only; null otherwise.
    WhiteSpan white;
    Float4 tint;
    Texel factors;
    int sourceBytes;
    int targetBytes;
};

// The rule over `count` texels side by side into as many pixels, a piece at a time. Not inlined
// into the shortcuts, whose opaque loops it would crowd out of the registers.
[[gnu::noinline]] inline void blendSpan(unsigned char* out, const unsigned char* in, int count,
                                        const SpanRule& rule) {
    TexelPiece piece;
    while (count > 0) {
        const int n = count < PieceTexels ? count : PieceTexels;
        rule.read(in, n, piece);
        rule.blend(out, piece, n, rule.tint, rule.factors);
        in += ptrdiff_t(n) * rule.sourceBytes;
        out += ptrdiff_t(n) * rule.targetBytes;
        count -= n;
    }
}

inline void copySpan(unsigned char* out, const unsigned char* in, int count, const SpanRule& rule) {
    if (rule.direct)
        rule.direct(out, in, count, rule.tint);
    else if (rule.white)
        rule.white(out, in, count, rule);
    else
        blendSpan(out, in, count, rule);
}

// copySpan's white opaque shortcuts of the byte sources with alpha: groups of four opaque texels
// stored as they are (or through the tables of the 5-6-5 and the plain mean of the luminance
// targets); the runs of groups between, and the texels past the last group, go through the rule.
template <class Target, class Source>
void whiteSpan(unsigned char* out, const unsigned char* in, int count, const SpanRule& rule) {
    int j = 0;
    while (j + 4 <= count) {
        if constexpr (ByteTexelPair<Target, Source>) {
            if constexpr (Target::Bytes == 4 && Target::RedByte == Source::RedByte) {
                if (j + 16 <= count && span::copySixteenOpaque<Target, Source>(out, in)) {
                    j += 16;
                    out += 16 * Target::Bytes;
                    in += 16 * Source::Bytes;
                    continue;
                }
            }
            if (span::copyFourOpaque<Target, Source>(out, in)) {
                j += 4;
                out += 4 * Target::Bytes;
                in += 4 * Source::Bytes;
                continue;
            }
        } else {
            if (span::copyFourWhiteOpaque<Target, Source>(out, in)) {
                j += 4;
                out += 4 * Target::Bytes;
                in += 4 * Source::Bytes;
                continue;
            }
        }
        int run = 4;
        while (j + run + 4 <= count && !span::fourOpaque(in + run * Source::Bytes))
            run += 4;
        blendSpan(out, in, run, rule);
        j += run;
        out += run * Target::Bytes;
        in += run * Source::Bytes;
    }
    if (j < count)
        blendSpan(out, in, count - j, rule);
}

} // namespace texel

} // namespace qen
