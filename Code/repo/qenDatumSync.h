// qen::DatumSync: a data item's sync record, made on first use by the item's sync(): the remote
// repository clients the item can be fetched through, and the queries that download or upload
// it. The item owns the record; the record owns the queries.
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
