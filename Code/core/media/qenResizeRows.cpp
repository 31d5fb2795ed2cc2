// The resize row routines: one portable version, and AVX2 and SSE4.1 versions (a few with AVX-512BW
// forms) compiled for those units only and picked once, by what the processor reports, on first use
// (or as useRowPath asks, to measure a narrower processor's path).
#include "core/media/qenResizeRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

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

// The pixel-by-pixel kernel's arithmetic, one pixel at a time: the portable path, and the pixels
// the vector paths leave (blocks without a window, and the row's last pixels).
inline void lerpPixel1(float* out, const uint8_t* row, int W, int32_t c, float u, float t) {
    const int32_t right = std::min(c + 1, W - 1);
    *out = float(row[c]) * u + float(row[right]) * t;
}

inline void lerpPixelAlpha4(float* out, int x, const uint8_t* row, int W, int32_t c, float u, float t) {
    const uint8_t* p0 = row + ptrdiff_t(c) * 4;
    const uint8_t* p1 = row + ptrdiff_t(std::min(c + 1, W - 1)) * 4;
    const float a0 = float(p0[3]) + 1.0f;
    const float a1 = float(p1[3]) + 1.0f;
    for (int k = 0; k < 3; ++k)
        out[interpolatedIndex(x, k)] = a0 * float(p0[k]) * u + a1 * float(p1[k]) * t;
    out[interpolatedIndex(x, 3)] = a0 * u + a1 * t;
}

// Pixels [first, end) of a row one by one.
void lerpPixels(float* out, const uint8_t* row, const ColumnPlan& plan, int first, int end,
                bool alphaWeighted) {
    for (int x = first; x < end; ++x) {
        const size_t i = size_t(x);
        if (alphaWeighted)
            lerpPixelAlpha4(out, x, row, plan.W, plan.columns[i], plan.u[i], plan.t[i]);
        else
            lerpPixel1(out + x, row, plan.W, plan.columns[i], plan.u[i], plan.t[i]);
    }
}

void lerpRowPortable(float* out, const uint8_t* row, ColumnPlan& plan, bool alphaWeighted) {
    lerpPixels(out, row, plan, 0, plan.width, alphaWeighted);
}

// Values from 0.5 up: truncation is the floor; 256 and above saturate.
inline uint8_t truncatedByte(float value) {
    return value >= 256.0f ? uint8_t(255) : uint8_t(int32_t(value));
}

inline void blendPixel1(uint8_t* out, const float* top, const float* bottom, float uy, float ty) {
    *out = truncatedByte(*top * uy + 0.5f + *bottom * ty);
}

inline void blendPixelAlpha4(uint8_t* out, int x, const float* top, const float* bottom, float uy, float ty) {
    float sum[4];
    for (int k = 0; k < 4; ++k)
        sum[k] = top[interpolatedIndex(x, k)] * uy + bottom[interpolatedIndex(x, k)] * ty;
    for (int k = 0; k < 3; ++k)
        out[k] = truncatedByte(sum[k] / sum[3] + 0.5f);
    out[3] = truncatedByte(sum[3] - 0.5f);
}

// Pixels [first, end) of a destination row one by one.
void blendPixels(uint8_t* out, const float* top, const float* bottom, float ty, int first, int end,
                 bool alphaWeighted) {
    const float uy = 1.0f - ty;
    for (int x = first; x < end; ++x) {
        if (alphaWeighted)
            blendPixelAlpha4(out + ptrdiff_t(x) * 4, x, top, bottom, uy, ty);
        else
            blendPixel1(out + x, top + x, bottom + x, uy, ty);
    }
}

void blendRowsPortable(uint8_t* out, const float* top, const float* bottom, float ty, int width,
                       bool alphaWeighted) {
    blendPixels(out, top, bottom, ty, 0, width, alphaWeighted);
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

// sumRows and writeBoxRowAlpha4 in one pass for boxes two or four pixels wide, eight boxes a
// step. Each source row's eight pixels (one vector; four in each 128-bit half) are spread by byte
// shuffles into words: the red and green of the half's four pixels, then its blue and four ones,
// and each pixel's alpha + 1 beside them; one multiply-add per pair of channels then weights the
// colours, gives the weights themselves where the ones are, and adds pixels 0 + 1 and 2 + 3:
//   rg: R01 R23 G01 G23 | ...    ba: B01 B23 W01 W23 | ...
// The rows of the boxes add up in those dwords, and the step's eight boxes are then written at
// once, with one division for all eight.
// Byte shuffle that turns R0-3 G0-3 B0-3 A0-3 into four RGBA pixels in each 128-bit half, and
// (a 4 x 4 transpose, its own inverse) four RGBA pixels into R0-3 G0-3 B0-3 A0-3.
__attribute__((target("avx2"), always_inline)) inline __m256i pixelOrder() {
    return _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2,
                            6, 10, 14, 3, 7, 11, 15);
}

struct BoxShuffles {
    __m256i redGreen, blueOne, weights, ones, alphaOnes;
};

__attribute__((target("avx2"), always_inline)) inline BoxShuffles boxShuffles() {
    return {_mm256_setr_epi8(0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13, -1, 0, -1, 4, -1, 8, -1,
                             12, -1, 1, -1, 5, -1, 9, -1, 13, -1),
            _mm256_setr_epi8(2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1, 10,
                             -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1),
            _mm256_setr_epi8(3, -1, 7, -1, 11, -1, 15, -1, 3, -1, 7, -1, 11, -1, 15, -1, 3, -1, 7, -1, 11, -1,
                             15, -1, 3, -1, 7, -1, 11, -1, 15, -1),
            _mm256_set1_epi16(1), _mm256_setr_epi16(0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1)};
}

// One source row's eight pixels added into rg and ba as above.
__attribute__((target("avx2"), always_inline)) inline void addBoxRow(__m256i& rg, __m256i& ba, __m256i pixels,
                                                                     const BoxShuffles& shuffles) {
    const __m256i weights = _mm256_add_epi16(_mm256_shuffle_epi8(pixels, shuffles.weights), shuffles.ones);
    rg = _mm256_add_epi32(rg, _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, shuffles.redGreen), weights));
    ba = _mm256_add_epi32(
        ba, _mm256_madd_epi16(
                _mm256_or_si256(_mm256_shuffle_epi8(pixels, shuffles.blueOne), shuffles.alphaOnes), weights));
}

