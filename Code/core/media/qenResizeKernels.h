// The resizing passes behind qen::Image::resizeFrom (qenImageResize.cpp): the choice of passes,
// the kernel frame that splits each destination plane into row bands, one per worker, and the
// bilinear and area-averaging kernels as member templates over the 42 sample instances.
//
// Coordinates, weights and sums run in single precision, or in double for double samples and
// for scalar 64-bit integers; integer results are rounded to nearest (halves upward) and
// saturated to the element type. The row-wise passes of 8-bit pictures take a few rows of
// buffers per band; everything else computes each destination pixel on its own.
#pragma once

#include "core/media/qenImage.h"
#include "core/media/qenResizeRows.h"
#include "core/media/qenSampleType.h"
#include "core/thread/qenParallel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qen {

// How a sample's channels combine: all alike, or the last one an opacity that weights the others
// (each source pixel counts with its alpha plus one, so transparent edges do not darken).
enum class FormatAttr { Normal, Alpha };

enum class ResizeMethod { Bilinear, Accumulate };

// The passes of one resize. A two-pass resize changes one axis per pass through an intermediate
// image of the destination's format.
struct ResizePlan {
    ResizeMethod first = ResizeMethod::Bilinear;
    bool twoPass = false;
    ResizeMethod second = ResizeMethod::Bilinear;
    IVec2<int> intermediate;
};

// Bilinear while no axis shrinks by more than 2, area averaging while no axis grows, otherwise
// the shrinking axis averaged and the growing one interpolated through the smaller intermediate.
// Exact integer comparisons of plane-0 sizes; no ratio is computed.
ResizePlan planResize(const IVec2<int>& destination, const IVec2<int>& source);

// Calls visitor.template operator()<T, A>() with the instance that resizes planes of a format;
// false, calling nothing, for a format without one.
template <class Visitor>
bool visitResizeInstance(FormatID format, Visitor&& visitor) {
    switch (format) {
    case 201: // L8
    case 205: // A8
        visitor.template operator()<uint8_t, FormatAttr::Normal>();
        return true;
    case 203: // RGB8
        visitor.template operator()<Vector3<uint8_t>, FormatAttr::Normal>();
        return true;
    case 202: // LA8
        visitor.template operator()<Vector2<uint8_t>, FormatAttr::Alpha>();
        return true;
    case 204: // RGBA8
    case 209: // BGRA8
        visitor.template operator()<Vector4<uint8_t>, FormatAttr::Alpha>();
        return true;
    default:
        return visitElementFormat(format,
                                  [&]<class T>() { visitor.template operator()<T, FormatAttr::Normal>(); });
    }
}

// A data-parallel pass from the source image into the destination, one band of destination rows
// per worker. The caller keeps both images alive and unchanged in layout while it runs.
class ResizeKernel : public Parallel::Kernel {
public:
    ResizeKernel(Image* destination, const Image* source)
        : m_destination(destination)
        , m_source(source) {}

    // Lowers the offered worker count to the smallest height of a destination plane that has
    // pixels, so no band is empty, and to one runner per minBandPixels() source and destination
    // pixels, then cuts the rows into partsPerRunner() bands per runner (never more bands than
    // rows); 0 when no destination plane has any.
    void prolog(unsigned& workers) override;
    // Sized so that a band takes some 50-100 us of one core, several worker wakeups' worth, on a
    // machine busy with other work (qenImageResizeBench, all workers against one): a bilinear pass
    // costs about 0.6 ns per source and destination pixel, an averaging pass about 0.15 ns, so
    // an averaging band carries four times the pixels. A 1024 x 1024 RGBA8 picture averaged to a
    // quarter's side runs on 2 runners; on 6 runners of some 25 us each the waiting on the last
    // woken worker made it slower than on one thread.
    static constexpr uint64_t MinBandPixels = 128 * 1024;
    static constexpr uint64_t MinAccumulateBandPixels = 4 * MinBandPixels;
    virtual uint64_t minBandPixels() const { return MinBandPixels; }
    // Bands per runner. With one band each, a runner that starts late (its worker woken last, or
    // preempted on a busy machine) holds up the others for a whole band; with several, the
    // runners that are running draw its share and it finds only the last few left.
    virtual unsigned partsPerRunner() const { return 1; }
    // Runs the pass as Parallel::Kernel::execute does, its bands on the calling thread and at
    // most getRunnerCount() - 1 pooled workers.
    void run();
    // Processes every plane in plane order for the band.
    void kernel(unsigned band) override;
    virtual void process(unsigned plane, unsigned band) = 0;

