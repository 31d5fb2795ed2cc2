// qen::DatumExtCube::CubePool: the one pool of loaded cubes that every volume shares, with the
// memory budget it keeps them in (fixed from the device's memory when the pool is made), the
// eviction of the least recently needed cubes, and the count of received cube bytes whose
// records are not saved yet.
//
// The pool has no lock: it changes only under the mutex of the volume that is loading (one
// volume loads at a time) or on the main thread while no load runs. An eviction never takes a
// cube that a load or compression holds (use count) or that a reslice task names in a lock slot
// of its volume's linked brick table.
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

    // Computes the budget from the device's physical memory (by default the System's; none
    // counts as the minimum), holds the prediction marker as its only entry and answers the
    // System's memory warning.
    CubePool();
    explicit CubePool(uint64_t physicalMemory);
    ~CubePool() override;

    // The budget as fixed for a device of physicalMemory bytes: 45% of the memory (at least
    // MemoryCounted) less MemoryReserved, at most MemoryLimitCeiling.
    static uint64_t memoryLimitFor(uint64_t physicalMemory);

    // Evicts the least recently needed cubes until bytes more fit the working set; the front
    // entry is never examined. When reuse is given and an evicted cube had exactly bytes bytes,
    // its buffer is handed over in *reuse instead of being freed.
    void trimFor(unsigned bytes, unsigned char** reuse);
    // The eviction of a predicted load: only entries behind the prediction marker are taken.
    // False, with *reuse null, when the marker or the front is reached without room.
    bool trimForPrediction(unsigned bytes, unsigned char** reuse);
    // Once a second (the logic's tick): the target grows by 256 KiB toward the limit, and a full
    // working set grows by 3% of the target (1 to 16 MiB) toward it.
    void increaseMemoryUsage();
    // The System's memory warning: the working set and target fall to three quarters of what is
    // in use (at least 16 MiB) and the pool is trimmed at once.
    void slotMemoryWarning();

    // Makes the entry the most recently needed.
    void moveToFront(PoolEntry* entry);
    // A new entry in front (or, for a predicted cube, before the marker).
    PoolEntry* insertEntry(DatumExtCube* owner, uint32_t cubeIndex, int32_t useCount, bool predicted);
    void removeEntry(PoolEntry* entry);

    // Loaded cubes of all volumes, most recently needed first, and the marker. A list keeps
    // every entry at its address, so volumes hold pointers to their entries.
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

private:
    // Takes the entry's cube out when no lock slot names it: its buffer becomes *reuse (when
    // wanted and of bytes bytes) or is freed, and the cube is unloaded. False when it is locked.
    bool evict(List<PoolEntry>::iterator entry, unsigned bytes, unsigned char** reuse);
};

} // namespace qen
