// The resize row routines: one portable version, and AVX2 and SSE4.1 versions compiled for those
// units only and picked once, by what the processor reports, on first use.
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

#endif

struct Routines {
    decltype(&sumRowsPortable) sumRows = sumRowsPortable;
    decltype(&writeBoxRow1Portable) writeBoxRow1 = writeBoxRow1Portable;
    const char* path = "portable";
};

const Routines& routines() {
    static const Routines chosen = [] {
        Routines r;
#if QEN_RESIZE_ROWS_X86
        if (__builtin_cpu_supports("avx2")) {
            r.sumRows = sumRowsAVX2;
            r.writeBoxRow1 = writeBoxRow1AVX2;
            r.path = "avx2";
        } else if (__builtin_cpu_supports("sse4.1")) {
            r.sumRows = sumRowsSSE41;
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

} // namespace qen::resize