    // The band count and the runner count that prolog chose; false from hasRun() while prolog
    // never ran (the pass had no runner).
    unsigned getWorkerCount() const { return m_workerCount; }
    unsigned getRunnerCount() const { return m_runnerCount; }
    bool hasRun() const { return m_hasRun; }

protected:
    // The destination rows [first, end) of a band of a plane of the given height.
    struct Rows {
        int first;
        int end;
    };
    Rows bandRows(unsigned band, int height) const {
        const int64_t n = m_workerCount;
        return {int(int64_t(band) * height / n), int(int64_t(band + 1) * height / n)};
    }

    Image* m_destination;
    const Image* m_source;
    unsigned m_workerCount = 0; // bands
    unsigned m_runnerCount = 1;
    bool m_hasRun = false;
};

// Each destination pixel from the 2 x 2 source pixels around its centre's position in the
// source (centre-aligned, clamped at the borders).
class ResizeBilinear : public ResizeKernel {
public:
    using ResizeKernel::ResizeKernel;
    void process(unsigned plane, unsigned band) override;

    template <class T, FormatAttr A>
    void resizeBilinear(unsigned plane, unsigned band);
};

// Each destination pixel the mean of the source area it covers, source pixels cut by the area's
// edges counted by their covered fraction. Neither axis may grow.
class ResizeAccumulate : public ResizeKernel {
public:
    using ResizeKernel::ResizeKernel;
    void process(unsigned plane, unsigned band) override;
    uint64_t minBandPixels() const override { return MinAccumulateBandPixels; }
    // Its runners are few and their bands long (an averaging band carries four bilinear ones): a
    // 1024 x 1024 RGBA8 picture averaged to a quarter's side ran on 2 runners at about the speed
    // of one thread on a busy machine.
    unsigned partsPerRunner() const override { return 4; }

    template <class T, FormatAttr A>
    void resizeAccumulate(unsigned plane, unsigned band);
};

namespace resize {

// The arithmetic of a sample type: its element, channel count and the precision of scales,
// weights and sums. 64-bit integer vectors use single precision like the other vectors.
template <class T>
struct Arithmetic {
    using Element = typename SampleType<T>::Element;
    static constexpr int Channels = SampleType<T>::Channels;
    static constexpr bool Integer = std::is_integral_v<Element>;
    using Precision = std::conditional_t<
        std::is_same_v<Element, double> || (Integer && sizeof(Element) == 8 && Channels == 1), double, float>;
};

// floor(v) without a library call for the magnitudes samples take.
template <class P>
inline P floorOf(P v) {
    constexpr P Limit = P(4611686018427387904.0); // 2^62, within int64_t
    if (v > -Limit && v < Limit) {
        const P truncated = P(int64_t(v));
        return truncated > v ? truncated - P(1) : truncated;
    }
    return std::floor(v);
}

// floor(v) as the element type, saturated at its limits.
template <class E, class P>
inline E floorToElement(P v) {
    if constexpr (std::is_floating_point_v<E>) {
        return E(v);
    } else {
        // 2^digits is the first value above the largest element; it and the signed minimum are
        // exact in float and double alike.
        constexpr P Above = P(uint64_t(1) << (std::numeric_limits<E>::digits - 1)) * P(2);
        constexpr P Lowest = std::is_signed_v<E> ? -Above : P(0);
        const P floored = floorOf(v);
        if (!(floored >= Lowest))
            return std::numeric_limits<E>::lowest();
        if (floored >= Above)
            return std::numeric_limits<E>::max();
        return E(floored);
    }
}

// Running sums of the area-averaging kernel: one per channel, or for alpha samples the sum of
// the weights (alpha + 1) and one weighted sum per colour channel. AreaSum below is this one, or
// the same arithmetic with the channels in vector lanes.
template <class T, FormatAttr A>
struct ScalarAreaSum;

template <class T>
struct ScalarAreaSum<T, FormatAttr::Normal> {
    using M = Arithmetic<T>;
    using E = typename M::Element;
    using P = typename M::Precision;
    P sum[M::Channels] = {};

