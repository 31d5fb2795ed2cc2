// The resize row routines: one portable version, and AVX2 and SSE4.1 versions (a few with AVX-512BW
// forms) compiled for those units only and picked once, by what the processor reports, on first use.
#include "core/media/qenResizeRows.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QEN_RESIZE_ROWS_X86 1
#endif

namespace qen::resize {

namespace {

// The exact sums of one byte: plain, or as the alpha-weighted pixel's channel.
inline void addRowPortable(uint32_t* sums, const uint8_t* in, size_t begin, size_t count,
                           bool alphaWeighted) {
    if (!alphaWeighted) {
        for (size_t i = begin; i < count; ++i)
            sums[i] += in[i];
        return;
    }
    for (size_t i = begin; i + 4 <= count; i += 4) {
        const uint32_t weight = uint32_t(in[i + 3]) + 1;
        sums[i] += in[i] * weight;
        sums[i + 1] += in[i + 1] * weight;
        sums[i + 2] += in[i + 2] * weight;
        sums[i + 3] += weight;
    }
}

void sumRowsPortable(uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, size_t count,
                     bool alphaWeighted) {
    std::fill_n(sums, count, 0u);
    for (int r = 0; r < rows; ++r)
        addRowPortable(sums, first + r * stride, 0, count, alphaWeighted);
}

inline uint8_t roundedByte(float value) {
    // value >= 0.5: truncation is the floor; above 255 saturates.
    return value >= 256.0f ? uint8_t(255) : uint8_t(int32_t(value));
}

void writeBoxRow1Portable(uint8_t* out, const uint32_t* sums, int width, int sx, float k) {
    for (int x = 0; x < width; ++x, sums += sx) {
        uint32_t sum = 0;
        for (int c = 0; c < sx; ++c)
            sum += sums[c];
        out[x] = roundedByte(float(sum) * k + 0.5f);
    }
}

// The area-averaging kernel's arithmetic for one alpha-weighted pixel from its whole sums: the
// mean weight gives the opacity, the colours are divided by it.
inline void writeBoxPixelAlpha4(uint8_t* out, const uint32_t* total, float k) {
    const float meanWeight = float(total[3]) * k;
    out[3] = roundedByte(meanWeight - 0.5f);
    const float normaliser = 256.0f / meanWeight;
    for (int c = 0; c < 3; ++c)
        out[c] = roundedByte(float(total[c]) / 256.0f * k * normaliser + 0.5f);
}

void writeBoxRowAlpha4Portable(uint8_t* out, const uint32_t* sums, int width, int sx, float k) {
    for (int x = 0; x < width; ++x, out += 4) {
        uint32_t total[4] = {};
        for (int c = 0; c < sx; ++c, sums += 4)
            for (int channel = 0; channel < 4; ++channel)
                total[channel] += sums[channel];
        writeBoxPixelAlpha4(out, total, k);
    }
}

void boxRowAlpha4Portable(uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows,
                          int width, int sx, float k) {
    sumRowsPortable(sums, first, stride, rows, size_t(width) * size_t(sx) * 4, true);
    writeBoxRowAlpha4Portable(out, sums, width, sx, k);
}

void boxRow1Portable(uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows,
                     int width, int sx, float k) {
    sumRowsPortable(sums, first, stride, rows, size_t(width) * size_t(sx), false);
    writeBoxRow1Portable(out, sums, width, sx, k);
}

// The pixel-by-pixel kernel's arithmetic, one pixel at a time; the vector paths take over the
// pixels whose right neighbour is the next one and leave the rest to these.
inline void lerpPixel1(float* out, const uint8_t* row, int W, int32_t c, float u, float t) {
    const int32_t right = std::min(c + 1, W - 1);
    *out = float(row[c]) * u + float(row[right]) * t;
}

inline void lerpPixelAlpha4(float* out, const uint8_t* row, int W, int32_t c, float u, float t) {
    const uint8_t* p0 = row + ptrdiff_t(c) * 4;
    const uint8_t* p1 = row + ptrdiff_t(std::min(c + 1, W - 1)) * 4;
    const float a0 = float(p0[3]) + 1.0f;
    const float a1 = float(p1[3]) + 1.0f;
    for (int k = 0; k < 3; ++k)
        out[k] = a0 * float(p0[k]) * u + a1 * float(p1[k]) * t;
    out[3] = a0 * u + a1 * t;
}

void lerpRowPortable(float* out, const uint8_t* row, int W, const int32_t* columns, const float* u,
                     const float* t, int width, bool alphaWeighted) {
    if (alphaWeighted) {
        for (int x = 0; x < width; ++x)
            lerpPixelAlpha4(out + ptrdiff_t(x) * 4, row, W, columns[x], u[x], t[x]);
    } else {
        for (int x = 0; x < width; ++x)
            lerpPixel1(out + x, row, W, columns[x], u[x], t[x]);
    }
}

// Values from 0.5 up: truncation is the floor; 256 and above saturate.
inline uint8_t truncatedByte(float value) {
    return value >= 256.0f ? uint8_t(255) : uint8_t(int32_t(value));
}

inline void blendPixel1(uint8_t* out, const float* top, const float* bottom, float uy, float ty) {
    *out = truncatedByte(*top * uy + 0.5f + *bottom * ty);
}

inline void blendPixelAlpha4(uint8_t* out, const float* top, const float* bottom, float uy, float ty) {
    float sum[4];
    for (int k = 0; k < 4; ++k)
        sum[k] = top[k] * uy + bottom[k] * ty;
    for (int k = 0; k < 3; ++k)
        out[k] = truncatedByte(sum[k] / sum[3] + 0.5f);
    out[3] = truncatedByte(sum[3] - 0.5f);
}

void blendRowsPortable(uint8_t* out, const float* top, const float* bottom, float ty, int width,
                       bool alphaWeighted) {
    const float uy = 1.0f - ty;
    if (alphaWeighted) {
        for (int x = 0; x < width; ++x)
            blendPixelAlpha4(out + ptrdiff_t(x) * 4, top + ptrdiff_t(x) * 4, bottom + ptrdiff_t(x) * 4, uy,
                             ty);
    } else {
        for (int x = 0; x < width; ++x)
            blendPixel1(out + x, top + x, bottom + x, uy, ty);
    }
}

#if QEN_RESIZE_ROWS_X86

// The vector paths walk the row in blocks of columns and add the block's rows in registers, so
// the sums are read and written once per block, not once per row. Plain bytes add up as words
// while rows × 255 fits 16 bits; weighted ones (up to 255 × 256 each) as dwords.
constexpr int WordRows = 257;
// Each row is its own stream of reads, often a page apart from the next: the processor's own
// prefetching stops at every page, so the rows are fetched this far ahead.
constexpr int Ahead = 512;

__attribute__((target("sse4.1"))) void sumRowsSSE41(uint32_t* sums, const uint8_t* first, ptrdiff_t stride,
                                                    int rows, size_t count, bool alphaWeighted) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    if (!alphaWeighted && rows <= WordRows) {
        for (; i + 16 <= count; i += 16) {
            __m128i low = zero, high = zero;
            const uint8_t* in = first + i;
            for (int r = 0; r < rows; ++r, in += stride) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
                high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
            }
            __m128i* at = reinterpret_cast<__m128i*>(sums + i);
            _mm_storeu_si128(at, _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(at + 2, _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(at + 3, _mm_unpackhi_epi16(high, zero));
        }
    } else {
        // Two pixels (8 bytes) at a time: widened to words, weighted, widened to dwords.
        for (; i + 8 <= count; i += 8) {
            __m128i low = zero, high = zero;
            const uint8_t* in = first + i;
            for (int r = 0; r < rows; ++r, in += stride) {
                __m128i words = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
                if (alphaWeighted) {
                    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, 0xFF), 0xFF);
                    // Products up to 255 × 256 fit the 16 bits of a word.
                    words = _mm_mullo_epi16(_mm_blend_epi16(words, one, 0x88), _mm_add_epi16(alpha, one));
                }
                low = _mm_add_epi32(low, _mm_unpacklo_epi16(words, zero));
                high = _mm_add_epi32(high, _mm_unpackhi_epi16(words, zero));
            }
            __m128i* at = reinterpret_cast<__m128i*>(sums + i);
            _mm_storeu_si128(at, low);
            _mm_storeu_si128(at + 1, high);
        }
    }
    std::fill(sums + i, sums + count, 0u);
    for (int r = 0; r < rows; ++r)
        addRowPortable(sums, first + r * stride, i, count, alphaWeighted);
}

