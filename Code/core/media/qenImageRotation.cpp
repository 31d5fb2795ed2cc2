// Image rotation: the start and steps of each quarter turn, the row bands pushed as tasks on the
// rotation's own concurrent queue, and qen::Image::rotateFrom on top of them.
#include "core/media/qenImageRotation.h"

#include "core/media/qenSampleType.h"
#include "core/system/qenLogging.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qen {

namespace {

// A concurrent queue on the default-priority workers; bit 1 only tells the queue apart.
constexpr uint32_t RotationQueueFlags = 0x402;

IVec2<int> turnedSize(const IVec2<int>& size, int rotation) {
    return (rotation & 1) ? IVec2<int>(size.y, size.x) : size;
}

// Calls visitor.template operator()<T>() with the sample type copied for a plane format. The
// packed 16-bit formats move as whole words and BGR8 as byte triples, so every plane that an
// image can hold is turned.
template <class Visitor>
bool visitRotationSample(FormatID format, Visitor&& visitor) {
    switch (format) {
    case 201: // L8
    case 205: // A8
        visitor.template operator()<uint8_t>();
        return true;
    case 202: // LA8
        visitor.template operator()<Vector2<uint8_t>>();
        return true;
    case 203: // RGB8
    case 210: // BGR8
        visitor.template operator()<Vector3<uint8_t>>();
        return true;
    case 204: // RGBA8
    case 209: // BGRA8
        visitor.template operator()<Vector4<uint8_t>>();
        return true;
    case 206: // RGB565
    case 207: // RGBA4444
    case 208: // RGBA5551
        visitor.template operator()<uint16_t>();
        return true;
    default:
        return visitElementFormat(format, visitor);
    }
}

#if defined(__SSE2__)
// Square blocks of a quarter turn through vector registers: N source lines of N samples become N
// destination rows. `lines` points at the first line's sample for the block's first destination
// row; each next line is `lineStep` bytes on. A line read in descending order is loaded from its
// lowest address, so its transposed rows land in the destination bottom row first.
template <int Bytes>
struct BlockTranspose;

inline __m128i load64(const uint8_t* from) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
}
inline void store64(uint8_t* to, __m128i value) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), value);
}
inline void storeHigh64(uint8_t* to, __m128i value) {
    store64(to, _mm_unpackhi_epi64(value, value));
}

// 8 x 8 bytes.
template <>
struct BlockTranspose<1> {
    static constexpr int N = 8;
    static void run(uint8_t* to, ptrdiff_t rowBytes, const uint8_t* lines, ptrdiff_t lineStep,
                    bool descending) {
        const ptrdiff_t start = descending ? -(N - 1) : 0;
        __m128i r[N];
        for (int j = 0; j < N; ++j)
            r[j] = load64(lines + j * lineStep + start);
        const __m128i a = _mm_unpacklo_epi8(r[0], r[1]);
        const __m128i b = _mm_unpacklo_epi8(r[2], r[3]);
        const __m128i c = _mm_unpacklo_epi8(r[4], r[5]);
        const __m128i d = _mm_unpacklo_epi8(r[6], r[7]);
        const __m128i e = _mm_unpacklo_epi16(a, b);
        const __m128i f = _mm_unpackhi_epi16(a, b);
        const __m128i g = _mm_unpacklo_epi16(c, d);
        const __m128i h = _mm_unpackhi_epi16(c, d);
        const __m128i rows[4] = {_mm_unpacklo_epi32(e, g), _mm_unpackhi_epi32(e, g), _mm_unpacklo_epi32(f, h),
                                 _mm_unpackhi_epi32(f, h)};
        for (int m = 0; m < N; m += 2) {
            const int first = descending ? N - 1 - m : m;
            const int second = descending ? N - 2 - m : m + 1;
            store64(to + first * rowBytes, rows[m / 2]);
            storeHigh64(to + second * rowBytes, rows[m / 2]);
        }
    }
};