    void addPlain(const E* pixel) {
        for (int c = 0; c < M::Channels; ++c)
            sum[c] += P(pixel[c]);
    }
    void add(const E* pixel, P weight) {
        for (int c = 0; c < M::Channels; ++c)
            sum[c] += P(pixel[c]) * weight;
    }
    void addScaled(const ScalarAreaSum& row, P weight) {
        for (int c = 0; c < M::Channels; ++c)
            sum[c] += row.sum[c] * weight;
    }
    // Sums of whole pixels counted exactly in integers: one per channel.
    void setWhole(const int32_t* whole) {
        for (int c = 0; c < M::Channels; ++c)
            sum[c] = P(whole[c]);
    }
    void write(E* out, P k) const {
        for (int c = 0; c < M::Channels; ++c) {
            if constexpr (M::Integer)
                out[c] = floorToElement<E>(sum[c] * k + P(0.5));
            else
                out[c] = E(sum[c] * k);
        }
    }
};

template <class T>
struct ScalarAreaSum<T, FormatAttr::Alpha> {
    using M = Arithmetic<T>;
    using E = typename M::Element;
    using P = typename M::Precision;
    static_assert(std::is_same_v<E, uint8_t> && std::is_same_v<P, float>, "alpha samples are 8-bit");
    static constexpr int Colours = M::Channels - 1;
    P weights = 0;
    P sum[Colours] = {};

    void addPlain(const E* pixel) {
        const P a = P(pixel[Colours]) + P(1);
        weights += a;
        for (int c = 0; c < Colours; ++c)
            sum[c] += a * P(pixel[c]);
    }
    void add(const E* pixel, P weight) {
        const P a = P(pixel[Colours]) + P(1);
        weights += a * weight;
        for (int c = 0; c < Colours; ++c)
            sum[c] += a * P(pixel[c]) * weight;
    }
    void addScaled(const ScalarAreaSum& row, P weight) {
        weights += row.weights * weight;
        for (int c = 0; c < Colours; ++c)
            sum[c] += row.sum[c] * weight;
    }
    // The weighted colour sums, then the weights, counted exactly in integers.
    void setWhole(const int32_t* whole) {
        for (int c = 0; c < Colours; ++c)
            sum[c] = P(whole[c]);
        weights = P(whole[Colours]);
    }
    void write(E* out, P k) const {
        const P meanWeight = weights * k;
        out[Colours] = floorToElement<E>(meanWeight - P(0.5));
        const P normaliser = P(256) / meanWeight;
        for (int c = 0; c < Colours; ++c)
            out[c] = floorToElement<E>(sum[c] / P(256) * k * normaliser + P(0.5));
    }
};

template <class T, FormatAttr A>
struct AreaSum : ScalarAreaSum<T, A> {};

// One destination pixel of the bilinear kernel from its four neighbours p00 (top left), p01
// (top right), p10 and p11 (bottom row) and the weights tx and ty of the right and bottom ones.
// BilinearPixel below is this one, or the same arithmetic with the channels in vector lanes.
template <class T, FormatAttr A>
struct ScalarBilinearPixel {
    using M = Arithmetic<T>;
    using E = typename M::Element;
    using P = typename M::Precision;
    static constexpr int C = M::Channels;

