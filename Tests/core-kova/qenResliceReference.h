// The reslicer's sampling rule written plainly, one sample at a time, as the tests' reference:
// positions start at M·(first index) + 0.5 in single precision and are stepped by the matrix's
// columns; a row whose first column is exactly (1, 0, 0) or (0, 1, 0) reads the voxels at start +
// i along that axis (exact, not stepped); an index is the position truncated toward zero, inside
// when the position lies in (-1, size).
#pragma once

#include "support/qenTestCubeVolume.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace qen::test {

// The split of an extent into pieces: the first axis of z, y, x with more than one index is cut
// into ceil(range / total) long parts.
inline std::vector<std::vector<int>> referencePieces(const int whole[6], int total) {
    std::vector<std::vector<int>> pieces;
    int axis = 2;
    while (axis >= 0 && whole[2 * axis + 1] == whole[2 * axis])
        --axis;
    if (axis < 0) {
        pieces.emplace_back(whole, whole + 6);
        return pieces;
    }
    const int range = whole[2 * axis + 1] - whole[2 * axis] + 1;
    const int perPiece = (range + total - 1) / total;
    for (int lower = whole[2 * axis]; lower <= whole[2 * axis + 1]; lower += perPiece) {
        std::vector<int> piece(whole, whole + 6);
        piece[size_t(2 * axis)] = lower;
        piece[size_t(2 * axis + 1)] = std::min(lower + perPiece - 1, whole[2 * axis + 1]);
        pieces.push_back(piece);
    }
    return pieces;
}

struct ReferenceResult {
    std::vector<unsigned char> bytes; // the whole output, x fastest
    std::set<int> cubes;              // the cubes an inside sample lies in
};

// The output of a reslice of `volume` (whose index space starts at `lower`) over the whole extent,
// sampled piece by piece as the filter splits it.
inline ReferenceResult referenceReslice(const double matrix[4][4], const int lower[3], TestCubeVolume& volume,
                                        const int whole[6], int pieceCount) {
    float m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = float(matrix[r][c]);
    const int bpp = volume.bytesPerPixel();
    const int* size = volume.size();
    const int width = whole[1] - whole[0] + 1, height = whole[3] - whole[2] + 1;
    const int depth = whole[5] - whole[4] + 1;
    ReferenceResult result;
    result.bytes.assign(size_t(width) * size_t(height) * size_t(depth) * size_t(bpp), 0);
    int runAxis = -1;
    if (m[0][0] == 1.0f && m[1][0] == 0.0f && m[2][0] == 0.0f)
        runAxis = 0;
    else if (m[0][0] == 0.0f && m[1][0] == 1.0f && m[2][0] == 0.0f)
        runAxis = 1;

    for (const std::vector<int>& e : referencePieces(whole, pieceCount)) {
        float slice[3];
        for (int r = 0; r < 3; ++r)
            slice[r] = m[r][3] + 0.5f + float(e[0]) * m[r][0] - float(lower[r]) + float(e[4]) * m[r][2] +
                       float(e[2]) * m[r][1];
        for (int k = e[4]; k <= e[5]; ++k) {
            if (k > e[4])
                for (int r = 0; r < 3; ++r)
                    slice[r] += m[r][2];
            float row[3] = {slice[0], slice[1], slice[2]};
            for (int j = e[2]; j <= e[3]; ++j) {
                if (j > e[2])
                    for (int r = 0; r < 3; ++r)
                        row[r] += m[r][1];
                float stepped[3] = {row[0], row[1], row[2]};
                for (int i = e[0]; i <= e[1]; ++i) {
                    double position[3] = {stepped[0], stepped[1], stepped[2]};
                    if (runAxis >= 0)
                        position[runAxis] = double(row[runAxis]) + (i - e[0]);
                    int index[3];
                    bool inside = true;
                    for (int r = 0; r < 3; ++r) {
                        inside = inside && position[r] > -1 && position[r] < size[r];
                        if (inside)
                            index[r] = int(std::trunc(position[r]));
                    }
                    unsigned char* out =
                        result.bytes.data() +
                        ((size_t(k - whole[4]) * size_t(height) + size_t(j - whole[2])) * size_t(width) +
                         size_t(i - whole[0])) *
                            size_t(bpp);
                    if (inside) {
                        std::memcpy(out, volume.voxel(index[0], index[1], index[2]), size_t(bpp));
                        result.cubes.insert(index[0] / 32 + volume.cubesPerRow() * (index[1] / 32) +
                                            volume.cubesPerSlab() * (index[2] / 32));
                    }
                    for (int r = 0; r < 3; ++r)
                        stepped[r] += m[r][0];
                }
            }
        }
    }
    return result;
}

} // namespace qen::test
