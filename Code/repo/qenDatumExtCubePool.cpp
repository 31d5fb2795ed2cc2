// qen::DatumExtCube::CubePool: the budget of the process-wide cube pool, its list of loaded cubes
// in order of need, the evictions that make room for a load, and the budget's growth and cut.
#include "repo/qenDatumExtCubePool.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <algorithm>

namespace qen {

namespace {

// The target grows this much a second; a full working set grows by this share of the target,
// within these bounds; a memory warning keeps this share of what is in use.
constexpr uint64_t TargetStep = 262144;
constexpr double WorkingSetGrowth = 0.03;
constexpr uint64_t WorkingSetStepMin = 1048576;
constexpr uint64_t WorkingSetStepMax = 16777216;
constexpr double WarningShare = 0.75;

} // namespace

SmartPointer<DatumExtCube::CubePool> DatumExtCube::g_cubepool;

DatumExtCube::CubePool::CubePool()
    : CubePool(internal::g_system ? internal::g_system->physicalMemory : 0) {}

DatumExtCube::CubePool::CubePool(uint64_t physicalMemory) {
    m_memoryLimit = memoryLimitFor(physicalMemory);
    m_memoryTarget = m_memoryLimit;
    m_workingSet = std::min(m_memoryLimit, WorkingSetCeiling);
    m_baseWorkingSet = m_workingSet;
    PoolEntry marker;
    marker.cubeIndex = uint32_t(-1);
    m_predictionMarker = m_entries.insert(m_entries.end(), marker);
    m_predictionMarker->place = m_predictionMarker;
    if (internal::g_system)
        internal::g_system->signalMemoryWarning.connect(this, &CubePool::slotMemoryWarning);
}

DatumExtCube::CubePool::~CubePool() = default;

uint64_t DatumExtCube::CubePool::memoryLimitFor(uint64_t physicalMemory) {
    // In double precision and truncated, so that odd sizes give the same bytes everywhere.
    const double counted = double(std::max(physicalMemory, MemoryCounted));
    const double limit = std::min(counted * 0.45 - double(MemoryReserved), double(MemoryLimitCeiling));
    return uint64_t(limit);
}

void DatumExtCube::CubePool::moveToFront(PoolEntry* entry) {
    m_entries.splice(m_entries.begin(), m_entries, entry->place);
}

DatumExtCube::PoolEntry* DatumExtCube::CubePool::insertEntry(DatumExtCube* owner, uint32_t cubeIndex,
                                                             int32_t useCount, bool predicted) {
    PoolEntry entry;
    entry.owner = owner;
    entry.cubeIndex = cubeIndex;
    entry.useCount = useCount;
    const auto place = m_entries.insert(predicted ? m_predictionMarker : m_entries.begin(), entry);
    place->place = place;
    return &*place;
}

void DatumExtCube::CubePool::removeEntry(PoolEntry* entry) {
    m_entries.erase(entry->place);
}

bool DatumExtCube::CubePool::evict(List<PoolEntry>::iterator entry, unsigned bytes, unsigned char** reuse) {
    DatumExtCube& owner = *entry->owner;
    const uint32_t index = entry->cubeIndex;
    // The entry is cleared before the slots are read; a reslice task names its cube in its slot
    // before it reads the entry. With both orders kept (sequentially consistent), either the task
    // sees the cleared entry and loads through the owner, or this walk sees the slot.
    unsigned char* voxels = owner.m_cubeData[index].exchange(nullptr);
    if (owner.m_linkedImage && owner.isCubeLocked(index)) {
        owner.m_cubeData[index].store(voxels);
        return false;
    }
    if (reuse && !*reuse && owner.m_cubeByteSize == bytes)
        *reuse = voxels;
    else
        delete[] voxels;
    owner.releaseCube(index);
    return true;
}

void DatumExtCube::CubePool::trimFor(unsigned bytes, unsigned char** reuse) {
    while (m_memoryUsed + bytes > m_workingSet) {
        bool evicted = false;
        // From the least recently needed toward the front, which is never examined: it is the
        // cube the caller needed last.
        for (auto entry = std::prev(m_entries.end()); entry != m_entries.begin(); --entry) {
            if (entry->useCount || !entry->owner || !entry->owner->m_improvedDataHandling)
                continue;
            // The evicted entry is gone: the walk starts again from the end.
            if ((evicted = evict(entry, bytes, reuse)))
                break;
        }
        if (!evicted)
            return;
    }
}

bool DatumExtCube::CubePool::trimForPrediction(unsigned bytes, unsigned char** reuse) {
    unsigned char* taken = nullptr;
    while (m_memoryUsed + bytes > m_workingSet) {
        bool evicted = false;
        // Only behind the marker: the cubes predicted in this round lie in front of it.
        for (auto entry = std::prev(m_entries.end()); entry != m_predictionMarker; --entry) {
            if (!entry->useCount && entry->owner && entry->owner->m_improvedDataHandling &&
                (evicted = evict(entry, bytes, &taken)))
                break;
            if (entry == m_entries.begin())
                break;
        }
        if (!evicted) {
            delete[] taken;
            *reuse = nullptr;
            return false;
        }
    }
    *reuse = taken;
    return true;
}

void DatumExtCube::CubePool::increaseMemoryUsage() {
    if (m_memoryTarget < m_memoryLimit)
        m_memoryTarget += TargetStep;
    if (m_workingSet < m_memoryTarget && m_memoryUsed + WorkingSetStepMin > m_workingSet) {
        const uint64_t step = uint64_t(double(m_memoryTarget) * WorkingSetGrowth);
        m_workingSet += std::clamp(step, WorkingSetStepMin, WorkingSetStepMax);
    }
}

void DatumExtCube::CubePool::slotMemoryWarning() {
    const uint64_t cut = std::max(uint64_t(double(m_memoryUsed) * WarningShare), WorkingSetMargin);
    QEN_LOG_WARNING << "memory warning, oldWorkingSet=" << m_workingSet << ", m_workingSet=" << cut
                    << ", m_memoryUsed=" << m_memoryUsed;
    m_workingSet = cut;
    m_memoryTarget = cut;
    m_baseWorkingSet = std::min(m_baseWorkingSet, cut);
    trimFor(0, nullptr);
}

} // namespace qen