    static void write(E* out, const E* p00, const E* p01, const E* p10, const E* p11, P tx, P ty) {
        if constexpr (A == FormatAttr::Normal) {
            for (int c = 0; c < C; ++c) {
                const P top = P(p00[c]) * (P(1) - tx) + P(p01[c]) * tx;
                const P bottom = P(p10[c]) * (P(1) - tx) + P(p11[c]) * tx;
                if constexpr (M::Integer)
                    out[c] = floorToElement<E>(top * (P(1) - ty) + P(0.5) + bottom * ty);
                else
                    out[c] = E(top * (P(1) - ty) + bottom * ty);
            }
        } else {
            static_assert(std::is_same_v<E, uint8_t> && std::is_same_v<P, float>, "alpha samples are 8-bit");
            constexpr int Alpha = C - 1;
            const P a00 = P(p00[Alpha]) + P(1);
            const P a01 = P(p01[Alpha]) + P(1);
            const P a10 = P(p10[Alpha]) + P(1);
            const P a11 = P(p11[Alpha]) + P(1);
            // At least 1: every pixel counts, so equal alphas give the plain bilinear colour.
            const P weights =
                (a00 * (P(1) - tx) + a01 * tx) * (P(1) - ty) + (a10 * (P(1) - tx) + a11 * tx) * ty;
            out[Alpha] = floorToElement<E>(weights - P(0.5));
            for (int c = 0; c < Alpha; ++c) {
                const P sum = (a00 * P(p00[c]) * (P(1) - tx) + a01 * P(p01[c]) * tx) * (P(1) - ty) +
                              (a10 * P(p10[c]) * (P(1) - tx) + a11 * P(p11[c]) * tx) * ty;
                out[c] = floorToElement<E>(sum / weights + P(0.5));
            }
        }
    }
};

template <class T, FormatAttr A>
struct BilinearPixel : ScalarBilinearPixel<T, A> {};

#if defined(__SSE2__)
// RGBA8 and BGRA8, the pictures of sprites, thumbnails and photos, with their four channels in
// the lanes of one vector. Every lane runs the scalar code's operations in the scalar code's
// order, so the results are the same to the bit; values stay within 0 to 256, where truncation
// is the floor and the packing saturates as the scalar conversion does.
namespace lanes {

inline __m128 load(const uint8_t* pixel) {
    int32_t bits;
    std::memcpy(&bits, pixel, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero));
}

inline void store(uint8_t* out, __m128 nonNegative) {
    const __m128i whole = _mm_cvttps_epi32(nonNegative);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), whole);
    const int32_t bits = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &bits, 4);
}

inline __m128 alphaLane() {
    return _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
}

inline __m128 select(__m128 mask, __m128 ifSet, __m128 otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, otherwise));
}

inline __m128 broadcastAlpha(__m128 pixel) {
    return _mm_shuffle_ps(pixel, pixel, _MM_SHUFFLE(3, 3, 3, 3));
}

// The colour channels with 1 in the alpha lane: multiplied by alpha + 1 it gives the weighted
// colours and, in the alpha lane, the weight itself.
inline __m128 colourAndOne(__m128 pixel) {
    return select(alphaLane(), _mm_set1_ps(1.0f), pixel);
}

} // namespace lanes

template <>
struct BilinearPixel<Vector4<uint8_t>, FormatAttr::Normal> {
    static void write(uint8_t* out, const uint8_t* p00, const uint8_t* p01, const uint8_t* p10,
                      const uint8_t* p11, float tx, float ty) {
        const __m128 ux = _mm_set1_ps(1.0f - tx);
        const __m128 vx = _mm_set1_ps(tx);
        const __m128 top = _mm_add_ps(_mm_mul_ps(lanes::load(p00), ux), _mm_mul_ps(lanes::load(p01), vx));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(lanes::load(p10), ux), _mm_mul_ps(lanes::load(p11), vx));
        const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(1.0f - ty)), _mm_set1_ps(0.5f)),
                                    _mm_mul_ps(bottom, _mm_set1_ps(ty)));
        lanes::store(out, v);
    }
};

template <>
struct BilinearPixel<Vector4<uint8_t>, FormatAttr::Alpha> {
    static void write(uint8_t* out, const uint8_t* p00, const uint8_t* p01, const uint8_t* p10,
                      const uint8_t* p11, float tx, float ty) {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 ux = _mm_set1_ps(1.0f - tx);
        const __m128 vx = _mm_set1_ps(tx);
        const auto weighted = [&](const uint8_t* pixel, __m128 weight) {
            const __m128 q = lanes::load(pixel);
            const __m128 a = _mm_add_ps(lanes::broadcastAlpha(q), one);
            return _mm_mul_ps(_mm_mul_ps(a, lanes::colourAndOne(q)), weight);
        };
        const __m128 top = _mm_add_ps(weighted(p00, ux), weighted(p01, vx));
        const __m128 bottom = _mm_add_ps(weighted(p10, ux), weighted(p11, vx));
        const __m128 sum =
            _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(1.0f - ty)), _mm_mul_ps(bottom, _mm_set1_ps(ty)));
        const __m128 weights = lanes::broadcastAlpha(sum);
        const __m128 half = _mm_set1_ps(0.5f);
        lanes::store(out, lanes::select(lanes::alphaLane(), _mm_sub_ps(sum, half),
                                        _mm_add_ps(_mm_div_ps(sum, weights), half)));
    }
};

