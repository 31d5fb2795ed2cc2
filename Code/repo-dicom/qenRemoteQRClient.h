// qen::RemoteQRClient: searches the hospital's DICOM archives through the server's adapter and
// asks for studies or series to be retrieved into the server's repository. A RemoteQRQuery
// carries one search or retrieval; a RemoteQRInfoQuery, kept for the whole connection, reports
// the number of archives and the progress of retrievals.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSignal.h"
#include "core/types/qenString.h"
#include "net/qenClient.h"

namespace qen {

class PacketScheme;

class RemoteQRClient : public Client {
    QEN_OBJECT(RemoteQRClient)

public:
    static constexpr short QuerySessionID = 1;
    static constexpr short InfoSessionID = 2;

    class RemoteQRQuery : public Client::Query {
        QEN_OBJECT(RemoteQRQuery)

    public:
        // Opens a search session.
        explicit RemoteQRQuery(RemoteQRClient* client);

        // Sends the search (retrieve 0) or retrieval (any other value): the pool, the level as
        // the browser numbers it, and the attribute list: pairs of an integer tag and the text
        // to match (an empty text asks for the attribute to be returned).
        void performDicomQuery(const GUID& pool, int level, const Item& tags, int retrieve);
        // Results and the end of the search; both are consumed even when they do not fit.
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        // Per batch: pool GUID, archive AE title, the adapter's status and the results, all
        // valid during the call only. Any number of batches may come before signalFinished.
        Signal<void(const GUID&, const String&, int, const Item&)> signalResults;
        Signal<void()> signalFinished;
    };

    class RemoteQRInfoQuery : public Client::Query {
        QEN_OBJECT(RemoteQRInfoQuery)

    public:
        // Opens the information session and subscribes to it at once.
        explicit RemoteQRInfoQuery(RemoteQRClient* client);

        void requestInfo();
        // The user dismissed the retrieval notification.
        void clearRetrieveNotification();
        // The number of archives and progress; both are consumed even when they do not fit.
        bool packetReceived(Packet* packet) override;
        using Client::Query::packetReceived;

        // The last progress information received; empty at first.
        Item information;
        Signal<void(const Item&)> signalProgress;
        Signal<void(int)> signalNumberOfPacs;

    private:
        void sendRequest(PacketScheme* scheme);
    };

    RemoteQRClient(Peer* peer, const char* serviceName);
};

} // namespace qen
