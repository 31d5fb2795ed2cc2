// Row routines of the area-averaging resize by whole factors, with the vector unit chosen at run
// time (AVX2, some with AVX-512BW, SSE4.1, or portable code): source rows summed into one row of
// column sums, and one-channel 8-bit destination rows written from those sums. Every sum is a
// whole number, so each routine gives the same result on every path.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Bilinear rows of 8-bit images in two steps that keep the pixel-by-pixel kernel's single
// precision operations in its order, so every result is the same to the bit: each source row is
// interpolated along x into floats once (lerpRow), then each destination row blended from two of
// those (blendRows). One channel, or with alphaWeighted four whose last is an opacity, each pixel
// counted with alpha + 1 and the weights kept in the fourth float.
//
// out[x] = float(row[c]) × u[x] + float(row[c + 1]) × t[x] per channel, c = columns[x], where the
// pixel right of c is c itself at the row's end (W pixels wide); columns never decrease.
void lerpRow(float* out, const uint8_t* row, int W, const int32_t* columns, const float* u, const float* t,
             int width, bool alphaWeighted);
// One destination row from the interpolated rows above and below: top × (1 − ty) + bottom × ty,
// then + 0.5 and truncated (colours divided by the weights first; the weights minus 0.5 give the
// opacity), saturated to bytes.
void blendRows(uint8_t* out, const float* top, const float* bottom, float ty, int width, bool alphaWeighted);

// "avx2+avx512bw", "avx2", "sse4.1" or "portable": the path this machine takes.
const char* rowPath();

// Each path by name, for the tests that hold the vector paths against the portable one; false,
// doing nothing, for a path this machine cannot take.
// AVX512BW: the AVX2 routines, with the alpha-weighted box sums and bilinear interpolation and
// blends on 512-bit vectors where the processor has them (boxRowAlpha4, lerpRow, blendRows).
enum class RowPath { Portable, SSE41, AVX2, AVX512BW };
bool sumRowsOn(RowPath path, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, size_t count,
               bool alphaWeighted);
bool writeBoxRow1On(RowPath path, uint8_t* out, const uint32_t* sums, int width, int sx, float k);
bool writeBoxRowAlpha4On(RowPath path, uint8_t* out, const uint32_t* sums, int width, int sx, float k);
bool boxRowAlpha4On(RowPath path, uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride,
                    int rows, int width, int sx, float k);
bool boxRow1On(RowPath path, uint8_t* out, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows,
               int width, int sx, float k);
bool lerpRowOn(RowPath path, float* out, const uint8_t* row, int W, const int32_t* columns, const float* u,
               const float* t, int width, bool alphaWeighted);
bool blendRowsOn(RowPath path, uint8_t* out, const float* top, const float* bottom, float ty, int width,
                 bool alphaWeighted);

} // namespace qen::resize