void boxRow1SSE41(uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, int width,
                  int sx, float k) {
    sumRowsSSE41(sums, first, stride, rows, size_t(width) * size_t(sx), false);
    writeBoxRow1Portable(out, sums, width, sx, k);
}

// Eight alpha-weighted pixels of two rows added into four sums, one pixel in each 128-bit half:
// pixels 0 | 4, 1 | 5, 2 | 6, 3 | 7. The rows' bytes, their opacities set to 1, interleaved and
// widened to words put each channel of one row beside the same channel of the other, so one
// multiply-add by the pixel's two alpha + 1 weights weights both rows and adds them into dwords.
// A bottom row of zeros adds nothing when its opacity byte stays 0 (OneBelow false).
template <bool OneBelow>
__attribute__((target("avx2"))) inline void addWeightedPair(__m256i* pixel, __m256i top, __m256i bottom) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i opacityOne = _mm256_set1_epi32(0x01000000);
    // Per pixel the words top alpha + 1, bottom alpha + 1.
    const __m256i weights = _mm256_add_epi16(
        _mm256_or_si256(_mm256_srli_epi32(top, 24),
                        _mm256_and_si256(_mm256_srli_epi32(bottom, 8), _mm256_set1_epi32(-65536))),
        _mm256_set1_epi16(1));
    top = _mm256_or_si256(_mm256_and_si256(top, colours), opacityOne);
    bottom = OneBelow ? _mm256_or_si256(_mm256_and_si256(bottom, colours), opacityOne) : bottom;
    const __m256i low = _mm256_unpacklo_epi8(top, bottom);  // pixels 0, 1 | 4, 5
    const __m256i high = _mm256_unpackhi_epi8(top, bottom); // pixels 2, 3 | 6, 7
    pixel[0] = _mm256_add_epi32(
        pixel[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), _mm256_shuffle_epi32(weights, 0x00)));
    pixel[1] = _mm256_add_epi32(
        pixel[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), _mm256_shuffle_epi32(weights, 0x55)));
    pixel[2] = _mm256_add_epi32(
        pixel[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), _mm256_shuffle_epi32(weights, 0xAA)));
    pixel[3] = _mm256_add_epi32(
        pixel[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), _mm256_shuffle_epi32(weights, 0xFF)));
}

// The alpha-weighted sums of the eight pixels (32 bytes) from `in` down `rows` rows, as
// addWeightedPair leaves them.
__attribute__((target("avx2"), always_inline)) inline void sumBlockAlpha8(__m256i* pixel, const uint8_t* in,
                                                                          ptrdiff_t stride, int rows) {
    const __m256i zero = _mm256_setzero_si256();
    for (int p = 0; p < 4; ++p)
        pixel[p] = zero;
    int r = 0;
    for (; r + 2 <= rows; r += 2, in += 2 * stride) {
        _mm_prefetch(reinterpret_cast<const char*>(in) + Ahead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + stride) + Ahead, _MM_HINT_T0);
        addWeightedPair<true>(pixel, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + stride)));
    }
    if (r < rows)
        addWeightedPair<false>(pixel, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), zero);
}

__attribute__((target("avx2"))) void sumRowsAVX2(uint32_t* sums, const uint8_t* first, ptrdiff_t stride,
                                                 int rows, size_t count, bool alphaWeighted) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    if (!alphaWeighted && rows <= WordRows) {
        // 32 bytes at a time; unpacking works within 128-bit halves, so the four dword vectors
        // hold columns 0-3 and 16-19, 4-7 and 20-23, ... and are stored back in that order.
        for (; i + 32 <= count; i += 32) {
            __m256i low = zero, high = zero;
            const uint8_t* in = first + i;
            for (int r = 0; r < rows; ++r, in += stride) {
                _mm_prefetch(reinterpret_cast<const char*>(in) + Ahead, _MM_HINT_T0);
                const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
                low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(bytes, zero));
                high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(bytes, zero));
            }
            // low: columns 0-7 | 16-23 as words; high: 8-15 | 24-31.
            const __m256i c0 = _mm256_unpacklo_epi16(low, zero);  // 0-3 | 16-19
            const __m256i c1 = _mm256_unpackhi_epi16(low, zero);  // 4-7 | 20-23
            const __m256i c2 = _mm256_unpacklo_epi16(high, zero); // 8-11 | 24-27
            const __m256i c3 = _mm256_unpackhi_epi16(high, zero); // 12-15 | 28-31
            __m256i* at = reinterpret_cast<__m256i*>(sums + i);
            const __m256i s0 = _mm256_permute2x128_si256(c0, c1, 0x20); // 0-7
            const __m256i s1 = _mm256_permute2x128_si256(c2, c3, 0x20); // 8-15
            const __m256i s2 = _mm256_permute2x128_si256(c0, c1, 0x31); // 16-23
            const __m256i s3 = _mm256_permute2x128_si256(c2, c3, 0x31); // 24-31
            _mm256_storeu_si256(at, s0);
            _mm256_storeu_si256(at + 1, s1);
            _mm256_storeu_si256(at + 2, s2);
            _mm256_storeu_si256(at + 3, s3);
        }
    } else if (alphaWeighted) {
        // Eight pixels (32 bytes) at a time, two rows per step.
        __m256i pixel[4];
        for (; i + 32 <= count; i += 32) {
            sumBlockAlpha8(pixel, first + i, stride, rows);
            __m256i* at = reinterpret_cast<__m256i*>(sums + i);
            _mm256_storeu_si256(at, _mm256_permute2x128_si256(pixel[0], pixel[1], 0x20));     // pixels 0, 1
            _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(pixel[2], pixel[3], 0x20)); // 2, 3
            _mm256_storeu_si256(at + 2, _mm256_permute2x128_si256(pixel[0], pixel[1], 0x31)); // 4, 5
            _mm256_storeu_si256(at + 3, _mm256_permute2x128_si256(pixel[2], pixel[3], 0x31)); // 6, 7
        }
    } else {
        // Four pixels (16 bytes) at a time.
        for (; i + 16 <= count; i += 16) {
            __m256i low = zero, high = zero;
            const uint8_t* in = first + i;
            for (int r = 0; r < rows; ++r, in += stride) {
                _mm_prefetch(reinterpret_cast<const char*>(in) + Ahead, _MM_HINT_T0);
                __m256i words = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
                if (alphaWeighted) {
                    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(words, 0xFF), 0xFF);
                    words = _mm256_mullo_epi16(_mm256_blend_epi16(words, one, 0x88),
                                               _mm256_add_epi16(alpha, one));
                }
                low = _mm256_add_epi32(low, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(words)));
                high = _mm256_add_epi32(high, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(words, 1)));
            }
            __m256i* at = reinterpret_cast<__m256i*>(sums + i);
            _mm256_storeu_si256(at, low);
            _mm256_storeu_si256(at + 1, high);
        }
    }
    std::fill(sums + i, sums + count, 0u);
    for (int r = 0; r < rows; ++r)
        addRowPortable(sums, first + r * stride, i, count, alphaWeighted);
}