template <>
struct AreaSum<Vector4<uint8_t>, FormatAttr::Normal> {
    __m128 sum = _mm_setzero_ps();

    void addPlain(const uint8_t* pixel) { sum = _mm_add_ps(sum, lanes::load(pixel)); }
    void add(const uint8_t* pixel, float weight) {
        sum = _mm_add_ps(sum, _mm_mul_ps(lanes::load(pixel), _mm_set1_ps(weight)));
    }
    void addScaled(const AreaSum& row, float weight) {
        sum = _mm_add_ps(sum, _mm_mul_ps(row.sum, _mm_set1_ps(weight)));
    }
    void setWhole(const int32_t* whole) {
        sum = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(whole)));
    }
    void setWhole(__m128i whole) { sum = _mm_cvtepi32_ps(whole); }
    void write(uint8_t* out, float k) const {
        lanes::store(out, _mm_add_ps(_mm_mul_ps(sum, _mm_set1_ps(k)), _mm_set1_ps(0.5f)));
    }
};

template <>
struct AreaSum<Vector4<uint8_t>, FormatAttr::Alpha> {
    // The weighted colours, and the weights in the alpha lane.
    __m128 sum = _mm_setzero_ps();

    static __m128 weighted(const uint8_t* pixel) {
        const __m128 q = lanes::load(pixel);
        return _mm_mul_ps(lanes::colourAndOne(q), _mm_add_ps(lanes::broadcastAlpha(q), _mm_set1_ps(1.0f)));
    }
    void addPlain(const uint8_t* pixel) { sum = _mm_add_ps(sum, weighted(pixel)); }
    void add(const uint8_t* pixel, float weight) {
        sum = _mm_add_ps(sum, _mm_mul_ps(weighted(pixel), _mm_set1_ps(weight)));
    }
    void addScaled(const AreaSum& row, float weight) {
        sum = _mm_add_ps(sum, _mm_mul_ps(row.sum, _mm_set1_ps(weight)));
    }
    void setWhole(const int32_t* whole) {
        sum = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(whole)));
    }
    void setWhole(__m128i whole) { sum = _mm_cvtepi32_ps(whole); }
    void write(uint8_t* out, float k) const {
        const __m128 scale = _mm_set1_ps(k);
        const __m128 meanWeight = _mm_mul_ps(lanes::broadcastAlpha(sum), scale);
        const __m128 normaliser = _mm_div_ps(_mm_set1_ps(256.0f), meanWeight);
        const __m128 half = _mm_set1_ps(0.5f);
        // Times 1/256, which is exact, is the division by 256 of the scalar code to the bit.
        const __m128 colour = _mm_add_ps(
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(sum, _mm_set1_ps(1.0f / 256.0f)), scale), normaliser), half);
        lanes::store(out, lanes::select(lanes::alphaLane(), _mm_sub_ps(meanWeight, half), colour));
    }
};
#endif

// One source row's share of a destination pixel: the first column by its uncovered part, the
// inner columns whole, the last one by its covered part (left out at the plane's end).
template <class Sum, class E, int Channels, class P>
inline void addAreaRow(Sum& sum, const E* row, int cFirst, P e, int cLast, P eLast, int width) {
    if (cLast == cFirst) {
        // Rounding can put both edges in one column; it then counts by the part between them.
        sum.add(row + ptrdiff_t(cFirst) * Channels, eLast - e);
        return;
    }
    sum.add(row + ptrdiff_t(cFirst) * Channels, P(1) - e);
    for (int c = cFirst + 1; c < cLast; ++c)
        sum.addPlain(row + ptrdiff_t(c) * Channels);
    if (cLast < width && eLast != P(0))
        sum.add(row + ptrdiff_t(cLast) * Channels, eLast);
}

