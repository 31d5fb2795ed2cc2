// The resizing passes behind qen::Image::resizeFrom (qenImageResize.cpp): the choice of passes,
// the kernel frame that splits each destination plane into row bands, one per worker, and the
// bilinear and area-averaging kernels as member templates over the 42 sample instances.
//
// Coordinates, weights and sums run in single precision, or in double for double samples and
// for scalar 64-bit integers; integer results are rounded to nearest (halves upward) and
// saturated to the element type. Nothing here allocates: every destination pixel computes its
// own coordinates and weights.
#pragma once

#include "core/media/qenImage.h"
#include "core/media/qenSampleType.h"
#include "core/thread/qenParallel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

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
    // pixels, so no band is empty; 0 when no destination plane has any.
    void prolog(unsigned& workers) override;
    // Processes every plane in plane order for the band.
    void kernel(unsigned band) override;
    virtual void process(unsigned plane, unsigned band) = 0;

    // The worker count that prolog chose; false from hasRun() while prolog never ran (the pass
    // had no runner).
    unsigned getWorkerCount() const { return m_workerCount; }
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
    unsigned m_workerCount = 0;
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
// the weights (alpha + 1) and one weighted sum per colour channel.
template <class T, FormatAttr A>
struct AreaSum;

template <class T>
struct AreaSum<T, FormatAttr::Normal> {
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
    void addScaled(const AreaSum& row, P weight) {
        for (int c = 0; c < M::Channels; ++c)
            sum[c] += row.sum[c] * weight;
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
struct AreaSum<T, FormatAttr::Alpha> {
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
    void addScaled(const AreaSum& row, P weight) {
        weights += row.weights * weight;
        for (int c = 0; c < Colours; ++c)
            sum[c] += row.sum[c] * weight;
    }
    void write(E* out, P k) const {
        const P meanWeight = weights * k;
        out[Colours] = floorToElement<E>(meanWeight - P(0.5));
        const P normaliser = P(256) / meanWeight;
        for (int c = 0; c < Colours; ++c)
            out[c] = floorToElement<E>(sum[c] / P(256) * k * normaliser + P(0.5));
    }
};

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

} // namespace resize

template <class T, FormatAttr A>
void ResizeBilinear::resizeBilinear(unsigned plane, unsigned band) {
    using M = resize::Arithmetic<T>;
    using E = typename M::Element;
    using P = typename M::Precision;
    constexpr int C = M::Channels;

    const IVec2<int> to = m_destination->m_planeSize[plane];
    const IVec2<int> from = m_source->m_planeSize[plane];
    const Rows rows = bandRows(band, to.y);
    if (rows.first >= rows.end || to.x < 1 || from.x < 1 || from.y < 1)
        return;
    const int w = to.x;
    const int W = from.x;
    const int H = from.y;
    const P sy = P(H) / P(to.y);
    const P sx = P(W) / P(w);
    const P lastRow = P(H - 1);
    const P lastColumn = P(W - 1);
    const E* source = reinterpret_cast<const E*>(m_source->m_planeData[plane]);
    E* destination = reinterpret_cast<E*>(m_destination->m_planeData[plane]);

    for (int y = rows.first; y < rows.end; ++y) {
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
            if constexpr (A == FormatAttr::Normal) {
                for (int c = 0; c < C; ++c) {
                    const P top = P(p00[c]) * (P(1) - tx) + P(p01[c]) * tx;
                    const P bottom = P(p10[c]) * (P(1) - tx) + P(p11[c]) * tx;
                    if constexpr (M::Integer)
                        out[c] = resize::floorToElement<E>(top * (P(1) - ty) + P(0.5) + bottom * ty);
                    else
                        out[c] = E(top * (P(1) - ty) + bottom * ty);
                }
            } else {
                static_assert(std::is_same_v<E, uint8_t> && std::is_same_v<P, float>,
                              "alpha samples are 8-bit");
                constexpr int Alpha = C - 1;
                const P a00 = P(p00[Alpha]) + P(1);
                const P a01 = P(p01[Alpha]) + P(1);
                const P a10 = P(p10[Alpha]) + P(1);
                const P a11 = P(p11[Alpha]) + P(1);
                // At least 1: every pixel counts, so equal alphas give the plain bilinear colour.
                const P weights =
                    (a00 * (P(1) - tx) + a01 * tx) * (P(1) - ty) + (a10 * (P(1) - tx) + a11 * tx) * ty;
                out[Alpha] = resize::floorToElement<E>(weights - P(0.5));
                for (int c = 0; c < Alpha; ++c) {
                    const P sum = (a00 * P(p00[c]) * (P(1) - tx) + a01 * P(p01[c]) * tx) * (P(1) - ty) +
                                  (a10 * P(p10[c]) * (P(1) - tx) + a11 * P(p11[c]) * tx) * ty;
                    out[c] = resize::floorToElement<E>(sum / weights + P(0.5));
                }
            }
        }
    }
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
