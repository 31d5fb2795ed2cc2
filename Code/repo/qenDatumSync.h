// qen::DatumSync: a data item's sync record, made on first use by the item's sync(): the remote
// repository clients the item can be fetched through, and the queries that download or upload
// it. The item owns the record; the record owns the queries. The repository's sync pass
// (qenRepositoryScheduling.cpp) runs, ends and starts them through the request operations here;
// a sync marker acts only through a first client signed in as the marker's user.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "repo/qenRepositoryClient.h"

namespace qen {

class Datum;

class DatumSync {
public:
    explicit DatumSync(Datum* datum)
        : datum(datum) {}
    DatumSync(const DatumSync&) = delete;
    DatumSync& operator=(const DatumSync&) = delete;

    // Whether the query exists and has not ended.
    static bool isActive(const Client::Query* query) { return query && query->client; }

    // A thumbnail download lasting less than this keeps others from starting.
    static constexpr uint32_t ThumbnailTimeoutMs = 30000;

    // True when the item needs a thumbnail (an image without one, offered by a client); with a
    // thumbnail query, false, and allowed is cleared while the query is younger than
    // ThumbnailTimeoutMs (an ended one is released).
    bool checkThumbnailRequest(bool& allowed);
    // Starts a thumbnail download through the first remote client.
    void performThumbnailRequest();
    // Each runs its query while its marker is set, ends and releases it once the marker is
    // cleared or the query ended, and starts a new one through the first client when the
    // marker is set and that client is signed in as the marker's user.
    void performUploadMetaRequest(const List<WeakPointer<RepositoryClient>>& clients);
    void performUploadDataRequest(const List<WeakPointer<RepositoryClient>>& clients);
    // A final item has no newer version: its meta download marker is cleared first.
    void performDownloadMetaRequest(const List<WeakPointer<RepositoryClient>>& clients);
    void performDownloadDataRequest(const List<WeakPointer<RepositoryClient>>& clients);

    // The clients the item can be fetched through, in order; an entry whose client died reads
    // as null until the list is cleaned.
    List<WeakPointer<RepositoryClient>> remotes;
    SmartPointer<RepositoryClient::DatumExtCubeDataQuery> cubeDataQuery;
    SmartPointer<RepositoryClient::DatumExtThumbQuery> thumbnailQuery;
    SmartPointer<RepositoryClient::UploadDatumMetaQuery> uploadMetaQuery;
    SmartPointer<RepositoryClient::DownloadDatumMetaQuery> downloadMetaQuery;
    SmartPointer<RepositoryClient::DatumExtAudioDataQuery> audioDataQuery;
    SmartPointer<RepositoryClient::AudioDataUploadQuery> audioUploadQuery;
    // Not owned.
    Datum* datum;
};

} // namespace qen
