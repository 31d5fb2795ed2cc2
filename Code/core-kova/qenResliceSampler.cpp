// qen::ResliceSampler: one piece of a reslice. Rows along the input's x or y axis touch the
// brick table once per cube and copy cube rows as blocks; other rows look up every sample.
// Positions are truncated toward zero, so an input coordinate u reads voxel round-half-up(u) for
// u >= -0.5 and voxel 0 for u in (-1.5, -0.5).
#include "core-kova/qenResliceSampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qen {

namespace {

constexpr int Shift = IndirectImage::CubeShift;
constexpr int Edge = IndirectImage::CubeEdge;
constexpr int Mask = Edge - 1;
// How many samples ahead an oblique row fetches its voxels: about one memory latency of sampling.
constexpr int PrefetchAhead = 32;
// The same for rows sampled eight at a time, whose samples take less time each.
constexpr int VectorAhead = 64;

// The index on one axis: NaN, positions at or below -1 and those at or beyond the size are outside
// (compared before any conversion, so no position beyond int is converted).
inline bool axisIndex(float position, int32_t size, int32_t& index) {
    if (!(position > -1.0f) || !(position < float(size)))
        return false;
    index = int32_t(position);
    // float(size) may round up for sizes beyond 2^24.
    return index < size;
}

// Where a run of consecutive voxels starts in a row whose first sample sits at `position` and
// whose samples step one voxel each: sample i has position + i. Samples at or below -1 read
// nothing; the first position in (-1, 0) and the one after it both truncate to voxel 0.
struct RunStart {
    bool empty = false;       // no sample of the row is inside
    int64_t leading = 0;      // samples before the first voxel (zeros)
    bool repeatFirst = false; // voxel 0 is read twice
    int32_t first = 0;        // the run's first voxel
};

RunStart runStart(float position, int32_t size, int64_t samples) {
    RunStart start;
    // A float is exact in double, and so are the sums below for any position a row can reach.
    const double p = position;
    if (!(p < double(size))) { // NaN too
        start.empty = true;
        return start;
    }
    if (p >= 0) {
        start.first = int32_t(p);
        return start;
    }
    if (p <= -1) {
        const double leading = std::floor(-1.0 - p) + 1.0;
        if (leading >= double(samples)) {
            start.empty = true;
            return start;
        }
        start.leading = int64_t(leading);
    }
    start.repeatFirst = p + double(start.leading) < 0;
    return start;
}

#if defined(__x86_64__)
#define QEN_RESLICE_AVX2 1

bool processorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Eight samples' voxels in the cube table: which lanes are inside the volume (a bit per lane),
// their cubes and their pixel offsets in the cube. The same comparisons, truncations and integer
// operations as the portable loop, lane by lane. No "fma" in the target: nothing here multiplies
// floats, and the rows' float steps must stay plain additions.
struct Lanes {
    __m256i cube;
    __m256i offset;
    int inside;
};

struct LaneConstants {
    __m256 sizeX, sizeY, sizeZ, minusOne;
    __m256i size[3];
    __m256i cubesPerRow, cubesPerSlab, mask;

