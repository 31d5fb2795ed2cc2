// Row routines of the 8-bit resizes, with the vector unit chosen at run time (AVX2, some with
// AVX-512BW, SSE4.1, or portable code): area averaging by whole factors (source rows summed, and
// destination rows written from those sums; every sum a whole number, so each routine gives the
// same result on every path) and bilinear rows (each path runs the same single-precision
// operations in the same order, so it gives the same bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qen::resize {

// Sets sums[0, count) to the sums of `rows` source rows of `count` bytes each (row r at first +
// r × stride). With alphaWeighted the bytes are pixels of four channels whose last one is an opacity:
// each colour byte is added times (alpha + 1) and the opacity byte as (alpha + 1) itself.
void sumRows(uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, size_t count,
             bool alphaWeighted);

// One destination row of a one-channel 8-bit image: out[x] = floor(S × k + 0.5), saturated to
// 255, where S is the sum of sums[x × sx, (x + 1) × sx) (below 2^24) as a float.
void writeBoxRow1(uint8_t* out, const uint32_t* sums, int width, int sx, float k);
// sumRows then writeBoxRow1 in one pass where the vector unit can: a destination row of `width`
// one-channel pixels, each the box of sx × rows source bytes below it (rows at first + r × stride).
// sums is scratch of width × sx entries.
void boxRow1(uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, int width,
             int sx, float k);
// One destination row of an alpha-weighted four-channel image from sums as sumRows gives them:
// each pixel from the totals of its sx columns (below 2^24), the mean weight T₃ × k giving the
// opacity floor(T₃ × k − 0.5) and the colours floor(Tc / 256 × k × 256 / (T₃ × k) + 0.5).
void writeBoxRowAlpha4(uint8_t* out, const uint32_t* sums, int width, int sx, float k);
// The two above in one: a destination row of `width` alpha-weighted pixels, each the box of
// sx × rows source pixels below it (rows at first + r × stride), the same bits as sumRows then
// writeBoxRowAlpha4. sums is scratch of width × sx × 4 entries.
void boxRowAlpha4(uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, int width,
                  int sx, float k);

// Floats that start on a 64-byte boundary, a cache line and a 512-bit vector: the interpolated
// rows and their scratch, whose vector loads and stores would otherwise each straddle two lines
// (which costs the 512-bit bilinear pass about a sixth of its time).
struct AlignedFloatsDelete {
    void operator()(float* floats) const;
};
using AlignedFloats = std::unique_ptr<float[], AlignedFloatsDelete>;
// `count` floats, all 0.
AlignedFloats alignedFloats(size_t count);

// Bilinear rows of 8-bit images in two steps that keep the pixel-by-pixel kernel's single
// precision operations in its order, so every result is the same to the bit: each source row is
// interpolated along x into floats once (lerpRow), then each destination row blended from two of
// those (blendRows). One channel, or with alphaWeighted four whose last is an opacity, each pixel
// counted with alpha + 1.
//
// The interpolation along x of one band, worked out once and shared by every source row it
// interpolates: each destination pixel's left neighbour (the right one is the next, or itself at
// the row's end) and weights as the pixel-by-pixel kernel computes them, and for the vector paths
// each block of eight destination pixels' window: 16 source pixels that hold all their neighbours.
struct ColumnPlan {
    static constexpr int Block = 8;
    static constexpr int Window = 16;
    // Pixels of an alpha-weighted interpolated row that keep each channel's floats together.
    static constexpr int Stripe = 16;

    // From a source row W pixels wide to `width` pixels.
    ColumnPlan(int width, int W, bool alphaWeighted);

    int width;
    int W;
    std::vector<int32_t> columns;
    std::vector<float> u; // weight of the left neighbour, 1 - t
    std::vector<float> t; // weight of the right neighbour
    // Per block: the window's first source pixel, or -1 where its neighbours do not fit one
    // (those pixels go one by one); whether they fit its first eight pixels.
    std::vector<int32_t> windows;
    std::vector<uint8_t> narrow;
    // Per block: each pixel's left, then each one's right neighbour as an offset into the window,
    // in the low byte of a dword whose other bytes are 0x80 (so a byte shuffle clears them).
    std::vector<int32_t> offsets;
    // Scratch of the alpha-weighted vector paths: the source row's colours times alpha + 1, then
    // alpha + 1, each channel weightedStride() floats apart, with room to read a window past W.
    AlignedFloats weighted;
    size_t weightedStride() const { return size_t(W) + Window; }
};

// Floats of an interpolated row `width` pixels wide.
inline size_t lerpFloats(int width, bool alphaWeighted) {
    if (!alphaWeighted)
        return size_t(width);
    const size_t stripes = (size_t(width) + ColumnPlan::Stripe - 1) / ColumnPlan::Stripe;
    return stripes * ColumnPlan::Stripe * 4;
}

// Where channel `channel` of pixel x lies in an alpha-weighted interpolated row: stripes of
// sixteen pixels, each sixteen floats of every channel in turn.
inline size_t interpolatedIndex(int x, int channel) {
    constexpr int S = ColumnPlan::Stripe;
    return size_t(x / S) * S * 4 + size_t(channel) * S + size_t(x % S);
}

// One source row interpolated along x: one float per pixel, or with alphaWeighted the colours
// times alpha + 1 and the weights alpha + 1 at interpolatedIndex; out[x] = float(row[c]) × u[x] +
// float(row[c + 1]) × t[x] per channel with those factors.
void lerpRow(float* out, const uint8_t* row, ColumnPlan& plan, bool alphaWeighted);
// One destination row from the interpolated rows above and below: top × (1 − ty) + bottom × ty,
// then + 0.5 and truncated (colours divided by the weights first; the weights minus 0.5 give the
// opacity), saturated to bytes.
void blendRows(uint8_t* out, const float* top, const float* bottom, float ty, int width, bool alphaWeighted);

// "avx2+avx512bw", "avx2", "sse4.1" or "portable": the path the routines above take.
const char* rowPath();
// The processor features that choice looks at and this machine has, as "sse4.1 avx2 fma avx512f
// avx512bw" ("none" without any).
const char* processorFeatures();

// The paths of the routines. AVX512BW: the AVX2 routines, with the alpha-weighted box sums and
// bilinear interpolation and blends on 512-bit vectors where the processor has them (boxRowAlpha4,
// lerpRow, blendRows).
enum class RowPath { Portable, SSE41, AVX2, AVX512BW };
// Makes the routines above take `path` from now on in place of the widest one this machine has:
// the benchmarks measure a narrower processor's path with it. False, changing nothing, for a path
// this machine cannot take. Never while a resize runs.
bool useRowPath(RowPath path);

// Each path by name, for the tests that hold the vector paths against the portable one; false,
// doing nothing, for a path this machine cannot take.
bool sumRowsOn(RowPath path, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, size_t count,
               bool alphaWeighted);
bool writeBoxRow1On(RowPath path, uint8_t* out, const uint32_t* sums, int width, int sx, float k);
bool writeBoxRowAlpha4On(RowPath path, uint8_t* out, const uint32_t* sums, int width, int sx, float k);
bool boxRowAlpha4On(RowPath path, uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride,
                    int rows, int width, int sx, float k);
bool boxRow1On(RowPath path, uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows,
               int width, int sx, float k);
bool lerpRowOn(RowPath path, float* out, const uint8_t* row, ColumnPlan& plan, bool alphaWeighted);
bool blendRowsOn(RowPath path, uint8_t* out, const float* top, const float* bottom, float ty, int width,
                 bool alphaWeighted);

} // namespace qen::resize