// The boxes of a row's steps from their channels as storeBoxChannels leaves them (four vectors of eight
// boxes a step, in the lane order that `boxOrder` puts back in row order), to the bits of
// writeBoxPixelAlpha4 with fewer operations. Its colour is
//   fl(fl(fl(Q / 256) × k) × fl(256 / M)) + 0.5, M = fl(W × k),
// and scaling by a power of two commutes with rounding (no value here comes near the ends of the
// float range): fl(Q / 256) × k rounds to fl(Q × k) / 256 and fl(256 / M) is 256 × fl(1 / M), so the
// colour is fl(fl(Q × k) × fl(1 / M)) + 0.5. With k itself a power of two (boxes of 2 × 2, 4 × 4,
// 2 × 8 ... pixels) Q × k is exact and fl(1 / M) is fl(1 / W) / k, so it is fl(Q × fl(1 / W)) + 0.5.
// A loop of its own after the sums, so the divisions of one step overlap the next instead of
// waiting for the sums; kept out of line, as inlined into a 512-bit caller its multiplies and adds
// could be fused, which would change the rounding.
template <bool PowerOfTwo>
__attribute__((target("avx2"), noinline)) void
writeBoxStepsAlpha4(uint8_t* out, const __m256i* channels, int steps, const int32_t* boxOrder, float k) {
    const __m256 scale = _mm256_set1_ps(k);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i interleave = pixelOrder();
    const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(boxOrder));
    for (int step = 0; step < steps; ++step, channels += 4, out += 32) {
        const __m256 weights = _mm256_cvtepi32_ps(_mm256_loadu_si256(channels + 3));
        const __m256 meanWeight = _mm256_mul_ps(weights, scale);
        const __m256 reciprocal = _mm256_div_ps(one, PowerOfTwo ? weights : meanWeight);
        __m256i whole[4];
        for (int c = 0; c < 3; ++c) {
            const __m256 sum = _mm256_cvtepi32_ps(_mm256_loadu_si256(channels + c));
            const __m256 scaled = PowerOfTwo ? sum : _mm256_mul_ps(sum, scale);
            whole[c] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(scaled, reciprocal), half));
        }
        whole[3] = _mm256_cvttps_epi32(_mm256_sub_ps(meanWeight, half));
        // Bytes R0-3 G0-3 B0-3 A0-3 of each half's four boxes, saturated as roundedByte does, put
        // in pixel order within the half, then the halves' boxes in row order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(whole[0], whole[1]),
                                                  _mm256_packus_epi32(whole[2], whole[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, interleave), order));
    }
    _mm256_zeroupper();
}

// Whether k is a power of two (so that multiplying by it never rounds).
inline bool powerOfTwo(float k) {
    int exponent = 0;
    return k > 0.0f && std::frexp(k, &exponent) == 0.5f;
}

// Dwords of a and b by the order of a float shuffle.
template <int Order>
__attribute__((target("avx2"), always_inline)) inline __m256i pickDwords(__m256i a, __m256i b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), Order));
}

// The channels of a step's eight boxes, as writeBoxStepsAlpha4 takes them, from two pairs of sums
// (rg[0], ba[0] and rg[1], ba[1]) that hold each box in one dword of each channel. Four wide (sx
// 4) the pairs come from two vectors each, added across (hadd): boxes 0, 2 | 1, 3 and 4, 6 | 5, 7,
// gathered by channel into 0, 2, 4, 6 | 1, 3, 5, 7. Two wide they are one vector each, boxes
// 0, 1 | 2, 3 and 4, 5 | 6, 7, gathered into 0, 1, 4, 5 | 2, 3, 6, 7.
template <int Sx>
__attribute__((target("avx2"), always_inline)) inline void storeBoxChannels(__m256i* steps, const __m256i* rg,
                                                                            const __m256i* ba) {
    constexpr int Even = Sx == 4 ? _MM_SHUFFLE(2, 0, 2, 0) : _MM_SHUFFLE(1, 0, 1, 0);
    constexpr int Odd = Sx == 4 ? _MM_SHUFFLE(3, 1, 3, 1) : _MM_SHUFFLE(3, 2, 3, 2);
    _mm256_storeu_si256(steps, pickDwords<Even>(rg[0], rg[1]));
    _mm256_storeu_si256(steps + 1, pickDwords<Odd>(rg[0], rg[1]));
    _mm256_storeu_si256(steps + 2, pickDwords<Even>(ba[0], ba[1]));
    _mm256_storeu_si256(steps + 3, pickDwords<Odd>(ba[0], ba[1]));
}

// The order that puts the boxes of storeBoxChannels back in row order, as dword indexes.
alignas(32) constexpr int32_t FourWideOrder[8] = {0, 4, 1, 5, 2, 6, 3, 7};
alignas(32) constexpr int32_t TwoWideOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// The rows of the eight pixels from `in` down summed into rg and ba.
template <int Rows>
__attribute__((target("avx2"), always_inline)) inline void
sumBoxColumns(__m256i& rg, __m256i& ba, const uint8_t* in, ptrdiff_t stride, int rows,
              const BoxShuffles& shuffles, bool fetch) {
    rg = _mm256_setzero_si256();
    ba = _mm256_setzero_si256();
    const int count = Rows ? Rows : rows;
    for (int r = 0; r < count; ++r, in += stride) {
        if (fetch)
            _mm_prefetch(reinterpret_cast<const char*>(in) + Ahead, _MM_HINT_T0);
        addBoxRow(rg, ba, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), shuffles);
    }
}

// Opaque pixels, the whole of most photos, thumbnails and camera frames, all weigh 256: their
// weighted colour sums are 256 times the plain ones and their weights 256 per pixel, whole numbers
// that the plain sums give with fewer operations. sumBoxColumns' sums, for the same eight pixels
// down `rows` rows when all of them are opaque (false, leaving rg and ba unset, when one is not):
// each row's bytes put channel by channel (R0-3 G0-3 B0-3 A0-3 in each half) and added in pairs
// (multiply-add by ones) into words, R01 R23 G01 G23 B01 B23 A01 A23, the rows' words added. The
// alpha words reach 2 × 255 a row only when every alpha is 255. Words hold 510 × rows, which fits
// for up to OpaqueRows rows.
constexpr int OpaqueRows = 128;

