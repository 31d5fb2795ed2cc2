// qen::DatumExtCube::CubePool: the budget of the process-wide cube pool.
#include "repo/qenDatumExtCubePool.h"
#include "core/system/qenSystem.h"

#include <algorithm>

namespace qen {

SmartPointer<DatumExtCube::CubePool> DatumExtCube::g_cubepool;

DatumExtCube::CubePool::CubePool() {
    const uint64_t memory = internal::g_system ? internal::g_system->physicalMemory : 0;
    m_memoryLimit = memoryLimitFor(memory);
    m_memoryTarget = m_memoryLimit;
    m_workingSet = std::min(m_memoryLimit, WorkingSetCeiling);
    m_baseWorkingSet = m_workingSet;
    PoolEntry marker;
    marker.cubeIndex = uint32_t(-1);
    m_predictionMarker = m_entries.insert(m_entries.end(), marker);
}

DatumExtCube::CubePool::~CubePool() = default;

uint64_t DatumExtCube::CubePool::memoryLimitFor(uint64_t physicalMemory) {
    // In double precision and truncated, so that odd sizes give the same bytes everywhere.
    const double counted = double(std::max(physicalMemory, MemoryCounted));
    const double limit = std::min(counted * 0.45 - double(MemoryReserved), double(MemoryLimitCeiling));
    return uint64_t(limit);
}

} // namespace qen