// 8 x 8 16-bit samples (chroma pairs, the packed 16-bit formats).
template <>
struct BlockTranspose<2> {
    static constexpr int N = 8;
    static void run(uint8_t* to, ptrdiff_t rowBytes, const uint8_t* lines, ptrdiff_t lineStep,
                    bool descending) {
        const ptrdiff_t start = descending ? -(N - 1) * 2 : 0;
        __m128i r[N];
        for (int j = 0; j < N; ++j)
            r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + j * lineStep + start));
        const __m128i a = _mm_unpacklo_epi16(r[0], r[1]);
        const __m128i b = _mm_unpackhi_epi16(r[0], r[1]);
        const __m128i c = _mm_unpacklo_epi16(r[2], r[3]);
        const __m128i d = _mm_unpackhi_epi16(r[2], r[3]);
        const __m128i e = _mm_unpacklo_epi16(r[4], r[5]);
        const __m128i f = _mm_unpackhi_epi16(r[4], r[5]);
        const __m128i g = _mm_unpacklo_epi16(r[6], r[7]);
        const __m128i h = _mm_unpackhi_epi16(r[6], r[7]);
        // Pairs of samples 0-1, 2-3 (from a, c, e, g) and 4-5, 6-7 (from b, d, f, h).
        const __m128i p0 = _mm_unpacklo_epi32(a, c), p1 = _mm_unpackhi_epi32(a, c);
        const __m128i p2 = _mm_unpacklo_epi32(e, g), p3 = _mm_unpackhi_epi32(e, g);
        const __m128i p4 = _mm_unpacklo_epi32(b, d), p5 = _mm_unpackhi_epi32(b, d);
        const __m128i p6 = _mm_unpacklo_epi32(f, h), p7 = _mm_unpackhi_epi32(f, h);
        const __m128i rows[N] = {_mm_unpacklo_epi64(p0, p2), _mm_unpackhi_epi64(p0, p2),
                                 _mm_unpacklo_epi64(p1, p3), _mm_unpackhi_epi64(p1, p3),
                                 _mm_unpacklo_epi64(p4, p6), _mm_unpackhi_epi64(p4, p6),
                                 _mm_unpacklo_epi64(p5, p7), _mm_unpackhi_epi64(p5, p7)};
        for (int m = 0; m < N; ++m)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (descending ? N - 1 - m : m) * rowBytes),
                             rows[m]);
    }
};

// 4 x 4 32-bit samples (RGBA8 and the other four-byte formats).
template <>
struct BlockTranspose<4> {
    static constexpr int N = 4;
    static void run(uint8_t* to, ptrdiff_t rowBytes, const uint8_t* lines, ptrdiff_t lineStep,
                    bool descending) {
        const ptrdiff_t start = descending ? -(N - 1) * 4 : 0;
        __m128i r[N];
        for (int j = 0; j < N; ++j)
            r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + j * lineStep + start));
        const __m128i a = _mm_unpacklo_epi32(r[0], r[1]);
        const __m128i b = _mm_unpacklo_epi32(r[2], r[3]);
        const __m128i c = _mm_unpackhi_epi32(r[0], r[1]);
        const __m128i d = _mm_unpackhi_epi32(r[2], r[3]);
        const __m128i rows[N] = {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b), _mm_unpacklo_epi64(c, d),
                                 _mm_unpackhi_epi64(c, d)};
        for (int m = 0; m < N; ++m)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (descending ? N - 1 - m : m) * rowBytes),
                             rows[m]);
    }
};
#endif

// Copies the destination rows [first, end) of one plane; planes are addressed by their widths.
// A quarter turn reads source columns: the copy goes in square tiles, so the source rows a tile
// touches stay in the first-level cache while the tile's destination rows read them, and within
// a tile in blocks transposed in vector registers where the sample size allows.
template <class T>
void copyBand(T* destination, const T* source, int width, int first, int end, int sourceWidth,
              const ImageRotation::Steps& steps) {
    const ptrdiff_t columnStep = steps.cx + ptrdiff_t(steps.cy) * sourceWidth;
    const auto rowStart = [&](int i) {
        return source + (steps.x0 + ptrdiff_t(i) * steps.rx) +
               (steps.y0 + ptrdiff_t(i) * steps.ry) * ptrdiff_t(sourceWidth);
    };
    const auto copy = [&](int i0, int i1, int j0, int j1) {
        for (int i = i0; i < i1; ++i) {
            const T* from = rowStart(i) + ptrdiff_t(j0) * columnStep;
            T* to = destination + ptrdiff_t(i) * width;
            for (int j = j0; j < j1; ++j, from += columnStep)
                to[j] = *from;
        }
    };
    if (steps.cy == 0) {
        // Rows stay rows (no turn or a half turn): each destination row is one source row.
        if (columnStep != 1) {
            copy(first, end, 0, width);
            return;
        }
        for (int i = first; i < end; ++i)
            std::memcpy(static_cast<void*>(destination + ptrdiff_t(i) * width), rowStart(i),
                        size_t(width) * sizeof(T));
        return;
    }
    constexpr int Tile = 32;
    for (int i0 = first; i0 < end; i0 += Tile) {
        const int i1 = std::min(i0 + Tile, end);
        for (int j0 = 0; j0 < width; j0 += Tile) {
            const int j1 = std::min(j0 + Tile, width);
#if defined(__SSE2__)
            if constexpr (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4) {
                using Block = BlockTranspose<int(sizeof(T))>;
                constexpr int N = Block::N;
                int i = i0;
                for (; i + N <= i1; i += N) {
                    int j = j0;
                    for (; j + N <= j1; j += N) {
                        Block::run(reinterpret_cast<uint8_t*>(destination + ptrdiff_t(i) * width + j),
                                   ptrdiff_t(width) * ptrdiff_t(sizeof(T)),
                                   reinterpret_cast<const uint8_t*>(rowStart(i) + ptrdiff_t(j) * columnStep),
                                   columnStep * ptrdiff_t(sizeof(T)), steps.rx < 0);
                    }
                    copy(i, i + N, j, j1);
                }
                copy(i, i1, j0, j1);
                continue;
            }
#endif
            copy(i0, i1, j0, j1);
        }
    }
}

} // namespace