template <int Rows>
__attribute__((target("avx2"), always_inline)) inline bool
sumOpaqueColumns(__m256i& rg, __m256i& ba, const uint8_t* in, ptrdiff_t stride, int rows, __m256i planar) {
    const int count = Rows ? Rows : rows;
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i words = _mm256_setzero_si256();
    for (int r = 0; r < count; ++r, in += stride)
        words = _mm256_add_epi16(
            words,
            _mm256_maddubs_epi16(
                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), planar), ones));
    // Bytes 12-15 of each half hold the alpha words.
    const int full = _mm256_movemask_epi8(_mm256_cmpeq_epi16(words, _mm256_set1_epi16(int16_t(510 * count))));
    if ((unsigned(full) & 0xF000F000u) != 0xF000F000u)
        return false;
    const __m256i zero = _mm256_setzero_si256();
    rg = _mm256_slli_epi32(_mm256_unpacklo_epi16(words, zero), 8);
    // Each dword of weights covers two pixels of each row.
    ba = _mm256_blend_epi32(_mm256_slli_epi32(_mm256_unpackhi_epi16(words, zero), 8),
                            _mm256_set1_epi32(2 * 256 * count), 0xCC);
    return true;
}

// Whether the eight pixels at `in` are all opaque: the test that starts trying sumOpaqueColumns
// again after a step that was not.
__attribute__((target("avx2"), always_inline)) inline bool opaqueVector(const uint8_t* in) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const int full = _mm256_movemask_epi8(_mm256_cmpeq_epi8(pixels, _mm256_set1_epi8(-1)));
    return (unsigned(full) & 0x88888888u) == 0x88888888u;
}

// A step whose pixels were not all opaque: those after it are summed with the weights, and only
// every ProbeSteps-th step's first pixels are looked at to try the opaque sums again, so pictures
// of varied opacity pay almost nothing for them.
constexpr int ProbeSteps = 8;

// The sums of one column of eight pixels: opaque ones as such while tryOpaque holds, which the
// first column with other pixels ends.
template <int Rows>
__attribute__((target("avx2"), always_inline)) inline void
sumColumns(__m256i& rg, __m256i& ba, const uint8_t* in, ptrdiff_t stride, int rows,
           const BoxShuffles& shuffles, __m256i planar, bool& tryOpaque, bool fetch) {
    if (tryOpaque) {
        if (fetch)
            _mm_prefetch(reinterpret_cast<const char*>(in) + Ahead, _MM_HINT_T0);
        if (sumOpaqueColumns<Rows>(rg, ba, in, stride, rows, planar))
            return;
        tryOpaque = false;
    }
    sumBoxColumns<Rows>(rg, ba, in, stride, rows, shuffles, fetch);
}

// The channels of a row's steps into `steps` (four vectors a step); how many boxes that took.
// Two wide a step covers 16 source pixels (two vectors), four wide 32 (four), summed a pair of
// vectors at a time, so few sums wait in registers.
template <int Rows, int Sx>
__attribute__((target("avx2"))) int sumBoxStepsAlpha4(__m256i* steps, const uint8_t* first, ptrdiff_t stride,
                                                      int rows, int width) {
    const BoxShuffles shuffles = boxShuffles();
    const __m256i planar = pixelOrder();
    const bool opaqueFits = (Rows ? Rows : rows) <= OpaqueRows;
    bool tryOpaque = opaqueFits;
    int x = 0;
    for (int step = 0; x + 8 <= width; x += 8, ++step, first += Sx * 32, steps += 4) {
        if (!tryOpaque && opaqueFits && step % ProbeSteps == 0)
            tryOpaque = opaqueVector(first);
        __m256i rg[2], ba[2];
        for (int pair = 0; pair < 2; ++pair) {
            if constexpr (Sx == 4) {
                const uint8_t* in = first + pair * 64;
                __m256i rgLeft, baLeft, rgRight, baRight;
                sumColumns<Rows>(rgLeft, baLeft, in, stride, rows, shuffles, planar, tryOpaque, true);
                sumColumns<Rows>(rgRight, baRight, in + 32, stride, rows, shuffles, planar, tryOpaque, false);
                rg[pair] = _mm256_hadd_epi32(rgLeft, rgRight);
                ba[pair] = _mm256_hadd_epi32(baLeft, baRight);
            } else {
                sumColumns<Rows>(rg[pair], ba[pair], first + pair * 32, stride, rows, shuffles, planar,
                                 tryOpaque, pair == 0);
            }
        }
        storeBoxChannels<Sx>(steps, rg, ba);
    }
    return x;
}

// sumBoxStepsAlpha4 with two or four rows unrolled.
template <int Sx>
__attribute__((target("avx2"))) int sumBoxStepsAlpha4For(__m256i* steps, const uint8_t* first,
                                                         ptrdiff_t stride, int rows, int width) {
    if (rows == 4)
        return sumBoxStepsAlpha4<4, Sx>(steps, first, stride, rows, width);
    if (rows == 2)
        return sumBoxStepsAlpha4<2, Sx>(steps, first, stride, rows, width);
    return sumBoxStepsAlpha4<0, Sx>(steps, first, stride, rows, width);
}

// The boxes of a row's x / 8 steps, summed into `sums` as sumBoxStepsAlpha4 leaves them, written;
// then the rest of the row, from `first` on, through the column sums.
__attribute__((target("avx2"))) void finishBoxRowAlpha4(uint8_t* out, uint32_t* sums, int x,
                                                        const uint8_t* first, ptrdiff_t stride, int rows,
                                                        int width, int sx, float k) {
    const auto* steps = reinterpret_cast<const __m256i*>(sums);
    const int32_t* order = sx == 4 ? FourWideOrder : TwoWideOrder;
    if (powerOfTwo(k))
        writeBoxStepsAlpha4<true>(out, steps, x / 8, order, k);
    else
        writeBoxStepsAlpha4<false>(out, steps, x / 8, order, k);
    if (x < width) {
        const size_t count = size_t(width - x) * size_t(sx) * 4;
        sumRowsAVX2(sums, first, stride, rows, count, true);
        writeBoxRowAlpha4AVX2(out + ptrdiff_t(x) * 4, sums, width - x, sx, k);
    }
    _mm256_zeroupper();
}