// Whole pixels summed exactly in integers: one sum per channel, or for alpha samples the colours
// weighted by alpha + 1 followed by the sum of the weights.
template <class T, FormatAttr A>
struct WholeSum {
    using E = typename Arithmetic<T>::Element;
    static constexpr int C = Arithmetic<T>::Channels;
    int32_t whole[C] = {};

    void add(const E* pixel) {
        if constexpr (A == FormatAttr::Normal) {
            for (int c = 0; c < C; ++c)
                whole[c] += pixel[c];
        } else {
            const int32_t a = int32_t(pixel[C - 1]) + 1;
            for (int c = 0; c + 1 < C; ++c)
                whole[c] += a * pixel[c];
            whole[C - 1] += a;
        }
    }
    const int32_t* sums() { return whole; }
};

#if defined(__SSE2__)
template <FormatAttr A>
struct WholeSum<Vector4<uint8_t>, A> {
    __m128i sum = _mm_setzero_si128();
    alignas(16) int32_t whole[4];

    void add(const uint8_t* pixel) {
        int32_t bits;
        std::memcpy(&bits, pixel, 4);
        const __m128i zero = _mm_setzero_si128();
        __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero);
        if constexpr (A == FormatAttr::Alpha) {
            // (alpha + 1) times the colours, and times 1 in the alpha lane: at most 65280, so the
            // low 16 bits of each product are the whole product.
            const __m128i weight =
                _mm_add_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_epi16(1));
            words = _mm_mullo_epi16(_mm_insert_epi16(words, 1, 3), weight);
        }
        sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(words, zero));
    }
    const int32_t* sums() {
        _mm_store_si128(reinterpret_cast<__m128i*>(whole), sum);
        return whole;
    }
};
#endif

// Area averaging by whole scale factors of 8-bit samples, when every partial sum of the general
// path is a whole number below 2^24: single precision then adds without rounding, so sums
// counted in integers are the same sums, in any order, and the result is the same to the bit.
template <class T, FormatAttr A>
struct WholeBox {
    using M = Arithmetic<T>;
    using E = typename M::Element;
    static constexpr int C = M::Channels;
    static constexpr bool Possible = std::is_same_v<E, uint8_t>;

    static bool applies(int sx, int sy) {
        // The largest partial sum: every sample 255, weighted by alpha + 1 up to 256.
        const int64_t largest = int64_t(sx) * sy * (A == FormatAttr::Alpha ? 256 * 255 : 255);
        return largest < (int64_t(1) << 24);
    }

    // Destination rows [first, end) of w pixels from a source W pixels wide; each destination
    // pixel covers sx x sy source pixels.
    static void run(E* destination, const E* source, int w, int W, int sx, int sy, int first, int end,
                    float k) {
        if constexpr (A == FormatAttr::Normal || C == 4) {
            // The source rows of each destination row summed column by column with the vector
            // unit, then each destination pixel from its sx columns of sums.
            const size_t count = size_t(W) * C;
            const std::unique_ptr<uint32_t[]> sums(new uint32_t[count]);
            for (int y = first; y < end; ++y) {
                const E* rowsFrom = source + ptrdiff_t(y) * sy * W * C;
                if constexpr (C == 4 && A == FormatAttr::Alpha) {
                    boxRowAlpha4(destination + ptrdiff_t(y) * w * C, sums.get(), rowsFrom, ptrdiff_t(W) * C,
                                 sy, w, sx, k);
                    continue;
                }
                E* out = destination + ptrdiff_t(y) * w * C;
                if constexpr (C == 1) {
                    boxRow1(out, sums.get(), rowsFrom, ptrdiff_t(W), sy, w, sx, k);
                } else {
                    sumRows(sums.get(), rowsFrom, ptrdiff_t(W) * C, sy, count, A == FormatAttr::Alpha);
                    const uint32_t* column = sums.get();
                    for (int x = 0; x < w; ++x, out += C) {
                        int32_t whole[C] = {};
                        for (int c = 0; c < sx; ++c, column += C)
                            for (int channel = 0; channel < C; ++channel)
                                whole[channel] += int32_t(column[channel]);
                        AreaSum<T, A> sum;
                        sum.setWhole(whole);
                        sum.write(out, k);
                    }
                }
            }
            return;
        }
        runScalar(destination, source, w, W, sx, sy, first, end, k);
    }