    __attribute__((target("avx2"))) explicit LaneConstants(const ReslicePlan& plan) {
        sizeX = _mm256_set1_ps(float(plan.inputSize[0]));
        sizeY = _mm256_set1_ps(float(plan.inputSize[1]));
        sizeZ = _mm256_set1_ps(float(plan.inputSize[2]));
        minusOne = _mm256_set1_ps(-1.0f);
        for (int axis = 0; axis < 3; ++axis)
            size[axis] = _mm256_set1_epi32(plan.inputSize[axis]);
        cubesPerRow = _mm256_set1_epi32(plan.cubesPerRow);
        cubesPerSlab = _mm256_set1_epi32(plan.cubesPerSlab);
        mask = _mm256_set1_epi32(Mask);
    }
};

__attribute__((target("avx2"))) inline Lanes lanesOf(const LaneConstants& k, const float* px, const float* py,
                                                     const float* pz) {
    const __m256 x = _mm256_load_ps(px), y = _mm256_load_ps(py), z = _mm256_load_ps(pz);
    // Ordered comparisons: NaN is outside, as in the portable test.
    __m256 inside =
        _mm256_and_ps(_mm256_cmp_ps(x, k.minusOne, _CMP_GT_OQ), _mm256_cmp_ps(x, k.sizeX, _CMP_LT_OQ));
    inside = _mm256_and_ps(inside, _mm256_cmp_ps(y, k.minusOne, _CMP_GT_OQ));
    inside = _mm256_and_ps(inside, _mm256_cmp_ps(y, k.sizeY, _CMP_LT_OQ));
    inside = _mm256_and_ps(inside, _mm256_cmp_ps(z, k.minusOne, _CMP_GT_OQ));
    inside = _mm256_and_ps(inside, _mm256_cmp_ps(z, k.sizeZ, _CMP_LT_OQ));
    const __m256i ix = _mm256_cvttps_epi32(x), iy = _mm256_cvttps_epi32(y), iz = _mm256_cvttps_epi32(z);
    __m256i below = _mm256_and_si256(_mm256_cmpgt_epi32(k.size[0], ix), _mm256_cmpgt_epi32(k.size[1], iy));
    below = _mm256_and_si256(below, _mm256_cmpgt_epi32(k.size[2], iz));
    Lanes lanes;
    lanes.inside = _mm256_movemask_ps(_mm256_and_ps(inside, _mm256_castsi256_ps(below)));
    lanes.cube =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(ix, Shift),
                                          _mm256_mullo_epi32(k.cubesPerRow, _mm256_srai_epi32(iy, Shift))),
                         _mm256_mullo_epi32(k.cubesPerSlab, _mm256_srai_epi32(iz, Shift)));
    lanes.offset = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(iz, k.mask), 2 * Shift),
                                                   _mm256_slli_epi32(_mm256_and_si256(iy, k.mask), Shift)),
                                   _mm256_and_si256(ix, k.mask));
    return lanes;
}

// All bits set in the 32-bit lanes whose bit is set in `bits`.
__attribute__((target("avx2"))) inline __m256i laneMask(int bits) {
    const __m256i each = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bits), each), each);
}
#endif

template <int Bytes>
class PieceSampler {
public:
    PieceSampler(const ReslicePlan& plan, std::atomic<int32_t>& slot)
        : m_plan(plan)
        , m_slot(slot)
        , m_m(plan.matrix)
        , m_vectorRows(!plan.portableRows && ResliceSampler::hasVectorRows()) {}

    // Samples one row; rows along x or y may be held back and written with the next rows that lie
    // in the same row of cubes (finish() writes what is held).
    void row(unsigned char* out, int64_t samples, const float start[3], int64_t row, int64_t slice) {
        switch (m_plan.rowKind) {
        case ReslicePlan::XRuns:
            runRow(out, samples, start, 0, row, slice);
            break;
        case ReslicePlan::YRuns:
            runRow(out, samples, start, 1, row, slice);
            break;
        default:
#ifdef QEN_RESLICE_AVX2
            if (m_vectorRows) {
                sampleRowAvx2(out, samples, start);
                break;
            }
#endif
            sampleRow(out, samples, start);
            break;
        }
    }
    void finish() {
        flushRuns();
    }

    // Where the rows held back begin, when there are any: the rows a failure leaves unwritten.
    bool heldBack(unsigned char*& out, int64_t& row, int64_t& slice) const {
        if (m_runCount == 0)
            return false;
        out = m_runs[0].rowOut;
        row = m_heldRow;
        slice = m_heldSlice;
        return true;
    }

private:
    // The voxels of a cube. The slot names the cube before the entry is read, and keeps naming it
    // while the pointer is used; the pointer of the cube named last is reused without a look-up.
    const unsigned char* cube(int32_t index) {
        if (index == m_slotCube)
            return m_voxels;
        m_slot.store(index);
        unsigned char* voxels = m_plan.cubes[index].load();
        if (!voxels)
            voxels = m_plan.owner->needAtIndex(unsigned(index));
        m_slotCube = index;
        m_voxels = voxels;
        return voxels;
    }

    int32_t cubeIndex(int32_t x, int32_t y, int32_t z) const {
        return (x >> Shift) + m_plan.cubesPerRow * (y >> Shift) + m_plan.cubesPerSlab * (z >> Shift);
    }
    static int64_t pixelOffset(int32_t x, int32_t y, int32_t z) {
        return ((z & Mask) << (2 * Shift)) | ((y & Mask) << Shift) | (x & Mask);
    }

