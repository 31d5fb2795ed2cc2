// qen::Datum: the item's download state: the download mask and the maintenance step that runs
// the volume's cube download query, the statistics line at its end, the sync markers, whether
// the item is complete or has local data, the users holding it open, the announcement of voxel
// changes, the deletion of local data, and whether the repository keeps it in memory.
#include "core/system/qenAlarm.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "net/qenPeer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumSync.h"
#include "repo/qenDatumUser.h"
#include "repo/qenPoolTable.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryClient.h"
#include "repo/qenVolumeDataNodeBuilder.h"

#include <algorithm>

namespace qen {

namespace {

// Received bytes waiting to be saved beyond which no more cubes are requested.
constexpr int64_t PendingSaveLimit = 16777216;

uint32_t frameTimeNow() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

bool isVolumeComplete(const DatumExtCube* cube) {
    return cube && cube->m_storedCubeCount == cube->m_totalCubes;
}

} // namespace

bool Datum::startDownload(int mask) {
    if (uploadMetaUserGUID != GUID() || uploadDataUserGUID != GUID())
        return false;
    if (ext->image && (mask & ~downloadMask) != 0 && !isVolumeComplete(ext->cube.get())) {
        QEN_LOG_INFO << asLogTag(false) << "starting download";
        downloadMask |= mask;
        markForUpdateInStore();
        if (repository)
            repository->signalDownloadChanged.send();
    }
    updateLastAccess();
    return true;
}

void Datum::stopDownload() {
    if (downloadMask == 0)
        return;
    downloadMask = 0;
    markForUpdateInStore();
    downloadActive = false;
    if (repository)
        repository->signalDownloadChanged.send();
    freeDownloadResources();
}

bool Datum::maintainDownload(bool paused) {
    const bool wantsAutomatic = ext->image || ext->presentationState || ext->structuredReport;
    if (autodownloadUsed == 0 && wantsAutomatic) {
        const int32_t policyBits = ext->policy ? ext->policy->cachedDownloadMask : 0;
        const int32_t automatic = policyBits & (repository ? repository->autoDownloadMask : 0);
        if (automatic != 0)
            startDownload(automatic);
        autodownloadUsed = 1;
        markForUpdateInStore();
    }
    if (downloadMask == 0)
        return false;
    DatumSync* record = sync();
    if (paused) {
        if (record->cubeDataQuery)
            record->cubeDataQuery->clearRequests();
        return false;
    }
    if (isLocalComplete()) {
        // As stopDownload, which ends the query and logs the statistics.
        stopDownload();
        return false;
    }
    if (ext->image && !ext->cube)
        ext->cube = new DatumExtCube(this);
    // A mask set on an item without a volume has nothing to download.
    if (!ext->cube || !ext->cube->enableMemoryRepresentation())
        return false;
    // Enabling may have repaired the file and ended the query.
    if (record->cubeDataQuery && !DatumSync::isActive(record->cubeDataQuery.get()))
        record->cubeDataQuery = nullptr;
    if (!(downloadMask & 0x2)) {
        Client* client = record->cubeDataQuery ? record->cubeDataQuery->client : firstRemote();
        Peer* peer = client ? client->peer : nullptr;
        if (!peer || peer->isMobileConnectionLine())
            return false;
    }
    if (!record->cubeDataQuery) {
        RepositoryClient* client = firstRemote();
        if (!client)
            return false;
        record->cubeDataQuery = new RepositoryClient::DatumExtCubeDataQuery(client, this);
        // One request every 250 ms keeps a lone query far below what the line carries: once
        // its first request has been answered, the cubes still missing are split over shares.
        record->cubeDataQuery->splitPending = true;
    }
    // Received cubes waiting to be saved hold memory; past 16 MiB the requests wait.
    if (DatumExtCube::g_cubepool && DatumExtCube::g_cubepool->m_pendingSaveBytes >= PendingSaveLimit)
        return true;
    record->cubeDataQuery->sendRequests();
    return true;
}

namespace {

// The statistics of a finished cube download, as the log line shows them. A rate over no time
// or a ratio over no bytes prints as 0.0.
String downloadStatistics(const RepositoryClient::DatumExtCubeDataQuery& query, uint32_t now) {
    const uint32_t elapsed = now - query.startTime;
    const float decoded = float(query.decodedBytes);
    const float received = float(query.receivedBytes);
    const float ratio = query.decodedBytes ? 100.0f * received / decoded : 0.0f;
    const float seconds = float(elapsed) * 0.001f;
    const float speed = elapsed ? decoded * 0.9765625f / float(elapsed) : 0.0f;
    const float compressedSpeed = elapsed ? received * 0.9765625f / float(elapsed) : 0.0f;
    return String::format(", %u bytes (%u bytes compressed, %.1f%% ratio) downloaded in %.1f seconds, speed: "
                          "%.3fkB/s (%.3fkB/s), %d raw cubes, %d lossless cubes, %d jpeg cubes",
                          query.decodedBytes, query.receivedBytes, double(ratio), double(seconds),
                          double(speed), double(compressedSpeed), int(query.rawCubes),
                          int(query.losslessCubes), int(query.jpegCubes));
}

} // namespace

void Datum::freeDownloadResources() {
    if (!m_sync || !m_sync->cubeDataQuery)
        return;
    SmartPointer<RepositoryClient::DatumExtCubeDataQuery> query = std::move(m_sync->cubeDataQuery);
    query->endDownload();
    const uint32_t now = internal::g_system ? internal::g_system->getTime() : 0;
    QEN_LOG_INFO << asLogTag(false) << "stopping download" << downloadStatistics(*query, now);
    query->datum = nullptr;
    if (imageModifiedPending)
        postKovaImageModified(true);
}

void Datum::updateLastAcquire() {
    lastAcquireTime = frameTimeNow();
}

bool Datum::shouldBeActive() const {
    const GUID zero;
    if (uploadMetaUserGUID != zero || uploadDataUserGUID != zero || downloadMetaUserGUID != zero ||
        downloadDataUserGUID != zero || !datumUsers.empty() || storeUpdatePending || downloadMask != 0)
        return true;
    return uint32_t(frameTimeNow() - lastAcquireTime) < ActiveAfterAcquire;
}

namespace {

// Sets the marker and says whether it changed.
bool setMarker(GUID& marker, const GUID& user) {
    if (marker == user)
        return false;
    marker = user;
    return true;
}

} // namespace

void Datum::setUploadMetaUserGUID(const GUID& user) {
    if (setMarker(uploadMetaUserGUID, user))
        markForUpdateInStore();
}

void Datum::setUploadDataUserGUID(const GUID& user) {
    if (setMarker(uploadDataUserGUID, user))
        markForUpdateInStore();
}

void Datum::setDownloadMetaUserGUID(const GUID& user) {
    if (setMarker(downloadMetaUserGUID, user))
        markForUpdateInStore();
}

void Datum::setDownloadDataUserGUID(const GUID& user) {
    if (setMarker(downloadDataUserGUID, user))
        markForUpdateInStore();
}

bool Datum::isLocalComplete() const {
    if (ext->image)
        return isVolumeComplete(ext->cube.get());
    if (ext->audioInfo)
        return ext->audioData && finalVersion && ext->audioData->totalFrames >= ext->audioInfo->totalFrames;
    return ext->presentationState || ext->structuredReport;
}

bool Datum::hasLocalData() const {
    if (ext->image)
        return ext->cube != nullptr;
    if (ext->audioInfo)
        return ext->audioData != nullptr;
    return ext->presentationState || ext->structuredReport;
}

float Datum::getDownloadedRatio() const {
    const DatumExtCube* cube = ext->cube.get();
    if (!cube)
        return 0.0f;
    // A volume without cubes is complete; 0 / 0 would be no number.
    if (cube->m_totalCubes == 0)
        return 1.0f;
    return float(cube->m_storedCubeCount) / float(cube->m_totalCubes);
}

} // namespace qen

