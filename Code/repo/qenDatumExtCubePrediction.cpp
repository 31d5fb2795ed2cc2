// qen::DatumExtCube: the order in which a view needs its volume's slabs (layers of cubes across the
// axis it shows): the slab of its slice first, then, while the user pages, two slabs ahead for
// every slab behind; at rest, the neighbours on both sides by distance. The predictive loading
// walks that order in batches, and the download chooses its cubes by it.
#include "core/system/qenSystem.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumUser.h"

#include <algorithm>

namespace qen {

namespace {

// In-slab axes U (varying fastest) and V by view axis.
constexpr int32_t SlabAxisU[3] = {1, 0, 0};
constexpr int32_t SlabAxisV[3] = {2, 2, 1};

} // namespace

void DatumExtCube::preparePrediction(DatumUserView* view) {
    if (!view)
        return;
    const int32_t axis = view->DatumUserView_getAxis();
    const int32_t slice = view->DatumUserView_getSlice();
    int32_t direction = 0;
    if (axis == view->m_predictionAxis) {
        if (axis == -1 || slice == view->m_lastSlice)
            return;
        direction = slice > view->m_lastSlice ? 1 : -1;
        if ((view->m_lastSlice >> view->m_slabShift) == (slice >> view->m_slabShift) &&
            direction == view->m_direction)
            return;
    }
    view->m_predictionAxis = axis;
    view->m_direction = direction;
    view->m_lastSlice = slice;
    if (axis < 0 || axis > 2) {
        // Any axis but 0, 1 and 2 shows nothing.
        view->m_predictionAxis = -1;
        return;
    }
    view->m_slabAxisU = SlabAxisU[axis];
    view->m_slabAxisV = SlabAxisV[axis];
    view->m_slabShift = 5;
    view->m_cubesPerSlab = m_cubesPerAxis[view->m_slabAxisU] * m_cubesPerAxis[view->m_slabAxisV];
    view->m_slabCount = int32_t(m_cubesPerAxis[axis]);
    view->m_slabOrder.clear();

    const int64_t count = view->m_slabCount;
    const int64_t n = slice >> view->m_slabShift;
    // Slabs outside the volume are skipped, so each slab is listed once.
    auto append = [&](int64_t slab) {
        if (slab >= 0 && slab < count)
            view->m_slabOrder.push_back(uint32_t(slab));
    };
    append(n);
    if (direction != 0) {
        const int64_t d = direction;
        append(n + d);
        append(n - d);
        for (int64_t k = 0; k <= count - 3; ++k) {
            append(n + (2 * k + 2) * d);
            append(n + (2 * k + 3) * d);
            append(n - (k + 2) * d);
        }
    } else {
        for (int64_t k = 1; k <= count - 1; ++k) {
            append(n + k);
            append(n - k);
        }
    }
}

bool DatumExtCube::cubeAtPosition(const DatumUserView& view, uint64_t position, uint32_t& index) const {
    const int32_t axis = view.m_predictionAxis;
    const uint32_t perSlab = view.m_cubesPerSlab;
    const int32_t axisU = view.m_slabAxisU;
    const int32_t axisV = view.m_slabAxisV;
    if (axis < 0 || axis > 2 || perSlab == 0 || axisU < 0 || axisU > 2 || axisV < 0 || axisV > 2)
        return false;
    const uint64_t slot = position / perSlab;
    if (slot >= view.m_slabOrder.size())
        return false;
    const uint32_t r = uint32_t(position % perSlab);
    const uint32_t cubesU = m_cubesPerAxis[axisU];
    uint32_t coordinates[3] = {};
    coordinates[axis] = view.m_slabOrder[slot];
    coordinates[axisU] = r % cubesU;
    coordinates[axisV] = r / cubesU;
    if (coordinates[0] >= m_cubesPerAxis[0] || coordinates[1] >= m_cubesPerAxis[1] ||
        coordinates[2] >= m_cubesPerAxis[2])
        return false;
    index = coordinates[0] + m_cubesPerAxis[0] * (coordinates[1] + m_cubesPerAxis[1] * coordinates[2]);
    return true;
}

bool DatumExtCube::findPredictionCube(DatumUserView* view, unsigned& position, Vector<unsigned>& out) {
    out.clear();
    if (!view || view->m_cubesPerSlab == 0 || !m_poolEntries)
        return true; // nothing to find

    const uint32_t processors = internal::g_system ? internal::g_system->logicalProcessorCount : 0;
    const size_t batch = size_t(4) * std::max<uint32_t>(processors, 1);
    const uint64_t end =
        std::min<uint64_t>(uint64_t(view->m_slabOrder.size()) * view->m_cubesPerSlab, m_totalCubes);
    std::lock_guard<std::mutex> lock(m_mutex);
    while (position < end) {
        const uint32_t inSlab = position % view->m_cubesPerSlab;
        uint32_t index;
        if (cubeAtPosition(*view, position, index)) {
            if (PoolEntry* entry = m_poolEntries[index])
                m_cubePool->moveToFront(entry);
            else
                out.push_back(index);
        }
        ++position;
        if (inSlab == view->m_cubesPerSlab - 1)
            return true;
        if (out.size() >= batch)
            return false;
    }
    // The order is walked to its end: nothing more to find.
    return true;
}

} // namespace qen