// Eight sums of sx = 2 or 4 adjacent columns each, as dwords in destination order.
__attribute__((target("avx2"))) inline __m256i boxSums8(const uint32_t* sums, int sx) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto* at = reinterpret_cast<const __m256i*>(sums);
    if (sx == 2) // pairs: hadd works within 128-bit halves, the permutation restores the order
        return _mm256_permute4x64_epi64(_mm256_hadd_epi32(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
                                        0xD8);
    const __m256i pairs0 = _mm256_hadd_epi32(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1));
    const __m256i pairs1 = _mm256_hadd_epi32(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3));
    return _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(pairs0, pairs1), order);
}

__attribute__((target("avx2"))) void writeBoxRow1AVX2(uint8_t* out, const uint32_t* sums, int width, int sx,
                                                      float k) {
    int x = 0;
    if (sx == 2 || sx == 4) {
        const __m256 scale = _mm256_set1_ps(k);
        const __m256 half = _mm256_set1_ps(0.5f);
        for (; x + 8 <= width; x += 8, sums += 8 * sx) {
            const __m256 value =
                _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(boxSums8(sums, sx)), scale), half);
            const __m256i whole = _mm256_cvttps_epi32(value);
            const __m128i words =
                _mm_packus_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
        }
    }
    writeBoxRow1Portable(out + x, sums, width - x, sx, k);
}

// The sums of sx four-channel columns from `column` on, one pixel's in each 128-bit half.
__attribute__((target("avx2"))) inline __m256i boxSumsAlpha2(const uint32_t* column, int sx) {
    const auto* first = reinterpret_cast<const __m128i*>(column);
    const auto* second = reinterpret_cast<const __m128i*>(column + ptrdiff_t(sx) * 4);
    __m128i a = _mm_loadu_si128(first);
    __m128i b = _mm_loadu_si128(second);
    for (int c = 1; c < sx; ++c) {
        a = _mm_add_epi32(a, _mm_loadu_si128(first + c));
        b = _mm_add_epi32(b, _mm_loadu_si128(second + c));
    }
    return _mm256_set_m128i(b, a);
}

// Two alpha-weighted pixels from their sums with writeBoxPixelAlpha4's operations in its order
// (times 1/256, exact, is its division by 256), truncated to dwords.
__attribute__((target("avx2"))) inline __m256i boxAlpha2(__m256i whole, __m256 scale, __m256 half) {
    const __m256 sum = _mm256_cvtepi32_ps(whole);
    const __m256 meanWeight = _mm256_mul_ps(_mm256_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3)), scale);
    const __m256 normaliser = _mm256_div_ps(_mm256_set1_ps(256.0f), meanWeight);
    const __m256 colour = _mm256_add_ps(
        _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(sum, _mm256_set1_ps(1.0f / 256.0f)), scale), normaliser),
        half);
    return _mm256_cvttps_epi32(_mm256_blend_ps(colour, _mm256_sub_ps(meanWeight, half), 0x88));
}

__attribute__((target("avx2"))) void writeBoxRowAlpha4AVX2(uint8_t* out, const uint32_t* sums, int width,
                                                           int sx, float k) {
    const __m256 scale = _mm256_set1_ps(k);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    int x = 0;
    for (; x + 4 <= width; x += 4, sums += ptrdiff_t(4) * sx * 4) {
        // Words of pixels 0, 2 | 1, 3; bytes the same, twice; dwords reordered to 0, 1, 2, 3.
        const __m256i words =
            _mm256_packs_epi32(boxAlpha2(boxSumsAlpha2(sums, sx), scale, half),
                               boxAlpha2(boxSumsAlpha2(sums + ptrdiff_t(2) * sx * 4, sx), scale, half));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ptrdiff_t(x) * 4), _mm256_castsi256_si128(bytes));
    }
    // The compiler leaves the upper halves of the registers set when it jumps to the tail: cleared
    // here, or every SSE instruction after it, ours or the caller's, runs several times slower.
    _mm256_zeroupper();
    writeBoxRowAlpha4Portable(out + ptrdiff_t(x) * 4, sums, width - x, sx, k);
}

// sumRows and writeBoxRowAlpha4 in one pass for boxes two or four pixels wide: the sums of each
// block of eight pixels are added across in registers into the boxes they make and written at
// once, without a row of column sums between.
// Eight boxes, two in each of four vectors (one per 128-bit half), as boxAlpha2 gives them, with
// one division for all eight: their mean weights gathered into one vector and the quotients
// spread back. Every lane still runs writeBoxPixelAlpha4's operations in its order.
__attribute__((target("avx2"))) inline void boxAlpha8(__m256i* box, __m256 scale, __m256 half) {
    __m256 sum[4];
    for (int i = 0; i < 4; ++i)
        sum[i] = _mm256_cvtepi32_ps(box[i]);
    const __m256 weights01 = _mm256_shuffle_ps(sum[0], sum[1], _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 weights23 = _mm256_shuffle_ps(sum[2], sum[3], _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 meanWeights =
        _mm256_mul_ps(_mm256_shuffle_ps(weights01, weights23, _MM_SHUFFLE(2, 0, 2, 0)), scale);
    const __m256 normalisers = _mm256_div_ps(_mm256_set1_ps(256.0f), meanWeights);
    // Box i of each half from lane i of the gathered vectors.
    const __m256 spreadNormalisers[4] = {
        _mm256_shuffle_ps(normalisers, normalisers, 0x00), _mm256_shuffle_ps(normalisers, normalisers, 0x55),
        _mm256_shuffle_ps(normalisers, normalisers, 0xAA), _mm256_shuffle_ps(normalisers, normalisers, 0xFF)};
    const __m256 spreadWeights[4] = {
        _mm256_shuffle_ps(meanWeights, meanWeights, 0x00), _mm256_shuffle_ps(meanWeights, meanWeights, 0x55),
        _mm256_shuffle_ps(meanWeights, meanWeights, 0xAA), _mm256_shuffle_ps(meanWeights, meanWeights, 0xFF)};
    for (int i = 0; i < 4; ++i) {
        const __m256 colour = _mm256_add_ps(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(sum[i], _mm256_set1_ps(1.0f / 256.0f)), scale),
                          spreadNormalisers[i]),
            half);
        box[i] = _mm256_cvttps_epi32(_mm256_blend_ps(colour, _mm256_sub_ps(spreadWeights[i], half), 0x88));
    }
}

