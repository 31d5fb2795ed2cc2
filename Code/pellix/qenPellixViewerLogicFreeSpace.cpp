// qen::PellixViewerLogic: free-space housekeeping. At most one run in a little more than five
// seconds keeps the data repository's local data under the device limit and, for a large store,
// half a gigabyte of the volume free; once an hour the audio notes keep only the most recently
// used ones. Its log lines carry numbers only.
#include "pellix/qenPellixViewerLogic.h"

#include "core/io/qenDirectory.h"
#include "core/system/qenLogging.h"
#include "core/system/qenPerfMon.h"
#include "core/system/qenSystem.h"
#include "repo/qenRepository.h"

namespace qen {

int PellixViewerLogic::s_freeSpaceProbeErrors = 0;

void PellixViewerLogic::performKeepFreespace() {
    System* system = internal::g_system;
    PerfMon* perf = system ? system->getPerfMon() : nullptr;
    if (perf)
        perf->begin("KeepFreespace");
    const uint32_t now = system ? system->frameTime.load() : 0;
    if (m_lastKeepFreespace == 0 || now - m_lastKeepFreespace >= KeepFreespaceInterval) {
        m_lastKeepFreespace = now;
        keepFreespaceRun(now);
    }
    if (perf)
        perf->end("KeepFreespace");
}

void PellixViewerLogic::keepFreespaceRun(uint32_t now) {
    const int64_t maxUsage = int64_t(m_deviceSettings.maxDiskUsage) * int64_t(GB);
    unsigned long long normal = 0;
    unsigned long long favourites = 0;
    m_repository->determineTotalStorage(normal, favourites);
    const uint64_t total = normal + favourites;
    int64_t toFree = int64_t(total) - maxUsage;
    if (toFree < 0) {
        toFree = 0;
    } else {
        QEN_LOG_INFO << "Max usage threshold reached"
                     << ", currentNormal=" << uint64_t(normal)
                     << ", currentFavorites=" << uint64_t(favourites) << ", maxUsage=" << maxUsage
                     << ", toFree=" << toFree;
    }

    unsigned long long freeSpace = 0;
    const bool probed = m_freeSpaceProbe ? m_freeSpaceProbe(m_workingDirectory.c_str(), freeSpace)
                                         : Directory::getFreeDiskSpace(m_workingDirectory.c_str(), freeSpace);
    bool trim = toFree > 0;
    if (!probed) {
        // The limit is still enforced; only the lines stop after a few.
        if (s_freeSpaceProbeErrors < MaxFreeSpaceErrorLines) {
            ++s_freeSpaceProbeErrors;
            QEN_LOG_ERROR << "can not determine free disk space";
            if (s_freeSpaceProbeErrors == MaxFreeSpaceErrorLines)
                QEN_LOG_WARNING << "Silencing log messages of last type";
        }
    } else {
        m_lastFreeSpace = freeSpace;
        if (total > LargeStoreThreshold && m_lastFreeSpace < WantedFreeSpace) {
            QEN_LOG_WARNING << "Freespace depleted"
                            << ", m_lastFreeSpace=" << m_lastFreeSpace
                            << ", wantedFreespace=" << WantedFreeSpace;
            if (toFree < MinimumDeletionWhenDepleted)
                toFree = MinimumDeletionWhenDepleted;
            trim = true;
        }
    }
    if (trim) {
        // Favourites go only when they crowd out everything else.
        const bool includeFavorites = uint64_t(favourites) > FavouritesFactor * uint64_t(normal);
        if (m_repository->clientDeleteLeastUsedBySize(toFree, includeFavorites))
            m_repository->unmergeNotAvailableDatums();
    }

    if (now - m_lastAudioCleanup > AudioTrimInterval) {
        m_lastAudioCleanup = now;
        m_audioRepository->acquireAll();
        if (m_audioRepository->clientDeleteLeastUsedByNumber(AudioItemsKept))
            m_audioRepository->unmergeNotAvailableDatums();
    }
}

} // namespace qen