ImageRotation::Steps ImageRotation::getSteps(const IVec2<int>& sourceSize, bool mirror, int rotation) {
    const int w = sourceSize.x;
    const int h = sourceSize.y;
    switch (rotation & 3) {
    case 0:
        return mirror ? Steps{w - 1, 0, -1, 0, 0, +1} : Steps{0, 0, +1, 0, 0, +1};
    case 2:
        return mirror ? Steps{0, h - 1, +1, 0, 0, -1} : Steps{w - 1, h - 1, -1, 0, 0, -1};
    case 1:
        return mirror ? Steps{w - 1, h - 1, 0, -1, -1, 0} : Steps{0, h - 1, 0, -1, +1, 0};
    default:
        return mirror ? Steps{0, 0, 0, +1, +1, 0} : Steps{w - 1, 0, 0, +1, -1, 0};
    }
}

int ImageRotation::getBandCount(int height) {
    return height < 8 ? 1 : std::min(height / 8, 8);
}

IVec2<int> ImageRotation::getBandRows(int band, int height, int bands) {
    return {int(int64_t(band) * height / bands), int(int64_t(band + 1) * height / bands)};
}

ImageRotation::ImageRotation(Image* destination, const Image* source, bool mirror, int rotation)
    : TaskQueue(RotationQueueFlags, 0)
    , m_source(source)
    , m_destination(destination)
    , m_mirror(mirror)
    , m_rotation(rotation) {
    const IVec2<int> size = turnedSize(source->m_planeSize[0], rotation);
    destination->initialize(source->m_format, size);
    m_bandCount = getBandCount(size.y);
}

void ImageRotation::run() {
    // A destination that could not be laid out (initialize has logged it) takes nothing.
    if (m_destination->m_planeCount != m_source->m_planeCount)
        return;
    for (uint32_t plane = 0; plane < m_source->m_planeCount; ++plane)
        visitRotationSample(m_source->m_planeFormat[plane], [&]<class T>() { rotateImage<T>(int(plane)); });
    wait();
}

template <class T>
void ImageRotation::rotateImage(int plane) {
    const IVec2<int> from = m_source->m_planeSize[plane];
    const IVec2<int> to = m_destination->m_planeSize[plane];
    if (from.x < 1 || from.y < 1 || to != turnedSize(from, m_rotation))
        return;
    const Steps steps = getSteps(from, m_mirror, m_rotation);
    T* destination = reinterpret_cast<T*>(m_destination->m_planeData[plane]);
    const T* source = reinterpret_cast<const T*>(m_source->m_planeData[plane]);
    const int bands = m_bandCount;
    for (int band = 0; band < bands; ++band) {
        const IVec2<int> rows = getBandRows(band, to.y, bands);
        if (rows.x >= rows.y)
            continue; // a chroma plane with fewer rows than bands
        const auto copy = [=, width = to.x, sourceWidth = from.x](TaskContext&) {
            copyBand(destination, source, width, rows.x, rows.y, sourceWidth, steps);
        };
        // Refused (the queue has logged why): this band is copied here, so no row is left out.
        if (!pushLambda(copy)) {
            TaskContext context{this, 0, 0};
            copy(context);
        }
    }
}

void Image::rotateFrom(const Image& source, bool mirror, int rotation) {
    if (&source == this) {
        // Laying out the turned image would move the pixels it still reads.
        const Image copy(source);
        rotateFrom(copy, mirror, rotation);
        return;
    }
    if (source.m_planeCount == 0) {
        QEN_LOG_WARNING << "can not rotate an image without pixels (format " << source.m_format << ")";
        return;
    }
    ImageRotation turn(this, &source, mirror, rotation);
    turn.run();
}

} // namespace qen