// The eight boxes of the block of 8 × sx pixels from `first`, as boxAlpha8 takes them (Rows 0:
// `rows` at run time; 2 and 4, the common factors, unrolled). Boxes four pixels wide: each block's
// four sums added give boxes 0 | 1, the next block 2 | 3, ... Two wide: pixels 0 + 1 | 4 + 5 of a
// block are boxes 0 | 2, its 2 + 3 | 6 + 7 boxes 1 | 3.
template <int Rows>
__attribute__((target("avx2"), always_inline)) inline void
sumBoxesAlpha8(__m256i* box, const uint8_t* first, ptrdiff_t stride, int rows, int sx) {
    __m256i pixel[4];
    const int count = Rows ? Rows : rows;
    if (sx == 4) {
        for (int b = 0; b < 4; ++b) {
            sumBlockAlpha8(pixel, first + b * 32, stride, count);
            box[b] =
                _mm256_add_epi32(_mm256_add_epi32(pixel[0], pixel[1]), _mm256_add_epi32(pixel[2], pixel[3]));
        }
    } else {
        for (int b = 0; b < 2; ++b) {
            sumBlockAlpha8(pixel, first + b * 32, stride, count);
            box[2 * b] = _mm256_add_epi32(pixel[0], pixel[1]);
            box[2 * b + 1] = _mm256_add_epi32(pixel[2], pixel[3]);
        }
    }
}

// The whole sums of a row's boxes, eight per step, into `boxes` (four vectors a step); how many
// boxes that took. The conversion to bytes runs after, in a loop of its own, so the divisions of
// one step overlap the next instead of waiting for the sums.
template <int Rows>
__attribute__((target("avx2"))) int sumBoxRowAlpha4(__m256i* boxes, const uint8_t* first, ptrdiff_t stride,
                                                    int rows, int width, int sx) {
    int x = 0;
    for (; x + 8 <= width; x += 8, first += ptrdiff_t(sx) * 32, boxes += 4) {
        __m256i box[4];
        sumBoxesAlpha8<Rows>(box, first, stride, rows, sx);
        for (int i = 0; i < 4; ++i)
            _mm256_storeu_si256(boxes + i, box[i]);
    }
    return x;
}

// The boxes summed by a row's vector steps (x of them, eight a step, as boxAlpha8 takes them)
// written as bytes, then the rest of the row from `first` on through the column sums.
// Kept out of line: inlined into the 512-bit caller, its float multiplies and adds could be fused,
// which would change the rounding.
__attribute__((target("avx2"), noinline)) void finishBoxRowAlpha4(uint8_t* out, uint32_t* sums,
                                                                  const __m256i* boxes, int x,
                                                                  const uint8_t* first, ptrdiff_t stride,
                                                                  int rows, int width, int sx, float k) {
    const __m256 scale = _mm256_set1_ps(k);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i order =
        sx == 4 ? _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5) : _mm256_setr_epi32(0, 1, 4, 5, 0, 1, 4, 5);
    for (int done = 0; done < x; done += 8, out += 32, boxes += 4) {
        __m256i box[4];
        for (int i = 0; i < 4; ++i)
            box[i] = _mm256_loadu_si256(boxes + i);
        boxAlpha8(box, scale, half);
        // Each pair of vectors: words of two boxes | two more, bytes the same twice, dwords
        // put in box order.
        for (int pair = 0; pair < 2; ++pair) {
            const __m256i words = _mm256_packs_epi32(box[2 * pair], box[2 * pair + 1]);
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pair * 16), _mm256_castsi256_si128(bytes));
        }
    }
    if (x < width) {
        const size_t count = size_t(width - x) * size_t(sx) * 4;
        sumRowsAVX2(sums, first, stride, rows, count, true);
        writeBoxRowAlpha4AVX2(out, sums, width - x, sx, k);
    }
    _mm256_zeroupper();
}

__attribute__((target("avx2"))) void boxRowAlpha4AVX2(uint8_t* out, uint32_t* sums, const uint8_t* first,
                                                      ptrdiff_t stride, int rows, int width, int sx,
                                                      float k) {
    int x = 0;
    // The scratch holds width × sx × 4 sums; the boxes take width × 4 of them.
    auto* boxes = reinterpret_cast<__m256i*>(sums);
    if (sx == 2 || sx == 4) {
        if (rows == 4)
            x = sumBoxRowAlpha4<4>(boxes, first, stride, rows, width, sx);
        else if (rows == 2)
            x = sumBoxRowAlpha4<2>(boxes, first, stride, rows, width, sx);
        else
            x = sumBoxRowAlpha4<0>(boxes, first, stride, rows, width, sx);
    }
    finishBoxRowAlpha4(out, sums, boxes, x, first + ptrdiff_t(x) * sx * 4, stride, rows, width, sx, k);
}

// The same sums with 512-bit vectors: addWeightedPair's steps on sixteen pixels, four in each
// 128-bit quarter, whose halves are the two 256-bit blocks the AVX2 code would have summed.
// The intrinsics whose unmasked forms start from an undefined register are left out: GCC 12
// reports those as used uninitialised.
__attribute__((target("avx512bw"), always_inline)) inline __m512i shiftRight(__m512i v, int bits) {
    return __m512i(__v16su(v) >> bits);
}

// Byte selector that spreads dword `lane` of each 128-bit quarter over the quarter.
__attribute__((target("avx512bw"), always_inline)) inline __m512i dword(int lane) {
    return _mm512_set1_epi32(int32_t(0x03020100u + uint32_t(lane) * 0x04040404u));
}

__attribute__((target("avx512bw"), always_inline)) inline __m256i lowerHalf(__m512i v) {
    return _mm512_maskz_extracti64x4_epi64(0xF, v, 0);
}

__attribute__((target("avx512bw"), always_inline)) inline __m256i upperHalf(__m512i v) {
    return _mm512_maskz_extracti64x4_epi64(0xF, v, 1);
}

template <bool OneBelow>
__attribute__((target("avx512bw"), always_inline)) inline void addWeightedPair16(__m512i* pixel, __m512i top,
                                                                                 __m512i bottom) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i colours = _mm512_set1_epi32(0x00FFFFFF);
    const __m512i opacityOne = _mm512_set1_epi32(0x01000000);
    const __m512i weights =
        _mm512_add_epi16(_mm512_or_si512(shiftRight(top, 24),
                                         _mm512_and_si512(shiftRight(bottom, 8), _mm512_set1_epi32(-65536))),
                         _mm512_set1_epi16(1));
    top = _mm512_or_si512(_mm512_and_si512(top, colours), opacityOne);
    bottom = OneBelow ? _mm512_or_si512(_mm512_and_si512(bottom, colours), opacityOne) : bottom;
    const __m512i low = _mm512_unpacklo_epi8(top, bottom);
    const __m512i high = _mm512_unpackhi_epi8(top, bottom);
    pixel[0] = _mm512_add_epi32(
        pixel[0], _mm512_madd_epi16(_mm512_unpacklo_epi8(low, zero), _mm512_shuffle_epi8(weights, dword(0))));
    pixel[1] = _mm512_add_epi32(
        pixel[1], _mm512_madd_epi16(_mm512_unpackhi_epi8(low, zero), _mm512_shuffle_epi8(weights, dword(1))));
    pixel[2] = _mm512_add_epi32(pixel[2], _mm512_madd_epi16(_mm512_unpacklo_epi8(high, zero),
                                                            _mm512_shuffle_epi8(weights, dword(2))));
    pixel[3] = _mm512_add_epi32(pixel[3], _mm512_madd_epi16(_mm512_unpackhi_epi8(high, zero),
                                                            _mm512_shuffle_epi8(weights, dword(3))));
}

