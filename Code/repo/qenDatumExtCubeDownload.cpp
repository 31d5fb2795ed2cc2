// qen::DatumExtCube: the volume's side of the cube download: which cubes the next request asks
// for (the views' slab orders first, then index order), the checks of a received cube and the
// reservation of its record with the queuing of its save job, and the abortion of the jobs.
#include "core/system/qenLogging.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenPacket.h"
#include "crypto/qenAESEncrypt.h"
#include "repo/qenCacheFileStream.h"
#include "repo/qenCachePath.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumExtCubeSaveJob.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRepositoryProtocol.h"

#include <algorithm>

namespace qen {

namespace {

// The save queues' flags: one task at a time on the normal worker pool, one at a time on the
// high-priority pool, and the main thread.
constexpr uint32_t SaveQueueFlags[3] = {1, 0xA07, 0};

bool isKnownCoding(FormatID coding) {
    return coding == DatumExtCube::CodingRaw || coding == DatumExtCube::CodingDeltaRice ||
           coding == DatumExtCube::CodingJPEG8 || coding == DatumExtCube::CodingJPEG12;
}

} // namespace

void DatumExtCube::getNextCubeAndMarkAsPending(int count, Vector<unsigned>& out, uint32_t share,
                                               uint32_t shares) {
    out.clear();
    if (shares == 0 || share >= shares)
        return;
    UnorderedSet<unsigned> chosen;
    if (m_datum) {
        List<DatumUser*>& users = m_datum->datumUsers;
        // The first user moves to the end before it is served, so successive requests start with
        // successive views.
        for (size_t round = users.size(); round > 0 && count > 0; --round) {
            DatumUser* user = users.front();
            if (users.size() >= 2)
                users.splice(users.end(), users, users.begin());
            if (auto* view = dynamic_cast<DatumUserView*>(user))
                findDownloadCube(view, count, out, chosen, share, shares);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint64_t i = share; i < m_totalCubes && count > 0; i += shares) {
        if (!(m_cubeFlags[i] & (FlagStored | FlagSavePending)) && !chosen.count(unsigned(i))) {
            out.push_back(unsigned(i));
            --count;
        }
    }
}

void DatumExtCube::findDownloadCube(DatumUserView* view, int& count, Vector<unsigned>& out,
                                    UnorderedSet<unsigned>& chosen, uint32_t share, uint32_t shares) {
    if (!view || count < 1 || view->m_cubesPerSlab == 0 || shares == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // An order prepared for another volume may be shorter, or name slabs this one lacks.
    const uint64_t end =
        std::min<uint64_t>(uint64_t(view->m_slabOrder.size()) * view->m_cubesPerSlab, m_totalCubes);
    for (uint64_t p = 0; p < end; ++p) {
        uint32_t index;
        if (!cubeAtPosition(*view, p, index) || index % shares != share)
            continue;
        if (m_cubeFlags[index] & (FlagStored | FlagSavePending))
            continue;
        if (chosen.insert(index).second) {
            out.push_back(index);
            if (--count == 0)
                return;
        }
    }
}

bool DatumExtCube::receivedCubeDataPacket(Packet* packet) {
    if (!m_datum) {
        QEN_LOG_ERROR << "internal error at receiving chunk";
        return false;
    }
    if (m_needsRepair || !packet || !packet->fit(RepositoryProtocol::CubeDownloadSession::CubeDownloadData))
        return false;
    const uint64_t index = uint64_t(packet->getInteger("realIndex"));
    if (index >= m_totalCubes) {
        QEN_LOG_ERROR << "received index out of bounds";
        return false;
    }
    const uint8_t flags = flagsOf(uint32_t(index));
    if (flags & FlagStored) {
        // Requests are not marked, so a later one may name a cube still in flight: the copy is
        // refused and the download starts anew, as designed.
        QEN_LOG_INFO << "received index that was already downloaded";
        return false;
    }
    // Sizes and codings come from the network: a record longer than a decoded cube, an empty
    // one, a raw cube of another size or a coding no reader knows would never load.
    const uint32_t payloadBytes = packet->getCargo().length;
    const FormatID coding = FormatID(packet->getInteger("compressionFormat"));
    if (payloadBytes < 1 || payloadBytes > m_cubeByteSize || !isKnownCoding(coding) ||
        (coding == CodingRaw && payloadBytes != m_cubeByteSize)) {
        QEN_LOG_ERROR << "received invalid cube data, realIndex=" << index << ", compressionFormat=" << coding
                      << ", bytes=" << payloadBytes;
        return false;
    }
    // A second record of the cube would be enciphered with the same key stream as the first;
    // the copy already being saved stands.
    if (flags & FlagSavePending) {
        QEN_LOG_INFO << "cube already being saved, copy ignored, realIndex=" << index;
        return true;
    }
    // Start blocks are 32-bit: a file beyond 64 GiB could not name its records.
    if ((m_fileSize + recordSize(payloadBytes)) / 16 > UINT32_MAX) {
        QEN_LOG_ERROR << "cube cache file full, realIndex=" << index;
        return false;
    }
    return appendRecord(packet, uint32_t(index));
}

bool DatumExtCube::appendRecord(Packet* packet, uint32_t index) {
    const uint32_t payloadBytes = packet->getCargo().length;
    // The space is reserved now, so records keep arrival order whatever the workers do.
    const uint64_t position = m_fileSize;
    m_cubeInfo[index].m_startBlock = uint32_t(position / 16);
    m_fileSize += recordSize(payloadBytes);

    if (!m_writeStream) {
        // A path that may not be opened leaves the stream failed; the write step then marks
        // the file for repair.
        const bool own = !m_cacheFilePath.empty() && isOwnCacheFile();
        m_writeStream = std::make_unique<CacheFileStream>(own ? m_cacheFilePath.c_str() : nullptr, true);
    }
    if (!m_writeCrypt) {
        m_writeCrypt = std::make_unique<AESEncrypt>();
        // Without a key the cipher stays unusable and the first step marks the file for repair.
        const ConstByteSpan key = m_encryptionKey.span();
        if (key.length == CacheKey::Length)
            m_writeCrypt->setKey(key.data, 256);
    }
    for (int queue = 0; queue < 3; ++queue)
        if (!m_saveQueues[queue])
            m_saveQueues[queue] = new TaskQueue(SaveQueueFlags[queue], queue);

    SmartPointer<SaveJob> job(new SaveJob(this, index, packet, payloadBytes,
                                          FormatID(packet->getInteger("compressionFormat")), position));
    if (!m_saveQueues[0]->push(job.get())) {
        // Nothing of the record will be written (the queue has logged why): the cube stays
        // missing, and its reserved space is cut off before its next copy is stored.
        m_needsRepair = true;
        return false;
    }
    setFlags(index, FlagSavePending, 0);
    m_cubePool->m_pendingSaveBytes += payloadBytes;
    m_saveJobs.push_back(job);
    return true;
}

void DatumExtCube::abortAllJobs() {
    // In pipeline order, so a job that a running step hands on is dropped by the next queue.
    for (SmartPointer<TaskQueue>& queue : m_saveQueues) {
        if (queue) {
            queue->disable();
            queue->setDisabled(false);
        }
    }
    bool dropped = false;
    for (const SmartPointer<SaveJob>& job : m_saveJobs) {
        if (!job->m_cube)
            continue;
        setFlags(job->m_cubeIndex, 0, FlagSavePending);
        m_cubePool->m_pendingSaveBytes -= job->m_payloadBytes;
        job->m_cube = nullptr;
        dropped = true;
    }
    m_saveJobs.clear();
    if (dropped) {
        scheduleCleanupFileHandles();
        // The dropped records' space stays reserved and may hold a written record that no cube
        // names; the next enabling cuts the file there before the cube's next copy arrives, so
        // no cube ever has two records under one key stream.
        m_needsRepair = true;
    }
}

} // namespace qen
