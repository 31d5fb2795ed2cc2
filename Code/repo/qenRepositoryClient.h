// qen::RepositoryClient: the calling side of the server's "repository" or "audiorepositoryservice"
// over one connection. Each request is a query nested here that opens its own session of the
// repository protocol (qenRepositoryProtocol.h) and lives until it ends itself, with a null
// error, or its owner ends it: the server's list, a volume's cubes with flow control, a
// thumbnail, meta data down and up, and an audio note's frames down and up.
//
// What a server describes stays the server's: a volume record from it keeps only its grid, and
// an audio-data record from it is dropped, so no path, key or stored cube of the server's making
// reaches the local cache. Main thread only.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenClient.h"

#include <cstdint>

namespace qen {

class Datum;
class Packet;
class Peer;

class RepositoryClient : public Client {
    QEN_OBJECT(RepositoryClient)

public:
    // Items a server list may hold before the list query gives up.
    static constexpr uint32_t DefaultMaximumListItems = 200000;
    // The longest audio frame the client takes from a server.
    static constexpr uint32_t MaximumAudioFrameBytes = 4096;

    RepositoryClient(Peer* peer, const char* serviceName);

    // Whether the connection is signed in as user: a sync marker acts only through a client of
    // its own user.
    bool isSignedInAs(const GUID& user) const;
    // The connection's signed-in user, or the zero GUID: a device-identity sign-in names that user
    // on the connection itself, a password or PIN sign-in learns it only from the server's answer.
    GUID signedInUser() const;

    // Downloads the server's whole list of items.
    class RepositoryQuery : public Client::Query {
        QEN_OBJECT(RepositoryQuery)

    public:
        explicit RepositoryQuery(RepositoryClient* client);
        using Client::Query::packetReceived;
        bool packetReceived(Packet* packet) override;

        // The completed items by GUID.
        UnorderedMap<GUID, SmartPointer<Datum>> datums;
        // The item being received.
        SmartPointer<Datum> currentDatum;
        // EndOfRepository arrived.
        bool complete = false;
        // More items than this end the query with an error line.
        uint32_t maximumItems = DefaultMaximumListItems;
    };

    // Downloads the cubes of one volume: requests at most every 250 ms, the window following
    // the server's feedback.
    class DatumExtCubeDataQuery : public Client::Query {
        QEN_OBJECT(DatumExtCubeDataQuery)

    public:
        // The pacing of the requests, and the smallest request.
        static constexpr uint32_t RequestIntervalMs = 250;
        static constexpr uint32_t MinimumRequest = 32;
        static constexpr uint32_t WindowShrink = 8;
        // The window never names more cubes than a request can carry.
        static constexpr uint32_t MaximumWindow = 0xFFFFFF;

        // More requests in flight for one item: the item's query may hand its cubes to shares,
        // further queries of its own, each its own session asking only for the cubes of its
        // share, under the same pacing and window as a lone query.
        static constexpr uint32_t MaximumShares = 16;

        DatumExtCubeDataQuery(RepositoryClient* client, Datum* datum);
        // A lead takes its shares with it.
        ~DatumExtCubeDataQuery() override;
        using Client::Query::packetReceived;
        bool packetReceived(Packet* packet) override;
        // Asks for the next cubes, paced; re-arms a paused download. A lead asks through its
        // shares instead, ends the whole download once a share has ended (so that no share's
        // cubes are left without a query), and splits when asked to (splitPending) as soon as
        // its own last request has been answered.
        void sendRequests();
        // Pauses: one block packet per pause (and one from each share).
        void clearRequests();
        // Hands the cubes of this active lead to count new shares (at most MaximumShares), each
        // opening its own session on the same client; the lead then asks nothing itself. Only
        // once, and only while none of the lead's requested cubes is still on its way.
        void addShares(uint32_t count);
        // Ends this lead's shares.
        void endShares();
        // The request of this query's own share, paced by its own clock and window.
        void requestShare();
        // Every cube of the last request has arrived (stored or being saved).
        bool lastRequestAnswered();
        // Ends the whole download: a lead with its shares; a share with its lead (the lead's
        // next turn or release ends the other shares). The item's next step then starts anew.
        void endDownload();