template <int Rows>
__attribute__((target("avx512bw"), always_inline)) inline void
sumBlockAlpha16(__m512i* pixel, const uint8_t* in, ptrdiff_t stride, int rows) {
    const int count = Rows ? Rows : rows;
    for (int p = 0; p < 4; ++p)
        pixel[p] = _mm512_setzero_si512();
    int r = 0;
    for (; r + 2 <= count; r += 2, in += 2 * stride) {
        _mm_prefetch(reinterpret_cast<const char*>(in) + Ahead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + stride) + Ahead, _MM_HINT_T0);
        addWeightedPair16<true>(pixel, _mm512_loadu_si512(in), _mm512_loadu_si512(in + stride));
    }
    if (r < count)
        addWeightedPair16<false>(pixel, _mm512_loadu_si512(in), _mm512_setzero_si512());
}

template <int Rows>
__attribute__((target("avx512bw"))) int sumBoxRowAlpha4AVX512(__m256i* boxes, const uint8_t* first,
                                                              ptrdiff_t stride, int rows, int width, int sx) {
    int x = 0;
    __m512i pixel[4];
    for (; x + 8 <= width; x += 8, first += ptrdiff_t(sx) * 32, boxes += 4) {
        if (sx == 4) {
            for (int b = 0; b < 2; ++b) {
                sumBlockAlpha16<Rows>(pixel, first + b * 64, stride, rows);
                const __m512i box = _mm512_add_epi32(_mm512_add_epi32(pixel[0], pixel[1]),
                                                     _mm512_add_epi32(pixel[2], pixel[3]));
                _mm256_storeu_si256(boxes + 2 * b, lowerHalf(box));
                _mm256_storeu_si256(boxes + 2 * b + 1, upperHalf(box));
            }
        } else {
            sumBlockAlpha16<Rows>(pixel, first, stride, rows);
            const __m512i even = _mm512_add_epi32(pixel[0], pixel[1]);
            const __m512i odd = _mm512_add_epi32(pixel[2], pixel[3]);
            _mm256_storeu_si256(boxes, lowerHalf(even));
            _mm256_storeu_si256(boxes + 1, lowerHalf(odd));
            _mm256_storeu_si256(boxes + 2, upperHalf(even));
            _mm256_storeu_si256(boxes + 3, upperHalf(odd));
        }
    }
    return x;
}

__attribute__((target("avx512bw"))) void boxRowAlpha4AVX512(uint8_t* out, uint32_t* sums,
                                                            const uint8_t* first, ptrdiff_t stride, int rows,
                                                            int width, int sx, float k) {
    int x = 0;
    auto* boxes = reinterpret_cast<__m256i*>(sums);
    if (sx == 2 || sx == 4) {
        if (rows == 4)
            x = sumBoxRowAlpha4AVX512<4>(boxes, first, stride, rows, width, sx);
        else if (rows == 2)
            x = sumBoxRowAlpha4AVX512<2>(boxes, first, stride, rows, width, sx);
        else
            x = sumBoxRowAlpha4AVX512<0>(boxes, first, stride, rows, width, sx);
    }
    _mm256_zeroupper();
    finishBoxRowAlpha4(out, sums, boxes, x, first + ptrdiff_t(x) * sx * 4, stride, rows, width, sx, k);
}

// One-channel boxes two or four pixels wide summed and written in one pass, 32 destination
// pixels a step: each row's bytes added in pairs (multiply-add by ones) into words, the rows'
// words added, for four-wide boxes the word pairs added into dwords, then writeBoxRow1's
// arithmetic. Words hold up to 510 × rows, below 2^15 for up to 64 rows.
constexpr int PairWordRows = 64;

// Eight sums as dwords, scaled, rounded and truncated as writeBoxRow1Portable does.
__attribute__((target("avx2"))) inline __m256i roundBox8(__m256i whole, __m256 scale, __m256 half) {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(whole), scale), half));
}

template <int Sx, int Rows>
__attribute__((target("avx2"))) int boxRow1Fused(uint8_t* out, const uint8_t* first, ptrdiff_t stride,
                                                 int rows, int width, float k) {
    const __m256i ones8 = _mm256_set1_epi8(1);
    const __m256i ones16 = _mm256_set1_epi16(1);
    const __m256 scale = _mm256_set1_ps(k);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int count = Rows ? Rows : rows;
    constexpr int Loads = Sx; // 32 × Sx source bytes a row
    int x = 0;
    for (; x + 32 <= width; x += 32, first += 32 * Sx) {
        __m256i words[Loads];
        for (int i = 0; i < Loads; ++i)
            words[i] = _mm256_setzero_si256();
        const uint8_t* in = first;
        for (int r = 0; r < count; ++r, in += stride) {
            for (int i = 0; i < Loads; i += 2)
                _mm_prefetch(reinterpret_cast<const char*>(in) + Ahead + i * 32, _MM_HINT_T0);
            for (int i = 0; i < Loads; ++i)
                words[i] = _mm256_add_epi16(
                    words[i], _mm256_maddubs_epi16(
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 32)), ones8));
        }
        // Dwords of destination pixels 0-7, 8-15, 16-23, 24-31.
        __m256i whole[4];
        if constexpr (Sx == 4) {
            for (int i = 0; i < 4; ++i)
                whole[i] = _mm256_madd_epi16(words[i], ones16);
        } else {
            whole[0] = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(words[0]));
            whole[1] = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(words[0], 1));
            whole[2] = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(words[1]));
            whole[3] = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(words[1], 1));
        }
        // Words 0-3, 8-11 | 4-7, 12-15 and 16-19, 24-27 | 20-23, 28-31; bytes in four-byte groups
        // 0-3, 8-11, 16-19, 24-27 | 4-7, 12-15, 20-23, 28-31, put in order by dwords.
        const __m256i low =
            _mm256_packus_epi32(roundBox8(whole[0], scale, half), roundBox8(whole[1], scale, half));
        const __m256i high =
            _mm256_packus_epi32(roundBox8(whole[2], scale, half), roundBox8(whole[3], scale, half));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
    }
    return x;
}