__attribute__((target("avx2"))) void boxRowAlpha4AVX2(uint8_t* out, uint32_t* sums, const uint8_t* first,
                                                      ptrdiff_t stride, int rows, int width, int sx,
                                                      float k) {
    int x = 0;
    // The scratch holds width × sx × 4 sums; the steps take width × 4 of them.
    auto* steps = reinterpret_cast<__m256i*>(sums);
    if (sx == 4)
        x = sumBoxStepsAlpha4For<4>(steps, first, stride, rows, width);
    else if (sx == 2)
        x = sumBoxStepsAlpha4For<2>(steps, first, stride, rows, width);
    finishBoxRowAlpha4(out, sums, x, first + ptrdiff_t(x) * sx * 4, stride, rows, width, sx, k);
}

// The same steps with 512-bit vectors, sixteen source pixels a row (four in each 128-bit
// quarter), whose halves are the vectors the AVX2 steps would have summed. The intrinsics whose
// unmasked forms start from an undefined register are left out: GCC 12 reports those as used
// uninitialised.
__attribute__((target("avx512bw"), always_inline)) inline __m256i lowerHalf(__m512i v) {
    return _mm512_maskz_extracti64x4_epi64(0xF, v, 0);
}

__attribute__((target("avx512bw"), always_inline)) inline __m256i upperHalf(__m512i v) {
    return _mm512_maskz_extracti64x4_epi64(0xF, v, 1);
}

__attribute__((target("avx512bw"), always_inline)) inline __m512i twice(__m256i v) {
    return _mm512_maskz_broadcast_i64x4(0xFF, v);
}

template <int Rows, int Sx>
__attribute__((target("avx512bw"))) int sumBoxStepsAlpha4AVX512(__m256i* steps, const uint8_t* first,
                                                                ptrdiff_t stride, int rows, int width) {
    const BoxShuffles narrow = boxShuffles();
    const __m512i redGreen = twice(narrow.redGreen);
    const __m512i blueOne = twice(narrow.blueOne);
    const __m512i weightBytes = twice(narrow.weights);
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i alphaOnes = twice(narrow.alphaOnes);
    const int count = Rows ? Rows : rows;
    int x = 0;
    for (; x + 8 <= width; x += 8, first += Sx * 32, steps += 4) {
        __m256i rg[2], ba[2];
        // Two wide one vector holds the step (its halves the AVX2 pairs), four wide two do.
        for (int v = 0; v < Sx / 2; ++v) {
            __m512i rgSum = _mm512_setzero_si512();
            __m512i baSum = _mm512_setzero_si512();
            const uint8_t* in = first + v * 64;
            for (int r = 0; r < count; ++r, in += stride) {
                _mm_prefetch(reinterpret_cast<const char*>(in) + Ahead, _MM_HINT_T0);
                const __m512i pixels = _mm512_loadu_si512(in);
                const __m512i weights = _mm512_add_epi16(_mm512_shuffle_epi8(pixels, weightBytes), ones);
                rgSum = _mm512_add_epi32(rgSum,
                                         _mm512_madd_epi16(_mm512_shuffle_epi8(pixels, redGreen), weights));
                baSum = _mm512_add_epi32(
                    baSum, _mm512_madd_epi16(_mm512_or_si512(_mm512_shuffle_epi8(pixels, blueOne), alphaOnes),
                                             weights));
            }
            if constexpr (Sx == 4) {
                rg[v] = _mm256_hadd_epi32(lowerHalf(rgSum), upperHalf(rgSum));
                ba[v] = _mm256_hadd_epi32(lowerHalf(baSum), upperHalf(baSum));
            } else {
                rg[0] = lowerHalf(rgSum);
                rg[1] = upperHalf(rgSum);
                ba[0] = lowerHalf(baSum);
                ba[1] = upperHalf(baSum);
            }
        }
        storeBoxChannels<Sx>(steps, rg, ba);
    }
    return x;
}

template <int Sx>
__attribute__((target("avx512bw"))) int sumBoxStepsAlpha4AVX512For(__m256i* steps, const uint8_t* first,
                                                                   ptrdiff_t stride, int rows, int width) {
    if (rows == 4)
        return sumBoxStepsAlpha4AVX512<4, Sx>(steps, first, stride, rows, width);
    if (rows == 2)
        return sumBoxStepsAlpha4AVX512<2, Sx>(steps, first, stride, rows, width);
    return sumBoxStepsAlpha4AVX512<0, Sx>(steps, first, stride, rows, width);
}

__attribute__((target("avx512bw"))) void boxRowAlpha4AVX512(uint8_t* out, uint32_t* sums,
                                                            const uint8_t* first, ptrdiff_t stride, int rows,
                                                            int width, int sx, float k) {
    int x = 0;
    auto* steps = reinterpret_cast<__m256i*>(sums);
    if (sx == 4)
        x = sumBoxStepsAlpha4AVX512For<4>(steps, first, stride, rows, width);
    else if (sx == 2)
        x = sumBoxStepsAlpha4AVX512For<2>(steps, first, stride, rows, width);
    _mm256_zeroupper();
    finishBoxRowAlpha4(out, sums, x, first + ptrdiff_t(x) * sx * 4, stride, rows, width, sx, k);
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

// One-channel rows only; alpha-weighted ones go pixel by pixel.
__attribute__((target("sse4.1"))) void blendRowsSSE41(uint8_t* out, const float* top, const float* bottom,
                                                      float ty, int width, bool alphaWeighted) {
    int x = 0;
    if (!alphaWeighted) {
        const __m128 uy = _mm_set1_ps(1.0f - ty);
        const __m128 vy = _mm_set1_ps(ty);
        for (; x + 8 <= width; x += 8) {
            const __m128i words = _mm_packus_epi32(blend4SSE41(top + x, bottom + x, uy, vy),
                                                   blend4SSE41(top + x + 4, bottom + x + 4, uy, vy));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
        }
    }
    blendPixels(out, top, bottom, ty, x, width, alphaWeighted);
}

// Eight one-channel blends, truncated.
__attribute__((target("avx2"))) inline __m256i blend8AVX2(const float* top, const float* bottom, __m256 uy,
                                                          __m256 vy, __m256 half) {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top), uy), half),
                                             _mm256_mul_ps(_mm256_loadu_ps(bottom), vy)));
}