    // Copies `count` pixels that lie `stride` pixels apart in the cube.
    static void copy(unsigned char* out, const unsigned char* voxels, int64_t offset, int64_t count,
                     int64_t stride) {
        if (!voxels) { // an owner that broke its promise to return memory
            std::memset(out, 0, size_t(count) * Bytes);
            return;
        }
        const unsigned char* in = voxels + offset * Bytes;
        if (stride == 1) {
            std::memcpy(out, in, size_t(count) * Bytes);
            return;
        }
        for (int64_t i = 0; i < count; ++i, out += Bytes, in += stride * Bytes)
            std::memcpy(out, in, Bytes);
    }

    // Asks the memory for the voxel at a position a few samples ahead, if it is inside and its cube
    // is in memory. A hint only: it changes no sample, and a cube evicted meanwhile costs nothing
    // (a prefetch never faults).
    void prefetchVoxel(float x, float y, float z) const {
        const int32_t* size = m_plan.inputSize;
        int32_t ix, iy, iz;
        if (!axisIndex(x, size[0], ix) || !axisIndex(y, size[1], iy) || !axisIndex(z, size[2], iz))
            return;
        const unsigned char* voxels = m_plan.cubes[cubeIndex(ix, iy, iz)].load(std::memory_order_relaxed);
        if (voxels)
            __builtin_prefetch(voxels + pixelOffset(ix, iy, iz) * Bytes);
    }

    void sampleRow(unsigned char* out, int64_t samples, const float start[3]) {
        const int32_t* size = m_plan.inputSize;
        const float sx = float(size[0]), sy = float(size[1]), sz = float(size[2]);
        float x = start[0], y = start[1], z = start[2];
        const float dx = m_m[0][0], dy = m_m[1][0], dz = m_m[2][0];
        // Samples of an oblique row hit a new cache line every sample or two, lines that the
        // processor's own prefetching cannot foresee: each sample fetches the voxel PrefetchAhead
        // samples on, so that many memory reads are under way at once.
        float ax = x + float(PrefetchAhead) * dx, ay = y + float(PrefetchAhead) * dy,
              az = z + float(PrefetchAhead) * dz;
        for (int64_t i = 0; i < samples; ++i, out += Bytes) {
            prefetchVoxel(ax, ay, az);
            ax += dx;
            ay += dy;
            az += dz;
            // One test for all three axes; NaN fails every comparison. float(size) may round up for
            // sizes beyond 2^24, hence the second test after truncation.
            const bool inside = (x > -1.0f) & (x < sx) & (y > -1.0f) & (y < sy) & (z > -1.0f) & (z < sz);
            int32_t ix = 0, iy = 0, iz = 0;
            if (inside) {
                ix = int32_t(x);
                iy = int32_t(y);
                iz = int32_t(z);
            }
            if (inside && ix < size[0] && iy < size[1] && iz < size[2])
                copy(out, cube(cubeIndex(ix, iy, iz)), pixelOffset(ix, iy, iz), 1, 1);
            else
                std::memset(out, 0, Bytes);
            x += dx;
            y += dy;
            z += dz;
        }
    }

#ifdef QEN_RESLICE_AVX2
    // The row eight samples a step. The positions are the portable loop's, one addition after
    // another (float additions do not reassociate). Each block's lanes (cubes, offsets, inside)
    // are worked out VectorAhead samples before it is sampled, into a ring, and its voxels asked
    // of the memory then. Each block visits its cubes in the order its samples do (positions move
    // monotonically, so a cube's samples are consecutive): the slot names every cube before its
    // voxels are gathered, and the owner sees the same look-ups as with the portable loop.
    __attribute__((target("avx2"))) void sampleRowAvx2(unsigned char* out, int64_t samples,
                                                       const float start[3]) {
        const LaneConstants k(m_plan);
        float x = start[0], y = start[1], z = start[2];
        const float dx = m_m[0][0], dy = m_m[1][0], dz = m_m[2][0];
        int64_t generated = 0;
        const int64_t blocks = (samples + 7) / 8;
        constexpr int64_t ahead = VectorAhead / 8;
        static_assert(ahead + 1 <= RingBlocks);
        const auto generateTo = [&](int64_t block) {
            alignas(32) float px[8], py[8], pz[8];
            for (; generated < std::min(block, blocks); ++generated) {
                for (int i = 0; i < 8; ++i) {
                    px[i] = x;
                    py[i] = y;
                    pz[i] = z;
                    x += dx;
                    y += dy;
                    z += dz;
                }
                Lanes& lanes = m_ring[generated & (RingBlocks - 1)];
                lanes = lanesOf(k, px, py, pz);
                prefetchBlock(lanes);
            }
        };
        generateTo(ahead);
        for (int64_t block = 0; block < blocks; ++block, out += 8 * Bytes) {
            generateTo(block + 1 + ahead);
            const int64_t left = samples - block * 8;
            sampleBlock(m_ring[block & (RingBlocks - 1)], left < 8 ? int(left) : 8, out);
        }
    }

