// qen::DatumExtCube::CubePool: the one pool of loaded cubes that every volume shares, with the
// memory budget it keeps them in (fixed from the device's memory when the pool is made) and the
// count of received cube bytes whose records are not saved yet.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "repo/qenDatumExtCube.h"

#include <atomic>
#include <cstdint>

namespace qen {

class DatumExtCube::CubePool : public Object {
    QEN_OBJECT(CubePool)

public:
    // The budget's bounds, in bytes: at least this much memory is counted, and the limit is at
    // most MemoryLimitCeiling and the working set at most WorkingSetCeiling.
    static constexpr uint64_t MemoryCounted = 268435456;
    static constexpr uint64_t MemoryReserved = 67108864;
    static constexpr uint64_t MemoryLimitCeiling = 536870912;
    static constexpr uint64_t WorkingSetCeiling = 134217728;
    // Floor of the working set when a volume closes: what stays in use plus this margin.
    static constexpr uint64_t WorkingSetMargin = 16777216;

    // Computes the budget from the System's physical memory (none counts as the minimum) and
    // holds the prediction marker as its only entry.
    CubePool();
    ~CubePool() override;

    // The budget as fixed for a device of physicalMemory bytes: 45% of the memory (at least
    // MemoryCounted) less MemoryReserved, at most MemoryLimitCeiling.
    static uint64_t memoryLimitFor(uint64_t physicalMemory);

    // Loaded cubes of all volumes, most recently needed first, and the marker.
    List<PoolEntry> m_entries;
    // The marker entry (no owner, cube index -1, no use count) before which predicted cubes go.
    List<PoolEntry>::iterator m_predictionMarker;
    // Bytes of the cubes loaded or being loaded.
    uint64_t m_memoryUsed = 0;
    // m_memoryUsed above which loads evict; closing a volume shrinks it toward m_baseWorkingSet.
    uint64_t m_workingSet = 0;
    uint64_t m_baseWorkingSet = 0;
    // The level m_workingSet grows toward, and its ceiling.
    uint64_t m_memoryTarget = 0;
    uint64_t m_memoryLimit = 0;
    // Payload bytes received and not yet saved; 64 bits, as many volumes may be saving at once.
    std::atomic<int64_t> m_pendingSaveBytes{0};
};

} // namespace qen
