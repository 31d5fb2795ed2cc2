// qen::DatumExtCube: the memory representation of a volume: enabling it (repairing or creating the
// file first), the alarms that drop it and close its streams after a while without use, disabling
// it, and the brick table that a view links around one render.
#include "core/io/qenMemoryMap.h"
#include "core/system/qenAlarm.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenTaskQueue.h"
#include "crypto/qenAESEncrypt.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCubeCompressJob.h"
#include "repo/qenDatumExtCubeLoad.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumSync.h"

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
    if (m_needsRepair) {
        repairFile();
        // The running download asked for cubes the repair may have forgotten; the scheduler
        // starts a new one, which asks again.
        DatumSync* record = m_datum ? m_datum->getSync() : nullptr;
        if (record && record->cubeDataQuery) {
            SmartPointer<RepositoryClient::DatumExtCubeDataQuery> query = std::move(record->cubeDataQuery);
            query->endDownload();
        }
    }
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
    if (!force && (!m_saveJobs.empty() || !m_compressJobs.empty()))
        return false;
    abortAllJobs();
    unloadAllCubes();
    CubePool& pool = *m_cubePool;
    if (pool.m_memoryUsed + CubePool::WorkingSetMargin < pool.m_workingSet)
        pool.m_workingSet = std::max(pool.m_memoryUsed + CubePool::WorkingSetMargin, pool.m_baseWorkingSet);
    m_memoryMap = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readStreams.clear();
        m_readCrypts.clear();
        m_readDecoders.clear();
    }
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

void DatumExtCube::scheduleCleanupFileHandlesFromAnyThread() {
    if (internal::g_system && !m_cleanupFilesDeferred.exchange(true))
        internal::g_system->deferredMainThreadCall.add(this, &DatumExtCube::slotDeferredCleanupFileHandles);
}

void DatumExtCube::slotDeferredCleanupFileHandles() {
    m_cleanupFilesDeferred = false;
    scheduleCleanupFileHandles();
}

void DatumExtCube::cleanupMemoryRepresentation() {
    if (!disableMemoryRepresentation(false))
        alarmOf(m_cleanupMemoryAlarm, this, &DatumExtCube::cleanupMemoryRepresentation)
            .scheduleIn(CleanupMemoryMin, CleanupMemoryMax);
}

void DatumExtCube::cleanupFileHandles() {
    if (!m_saveJobs.empty() || !m_compressJobs.empty()) {
        scheduleCleanupFileHandles();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readStreams.clear();
    }
    m_writeStream.reset();
}

int DatumExtCube::linkIndirectImage(IndirectImage* image) {
    if (!image || !enableMemoryRepresentation())
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    image->cubes = m_cubeData.get();
    image->cubesPerRow = int32_t(m_cubesPerAxis[0]);
    image->cubesPerSlab = int32_t(m_cubesPerAxis[0] * m_cubesPerAxis[1]);
    image->cubeCount = int32_t(m_totalCubes);
    m_nextLockSlot = 0;
    image->owner = this;
    m_linkedImage = image;
    return 1;
}

void DatumExtCube::unlinkIndirectImage() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_linkedImage) {
        QEN_LOG_ERROR << "unlinking not linked image";
        return;
    }
    m_linkedImage->owner = nullptr;
    m_linkedImage = nullptr;
}

int DatumExtCube::acquireLock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int32_t slot = m_nextLockSlot;
    if (!m_linkedImage || slot >= IndirectImage::LockSlotCount) {
        QEN_LOG_ERROR << "no lock slot left, m_nextLockSlot=" << slot
                      << ", linked=" << (m_linkedImage ? 1 : 0);
        return -1;
    }
    m_linkedImage->lockSlots[slot].store(-1);
    m_nextLockSlot = slot + 1;
    return slot;
}

} // namespace qen