    // Without a branch per lane: the table entries of the lanes inside are gathered (an aligned
    // pointer read whole, like the relaxed loads of the portable loop; a hint needs no more), and
    // the lanes outside, or in cubes not in memory, ask for an address near zero, which a
    // prefetch ignores.
    __attribute__((target("avx2"))) void prefetchBlock(const Lanes& lanes) const {
        if (!lanes.inside)
            return;
        const __m256i select = laneMask(lanes.inside);
        const auto* table = reinterpret_cast<const long long*>(m_plan.cubes);
        const __m128i cubesLow = _mm256_castsi256_si128(lanes.cube);
        const __m128i cubesHigh = _mm256_extracti128_si256(lanes.cube, 1);
        const __m256i low =
            _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), table, cubesLow,
                                        _mm256_cvtepi32_epi64(_mm256_castsi256_si128(select)), 8);
        const __m256i high =
            _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), table, cubesHigh,
                                        _mm256_cvtepi32_epi64(_mm256_extracti128_si256(select, 1)), 8);
        const __m256i bytes = _mm256_mullo_epi32(lanes.offset, _mm256_set1_epi32(Bytes));
        alignas(32) uint64_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                           _mm256_add_epi64(low, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(bytes))));
        _mm256_store_si256(reinterpret_cast<__m256i*>(at + 4),
                           _mm256_add_epi64(high, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(bytes, 1))));
        for (int lane = 0; lane < 8; ++lane)
            __builtin_prefetch(reinterpret_cast<const void*>(at[lane]));
    }

    // Samples `count` (1 to 8) consecutive samples into out.
    __attribute__((target("avx2"))) void sampleBlock(const Lanes& lanes, int count, unsigned char* out) {
        constexpr bool Gathered = Bytes == 1 || Bytes == 2 || Bytes == 4 || Bytes == 8;
        // Lanes past the row's end are never looked up: the owner must see no cube the row misses.
        const int inside = lanes.inside & ((1 << count) - 1);
        alignas(32) int32_t cubes[8], offsets[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(cubes), lanes.cube);
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), lanes.offset);
        // Gathered lanes collect in low (lanes 0-3 for 8 bytes) and high (lanes 4-7 for 8 bytes);
        // the rest are copied into block.
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        alignas(32) unsigned char block[8 * Bytes];
        // Lanes copied one by one, while the slot still names their cube: into block when nothing
        // is gathered, else aside until the gathered lanes are in block.
        alignas(32) unsigned char aside[Gathered ? 8 * Bytes : 1];
        unsigned char* const copyTo = Gathered ? aside : block;
        int copied = 0;
        if (!Gathered)
            std::memset(block, 0, sizeof block);
        for (int remaining = inside; remaining;) {
            const int32_t index = cubes[__builtin_ctz(unsigned(remaining))];
            const int same = _mm256_movemask_ps(_mm256_castsi256_ps(
                                 _mm256_cmpeq_epi32(lanes.cube, _mm256_set1_epi32(index)))) &
                             remaining;
            remaining &= ~same;
            const unsigned char* voxels = cube(index);
            if (!voxels) // an owner that broke its promise to return memory: zeros
                continue;
            if (Gathered && (uintptr_t(voxels) & 3) == 0) {
                const __m256i select = laneMask(same);
                if constexpr (Bytes == 1 || Bytes == 2) {
                    // A cube holds a whole number of 4-byte words: each lane reads the aligned word
                    // that holds its voxel, then shifts the voxel down.
                    const __m256i byteOffset = _mm256_slli_epi32(lanes.offset, Bytes == 2 ? 1 : 0);
                    const __m256i word = _mm256_andnot_si256(_mm256_set1_epi32(3), byteOffset);
                    const __m256i shift =
                        _mm256_slli_epi32(_mm256_and_si256(byteOffset, _mm256_set1_epi32(3)), 3);
                    const __m256i read = _mm256_mask_i32gather_epi32(
                        _mm256_setzero_si256(), reinterpret_cast<const int*>(voxels), word, select, 1);
                    low =
                        _mm256_or_si256(low, _mm256_and_si256(_mm256_srlv_epi32(read, shift),
                                                              _mm256_set1_epi32(Bytes == 2 ? 0xFFFF : 0xFF)));
                } else if constexpr (Bytes == 4) {
                    low = _mm256_mask_i32gather_epi32(low, reinterpret_cast<const int*>(voxels), lanes.offset,
                                                      select, 4);
                } else if constexpr (Bytes == 8) {
                    const auto* base = reinterpret_cast<const long long*>(voxels);
                    low =
                        _mm256_mask_i32gather_epi64(low, base, _mm256_castsi256_si128(lanes.offset),
                                                    _mm256_cvtepi32_epi64(_mm256_castsi256_si128(select)), 8);
                    high = _mm256_mask_i32gather_epi64(
                        high, base, _mm256_extracti128_si256(lanes.offset, 1),
                        _mm256_cvtepi32_epi64(_mm256_extracti128_si256(select, 1)), 8);
                }
                continue;
            }
            for (int bits = same; bits; bits &= bits - 1) {
                const int lane = __builtin_ctz(unsigned(bits));
                std::memcpy(copyTo + lane * Bytes, voxels + int64_t(offsets[lane]) * Bytes, Bytes);
            }
            copied |= same;
        }
        if constexpr (Gathered) {
            // The gathered lanes in sample order, into block (or straight out for whole blocks).
            unsigned char* to = count == 8 && !copied ? out : block;
            if constexpr (Bytes == 1) {
                const __m256i bytes = _mm256_shuffle_epi8(
                    low, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                          8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
                const __m256i packed =
                    _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
            } else if constexpr (Bytes == 2) {
                const __m256i halves = _mm256_shuffle_epi8(
                    low, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4,
                                          5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
                const __m256i packed = _mm256_permute4x64_epi64(halves, 0x08);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
            } else if constexpr (Bytes == 4) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
            }
            if (to == out)
                return;
            // Lanes copied one by one (a cube not aligned to 4 bytes) take their place.
            for (int bits = copied; bits; bits &= bits - 1) {
                const int lane = __builtin_ctz(unsigned(bits));
                std::memcpy(block + lane * Bytes, aside + lane * Bytes, Bytes);
            }
        }
        std::memcpy(out, block, size_t(count) * Bytes);
    }
