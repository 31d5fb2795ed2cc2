// qen::DatumExtCube::unfill: the whole volume copied out of its cubes into one dense buffer, for
// the viewers that need plain pixels (the photo viewer). Slices keep the cubes' order.
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtImage.h"

#include <algorithm>
#include <cstring>

namespace qen {

bool DatumExtCube::unfill(unsigned char* destination) {
    const DatumExtImage* image = m_datum ? m_datum->ext->image.get() : nullptr;
    if (!destination || !image || !m_totalCubes || !enableMemoryRepresentation())
        return false;
    // The grid's whole bytes per voxel: three for the colour format, two for 16-bit grey; other
    // formats copy their own element size, so no cube is ever read past its end.
    const size_t element = m_cubeByteSize / (m_slicesPerCube * CubeEdge * CubeEdge);
    const uint64_t width = uint64_t(image->extents[0]);
    const uint64_t height = uint64_t(image->extents[1]);
    const uint64_t depth = uint64_t(image->extents[2]);
    for (uint32_t index = 0; index < m_totalCubes; ++index) {
        // Without eviction: the whole volume may stay in memory at the end.
        const unsigned char* voxels = loadCube(index, false, false);
        if (!voxels)
            continue;
        const uint64_t x0 = uint64_t(index % m_cubesPerAxis[0]) * CubeEdge;
        const uint64_t y0 = uint64_t(index / m_cubesPerAxis[0] % m_cubesPerAxis[1]) * CubeEdge;
        const uint64_t z0 = uint64_t(index / m_cubesPerAxis[0] / m_cubesPerAxis[1]) * CubeEdge;
        // A row of the cube inside the volume is copied at once.
        const size_t rowBytes = size_t(std::min<uint64_t>(width - x0, CubeEdge)) * element;
        for (uint64_t z = z0; z < std::min(depth, z0 + CubeEdge); ++z) {
            for (uint64_t y = y0; y < std::min(height, y0 + CubeEdge); ++y) {
                const size_t from =
                    ((z % CubeEdge) * CubeEdge * CubeEdge + (y % CubeEdge) * CubeEdge) * element;
                std::memcpy(destination + (x0 + width * (y + height * z)) * element, voxels + from, rowBytes);
            }
        }
    }
    return true;
}

} // namespace qen
