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

namespace qen {

namespace {

constexpr int Shift = IndirectImage::CubeShift;
constexpr int Edge = IndirectImage::CubeEdge;
constexpr int Mask = Edge - 1;
// How many samples ahead an oblique row fetches its voxels: about one memory latency of sampling.
constexpr int PrefetchAhead = 32;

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

template <int Bytes>
class PieceSampler {
public:
    PieceSampler(const ReslicePlan& plan, std::atomic<int32_t>& slot)
        : m_plan(plan)
        , m_slot(slot)
        , m_m(plan.matrix) {}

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
            sampleRow(out, samples, start);
            break;
        }
    }
    void finish() { flushRuns(); }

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
