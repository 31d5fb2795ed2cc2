// qen::Datum's remote clients: the list of repository clients in its sync record, through which
// the item can be fetched, and how dead or disconnected clients leave it; then the record's sync
// requests: thumbnails, uploads and downloads of meta and audio data.
#include "repo/qenDatumSync.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "net/qenPeer.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"

namespace qen {

void Datum::addRemote(RepositoryClient* client) {
    if (!client) {
        QEN_LOG_ERROR << "null repository client";
        return;
    }
    if (!client->peer) {
        QEN_LOG_WARNING << "repository client contains no peer";
        return;
    }
    List<WeakPointer<RepositoryClient>>& remotes = sync()->remotes;
    // The usual case of every merge after the first: the client is the only entry, so nothing
    // is dead and nothing is added.
    if (remotes.size() == 1 && remotes.front().get() == client)
        return;
    // Entries cleared by removeRemote go here too: every merge clears and adds each item's client
    // again, and the list must not grow by one dead entry per merge.
    remotes.remove_if([](const WeakPointer<RepositoryClient>& remote) { return !remote.get(); });
    for (const WeakPointer<RepositoryClient>& remote : remotes) {
        if (remote.get() == client)
            return;
    }
    remotes.push_back(WeakPointer<RepositoryClient>(client));
}

void Datum::removeRemote(RepositoryClient* client) {
    if (!m_sync || !client)
        return;
    for (WeakPointer<RepositoryClient>& remote : m_sync->remotes) {
        if (remote.get() == client)
            remote = WeakPointer<RepositoryClient>();
    }
}

void Datum::cleanupRemoteList() {
    if (!m_sync)
        return;
    m_sync->remotes.remove_if(
        [](const WeakPointer<RepositoryClient>& remote) { return !remote.get() || !remote.get()->peer; });
}

RepositoryClient* Datum::firstRemote() {
    cleanupRemoteList();
    if (!m_sync || m_sync->remotes.empty())
        return nullptr;
    return m_sync->remotes.front().get();
}

bool Datum::isRemoteAvailable() {
    return firstRemote() != nullptr;
}

float Datum::getRemoteConnectionQuality() {
    RepositoryClient* client = firstRemote();
    return client ? client->peer->getConnectionQuality() : 0.0f;
}

} // namespace qen

// The sync requests of one item.

namespace qen {

namespace {

uint32_t frameTimeNow() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

// The first client when it is signed in as the marker's user, else null.
RepositoryClient* clientFor(const List<WeakPointer<RepositoryClient>>& clients, const GUID& marker) {
    if (clients.empty() || marker == GUID())
        return nullptr;
    RepositoryClient* client = clients.front().get();
    return client && client->isSignedInAs(marker) ? client : nullptr;
}

// Ends the query without error when it still runs, and releases it.
template <class Q>
void release(SmartPointer<Q>& query) {
    if (DatumSync::isActive(query.get()))
        query->endQuery(nullptr);
    query = nullptr;
}

} // namespace

bool DatumSync::checkThumbnailRequest(bool& allowed) {
    if (thumbnailQuery) {
        if (isActive(thumbnailQuery.get())) {
            if (uint32_t(frameTimeNow() - thumbnailQuery->startTime) < ThumbnailTimeoutMs)
                allowed = false;
        } else {
            thumbnailQuery = nullptr;
        }
        return false;
    }
    return datum && datum->ext->image && !datum->ext->thumb && datum->isRemoteAvailable();
}

void DatumSync::performThumbnailRequest() {
    RepositoryClient* client = datum ? datum->firstRemote() : nullptr;
    if (!client)
        return;
    thumbnailQuery = new RepositoryClient::DatumExtThumbQuery(client, datum);
}

void DatumSync::performUploadMetaRequest(const List<WeakPointer<RepositoryClient>>& clients) {
    if (uploadMetaQuery) {
        if (datum->uploadMetaUserGUID != GUID() && isActive(uploadMetaQuery.get())) {
            uploadMetaQuery->sendRequests();
            return;
        }
        release(uploadMetaQuery);
    }
    if (datum->uploadMetaUserGUID == GUID() || clients.empty())
        return;
    // The upload codes the volume's cubes: no save or compression may be running.
    if (datum->ext->cube && !datum->ext->cube->disableMemoryRepresentation(false))
        return;
    RepositoryClient* client = clientFor(clients, datum->uploadMetaUserGUID);
    if (!client)
        return;
    uploadMetaQuery = new RepositoryClient::UploadDatumMetaQuery(client, datum);
    uploadMetaQuery->sendRequests();
}

void DatumSync::performUploadDataRequest(const List<WeakPointer<RepositoryClient>>& clients) {
    if (audioUploadQuery) {
        if (datum->uploadDataUserGUID != GUID() && isActive(audioUploadQuery.get())) {
            audioUploadQuery->sendRequests();
            return;
        }
        release(audioUploadQuery);
    }
    RepositoryClient* client = clientFor(clients, datum->uploadDataUserGUID);
    if (!client)
        return;
    audioUploadQuery = new RepositoryClient::AudioDataUploadQuery(client, datum);
    audioUploadQuery->sendRequests();
}

void DatumSync::performDownloadMetaRequest(const List<WeakPointer<RepositoryClient>>& clients) {
    if (datum->downloadMetaUserGUID != GUID() && datum->finalVersion)
        datum->setDownloadMetaUserGUID(GUID());
    if (downloadMetaQuery) {
        if (isActive(downloadMetaQuery.get()) && datum->downloadMetaUserGUID != GUID())
            return;
        release(downloadMetaQuery);
    }
    RepositoryClient* client = clientFor(clients, datum->downloadMetaUserGUID);
    if (!client)
        return;
    downloadMetaQuery =
        new RepositoryClient::DownloadDatumMetaQuery(client, datum->datumGUID, datum->version);
    // The connection ends with the repository; the merged item the signal returns is not needed.
    if (datum->repository)
        downloadMetaQuery->signalDatumReceived.connect(datum->repository, &Repository::integrateDatumMeta);
}

void DatumSync::performDownloadDataRequest(const List<WeakPointer<RepositoryClient>>& clients) {
    if (audioDataQuery) {
        audioDataQuery->endOnFinish();
        if (isActive(audioDataQuery.get()))
            return;
        audioDataQuery = nullptr;
    }
    if (!datum->ext->audioInfo)
        return;
    RepositoryClient* client = clientFor(clients, datum->downloadDataUserGUID);
    if (!client)
        return;
    audioDataQuery = new RepositoryClient::DatumExtAudioDataQuery(client, datum);
}

} // namespace qen