__attribute__((target("avx2"))) void boxRow1AVX2(uint8_t* out, uint32_t* sums, const uint8_t* first,
                                                 ptrdiff_t stride, int rows, int width, int sx, float k) {
    int x = 0;
    if (rows <= PairWordRows) {
        if (sx == 4)
            x = rows == 4 ? boxRow1Fused<4, 4>(out, first, stride, rows, width, k)
                          : boxRow1Fused<4, 0>(out, first, stride, rows, width, k);
        else if (sx == 2)
            x = rows == 2 ? boxRow1Fused<2, 2>(out, first, stride, rows, width, k)
                          : boxRow1Fused<2, 0>(out, first, stride, rows, width, k);
    }
    if (x < width) {
        sumRowsAVX2(sums, first + ptrdiff_t(x) * sx, stride, rows, size_t(width - x) * size_t(sx), false);
        writeBoxRow1AVX2(out + x, sums, width - x, sx, k);
    }
    _mm256_zeroupper();
}

// Bilinear blends: the vector lanes run the portable code's operations in its order (no fused
// multiply-add is enabled on these paths), so the results are the same to the bit.
// Four one-channel blends, truncated.
__attribute__((target("sse4.1"))) inline __m128i blend4SSE41(const float* top, const float* bottom, __m128 uy,
                                                             __m128 vy) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(top), uy), _mm_set1_ps(0.5f)),
                                       _mm_mul_ps(_mm_loadu_ps(bottom), vy)));
}

__attribute__((target("sse4.1"))) void blendRowsSSE41(uint8_t* out, const float* top, const float* bottom,
                                                      float ty, int width, bool alphaWeighted) {
    const __m128 uy = _mm_set1_ps(1.0f - ty);
    const __m128 vy = _mm_set1_ps(ty);
    const __m128 half = _mm_set1_ps(0.5f);
    int x = 0;
    if (alphaWeighted) {
        for (; x < width; ++x) {
            const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(top + ptrdiff_t(x) * 4), uy),
                                          _mm_mul_ps(_mm_loadu_ps(bottom + ptrdiff_t(x) * 4), vy));
            const __m128 weights = _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3));
            const __m128 value =
                _mm_blend_ps(_mm_add_ps(_mm_div_ps(sum, weights), half), _mm_sub_ps(sum, half), 0x8);
            const __m128i whole = _mm_cvttps_epi32(value);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), whole);
            const int32_t bits = _mm_cvtsi128_si32(bytes);
            std::memcpy(out + ptrdiff_t(x) * 4, &bits, 4);
        }
        return;
    }
    for (; x + 8 <= width; x += 8) {
        const __m128i words = _mm_packus_epi32(blend4SSE41(top + x, bottom + x, uy, vy),
                                               blend4SSE41(top + x + 4, bottom + x + 4, uy, vy));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    }
    blendRowsPortable(out + x, top + x, bottom + x, ty, width - x, false);
}

// Two alpha-weighted pixels blended: colours divided by the weights, the opacity from the weights.
__attribute__((target("avx2"))) inline __m256i blendAlpha2AVX2(const float* top, const float* bottom,
                                                               __m256 uy, __m256 vy, __m256 half) {
    const __m256 sum =
        _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top), uy), _mm256_mul_ps(_mm256_loadu_ps(bottom), vy));
    const __m256 weights = _mm256_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_cvttps_epi32(
        _mm256_blend_ps(_mm256_add_ps(_mm256_div_ps(sum, weights), half), _mm256_sub_ps(sum, half), 0x88));
}

// Eight one-channel blends, truncated.
__attribute__((target("avx2"))) inline __m256i blend8AVX2(const float* top, const float* bottom, __m256 uy,
                                                          __m256 vy, __m256 half) {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top), uy), half),
                                             _mm256_mul_ps(_mm256_loadu_ps(bottom), vy)));
}

__attribute__((target("avx2"), noinline)) void
blendRowsAVX2(uint8_t* out, const float* top, const float* bottom, float ty, int width, bool alphaWeighted) {
    const __m256 uy = _mm256_set1_ps(1.0f - ty);
    const __m256 vy = _mm256_set1_ps(ty);
    const __m256 half = _mm256_set1_ps(0.5f);
    int x = 0;
    if (alphaWeighted) {
        // Two pixels per vector, four per step.
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
        for (; x + 4 <= width; x += 4) {
            // Words of pixels 0, 2 | 1, 3; bytes the same, twice; dwords reordered to 0, 1, 2, 3.
            const __m256i words = _mm256_packs_epi32(
                blendAlpha2AVX2(top + ptrdiff_t(x) * 4, bottom + ptrdiff_t(x) * 4, uy, vy, half),
                blendAlpha2AVX2(top + ptrdiff_t(x) * 4 + 8, bottom + ptrdiff_t(x) * 4 + 8, uy, vy, half));
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ptrdiff_t(x) * 4),
                             _mm256_castsi256_si128(bytes));
        }
        blendRowsPortable(out + ptrdiff_t(x) * 4, top + ptrdiff_t(x) * 4, bottom + ptrdiff_t(x) * 4, ty,
                          width - x, true);
        return;
    }
    for (; x + 16 <= width; x += 16) {
        // Words of columns 0-3, 8-11 | 4-7, 12-15; bytes reordered by dwords.
        const __m256i words = _mm256_packus_epi32(blend8AVX2(top + x, bottom + x, uy, vy, half),
                                                  blend8AVX2(top + x + 8, bottom + x + 8, uy, vy, half));
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(ordered));
    }
    blendRowsPortable(out + x, top + x, bottom + x, ty, width - x, false);
}

// Alpha-weighted blends four pixels to a 512-bit vector. The zero-masked forms of the operations
// keep each multiply and add its own rounding step (the plain ones may be fused into one under
// this target) and start from no undefined register.
// The AVX2 routines they fall back to are kept out of line for the same reason: inlined here,
// their multiplies and adds could be fused.
constexpr __mmask16 AllLanes = 0xFFFF;

__attribute__((target("avx512bw"), always_inline)) inline __m128i
blendAlpha4AVX512(const float* top, const float* bottom, __m512 uy, __m512 vy, __m512 half) {
    constexpr int Current = _MM_FROUND_CUR_DIRECTION;
    const __m512 sum = _mm512_maskz_add_round_ps(
        AllLanes, _mm512_maskz_mul_round_ps(AllLanes, _mm512_loadu_ps(top), uy, Current),
        _mm512_maskz_mul_round_ps(AllLanes, _mm512_loadu_ps(bottom), vy, Current), Current);
    const __m512 weights = _mm512_maskz_permute_ps(AllLanes, sum, _MM_SHUFFLE(3, 3, 3, 3));
    const __m512 colour = _mm512_maskz_add_round_ps(
        AllLanes, _mm512_maskz_div_round_ps(AllLanes, sum, weights, Current), half, Current);
    const __m512 opacity = _mm512_maskz_sub_round_ps(AllLanes, sum, half, Current);
    // Values from 0.5 up: truncation is the floor, the unsigned narrowing saturates at 255.
    return _mm512_maskz_cvtusepi32_epi8(
        AllLanes, _mm512_maskz_cvttps_epi32(AllLanes, _mm512_mask_blend_ps(0x8888, colour, opacity)));
}