    // The same pixel by pixel, without the row routines: the other channel layouts, and the
    // reference the row routines are tested against.
    static void runScalar(E* destination, const E* source, int w, int W, int sx, int sy, int first, int end,
                          float k) {
        for (int y = first; y < end; ++y) {
            E* out = destination + ptrdiff_t(y) * w * C;
            const E* block = source + ptrdiff_t(y) * sy * W * C;
            for (int x = 0; x < w; ++x, out += C, block += ptrdiff_t(sx) * C) {
                WholeSum<T, A> whole;
                for (int r = 0; r < sy; ++r) {
                    const E* pixel = block + ptrdiff_t(r) * W * C;
                    for (int c = 0; c < sx; ++c, pixel += C)
                        whole.add(pixel);
                }
                AreaSum<T, A> sum;
                sum.setWhole(whole.sums());
                sum.write(out, k);
            }
        }
    }
};

} // namespace resize

namespace resize {

// Destination rows [first, end) of a bilinear resize from `from` to `to` pixels, pixel by pixel:
// every sample instance, and the reference the row-wise pass is tested against.
template <class T, FormatAttr A>
void bilinearPixels(typename Arithmetic<T>::Element* destination,
                    const typename Arithmetic<T>::Element* source, IVec2<int> to, IVec2<int> from, int first,
                    int end) {
    using M = Arithmetic<T>;
    using E = typename M::Element;
    using P = typename M::Precision;
    constexpr int C = M::Channels;
    const int w = to.x;
    const int W = from.x;
    const int H = from.y;
    const P sy = P(H) / P(to.y);
    const P sx = P(W) / P(w);
    const P lastRow = P(H - 1);
    const P lastColumn = P(W - 1);
    for (int y = first; y < end; ++y) {
        P fy = (P(y) + P(0.5)) * sy - P(0.5);
        fy = fy < P(0) ? P(0) : std::min(fy, lastRow);
        const int r0 = int(fy);
        const int r1 = std::min(r0 + 1, H - 1);
        const P ty = fy - P(r0);
        const E* row0 = source + ptrdiff_t(r0) * W * C;
        const E* row1 = source + ptrdiff_t(r1) * W * C;
        E* out = destination + ptrdiff_t(y) * w * C;
        for (int x = 0; x < w; ++x, out += C) {
            P fx = (P(x) + P(0.5)) * sx - P(0.5);
            fx = fx < P(0) ? P(0) : std::min(fx, lastColumn);
            const int c0 = int(fx);
            const int c1 = std::min(c0 + 1, W - 1);
            const P tx = fx - P(c0);
            const E* p00 = row0 + ptrdiff_t(c0) * C;
            const E* p01 = row0 + ptrdiff_t(c1) * C;
            const E* p10 = row1 + ptrdiff_t(c0) * C;
            const E* p11 = row1 + ptrdiff_t(c1) * C;
            BilinearPixel<T, A>::write(out, p00, p01, p10, p11, tx, ty);
        }
    }
}

// L8 and A8, RGBA8 and BGRA8: the pictures that thumbnails, camera frames and photos are made of,
// resized row by row with the vector unit (lerpRow, blendRows) to the same bits as bilinearPixels.
template <class T, FormatAttr A>
inline constexpr bool BilinearByRows = (std::is_same_v<T, uint8_t> && A == FormatAttr::Normal) ||
                                       (std::is_same_v<T, Vector4<uint8_t>> && A == FormatAttr::Alpha);

// bilinearPixels for those: four channels with alphaWeighted, one otherwise. Each source row is
// interpolated along x once per band, however many destination rows blend from it.
void bilinearRows(uint8_t* destination, const uint8_t* source, IVec2<int> to, IVec2<int> from, int first,
                  int end, bool alphaWeighted);

} // namespace resize

