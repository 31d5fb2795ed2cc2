// qen::DatumExtCube: the memory representation of a volume: enabling it (repairing or creating the
// file first), the alarms that drop it and close its streams after a while without use, and
// disabling it.
#include "core/io/qenMemoryMap.h"
#include "core/system/qenAlarm.h"
#include "core/system/qenLogging.h"
#include "core/thread/qenTaskQueue.h"
#include "crypto/qenAESEncrypt.h"
#include "repo/qenCacheFileStream.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubePool.h"

#include <algorithm>

namespace qen {

namespace {

// The representation is dropped this long after its last enabling, the streams this long after
// their last use; the windows let alarms of many volumes fall together.
constexpr int CleanupMemoryMin = 7500;
constexpr int CleanupMemoryMax = 8500;
constexpr int CleanupFilesMin = 1500;
constexpr int CleanupFilesMax = 2500;

// The alarm, made on first use with its signal connected to the slot.
template <class Slot>
Alarm& alarmOf(SmartPointer<Alarm>& alarm, DatumExtCube* cube, Slot slot) {
    if (!alarm) {
        alarm = new Alarm();
        alarm->signalAlarm.connect(cube, slot);
    }
    return *alarm;
}

void releaseAlarm(SmartPointer<Alarm>& alarm) {
    if (alarm)
        alarm->cancel();
    alarm = nullptr;
}

} // namespace

bool DatumExtCube::enableMemoryRepresentation() {
    if (m_needsRepair)
        repairFile();
    if (m_cacheFilePath.empty())
        createFile();
    if (m_cacheFilePath.empty())
        return false;
    if (!m_improvedDataHandling && !m_memoryMap) {
        SmartPointer<MemoryMap> map =
            isOwnCacheFile() ? new MemoryMap(m_cacheFilePath.c_str(), MemoryMap::ReadOnly) : nullptr;
        if (!map || !map->isValid()) {
            QEN_LOG_ERROR << "cant open file for memory mapping: " << m_cacheFilePath;
            return false;
        }
        m_memoryMap = map;
    }
    if (!m_cubeData) {
        m_cubeData.reset(new std::atomic<unsigned char*>[m_totalCubes]);
        for (uint32_t i = 0; i < m_totalCubes; ++i)
            m_cubeData[i].store(nullptr);
        m_poolEntries.reset(new PoolEntry*[m_totalCubes]());
    }
    alarmOf(m_cleanupMemoryAlarm, this, &DatumExtCube::cleanupMemoryRepresentation)
        .scheduleIn(CleanupMemoryMin, CleanupMemoryMax);
    return true;
}

bool DatumExtCube::disableMemoryRepresentation(bool force) {
    if (!force && !m_saveJobs.empty())
        return false;
    abortAllJobs();
    CubePool& pool = *m_cubePool;
    if (pool.m_memoryUsed + CubePool::WorkingSetMargin < pool.m_workingSet)
        pool.m_workingSet = std::max(pool.m_memoryUsed + CubePool::WorkingSetMargin, pool.m_baseWorkingSet);
    m_memoryMap = nullptr;
    m_writeStream.reset();
    m_writeCrypt.reset();
    releaseAlarm(m_cleanupMemoryAlarm);
    releaseAlarm(m_cleanupFilesAlarm);
    m_poolEntries.reset();
    m_cubeData.reset();
    return true;
}

void DatumExtCube::scheduleCleanupFileHandles() {
    alarmOf(m_cleanupFilesAlarm, this, &DatumExtCube::cleanupFileHandles)
        .scheduleIn(CleanupFilesMin, CleanupFilesMax);
}

void DatumExtCube::cleanupMemoryRepresentation() {
    if (!disableMemoryRepresentation(false))
        alarmOf(m_cleanupMemoryAlarm, this, &DatumExtCube::cleanupMemoryRepresentation)
            .scheduleIn(CleanupMemoryMin, CleanupMemoryMax);
}

void DatumExtCube::cleanupFileHandles() {
    if (!m_saveJobs.empty()) {
        scheduleCleanupFileHandles();
        return;
    }
    m_writeStream.reset();
}

} // namespace qen