__attribute__((target("avx512bw"))) void blendRowsAVX512(uint8_t* out, const float* top, const float* bottom,
                                                         float ty, int width, bool alphaWeighted) {
    int x = 0;
    if (alphaWeighted) {
        const __m512 uy = _mm512_set1_ps(1.0f - ty);
        const __m512 vy = _mm512_set1_ps(ty);
        const __m512 half = _mm512_set1_ps(0.5f);
        for (; x + 4 <= width; x += 4)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(out + ptrdiff_t(x) * 4),
                blendAlpha4AVX512(top + ptrdiff_t(x) * 4, bottom + ptrdiff_t(x) * 4, uy, vy, half));
        _mm256_zeroupper();
        top += ptrdiff_t(x) * 4;
        bottom += ptrdiff_t(x) * 4;
        out += ptrdiff_t(x) * 4;
    }
    blendRowsAVX2(out, top, bottom, ty, width - x, alphaWeighted);
}

// Interpolation along x: one-channel pixels gathered as four bytes from their left column (the
// right neighbour in the second), four-channel ones as the eight bytes of both neighbours; only
// where those bytes lie within the row, the rest pixel by pixel.
// A pixel's two neighbours (eight bytes) as floats weighted by alpha + 1, the left by u and the
// right by t, with the weights in the fourth lane of each.
__attribute__((target("avx2"))) inline __m256 weightedPairAVX2(const uint8_t* pixels, float u, float t) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels));
    const __m256 q = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
    const __m256 a = _mm256_add_ps(_mm256_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3)), one);
    const __m256 weight = _mm256_set_m128(_mm_set1_ps(t), _mm_set1_ps(u));
    return _mm256_mul_ps(_mm256_mul_ps(a, _mm256_blend_ps(q, one, 0x88)), weight);
}

__attribute__((target("avx2"), noinline)) void lerpRowAVX2(float* out, const uint8_t* row, int W,
                                                           const int32_t* columns, const float* u,
                                                           const float* t, int width, bool alphaWeighted) {
    int x = 0;
    if (alphaWeighted) {
        for (; x + 2 <= width && columns[x + 1] <= W - 2; x += 2) {
            const __m256 p = weightedPairAVX2(row + ptrdiff_t(columns[x]) * 4, u[x], t[x]);
            const __m256 q = weightedPairAVX2(row + ptrdiff_t(columns[x + 1]) * 4, u[x + 1], t[x + 1]);
            _mm256_storeu_ps(out + ptrdiff_t(x) * 4, _mm256_add_ps(_mm256_permute2f128_ps(p, q, 0x20),
                                                                   _mm256_permute2f128_ps(p, q, 0x31)));
        }
        for (; x < width; ++x)
            lerpPixelAlpha4(out + ptrdiff_t(x) * 4, row, W, columns[x], u[x], t[x]);
        return;
    }
    const __m256i low = _mm256_set1_epi32(0xFF);
    for (; x + 8 <= width && columns[x + 7] <= W - 4; x += 8) {
        const __m256i bytes =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(row),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x)), 1);
        const __m256 left = _mm256_cvtepi32_ps(_mm256_and_si256(bytes, low));
        const __m256 right = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(bytes, 8), low));
        _mm256_storeu_ps(out + x, _mm256_add_ps(_mm256_mul_ps(left, _mm256_loadu_ps(u + x)),
                                                _mm256_mul_ps(right, _mm256_loadu_ps(t + x))));
    }
    for (; x < width; ++x)
        lerpPixel1(out + x, row, W, columns[x], u[x], t[x]);
}

// Four pixels' bytes as floats weighted by alpha + 1 and by `weight`, the weights in the fourth
// lane of each.
__attribute__((target("avx512bw"), always_inline)) inline __m512 weightedAlpha4AVX512(__m128i bytes,
                                                                                      __m512 weight) {
    constexpr int Current = _MM_FROUND_CUR_DIRECTION;
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 q = _mm512_maskz_cvtepi32_ps(AllLanes, _mm512_maskz_cvtepu8_epi32(AllLanes, bytes));
    const __m512 a =
        _mm512_maskz_add_round_ps(AllLanes, _mm512_maskz_permute_ps(AllLanes, q, 0xFF), one, Current);
    const __m512 colourAndOne = _mm512_mask_blend_ps(0x8888, q, one);
    return _mm512_maskz_mul_round_ps(AllLanes, _mm512_maskz_mul_round_ps(AllLanes, a, colourAndOne, Current),
                                     weight, Current);
}

// Alpha-weighted interpolation along x, four pixels a step: the left neighbours' bytes in one
// vector and the right ones' in another, each weighted in its own lanes, so the sum is stored as
// it stands. The operations are lerpPixelAlpha4's in its order, each rounded on its own.
__attribute__((target("avx512bw"))) void lerpRowAVX512(float* out, const uint8_t* row, int W,
                                                       const int32_t* columns, const float* u, const float* t,
                                                       int width, bool alphaWeighted) {
    if (!alphaWeighted) {
        lerpRowAVX2(out, row, W, columns, u, t, width, false);
        return;
    }
    constexpr int Current = _MM_FROUND_CUR_DIRECTION;
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    int x = 0;
    for (; x + 4 <= width && columns[x + 3] <= W - 2; x += 4) {
        // Each pixel's two neighbours (eight bytes), then the left ones | the right ones.
        const auto pair = [&](int i) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + ptrdiff_t(columns[x + i]) * 4));
        };
        const __m256i pairs =
            _mm256_set_m128i(_mm_unpacklo_epi64(pair(2), pair(3)), _mm_unpacklo_epi64(pair(0), pair(1)));
        const __m256i sides = _mm256_permutevar8x32_epi32(pairs, split);
        const __m512 left = weightedAlpha4AVX512(
            _mm256_castsi256_si128(sides),
            _mm512_maskz_permutexvar_ps(AllLanes, spread, _mm512_maskz_loadu_ps(0xF, u + x)));
        const __m512 right = weightedAlpha4AVX512(
            _mm256_extracti128_si256(sides, 1),
            _mm512_maskz_permutexvar_ps(AllLanes, spread, _mm512_maskz_loadu_ps(0xF, t + x)));
        _mm512_storeu_ps(out + ptrdiff_t(x) * 4, _mm512_maskz_add_round_ps(AllLanes, left, right, Current));
    }
    _mm256_zeroupper();
    lerpRowAVX2(out + ptrdiff_t(x) * 4, row, W, columns + x, u + x, t + x, width - x, true);
}

#endif

struct Routines {
    decltype(&sumRowsPortable) sumRows = sumRowsPortable;
    decltype(&writeBoxRow1Portable) writeBoxRow1 = writeBoxRow1Portable;
    decltype(&writeBoxRowAlpha4Portable) writeBoxRowAlpha4 = writeBoxRowAlpha4Portable;
    decltype(&boxRowAlpha4Portable) boxRowAlpha4 = boxRowAlpha4Portable;
    decltype(&boxRow1Portable) boxRow1 = boxRow1Portable;
    decltype(&lerpRowPortable) lerpRow = lerpRowPortable;
    decltype(&blendRowsPortable) blendRows = blendRowsPortable;
    const char* path = "portable";
};