// One block of eight alpha-weighted pixels (their channels `Stripe` floats apart): each channel's
// eight floats blended, the colours divided by the weights (three divisions for eight pixels),
// then packed to RGBA bytes.
__attribute__((target("avx2"), always_inline)) inline void
blendBlockAlpha4AVX2(uint8_t* out, const float* top, const float* bottom, __m256 uy, __m256 vy, __m256 half) {
    constexpr int S = ColumnPlan::Stripe;
    __m256 sum[4];
    for (int c = 0; c < 4; ++c)
        sum[c] = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top + c * S), uy),
                               _mm256_mul_ps(_mm256_loadu_ps(bottom + c * S), vy));
    __m256i whole[4];
    for (int c = 0; c < 3; ++c)
        whole[c] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_div_ps(sum[c], sum[3]), half));
    whole[3] = _mm256_cvttps_epi32(_mm256_sub_ps(sum[3], half));
    // Words R0-3 G0-3 | R4-7 G4-7 and B, A alike; bytes R0-3 G0-3 B0-3 A0-3 | R4-7 ..., then each
    // 128-bit half put in pixel order. The packs saturate as truncatedByte does.
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(whole[0], whole[1]), _mm256_packus_epi32(whole[2], whole[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(bytes, pixelOrder()));
}

__attribute__((target("avx2"), noinline)) void
blendRowsAVX2(uint8_t* out, const float* top, const float* bottom, float ty, int width, bool alphaWeighted) {
    const __m256 uy = _mm256_set1_ps(1.0f - ty);
    const __m256 vy = _mm256_set1_ps(ty);
    const __m256 half = _mm256_set1_ps(0.5f);
    int x = 0;
    if (alphaWeighted) {
        constexpr int B = ColumnPlan::Block;
        for (; x + B <= width; x += B)
            blendBlockAlpha4AVX2(out + ptrdiff_t(x) * 4, top + interpolatedIndex(x, 0),
                                 bottom + interpolatedIndex(x, 0), uy, vy, half);
    } else {
        for (; x + 16 <= width; x += 16) {
            // Words of columns 0-3, 8-11 | 4-7, 12-15; bytes reordered by dwords.
            const __m256i words = _mm256_packus_epi32(blend8AVX2(top + x, bottom + x, uy, vy, half),
                                                      blend8AVX2(top + x + 8, bottom + x + 8, uy, vy, half));
            const __m256i bytes = _mm256_packus_epi16(words, words);
            const __m256i ordered =
                _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(ordered));
        }
    }
    _mm256_zeroupper();
    blendPixels(out, top, bottom, ty, x, width, alphaWeighted);
}

// Interpolation along x by blocks of eight destination pixels, each from the window of source
// pixels that the plan gives it: one-channel bytes picked from the window by a byte shuffle,
// alpha-weighted channels from the source row weighted once (weighRowAVX2) by a float
// permutation per channel. Blocks without a window, and the last pixels, go one by one.
__attribute__((target("avx2"), noinline)) void lerpRow1AVX2(float* out, const uint8_t* row,
                                                            const ColumnPlan& plan) {
    constexpr int B = ColumnPlan::Block;
    const int blocks = plan.width / B;
    // The plan's arrays held in locals: the vector stores may alias anything, which would have
    // them read again after every store.
    const int32_t* windows = plan.windows.data();
    const int32_t* allOffsets = plan.offsets.data();
    const float* us = plan.u.data();
    const float* ts = plan.t.data();
    for (int b = 0; b < blocks; ++b) {
        const int x = b * B;
        const int32_t first = windows[b];
        if (first < 0) {
            lerpPixels(out, row, plan, x, x + B, false);
            continue;
        }
        const auto* offsets = reinterpret_cast<const __m256i*>(allOffsets + ptrdiff_t(b) * 2 * B);
        const __m256i window =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first)));
        const __m256 left = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(window, _mm256_loadu_si256(offsets)));
        const __m256 right = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(window, _mm256_loadu_si256(offsets + 1)));
        _mm256_storeu_ps(out + x, _mm256_add_ps(_mm256_mul_ps(left, _mm256_loadu_ps(us + x)),
                                                _mm256_mul_ps(right, _mm256_loadu_ps(ts + x))));
    }
    _mm256_zeroupper();
    lerpPixels(out, row, plan, blocks * B, plan.width, false);
}

// The source row's four channels as floats, the colours times alpha + 1 (exact: at most 65280)
// and then alpha + 1 itself, each channel in its own array of plan.weightedStride() floats.
__attribute__((target("avx2"), noinline)) void weighRowAVX2(float* weighted, const uint8_t* row, int W,
                                                            size_t stride) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256 one = _mm256_set1_ps(1.0f);
    // The next source row is most often the next to be weighed: fetched while this one is, as the
    // processor's own prefetching stops at the page boundary that each row of a picture some
    // thousand pixels wide crosses.
    const uint8_t* next = row + ptrdiff_t(W) * 4;
    int c = 0;
    for (; c + 8 <= W; c += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(next + ptrdiff_t(c) * 4), _MM_HINT_T0);
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + ptrdiff_t(c) * 4));
        const __m256 weight = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(pixels, 24)), one);
        for (int channel = 0; channel < 3; ++channel) {
            const __m256i bytes = _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * channel), low);
            _mm256_storeu_ps(weighted + size_t(channel) * stride + size_t(c),
                             _mm256_mul_ps(_mm256_cvtepi32_ps(bytes), weight));
        }
        _mm256_storeu_ps(weighted + 3 * stride + size_t(c), weight);
    }
    for (; c < W; ++c) {
        const uint8_t* pixel = row + ptrdiff_t(c) * 4;
        const float weight = float(pixel[3]) + 1.0f;
        for (int channel = 0; channel < 3; ++channel)
            weighted[size_t(channel) * stride + size_t(c)] = weight * float(pixel[channel]);
        weighted[3 * stride + size_t(c)] = weight;
    }
}