#endif

    // One row along input axis `axis` (0: x, 1: y), one voxel per sample: its zeros are written at
    // once, its voxels when its group of rows is flushed.
    struct Run {
        unsigned char* rowOut;
        unsigned char* out; // the first sample after the leading zeros
        int32_t index[3];   // the row's fixed indices; along `axis` the run's first voxel
        bool repeatFirst;   // the first sample reads voxel 0, and so does the next
        int64_t inside;     // samples of the run after the repeated one
    };
    static constexpr int MaxRuns = 64;

    void runRow(unsigned char* out, int64_t samples, const float start[3], int axis, int64_t row,
                int64_t slice) {
        const int32_t* size = m_plan.inputSize;
        const int other = 1 - axis;
        int32_t index[3];
        if (!axisIndex(start[other], size[other], index[other]) || !axisIndex(start[2], size[2], index[2])) {
            std::memset(out, 0, size_t(samples) * Bytes);
            return;
        }
        const RunStart run = runStart(start[axis], size[axis], samples);
        if (run.empty) {
            std::memset(out, 0, size_t(samples) * Bytes);
            return;
        }
        unsigned char* rowOut = out;
        std::memset(out, 0, size_t(run.leading) * Bytes);
        out += run.leading * Bytes;
        int64_t left = samples - run.leading;
        const bool repeatFirst = run.repeatFirst && left > 0;
        left -= repeatFirst;
        const int64_t inside = std::min<int64_t>(left, int64_t(size[axis]) - run.first);
        std::memset(out + (repeatFirst + inside) * Bytes, 0, size_t(left - inside) * Bytes);
        index[axis] = run.first;

        // Rows in the same row of cubes share their cubes: they are written cube by cube, so that
        // the slot changes once per cube and not once per cube and row.
        if (m_runCount > 0) {
            const Run& first = m_runs[0];
            if (m_runCount == MaxRuns || (first.index[other] >> Shift) != (index[other] >> Shift) ||
                (first.index[2] >> Shift) != (index[2] >> Shift))
                flushRuns();
        }
        if (m_runCount == 0) {
            m_axis = axis;
            m_heldRow = row;
            m_heldSlice = slice;
        }
        m_runs[m_runCount++] = Run{rowOut, out, {index[0], index[1], index[2]}, repeatFirst, inside};
    }

    void flushRuns() {
        if (m_runCount == 0)
            return;
        const int axis = m_axis;
        const int64_t stride = axis == 0 ? 1 : Edge;
        // The cubes along the run axis that the group touches.
        int32_t lowest = INT32_MAX, highest = -1;
        for (int r = 0; r < m_runCount; ++r) {
            const Run& run = m_runs[r];
            if (run.repeatFirst)
                lowest = 0, highest = std::max(highest, 0);
            if (run.inside > 0) {
                lowest = std::min(lowest, run.index[axis] >> Shift);
                highest = std::max(highest, int32_t((run.index[axis] + run.inside - 1) >> Shift));
            }
        }
        for (int32_t column = lowest; column <= highest; ++column) {
            int32_t at[3] = {m_runs[0].index[0], m_runs[0].index[1], m_runs[0].index[2]};
            at[axis] = column << Shift;
            const unsigned char* voxels = cube(cubeIndex(at[0], at[1], at[2]));
            const int32_t begin = column << Shift, end = begin + Edge;
            for (int r = 0; r < m_runCount; ++r) {
                const Run& run = m_runs[r];
                int32_t pixel[3] = {run.index[0], run.index[1], run.index[2]};
                if (column == 0 && run.repeatFirst) {
                    pixel[axis] = 0;
                    copy(run.out, voxels, pixelOffset(pixel[0], pixel[1], pixel[2]), 1, 1);
                }
                const int64_t from = std::max<int64_t>(begin, run.index[axis]);
                const int64_t to = std::min<int64_t>(end, run.index[axis] + run.inside);
                if (from >= to)
                    continue;
                pixel[axis] = int32_t(from);
                unsigned char* out = run.out + (run.repeatFirst + from - run.index[axis]) * Bytes;
                copy(out, voxels, pixelOffset(pixel[0], pixel[1], pixel[2]), to - from, stride);
            }
        }
        m_runCount = 0;
    }

    const ReslicePlan& m_plan;
    std::atomic<int32_t>& m_slot;
    const float (&m_m)[4][4];
    const bool m_vectorRows;
