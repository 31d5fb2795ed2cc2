// qen::ResliceSampler: the sampling of one reslice piece, apart from the rendering library.
// vtkQenImageReslice fixes a ReslicePlan once per execution on the calling thread; every piece
// then samples its part of the output through the brick table: nearest neighbour, positions in
// single precision stepped by additions, zero bytes outside the volume.
#pragma once

#include "core-kova/qenIndirectImage.h"

#include <cstdint>
#include <string>

namespace qen {

struct ReslicePlan {
    // How the samples of one output row walk through the input.
    enum RowKind {
        Samples, // any direction: one table look-up per sample
        XRuns,   // output x along input x, one voxel per sample
        YRuns,   // output x along input y, one voxel per sample
    };

    // Output index (i, j, k, 1) to input index, row-major; the bottom row is ignored.
    float matrix[4][4] = {};
    int32_t inputLower[3] = {};
    int32_t inputSize[3] = {};
    // 1, 2, 3, 4, 6, 8, 12 or 16.
    int bytesPerPixel = 0;
    RowKind rowKind = Samples;
    // The table as linked when the execution began; pieces take their slots in it.
    IndirectImage* table = nullptr;
    std::atomic<unsigned char*>* cubes = nullptr;
    int32_t cubesPerRow = 0;
    int32_t cubesPerSlab = 0;
    IndirectImageOwner* owner = nullptr;
    // The execution cannot sample (reported once already): every piece writes zeros.
    bool writeZeros = false;
    // Rows of single samples take the portable loop even where the processor has a vector one
    // (the two write the same bytes; the tests compare them).
    bool portableRows = false;

    static bool isSupportedPixelSize(int bytes);
    // The kind of rows for the first column of the matrix, compared exactly.
    static RowKind rowKindOf(const float matrix[4][4]);
};

// One piece's part of the output: its extent and where its samples go.
struct ResliceTarget {
    unsigned char* pointer; // the first sample of the extent
    int extent[6];
    // Bytes to skip after each row and after each slice.
    int64_t rowSkip;
    int64_t sliceSkip;
};

class ResliceSampler {
public:
    enum Outcome {
        Sampled,
        Zeroed,      // the plan asked for zeros
        NoLockSlot,  // the owner had no slot left; the part is zeros
        OwnerFailed, // the owner threw; the slot is released and the rest of the part is zeros
    };

    // Samples one piece. The description of an owner's exception goes to `failure`.
    static Outcome samplePiece(const ReslicePlan& plan, const ResliceTarget& target, std::string& failure);
    // Writes zeros over the whole part.
    static void zeroPart(const ReslicePlan& plan, const ResliceTarget& target);
    // True when rows of single samples run eight samples a step with the processor's vector
    // gathers (AVX2), unless the plan asks for the portable loop.
    static bool hasVectorRows();
};

} // namespace qen