// Blocks [from, plan.width / Block) of a row already weighed, then the pixels after the last.
__attribute__((target("avx2"), noinline)) void lerpBlocksAlpha4AVX2(float* out, const uint8_t* row,
                                                                    const ColumnPlan& plan, int from) {
    constexpr int B = ColumnPlan::Block;
    const size_t stride = plan.weightedStride();
    const float* weighted = plan.weighted.get();
    const int blocks = plan.width / B;
    // As in lerpRow1AVX2, the plan's arrays in locals.
    const int32_t* windows = plan.windows.data();
    const uint8_t* narrow = plan.narrow.data();
    const int32_t* allOffsets = plan.offsets.data();
    const float* us = plan.u.data();
    const float* ts = plan.t.data();
    for (int b = from; b < blocks; ++b) {
        const int x = b * B;
        const int32_t first = windows[b];
        if (first < 0) {
            lerpPixels(out, row, plan, x, x + B, true);
            continue;
        }
        float* to = out + interpolatedIndex(x, 0);
        const auto* offsets = reinterpret_cast<const __m256i*>(allOffsets + ptrdiff_t(b) * 2 * B);
        const __m256i left = _mm256_loadu_si256(offsets);
        const __m256i right = _mm256_loadu_si256(offsets + 1);
        const __m256 u = _mm256_loadu_ps(us + x);
        const __m256 t = _mm256_loadu_ps(ts + x);
        const float* in = weighted + first;
        if (narrow[b]) {
            for (int channel = 0; channel < 4; ++channel, in += stride) {
                const __m256 window = _mm256_loadu_ps(in);
                _mm256_storeu_ps(to + channel * ColumnPlan::Stripe,
                                 _mm256_add_ps(_mm256_mul_ps(_mm256_permutevar8x32_ps(window, left), u),
                                               _mm256_mul_ps(_mm256_permutevar8x32_ps(window, right), t)));
            }
            continue;
        }
        // Offsets 8 to 15 lie in the second window: bit 3 moved to the sign selects it.
        const __m256 leftHigh = _mm256_castsi256_ps(_mm256_slli_epi32(left, 28));
        const __m256 rightHigh = _mm256_castsi256_ps(_mm256_slli_epi32(right, 28));
        for (int channel = 0; channel < 4; ++channel, in += stride) {
            const __m256 low = _mm256_loadu_ps(in);
            const __m256 high = _mm256_loadu_ps(in + B);
            const __m256 l = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, left),
                                              _mm256_permutevar8x32_ps(high, left), leftHigh);
            const __m256 r = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, right),
                                              _mm256_permutevar8x32_ps(high, right), rightHigh);
            _mm256_storeu_ps(to + channel * ColumnPlan::Stripe,
                             _mm256_add_ps(_mm256_mul_ps(l, u), _mm256_mul_ps(r, t)));
        }
    }
    _mm256_zeroupper();
    lerpPixels(out, row, plan, blocks * B, plan.width, true);
}

void lerpRowAVX2(float* out, const uint8_t* row, ColumnPlan& plan, bool alphaWeighted) {
    if (alphaWeighted) {
        weighRowAVX2(plan.weighted.get(), row, plan.W, plan.weightedStride());
        lerpBlocksAlpha4AVX2(out, row, plan, 0);
    } else {
        lerpRow1AVX2(out, row, plan);
    }
}

// Alpha-weighted interpolation and blends a stripe of sixteen pixels to a 512-bit vector. The
// zero-masked rounding forms keep each multiply and add its own rounding step (the plain ones may
// be fused into one under this target) and, like the other zero-masked forms here, start from no
// undefined register (GCC 12 reports those as used uninitialised). The AVX2 routines they leave
// the rest to are kept out of line for the same reason.
constexpr __mmask16 AllLanes = 0xFFFF;
constexpr int Current = _MM_FROUND_CUR_DIRECTION;

__attribute__((target("avx512bw"), always_inline)) inline __m512 mul16(__m512 a, __m512 b) {
    return _mm512_maskz_mul_round_ps(AllLanes, a, b, Current);
}

__attribute__((target("avx512bw"), always_inline)) inline __m512 add16(__m512 a, __m512 b) {
    return _mm512_maskz_add_round_ps(AllLanes, a, b, Current);
}

// weighRowAVX2 sixteen pixels a step.
__attribute__((target("avx512bw"))) void weighRowAVX512(float* weighted, const uint8_t* row, int W,
                                                        size_t stride) {
    const __m512i low = _mm512_set1_epi32(0xFF);
    const __m512 one = _mm512_set1_ps(1.0f);
    const uint8_t* next = row + ptrdiff_t(W) * 4;
    int c = 0;
    for (; c + 16 <= W; c += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(next + ptrdiff_t(c) * 4), _MM_HINT_T0);
        const __m512i pixels = _mm512_loadu_si512(row + ptrdiff_t(c) * 4);
        const __m512 weight =
            add16(_mm512_maskz_cvtepi32_ps(AllLanes, _mm512_maskz_srli_epi32(AllLanes, pixels, 24)), one);
        for (int channel = 0; channel < 3; ++channel) {
            const __m512i bytes =
                _mm512_and_si512(_mm512_maskz_srli_epi32(AllLanes, pixels, unsigned(8 * channel)), low);
            _mm512_storeu_ps(weighted + size_t(channel) * stride + size_t(c),
                             mul16(_mm512_maskz_cvtepi32_ps(AllLanes, bytes), weight));
        }
        _mm512_storeu_ps(weighted + 3 * stride + size_t(c), weight);
    }
    _mm256_zeroupper();
    weighRowAVX2(weighted + c, row + ptrdiff_t(c) * 4, W - c, stride);
}