#ifdef QEN_RESLICE_AVX2
    // The lanes of the blocks worked out ahead of the sampling.
    static constexpr int RingBlocks = 16;
    Lanes m_ring[RingBlocks];
#endif
    int32_t m_slotCube = -1;
    const unsigned char* m_voxels = nullptr;
    // Rows held back for their group, all along axis m_axis, the first at m_heldRow of m_heldSlice.
    Run m_runs[MaxRuns];
    int m_runCount = 0;
    int m_axis = 0;
    int64_t m_heldRow = 0;
    int64_t m_heldSlice = 0;
};

// Walks the rows of a part from row `row` of slice `slice` on.
template <class F>
void forRows(const ReslicePlan& plan, const ResliceTarget& target, unsigned char* out, int64_t row,
             int64_t slice, F&& function) {
    const int* e = target.extent;
    const int64_t samples = int64_t(e[1]) - e[0] + 1;
    const int64_t rows = int64_t(e[3]) - e[2] + 1;
    const int64_t slices = int64_t(e[5]) - e[4] + 1;
    const int64_t rowBytes = samples * plan.bytesPerPixel;
    for (; slice < slices; ++slice, row = 0) {
        for (; row < rows; ++row) {
            function(out, samples, row, slice);
            out += rowBytes + target.rowSkip;
        }
        out += target.sliceSkip;
    }
}

void zeroFrom(const ReslicePlan& plan, const ResliceTarget& target, unsigned char* out, int64_t row,
              int64_t slice) {
    forRows(plan, target, out, row, slice, [&](unsigned char* rowOut, int64_t samples, int64_t, int64_t) {
        std::memset(rowOut, 0, size_t(samples) * size_t(plan.bytesPerPixel));
    });
}