const Routines& routines() {
    static const Routines chosen = [] {
        Routines r;
#if QEN_RESIZE_ROWS_X86
        if (__builtin_cpu_supports("avx2")) {
            r.sumRows = sumRowsAVX2;
            r.writeBoxRow1 = writeBoxRow1AVX2;
            r.writeBoxRowAlpha4 = writeBoxRowAlpha4AVX2;
            r.boxRowAlpha4 = boxRowAlpha4AVX2;
            r.boxRow1 = boxRow1AVX2;
            r.lerpRow = lerpRowAVX2;
            r.blendRows = blendRowsAVX2;
            r.path = "avx2";
            if (__builtin_cpu_supports("avx512bw")) {
                r.boxRowAlpha4 = boxRowAlpha4AVX512;
                r.blendRows = blendRowsAVX512;
                r.lerpRow = lerpRowAVX512;
                r.path = "avx2+avx512bw";
            }
        } else if (__builtin_cpu_supports("sse4.1")) {
            r.sumRows = sumRowsSSE41;
            r.boxRow1 = boxRow1SSE41;
            r.blendRows = blendRowsSSE41;
            r.path = "sse4.1";
        }
#endif
        return r;
    }();
    return chosen;
}

} // namespace

void sumRows(uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, size_t count,
             bool alphaWeighted) {
    routines().sumRows(sums, first, stride, rows, count, alphaWeighted);
}

void writeBoxRow1(uint8_t* out, const uint32_t* sums, int width, int sx, float k) {
    routines().writeBoxRow1(out, sums, width, sx, k);
}

void writeBoxRowAlpha4(uint8_t* out, const uint32_t* sums, int width, int sx, float k) {
    routines().writeBoxRowAlpha4(out, sums, width, sx, k);
}

void boxRowAlpha4(uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, int width,
                  int sx, float k) {
    routines().boxRowAlpha4(out, sums, first, stride, rows, width, sx, k);
}

void boxRow1(uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, int width,
             int sx, float k) {
    routines().boxRow1(out, sums, first, stride, rows, width, sx, k);
}

void lerpRow(float* out, const uint8_t* row, int W, const int32_t* columns, const float* u, const float* t,
             int width, bool alphaWeighted) {
    routines().lerpRow(out, row, W, columns, u, t, width, alphaWeighted);
}

void blendRows(uint8_t* out, const float* top, const float* bottom, float ty, int width, bool alphaWeighted) {
    routines().blendRows(out, top, bottom, ty, width, alphaWeighted);
}

const char* rowPath() {
    return routines().path;
}

bool sumRowsOn(RowPath path, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, size_t count,
               bool alphaWeighted) {
    switch (path) {
    case RowPath::Portable:
        sumRowsPortable(sums, first, stride, rows, count, alphaWeighted);
        return true;
#if QEN_RESIZE_ROWS_X86
    case RowPath::SSE41:
        if (!__builtin_cpu_supports("sse4.1"))
            return false;
        sumRowsSSE41(sums, first, stride, rows, count, alphaWeighted);
        return true;
    case RowPath::AVX2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        sumRowsAVX2(sums, first, stride, rows, count, alphaWeighted);
        return true;
#endif
    default:
        return false;
    }
}

bool writeBoxRow1On(RowPath path, uint8_t* out, const uint32_t* sums, int width, int sx, float k) {
    switch (path) {
    case RowPath::Portable:
    case RowPath::SSE41: // the SSE4.1 path writes with the portable code
        writeBoxRow1Portable(out, sums, width, sx, k);
        return true;
#if QEN_RESIZE_ROWS_X86
    case RowPath::AVX2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        writeBoxRow1AVX2(out, sums, width, sx, k);
        return true;
#endif
    default:
        return false;
    }
}

bool writeBoxRowAlpha4On(RowPath path, uint8_t* out, const uint32_t* sums, int width, int sx, float k) {
    switch (path) {
    case RowPath::Portable:
    case RowPath::SSE41: // the SSE4.1 path writes with the portable code
        writeBoxRowAlpha4Portable(out, sums, width, sx, k);
        return true;
#if QEN_RESIZE_ROWS_X86
    case RowPath::AVX2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        writeBoxRowAlpha4AVX2(out, sums, width, sx, k);
        return true;
#endif
    default:
        return false;
    }
}

bool boxRowAlpha4On(RowPath path, uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride,
                    int rows, int width, int sx, float k) {
    switch (path) {
    case RowPath::Portable:
    case RowPath::SSE41: // the SSE4.1 path sums and writes apart, with the portable writer
        boxRowAlpha4Portable(out, sums, first, stride, rows, width, sx, k);
        return true;
#if QEN_RESIZE_ROWS_X86
    case RowPath::AVX2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        boxRowAlpha4AVX2(out, sums, first, stride, rows, width, sx, k);
        return true;
    case RowPath::AVX512BW:
        if (!__builtin_cpu_supports("avx512bw"))
            return false;
        boxRowAlpha4AVX512(out, sums, first, stride, rows, width, sx, k);
        return true;
#endif
    default:
        return false;
    }
}

bool boxRow1On(RowPath path, uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows,
               int width, int sx, float k) {
    switch (path) {
    case RowPath::Portable:
        boxRow1Portable(out, sums, first, stride, rows, width, sx, k);
        return true;
#if QEN_RESIZE_ROWS_X86
    case RowPath::SSE41:
        if (!__builtin_cpu_supports("sse4.1"))
            return false;
        boxRow1SSE41(out, sums, first, stride, rows, width, sx, k);
        return true;
    case RowPath::AVX2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        boxRow1AVX2(out, sums, first, stride, rows, width, sx, k);
        return true;
#endif
    default:
        return false;
    }
}

bool lerpRowOn(RowPath path, float* out, const uint8_t* row, int W, const int32_t* columns, const float* u,
               const float* t, int width, bool alphaWeighted) {
    switch (path) {
    case RowPath::Portable:
    case RowPath::SSE41: // the SSE4.1 path interpolates with the portable code
        lerpRowPortable(out, row, W, columns, u, t, width, alphaWeighted);
        return true;
#if QEN_RESIZE_ROWS_X86
    case RowPath::AVX2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        lerpRowAVX2(out, row, W, columns, u, t, width, alphaWeighted);
        return true;
    case RowPath::AVX512BW:
        if (!__builtin_cpu_supports("avx512bw"))
            return false;
        lerpRowAVX512(out, row, W, columns, u, t, width, alphaWeighted);
        return true;
#endif
    default:
        return false;
    }
}

bool blendRowsOn(RowPath path, uint8_t* out, const float* top, const float* bottom, float ty, int width,
                 bool alphaWeighted) {
    switch (path) {
    case RowPath::Portable:
        blendRowsPortable(out, top, bottom, ty, width, alphaWeighted);
        return true;
#if QEN_RESIZE_ROWS_X86
    case RowPath::SSE41:
        if (!__builtin_cpu_supports("sse4.1"))
            return false;
        blendRowsSSE41(out, top, bottom, ty, width, alphaWeighted);
        return true;
    case RowPath::AVX2:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        blendRowsAVX2(out, top, bottom, ty, width, alphaWeighted);
        return true;
    case RowPath::AVX512BW:
        if (!__builtin_cpu_supports("avx512bw"))
            return false;
        blendRowsAVX512(out, top, bottom, ty, width, alphaWeighted);
        return true;
#endif
    default:
        return false;
    }
}

} // namespace qen::resize
