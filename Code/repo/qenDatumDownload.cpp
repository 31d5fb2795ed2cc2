// qen::Datum: the item's download state as far as the item decides it alone: the download mask,
// the sync markers, whether the item is complete or has local data, and whether the repository
// keeps it in memory. The cube download query that serves the mask belongs to the repository
// client.
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"

namespace qen {

namespace {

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