template <int Bytes>
ResliceSampler::Outcome sampleWith(const ReslicePlan& plan, const ResliceTarget& target,
                                   std::atomic<int32_t>& slot, std::string& failure) {
    const float(&m)[4][4] = plan.matrix;
    const int* e = target.extent;
    // The first sample's position, advanced by additions from here on: column 1 from row to row,
    // column 2 from slice to slice.
    float sliceStart[3];
    for (int r = 0; r < 3; ++r)
        sliceStart[r] = m[r][3] + 0.5f + float(e[0]) * m[r][0] - float(plan.inputLower[r]) +
                        float(e[4]) * m[r][2] + float(e[2]) * m[r][1];
    float rowStart[3] = {sliceStart[0], sliceStart[1], sliceStart[2]};

    PieceSampler<Bytes> sampler(plan, slot);
    unsigned char* current = target.pointer;
    int64_t currentRow = 0;
    int64_t currentSlice = 0;
    try {
        forRows(plan, target, target.pointer, 0, 0,
                [&](unsigned char* out, int64_t samples, int64_t row, int64_t slice) {
                    if (row == 0 && slice > 0) {
                        for (int r = 0; r < 3; ++r)
                            sliceStart[r] += m[r][2];
                    }
                    if (row == 0) {
                        for (int r = 0; r < 3; ++r)
                            rowStart[r] = sliceStart[r];
                    } else {
                        for (int r = 0; r < 3; ++r)
                            rowStart[r] += m[r][1];
                    }
                    current = out;
                    currentRow = row;
                    currentSlice = slice;
                    sampler.row(out, samples, rowStart, row, slice);
                });
        sampler.finish();
    } catch (...) {
        // The rows not written yet: those held back for their group, else the row that failed.
        sampler.heldBack(current, currentRow, currentSlice);
        try {
            throw;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown exception";
        }
        slot.store(-1);
        zeroFrom(plan, target, current, currentRow, currentSlice);
        return ResliceSampler::OwnerFailed;
    }
    slot.store(-1);
    return ResliceSampler::Sampled;
}

} // namespace

bool ReslicePlan::isSupportedPixelSize(int bytes) {
    switch (bytes) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 12:
    case 16:
        return true;
    default:
        return false;
    }
}

ReslicePlan::RowKind ReslicePlan::rowKindOf(const float m[4][4]) {
    if (m[0][0] == 1.0f && m[1][0] == 0.0f && m[2][0] == 0.0f)
        return XRuns;
    if (m[0][0] == 0.0f && m[1][0] == 1.0f && m[2][0] == 0.0f)
        return YRuns;
    return Samples;
}

bool ResliceSampler::hasVectorRows() {
#ifdef QEN_RESLICE_AVX2
    return processorHasAvx2();
#else
    return false;
#endif
}

void ResliceSampler::zeroPart(const ReslicePlan& plan, const ResliceTarget& target) {
    zeroFrom(plan, target, target.pointer, 0, 0);
}

ResliceSampler::Outcome ResliceSampler::samplePiece(const ReslicePlan& plan, const ResliceTarget& target,
                                                    std::string& failure) {
    const int* e = target.extent;
    if (e[1] < e[0] || e[3] < e[2] || e[5] < e[4])
        return Sampled;
    if (plan.writeZeros || !ReslicePlan::isSupportedPixelSize(plan.bytesPerPixel) || !plan.table ||
        !plan.owner) {
        zeroPart(plan, target);
        return Zeroed;
    }
    int slot;
    try {
        slot = plan.owner->acquireLock();
    } catch (const std::exception& error) {
        failure = error.what();
        zeroPart(plan, target);
        return OwnerFailed;
    } catch (...) {
        failure = "unknown exception";
        zeroPart(plan, target);
        return OwnerFailed;
    }
    if (slot < 0 || slot >= IndirectImage::LockSlotCount) {
        zeroPart(plan, target);
        return NoLockSlot;
    }
    std::atomic<int32_t>& lock = plan.table->lockSlots[slot];
    switch (plan.bytesPerPixel) {
    case 1:
        return sampleWith<1>(plan, target, lock, failure);
    case 2:
        return sampleWith<2>(plan, target, lock, failure);
    case 3:
        return sampleWith<3>(plan, target, lock, failure);
    case 4:
        return sampleWith<4>(plan, target, lock, failure);
    case 6:
        return sampleWith<6>(plan, target, lock, failure);
    case 8:
        return sampleWith<8>(plan, target, lock, failure);
    case 12:
        return sampleWith<12>(plan, target, lock, failure);
    default:
        return sampleWith<16>(plan, target, lock, failure);
    }
}

} // namespace qen