// A stripe's two blocks of eight find their neighbours in one table of 32 floats from the first
// block's window on, where the second block's window lies no further than 16 pixels on.
__attribute__((target("avx512bw"))) void lerpRowAVX512(float* out, const uint8_t* row, ColumnPlan& plan,
                                                       bool alphaWeighted) {
    if (!alphaWeighted) {
        lerpRow1AVX2(out, row, plan);
        return;
    }
    constexpr int B = ColumnPlan::Block;
    constexpr int S = ColumnPlan::Stripe;
    const size_t stride = plan.weightedStride();
    const float* weighted = plan.weighted.get();
    weighRowAVX512(plan.weighted.get(), row, plan.W, stride);
    const int stripes = plan.width / S;
    // As in lerpRow1AVX2, the plan's arrays in locals.
    const int32_t* windows = plan.windows.data();
    const uint8_t* narrow = plan.narrow.data();
    const int32_t* allOffsets = plan.offsets.data();
    const float* us = plan.u.data();
    const float* ts = plan.t.data();
    int stripe = 0;
    for (; stripe < stripes; ++stripe) {
        const ptrdiff_t b = ptrdiff_t(stripe) * 2;
        const int32_t first = windows[b];
        const int32_t second = windows[b + 1];
        if (first < 0 || second < 0 || second - first > ColumnPlan::Window)
            break;
        const auto* offsets = reinterpret_cast<const __m256i*>(allOffsets + b * 2 * B);
        // Offsets below 128 in the low byte: the move carries into no other byte.
        const __m256i moved = _mm256_set1_epi32(second - first);
        const __m512i left =
            _mm512_maskz_inserti64x4(0xFF, _mm512_maskz_broadcast_i64x4(0xFF, _mm256_loadu_si256(offsets)),
                                     _mm256_add_epi32(_mm256_loadu_si256(offsets + 2), moved), 1);
        const __m512i right = _mm512_maskz_inserti64x4(
            0xFF, _mm512_maskz_broadcast_i64x4(0xFF, _mm256_loadu_si256(offsets + 1)),
            _mm256_add_epi32(_mm256_loadu_si256(offsets + 3), moved), 1);
        const int x = stripe * S;
        const __m512 u = _mm512_loadu_ps(us + x);
        const __m512 t = _mm512_loadu_ps(ts + x);
        const float* in = weighted + first;
        float* to = out + interpolatedIndex(x, 0);
        if (narrow[b + 1] && second - first <= B) {
            // All neighbours in the first 16 floats (enlargements): one table, one load.
            for (int channel = 0; channel < 4; ++channel, in += stride, to += S) {
                const __m512 window = _mm512_loadu_ps(in);
                _mm512_storeu_ps(to, add16(mul16(_mm512_maskz_permutexvar_ps(AllLanes, left, window), u),
                                           mul16(_mm512_maskz_permutexvar_ps(AllLanes, right, window), t)));
            }
            continue;
        }
        for (int channel = 0; channel < 4; ++channel, in += stride, to += S) {
            const __m512 low = _mm512_loadu_ps(in);
            const __m512 high = _mm512_loadu_ps(in + S);
            _mm512_storeu_ps(to, add16(mul16(_mm512_permutex2var_ps(low, left, high), u),
                                       mul16(_mm512_permutex2var_ps(low, right, high), t)));
        }
    }
    _mm256_zeroupper();
    lerpBlocksAlpha4AVX2(out, row, plan, stripe * 2);
}

__attribute__((target("avx512bw"))) void blendRowsAVX512(uint8_t* out, const float* top, const float* bottom,
                                                         float ty, int width, bool alphaWeighted) {
    constexpr int S = ColumnPlan::Stripe;
    int x = 0;
    if (alphaWeighted) {
        const __m512 uy = _mm512_set1_ps(1.0f - ty);
        const __m512 vy = _mm512_set1_ps(ty);
        const __m512 half = _mm512_set1_ps(0.5f);
        const __m512i order = _mm512_maskz_broadcast_i64x4(0xFF, pixelOrder());
        constexpr __mmask32 Words = 0xFFFFFFFFu;
        constexpr __mmask64 Bytes = ~__mmask64(0);
        for (; x + S <= width; x += S) {
            const float* above = top + interpolatedIndex(x, 0);
            const float* below = bottom + interpolatedIndex(x, 0);
            __m512 sum[4];
            for (int c = 0; c < 4; ++c)
                sum[c] = add16(mul16(_mm512_loadu_ps(above + c * S), uy),
                               mul16(_mm512_loadu_ps(below + c * S), vy));
            __m512i whole[4];
            for (int c = 0; c < 3; ++c)
                whole[c] = _mm512_maskz_cvttps_epi32(
                    AllLanes, add16(_mm512_maskz_div_round_ps(AllLanes, sum[c], sum[3], Current), half));
            whole[3] = _mm512_maskz_cvttps_epi32(AllLanes,
                                                 _mm512_maskz_sub_round_ps(AllLanes, sum[3], half, Current));
            // As blendBlockAlpha4AVX2, in four 128-bit quarters.
            const __m512i bytes =
                _mm512_maskz_packus_epi16(Bytes, _mm512_maskz_packus_epi32(Words, whole[0], whole[1]),
                                          _mm512_maskz_packus_epi32(Words, whole[2], whole[3]));
            _mm512_storeu_si512(out + ptrdiff_t(x) * 4, _mm512_maskz_shuffle_epi8(Bytes, bytes, order));
        }
        _mm256_zeroupper();
    }
    const size_t done = alphaWeighted ? interpolatedIndex(x, 0) : 0;
    blendRowsAVX2(out + ptrdiff_t(x) * 4, top + done, bottom + done, ty, width - x, alphaWeighted);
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

constexpr Routines PortableRoutines{};
#if QEN_RESIZE_ROWS_X86
// The SSE4.1 path sums, writes one-channel boxes and blends with the vector unit; the rest is
// the portable code.
constexpr Routines SSE41Routines{
    .sumRows = sumRowsSSE41, .boxRow1 = boxRow1SSE41, .blendRows = blendRowsSSE41, .path = "sse4.1"};
constexpr Routines AVX2Routines{sumRowsAVX2, writeBoxRow1AVX2, writeBoxRowAlpha4AVX2, boxRowAlpha4AVX2,
                                boxRow1AVX2, lerpRowAVX2,      blendRowsAVX2,         "avx2"};
constexpr Routines AVX512Routines{sumRowsAVX2, writeBoxRow1AVX2, writeBoxRowAlpha4AVX2, boxRowAlpha4AVX512,
                                  boxRow1AVX2, lerpRowAVX512,    blendRowsAVX512,       "avx2+avx512bw"};
#endif

// The routines of a path, or null when this machine cannot take it.
const Routines* routinesOn(RowPath path) {
    switch (path) {
    case RowPath::Portable:
        return &PortableRoutines;
#if QEN_RESIZE_ROWS_X86
    case RowPath::SSE41:
        return __builtin_cpu_supports("sse4.1") ? &SSE41Routines : nullptr;
    case RowPath::AVX2:
        return __builtin_cpu_supports("avx2") ? &AVX2Routines : nullptr;
    case RowPath::AVX512BW:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") ? &AVX512Routines
                                                                                    : nullptr;
#endif
    default:
        return nullptr;
    }
}

// The widest path this machine takes, chosen on first use; useRowPath may replace it.
std::atomic<const Routines*>& current() {
    static std::atomic<const Routines*> chosen = [] {
        for (RowPath path : {RowPath::AVX512BW, RowPath::AVX2, RowPath::SSE41})
            if (const Routines* r = routinesOn(path))
                return r;
        return &PortableRoutines;
    }();
    return chosen;
}

const Routines& routines() {
    return *current().load(std::memory_order_relaxed);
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

void AlignedFloatsDelete::operator()(float* floats) const {
    ::operator delete[](floats, std::align_val_t(64));
}

AlignedFloats alignedFloats(size_t count) {
    AlignedFloats floats(static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t(64))));
    std::fill_n(floats.get(), count, 0.0f);
    return floats;
}