namespace qen {

void Datum::setAllDownloadUserGUIDs(const GUID& user) {
    if (uploadMetaUserGUID != GUID() || uploadDataUserGUID != GUID())
        return;
    if (!ext->audioInfo)
        setDownloadMetaUserGUID(user);
    if (!isLocalComplete())
        setDownloadDataUserGUID(user);
}

uint64_t Datum::getLocalReservedBytes() const {
    return ext->cube && ext->cube->hasFile() ? ext->cube->m_fileSize : 0;
}

bool Datum::addDatumUser(DatumUser* user) {
    if (ext->image && !ext->cube)
        ext->cube = new DatumExtCube(this);
    if (ext->cube && !dataNode) {
        // The node belongs to the imaging toolkit, which only the registered builder links.
        if (const VolumeDataNodeBuilder* builder = getVolumeDataNodeBuilder())
            if (kova::DataNode* node = builder->retrieve(ext->cube.get()))
                dataNode = decltype(dataNode)(node, builder->release);
        if (!dataNode) {
            QEN_LOG_ERROR << asLogTag(false) << "cant retrieve datanode (cube)";
            return false;
        }
    }
    if (auto* view = dynamic_cast<DatumUserView*>(user)) {
        view->m_predictionAxis = -1;
        view->m_direction = 0;
    }
    datumUsers.push_back(user);
    updateLastAccess();
    return true;
}

void Datum::removeDatumUser(DatumUser* user) {
    auto it = std::find(datumUsers.begin(), datumUsers.end(), user);
    if (it != datumUsers.end())
        datumUsers.erase(it);
    if (datumUsers.empty())
        dataNode = nullptr;
    updateLastAccess();
}

void Datum::postKovaImageModified(bool immediately) {
    if (immediately) {
        applyKovaImageModified();
        return;
    }
    if (imageModifiedPending)
        return;
    if (!imageModifiedAlarm) {
        imageModifiedAlarm = new Alarm();
        imageModifiedAlarm->signalAlarm.connect(this, &Datum::slotApplyKovaImageModified);
    }
    imageModifiedPending = true;
    imageModifiedAlarm->scheduleIn(VoxelChangeDelayMs);
}

void Datum::slotApplyKovaImageModified() {
    if (imageModifiedPending)
        applyKovaImageModified();
}

void Datum::applyKovaImageModified() {
    imageModifiedPending = false;
    if (imageModifiedAlarm)
        imageModifiedAlarm->cancel();
    // Without a node nothing shows the voxels; a node exists only through a registered builder.
    const VolumeDataNodeBuilder* builder = getVolumeDataNodeBuilder();
    if (!dataNode || !builder || !builder->markImageModified(dataNode.get()))
        return;
    // The next frame is drawn in full.
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load();
    if (repository)
        repository->signalNeedRerender.send(this);
}

void Datum::deleteAll() {
    if (DatumExtFile* file = ext->file.get()) {
        const PoolTable::Pool* pool = repository && repository->poolTable
                                          ? repository->poolTable->findPoolByGuid(file->poolGUID)
                                          : nullptr;
        if (!pool || pool->poolType != PoolTable::TypeKeepFiles)
            file->deleteFiles();
        ext->file = nullptr;
        markForUpdateInStore();
    }
    deleteLocalData();
}

void Datum::deleteLocalData() {
    stopDownload();
    const GUID zero;
    setDownloadMetaUserGUID(zero);
    setDownloadDataUserGUID(zero);
    setUploadMetaUserGUID(zero);
    // The PACS upload mark goes with the data it described; the mark alone is not worth a write.
    flags &= ~FlagPacsUploadRunning;
    if (ext->cube) {
        ext->cube->deleteFile();
        ext->cube = nullptr;
        markForUpdateInStore();
    }
    if (ext->audioData) {
        ext->audioData->deleteFile();
        ext->audioData = nullptr;
        markForUpdateInStore();
    }
}

void Datum::slotFreeCaches() {
    if (ext->cube)
        ext->cube->disableMemoryRepresentation(false);
    if (imageModifiedPending)
        applyKovaImageModified();
    if (imageModifiedAlarm) {
        imageModifiedAlarm->cancel();
        imageModifiedAlarm = nullptr;
    }
}

} // namespace qen
