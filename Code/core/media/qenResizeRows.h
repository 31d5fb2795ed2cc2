// Row routines of the area-averaging resize by whole factors, with the vector unit chosen at run
// time (AVX2, SSE4.1, or portable code): source rows summed into one row of column sums, and
// one-channel 8-bit destination rows written from those sums. Every sum is a whole number, so
// each routine gives the same result on every path.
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

// "avx2", "sse4.1" or "portable": the path this machine takes.
const char* rowPath();

// Each path by name, for the tests that hold the vector paths against the portable one; false,
// doing nothing, for a path this machine cannot take.
enum class RowPath { Portable, SSE41, AVX2 };
bool sumRowsOn(RowPath path, uint32_t* sums, const uint8_t* first, ptrdiff_t stride, int rows, size_t count,
               bool alphaWeighted);
bool writeBoxRow1On(RowPath path, uint8_t* out, const uint32_t* sums, int width, int sx, float k);

} // namespace qen::resize