ColumnPlan::ColumnPlan(int width, int W, bool alphaWeighted)
    : width(width)
    , W(W)
    , columns(size_t(std::max(width, 0)))
    , u(columns.size())
    , t(columns.size()) {
    // Positions and weights as the pixel-by-pixel kernel computes them.
    const float sx = float(W) / float(width);
    const float lastColumn = float(W - 1);
    for (int x = 0; x < width; ++x) {
        float fx = (float(x) + 0.5f) * sx - 0.5f;
        fx = fx < 0.0f ? 0.0f : std::min(fx, lastColumn);
        const size_t i = size_t(x);
        columns[i] = int32_t(fx);
        t[i] = fx - float(columns[i]);
        u[i] = 1.0f - t[i];
    }
    if (alphaWeighted)
        weighted = alignedFloats(4 * weightedStride());
    const size_t blocks = size_t(std::max(width, 0) / Block);
    windows.assign(blocks, -1);
    narrow.assign(blocks, 0);
    offsets.assign(blocks * 2 * Block, 0);
    if (W < Window)
        return;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t x = b * Block;
        // Moved left at the row's end, so the window's bytes all lie in the row.
        const int32_t first = std::min(columns[x], W - Window);
        int32_t widest = 0;
        for (size_t i = 0; i < Block; ++i) {
            const int32_t left = columns[x + i] - first;
            const int32_t right = std::min(columns[x + i] + 1, W - 1) - first;
            widest = std::max(widest, right);
            offsets[b * 2 * Block + i] = int32_t(uint32_t(left) | 0x80808000u);
            offsets[b * 2 * Block + Block + i] = int32_t(uint32_t(right) | 0x80808000u);
        }
        if (widest >= Window)
            continue;
        windows[b] = first;
        narrow[b] = widest < Block;
    }
}

void lerpRow(float* out, const uint8_t* row, ColumnPlan& plan, bool alphaWeighted) {
    routines().lerpRow(out, row, plan, alphaWeighted);
}

void blendRows(uint8_t* out, const float* top, const float* bottom, float ty, int width, bool alphaWeighted) {
    routines().blendRows(out, top, bottom, ty, width, alphaWeighted);
}

const char* rowPath() {
    return routines().path;
}

const char* processorFeatures() {
    static const std::string features = [] {
        std::string list;
        const auto note = [&](bool has, const char* feature) {
            if (has)
                list += list.empty() ? feature : std::string(" ") + feature;
        };
#if QEN_RESIZE_ROWS_X86
        note(__builtin_cpu_supports("sse4.1"), "sse4.1");
        note(__builtin_cpu_supports("avx2"), "avx2");
        note(__builtin_cpu_supports("fma"), "fma");
        note(__builtin_cpu_supports("avx512f"), "avx512f");
        note(__builtin_cpu_supports("avx512bw"), "avx512bw");
#endif
        return list.empty() ? std::string("none") : list;
    }();
    return features.c_str();
}

bool useRowPath(RowPath path) {
    const Routines* r = routinesOn(path);
    if (r)
        current().store(r, std::memory_order_relaxed);
    return r != nullptr;
}

bool sumRowsOn(RowPath path, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, size_t count,
               bool alphaWeighted) {
    const Routines* r = routinesOn(path);
    if (r)
        r->sumRows(sums, first, stride, rows, count, alphaWeighted);
    return r != nullptr;
}

bool writeBoxRow1On(RowPath path, uint8_t* out, const uint32_t* sums, int width, int sx, float k) {
    const Routines* r = routinesOn(path);
    if (r)
        r->writeBoxRow1(out, sums, width, sx, k);
    return r != nullptr;
}

bool writeBoxRowAlpha4On(RowPath path, uint8_t* out, const uint32_t* sums, int width, int sx, float k) {
    const Routines* r = routinesOn(path);
    if (r)
        r->writeBoxRowAlpha4(out, sums, width, sx, k);
    return r != nullptr;
}

bool boxRowAlpha4On(RowPath path, uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride,
                    int rows, int width, int sx, float k) {
    const Routines* r = routinesOn(path);
    if (r)
        r->boxRowAlpha4(out, sums, first, stride, rows, width, sx, k);
    return r != nullptr;
}

bool boxRow1On(RowPath path, uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows,
               int width, int sx, float k) {
    const Routines* r = routinesOn(path);
    if (r)
        r->boxRow1(out, sums, first, stride, rows, width, sx, k);
    return r != nullptr;
}

bool lerpRowOn(RowPath path, float* out, const uint8_t* row, ColumnPlan& plan, bool alphaWeighted) {
    const Routines* r = routinesOn(path);
    if (r)
        r->lerpRow(out, row, plan, alphaWeighted);
    return r != nullptr;
}

bool blendRowsOn(RowPath path, uint8_t* out, const float* top, const float* bottom, float ty, int width,
                 bool alphaWeighted) {
    const Routines* r = routinesOn(path);
    if (r)
        r->blendRows(out, top, bottom, ty, width, alphaWeighted);
    return r != nullptr;
}

} // namespace qen::resize