        // Not owned: the item's sync record owns this query.
        Datum* datum;
        // Statistics; the volume's save step adds to them and sets startTime again at the first
        // saved cube.
        uint32_t startTime = 0;
        uint32_t decodedBytes = 0;
        uint32_t receivedBytes = 0;
        uint32_t rawCubes = 0;
        uint32_t losslessCubes = 0;
        uint32_t jpegCubes = 0;
        // Flow control.
        uint32_t lastRequestTime = 0;
        uint32_t window = 0;
        bool blockSent = false;
        Vector<unsigned> requestedIndexes;
        // Whether a request went out; splitPending set, the lead splits once its last request
        // has been answered.
        bool requested = false;
        bool splitPending = false;
        // The cubes whose index modulo shareCount is share are this query's.
        uint32_t share = 0;
        uint32_t shareCount = 1;
        // A share's lead (not owned; cleared when the lead goes); null on a lead.
        DatumExtCubeDataQuery* lead = nullptr;
        // A lead's shares, which ask for all of its cubes once it has split.
        Vector<SmartPointer<DatumExtCubeDataQuery>> shares;
    };

    // Downloads the thumbnail of one item.
    class DatumExtThumbQuery : public Client::Query {
        QEN_OBJECT(DatumExtThumbQuery)

    public:
        DatumExtThumbQuery(RepositoryClient* client, Datum* datum);
        using Client::Query::packetReceived;
        bool packetReceived(Packet* packet) override;

        Datum* datum;
        // Frame-clock ms when the request went out.
        uint32_t startTime = 0;
    };

    // Downloads a version of one item's meta data newer than sendVersionHigher. Never ends
    // itself: its owner ends it once the item no longer waits for meta data.
    class DownloadDatumMetaQuery : public Client::Query {
        QEN_OBJECT(DownloadDatumMetaQuery)

    public:
        DownloadDatumMetaQuery(RepositoryClient* client, const GUID& datumGUID, int sendVersionHigher);
        using Client::Query::packetReceived;
        bool packetReceived(Packet* packet) override;

        SmartPointer<Datum> currentDatum;
        // Sent with each completed item; the receivers' result is dropped.
        Signal<Datum*(Datum*)> signalDatumReceived;
        GUID datumGUID;
    };

    // Uploads one item's meta data and waits for the server's acknowledgement.
    class UploadDatumMetaQuery : public Client::Query {
        QEN_OBJECT(UploadDatumMetaQuery)

    public:
        // The extensions an upload carries: image, DICOM, thumbnail, meta, presentation state,
        // contact, audio info, structured report and the cube data.
        static constexpr int UploadMask = 0xD639;

        UploadDatumMetaQuery(RepositoryClient* client, Datum* datum);
        using Client::Query::packetReceived;
        bool packetReceived(Packet* packet) override;
        // Sends the item when its version is newer than the one last sent.
        void sendRequests();

        Datum* datum;
        int32_t sentVersion = -1;
    };

    // Downloads the frames of one audio note after those it holds.
    class DatumExtAudioDataQuery : public Client::Query {
        QEN_OBJECT(DatumExtAudioDataQuery)

    public:
        DatumExtAudioDataQuery(RepositoryClient* client, Datum* datum);
        using Client::Query::packetReceived;
        bool packetReceived(Packet* packet) override;
        // Ends the query once the note is complete.
        void endOnFinish();

        Datum* datum;
    };

    // Uploads the frames of one audio note from the position the server names.
    class AudioDataUploadQuery : public Client::Query {
        QEN_OBJECT(AudioDataUploadQuery)

    public:
        AudioDataUploadQuery(RepositoryClient* client, Datum* datum);
        using Client::Query::packetReceived;
        bool packetReceived(Packet* packet) override;
        // Sends frames from sendPos while the transport takes them; stops at a frame that
        // cannot be read.
        void sendRequests();

        Datum* datum;
        uint32_t sendPos = 0;
        bool started = false;
    };

    // Copied from the server's Repository record; zero until one arrives.
    GUID sharePoolGUID;
    GUID pacsUploadPoolGUID;
};

} // namespace qen