template <class T, FormatAttr A>
void ResizeBilinear::resizeBilinear(unsigned plane, unsigned band) {
    using E = typename resize::Arithmetic<T>::Element;
    const IVec2<int> to = m_destination->m_planeSize[plane];
    const IVec2<int> from = m_source->m_planeSize[plane];
    const Rows rows = bandRows(band, to.y);
    if (rows.first >= rows.end || to.x < 1 || from.x < 1 || from.y < 1)
        return;
    const E* source = reinterpret_cast<const E*>(m_source->m_planeData[plane]);
    E* destination = reinterpret_cast<E*>(m_destination->m_planeData[plane]);
    if constexpr (resize::BilinearByRows<T, A>)
        resize::bilinearRows(destination, source, to, from, rows.first, rows.end, A == FormatAttr::Alpha);
    else
        resize::bilinearPixels<T, A>(destination, source, to, from, rows.first, rows.end);
}

template <class T, FormatAttr A>
void ResizeAccumulate::resizeAccumulate(unsigned plane, unsigned band) {
    using M = resize::Arithmetic<T>;
    using E = typename M::Element;
    using P = typename M::Precision;
    using Sum = resize::AreaSum<T, A>;
    constexpr int C = M::Channels;

    const IVec2<int> to = m_destination->m_planeSize[plane];
    const IVec2<int> from = m_source->m_planeSize[plane];
    const Rows rows = bandRows(band, to.y);
    // An axis that would grow has no area to average; resizeFrom never asks for it.
    if (rows.first >= rows.end || to.x < 1 || to.x > from.x || to.y > from.y)
        return;
    const int w = to.x;
    const int W = from.x;
    const int H = from.y;
    const P sx = P(W) / P(w);
    const P sy = P(H) / P(to.y);
    const P k = P(1) / (sy * sx);
    const E* source = reinterpret_cast<const E*>(m_source->m_planeData[plane]);
    E* destination = reinterpret_cast<E*>(m_destination->m_planeData[plane]);

    using Box = resize::WholeBox<T, A>;
    if constexpr (Box::Possible) {
        if (W % w == 0 && H % to.y == 0 && Box::applies(W / w, H / to.y)) {
            Box::run(destination, source, w, W, W / w, H / to.y, rows.first, rows.end, float(k));
            return;
        }
    }

    // Each edge between destination pixels is computed once and carried to the next pixel;
    // a band starts from its own first row, so bands need nothing from each other.
    P edge = P(rows.first) * sy;
    int rFirst = int(resize::floorOf(edge));
    P f = edge - P(rFirst);
    for (int y = rows.first; y < rows.end; ++y) {
        edge = P(y + 1) * sy;
        int rLast = int(resize::floorOf(edge));
        P fLast = edge - P(rLast);
        if (rLast >= H) {
            rLast = H;
            fLast = P(0);
        }
        E* out = destination + ptrdiff_t(y) * w * C;
        int cFirst = 0;
        P e = P(0);
        for (int x = 0; x < w; ++x, out += C) {
            const P columnEdge = P(x + 1) * sx;
            int cLast = int(resize::floorOf(columnEdge));
            P eLast = columnEdge - P(cLast);
            if (cLast >= W) {
                cLast = W;
                eLast = P(0);
            }
            Sum sum;
            const auto addRow = [&](Sum& into, int r) {
                resize::addAreaRow<Sum, E, C, P>(into, source + ptrdiff_t(r) * W * C, cFirst, e, cLast, eLast,
                                                 W);
            };
            if (rLast == rFirst) {
                Sum row;
                addRow(row, rFirst);
                sum.addScaled(row, fLast - f);
            } else {
                Sum first;
                addRow(first, rFirst);
                sum.addScaled(first, P(1) - f);
                for (int r = rFirst + 1; r < rLast; ++r)
                    addRow(sum, r);
                if (rLast < H && fLast != P(0)) {
                    Sum last;
                    addRow(last, rLast);
                    sum.addScaled(last, fLast);
                }
            }
            sum.write(out, k);
            cFirst = cLast;
            e = eLast;
        }
        rFirst = rLast;
        f = fLast;
    }
}

} // namespace qen
