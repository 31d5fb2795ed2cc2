// qen::RepositoryClient and its queries: the first packet of each, and how each answers the
// server's packets.
#include "repo/qenRepositoryClient.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumSync.h"
#include "repo/qenRepositoryProtocol.h"

#include <algorithm>
#include <typeinfo>

namespace qen {

namespace RP = RepositoryProtocol;

namespace {

// Without a running system the clock reads 0, so callers must take the value as a relative time
// and not as proof that a clock exists.
uint32_t frameTimeNow() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

// Compares the IDs alone. A matching packet may still have the wrong fields, so the handlers below
// call fit before they read any from it.
bool is(const Packet* packet, const PacketScheme* scheme) {
    return packet->getID() == scheme->getID();
}

SmartPointer<Packet> newPacket(PacketScheme* scheme) {
    return SmartPointer<Packet>(new Packet(scheme, -1));
}

// Builds the packet that names the item a session is about. The constructors that take an item
// pass the zero GUID when they have none, so the session still opens with a well-formed packet.
SmartPointer<Packet> selectPacket(PacketScheme* scheme, const GUID& datumGUID) {
    SmartPointer<Packet> packet = newPacket(scheme);
    packet->set("datumGUID", &datumGUID, 1, typeid(GUID));
    return packet;
}

// Applies an extension record of a server's item sequence. The server describes its volume,
// not this client's cache of it: a volume record keeps only its grid, and an audio-data record
// (a path and a key of the server's making) is dropped.
void applyServerRecord(Datum* datum, Packet* packet) {
    // This test has to come before the update, which would otherwise copy the record into the
    // item.
    if (packet->getID() == RP::DatumExtAudioData->getID())
        return;
    datum->updateFromDatumExtPacket(packet);
    // The reset follows the update because the update is what brings the server's values into the
    // cube extension; done first, it would leave them standing.
    if (packet->getID() == RP::DatumExtCube->getID() && datum->ext->cube)
        datum->ext->cube->resetLocalState();
}

// The item sequences of the list and the meta download: Datum starts an item, EndOfDatum ends
// it, other records extend it. Returns the completed item on EndOfDatum.
SmartPointer<Datum> receiveSequence(Packet* packet, SmartPointer<Datum>& current, const char* prefix) {
    // The caller keeps current between packets, so one item can be spread over many calls. A null
    // result means that nothing is complete yet, or that the packet was refused; the callers treat
    // both alike and wait for the next packet.
    if (is(packet, RP::Datum)) {
        if (!packet->fit(RP::Datum)) {
            QEN_LOG_ERROR << prefix << "ID_Datum: packet doesnt fit";
            return nullptr;
        }
        // An item whose EndOfDatum never came is dropped.
        current = Datum::createFromPacket(packet);
        // With current null, the extension records and the end record of this item each log a
        // warning and are skipped until the next Datum record starts a new one.
        if (!current)
            QEN_LOG_WARNING << "cant create datum";
        return nullptr;
    }
    if (is(packet, RP::EndOfDatum)) {
        if (!packet->fit(RP::EndOfDatum)) {
            QEN_LOG_ERROR << prefix << "ID_EndOfDatum: packet doesnt fit";
            return nullptr;
        }
        if (!current) {
            QEN_LOG_WARNING << "got endofdatum while not having a datum";
            return nullptr;
        }
        return std::move(current);
    }
    if (current)
        applyServerRecord(current.get(), packet);
    else
        QEN_LOG_WARNING << "got datumext while not having a datum";
    return nullptr;
}

} // namespace

RepositoryClient::RepositoryClient(Peer* peer, const char* serviceName)
    : Client(peer, serviceName) {}

bool RepositoryClient::isSignedInAs(const GUID& user) const {
    // The zero GUID is refused first because signedInUser also returns it when nobody is signed
    // in. Without this test an unset marker would match a connection that has no user.
    return user != GUID() && signedInUser() == user;
}

GUID RepositoryClient::signedInUser() const {
    if (!peer)
        return GUID();
    // The user named on the connection itself wins; the one from the server's answer counts only
    // while the first is zero.
    return peer->userGUID != GUID() ? peer->userGUID : peer->serverUserGUID;
}

// The server's list.

RepositoryClient::RepositoryQuery::RepositoryQuery(RepositoryClient* client)
    : Query(client, RP::RepositoryDownloadSession::SessionID) {
    sendPacket(newPacket(RP::RepositoryDownloadSession::RepositoryQuery).get());
    expectingResponse = true;
}

bool RepositoryClient::RepositoryQuery::packetReceived(Packet* packet) {
    if (is(packet, RP::Repository)) {
        if (!packet->fit(RP::Repository)) {
            QEN_LOG_ERROR << "ID_Repository: packet doesnt fit";
            return true;
        }
        if (auto* owner = dynamic_cast<RepositoryClient*>(client)) {
            owner->pacsUploadPoolGUID = RP::readGUID(*packet, "pacsUploadPoolGUID");
            owner->sharePoolGUID = RP::readGUID(*packet, "sharePoolGUID");
        }
        return true;
    }
    if (is(packet, RP::EndOfRepository)) {
        if (!packet->fit(RP::EndOfRepository)) {
            QEN_LOG_ERROR << "ID_EndOfRepository: packet doesnt fit";
            return true;
        }
        // Set before the query ends, so that whoever looks at the ended query can tell a full list
        // from one cut off at maximumItems, where complete stays false.
        complete = true;
        endQuery(nullptr);
        return true;
    }
    SmartPointer<Datum> done = receiveSequence(packet, currentDatum, "");
    if (!done)
        return true;
    // Copied out now because done is moved into the map below.
    const GUID guid = done->datumGUID;
    // Only a new GUID can exceed the limit. With maximumItems at 200000 and as many items held, a
    // repeated GUID still replaces its entry, while one more new GUID ends the query.
    if (datums.count(guid) == 0 && datums.size() >= maximumItems) {
        QEN_LOG_ERROR << "repository list too long, maximumItems=" << maximumItems;
        endQuery(nullptr);
        return true;
    }
    datums[guid] = std::move(done);
    return true;
}

// The cube download.

RepositoryClient::DatumExtCubeDataQuery::DatumExtCubeDataQuery(RepositoryClient* client, Datum* datum)
    : Query(client, RP::CubeDownloadSession::SessionID)
    , datum(datum)
    , startTime(frameTimeNow()) {
    sendPacket(
        selectPacket(RP::CubeDownloadSession::CubeDownloadSelectDatum, datum ? datum->datumGUID : GUID())
            .get());
    // Selecting the item asks for no cube yet; requestShare sets this once a request names at
    // least one index.
    expectingResponse = false;
}

RepositoryClient::DatumExtCubeDataQuery::~DatumExtCubeDataQuery() {
    endShares();
}

void RepositoryClient::DatumExtCubeDataQuery::addShares(uint32_t count) {
    count = std::min(count, MaximumShares);
    // A share cannot split again, a lead cannot split twice, and fewer than two shares would gain
    // nothing over the lead asking by itself.
    if (!client || lead || !shares.empty() || count < 2)
        return;
    shareCount = count;
    auto* owner = static_cast<RepositoryClient*>(client);
    for (uint32_t k = 0; k < count; ++k) {
        // Constructing the share already opens its session and selects the same item there; its
        // first cube request waits for requestShare.
        SmartPointer<DatumExtCubeDataQuery> other(new DatumExtCubeDataQuery(owner, datum));
        // With count 4, share 1 asks for the cubes 1, 5, 9 and so on. Every k from 0 to count - 1
        // is given out, so together the shares cover each index exactly once.
        other->share = k;
        other->shareCount = count;
        other->lead = this;
        shares.push_back(std::move(other));
    }
}

void RepositoryClient::DatumExtCubeDataQuery::endShares() {
    Vector<SmartPointer<DatumExtCubeDataQuery>> ending;
    // The list is emptied before any share ends, so a nested call finds nothing left to end, while
    // the local vector keeps the shares alive through the loop.
    ending.swap(shares);
    for (SmartPointer<DatumExtCubeDataQuery>& other : ending) {
        // Cut first, so that the ending share no longer points to a lead that may be in its
        // destructor.
        other->lead = nullptr;
        other->endQuery(nullptr);
    }
}

bool RepositoryClient::DatumExtCubeDataQuery::lastRequestAnswered() {
    DatumExtCube* cube = datum ? datum->ext->cube.get() : nullptr;
    // Before the first request there is nothing to be answered, and this returns false. A request
    // that went out with no indexes counts as answered at once, since the loop below has nothing
    // to check.
    if (!requested || !cube)
        return false;
    for (unsigned index : requestedIndexes)
        if (!cube->hasArrived(index))
            return false;
    return true;
}

void RepositoryClient::DatumExtCubeDataQuery::sendRequests() {
    if (!client) {
        // A share that ends the download ends its lead but not the other shares; they are released
        // here, on the lead's next turn.
        endShares();
        return;
    }
    // A share that ended (refused a cube, or its session was aborted) would leave its cubes
    // unasked: the whole download ends, and the item's next step starts a new one.
    for (const SmartPointer<DatumExtCubeDataQuery>& other : shares)
        if (!other->client) {
            endQuery(nullptr);
            endShares();
            // Leaving at once is required: endShares has just emptied the vector this loop was
            // walking.
            return;
        }
    // Split only once nothing of this query's own request is on its way any more, so that no
    // share asks for a cube already coming; one share per smallest request still missing.
    if (splitPending && lastRequestAnswered()) {
        // Cleared whatever addShares decides, so the split is tried once. If it declines, the lead
        // goes on asking by itself.
        splitPending = false;
        DatumExtCube& cube = *datum->ext->cube;
        uint32_t missing = 0;
        for (uint32_t index = 0; index < cube.m_totalCubes; ++index)
            missing += cube.hasArrived(index) ? 0 : 1;
        // Rounds up: 100 missing cubes give (100 + 31) / 32 = 4 shares. 32 missing give 1, which
        // addShares ignores, and 1000 give 32, which it cuts to 16. The sum is 64-bit so that a
        // huge count cannot wrap.
        addShares(uint32_t((uint64_t(missing) + MinimumRequest - 1) / MinimumRequest));
    }
    // A lead whose cubes went to its shares asks nothing itself.
    if (shares.empty())
        requestShare();
    // Shares made just above are asked in this same turn.
    for (const SmartPointer<DatumExtCubeDataQuery>& other : shares)
        other->requestShare();
}

void RepositoryClient::DatumExtCubeDataQuery::requestShare() {
    if (!client)
        return;
    const uint32_t now = frameTimeNow();
    // The unsigned difference stays right when the millisecond clock wraps: from 4294967196 to 150
    // it is 250, so the request goes out.
    if (uint32_t(now - lastRequestTime) < RequestIntervalMs)
        return;
    lastRequestTime = now;
    // Each request shrinks the window by 8 and feedback raises it again, so a server that stops
    // reporting progress is asked for less and less, down to MinimumRequest.
    if (window > WindowShrink)
        window -= WindowShrink;
    // A window of 100 has become 92 here and asks for 92 cubes; one of 36 has become 28 and still
    // asks for 32.
    const uint32_t count = window <= MinimumRequest ? MinimumRequest : window;
    requestedIndexes.clear();
    if (datum && datum->ext->cube)
        datum->ext->cube->getNextCubeAndMarkAsPending(int(count), requestedIndexes, share, shareCount);
    SmartPointer<Packet> packet = newPacket(RP::CubeDownloadSession::CubeDownloadRequest);
    packet->set("realIndexes", requestedIndexes.data(), int(requestedIndexes.size()), typeid(uint32_t));
    sendPacket(packet.get());
    requested = true;
    // Re-arms the pause: the next clearRequests sends a block packet again.
    blockSent = false;
    expectingResponse = !requestedIndexes.empty();
}

void RepositoryClient::DatumExtCubeDataQuery::clearRequests() {
    for (const SmartPointer<DatumExtCubeDataQuery>& other : shares)
        other->clearRequests();
    // The shares were told above, before this test, because a lead that has already sent its own
    // block may still have shares that have not.
    if (!client || blockSent)
        return;
    sendPacket(newPacket(RP::CubeDownloadSession::CubeDownloadBlock).get());
    blockSent = true;
    expectingResponse = false;
}

void RepositoryClient::DatumExtCubeDataQuery::endDownload() {
    if (lead) {
        // A share may be inside its own reply here: its lead releases it on its next turn.
        lead->endQuery(nullptr);
        endQuery(nullptr);
        return;
    }
    endQuery(nullptr);
    endShares();
}

bool RepositoryClient::DatumExtCubeDataQuery::packetReceived(Packet* packet) {
    // A share whose lead ended or went keeps nothing more.
    if (share != 0 && (!lead || !lead->client)) {
        endQuery(nullptr);
        return true;
    }
    // Looked up for each packet, since the item's cube extension can be gone by the time a reply
    // arrives.
    DatumExtCube* cube = datum ? datum->ext->cube.get() : nullptr;
    if (!cube) {
        QEN_LOG_WARNING << "having no datum to store chunk";
        endDownload();
        return true;
    }
    if (is(packet, RP::CubeDownloadSession::CubeDownloadFeedback)) {
        if (packet->fit(RP::CubeDownloadSession::CubeDownloadFeedback)) {
            // Twice the server's position, but never more cubes than the volume has: a request
            // names each index at most once.
            const uint64_t wanted = 2 * uint64_t(uint32_t(packet->getInteger("position")));
            const uint64_t limit = std::min<uint64_t>(cube->m_totalCubes, MaximumWindow);
            // Feedback can raise the window but not lower it below the cap. With a window of 50,
            // position 40 gives 80, or 60 if the volume has 60 cubes; position 20 leaves it at 50.
            window = uint32_t(std::min<uint64_t>(std::max<uint64_t>(window, wanted), limit));
        }
        return true;
    }
    if (!cube->receivedCubeDataPacket(packet))
        endDownload();
    return true;
}

// The thumbnail.

RepositoryClient::DatumExtThumbQuery::DatumExtThumbQuery(RepositoryClient* client, Datum* datum)
    : Query(client, RP::ThumbnailDownloadSession::SessionID)
    , datum(datum) {
    sendPacket(
        selectPacket(RP::ThumbnailDownloadSession::DatumExtThumbQuery, datum ? datum->datumGUID : GUID())
            .get());
    startTime = frameTimeNow();
    expectingResponse = true;
}

bool RepositoryClient::DatumExtThumbQuery::packetReceived(Packet* packet) {
    // Any packet counts as the response, even one refused below.
    expectingResponse = false;
    if (!is(packet, RP::DatumExtThumb))
        return false;
    if (!packet->fit(RP::DatumExtThumb))
        return true;
    if (!datum) {
        QEN_LOG_WARNING << "having no datum to store thumbnail";
        return true;
    }
    if (datum->ext->thumb) {
        QEN_LOG_ERROR << "received thumbnail but having already ext->thumb";
        return true;
    }
    datum->ext->thumb = DatumExtThumb::createFromPacket(packet);
    datum->markForUpdateInStore();
    endQuery(nullptr);
    return true;
}

// Meta data down.

RepositoryClient::DownloadDatumMetaQuery::DownloadDatumMetaQuery(RepositoryClient* client,
                                                                 const GUID& datumGUID, int sendVersionHigher)
    : Query(client, RP::DownloadDatumMetaSession::SessionID)
    , datumGUID(datumGUID) {
    SmartPointer<Packet> packet = selectPacket(RP::DownloadDatumMetaSession::SelectDatum, datumGUID);
    packet->setInteger("sendVersionHigher", sendVersionHigher);
    sendPacket(packet.get());
}

bool RepositoryClient::DownloadDatumMetaQuery::packetReceived(Packet* packet) {
    SmartPointer<Datum> done = receiveSequence(packet, currentDatum, "DownloadDatumMetaQuery ");
    // The receivers get a plain pointer; the reference held here ends with this call, so a
    // receiver that wants to keep the item must take its own.
    if (done)
        signalDatumReceived.send(done.get());
    return true;
}

// Meta data up.

RepositoryClient::UploadDatumMetaQuery::UploadDatumMetaQuery(RepositoryClient* client, Datum* datum)
    : Query(client, RP::UploadDatumMetaSession::SessionID)
    , datum(datum) {}

namespace {

// A marker acts only through a connection of its own user.
bool actsFor(Client* client, const GUID& marker) {
    // A null client, or one of another type, gives a null owner and so false; a zero marker is
    // refused by isSignedInAs.
    auto* owner = dynamic_cast<RepositoryClient*>(client);
    return owner && owner->isSignedInAs(marker);
}

} // namespace

void RepositoryClient::UploadDatumMetaQuery::sendRequests() {
    // sentVersion starts at -1, so version 0 is sent too. Repeated calls are harmless: after
    // version 3 went out, nothing more is sent until the item reaches version 4.
    if (!client || !datum || sentVersion >= datum->version || !actsFor(client, datum->uploadMetaUserGUID))
        return;
    SmartPointer<QueryPacketWriter> writer(new QueryPacketWriter(this));
    datum->sendSequence(writer.get(), UploadMask, datum->ext->policy.get(), false);
    sentVersion = datum->version;
}

bool RepositoryClient::UploadDatumMetaQuery::packetReceived(Packet* packet) {
    if (!is(packet, RP::UploadDatumMetaSession::UpdateDatumAck) ||
        !packet->fit(RP::UploadDatumMetaSession::UpdateDatumAck) || !datum)
        return true;
    if (packet->getInteger("resultSuccess") != 0) {
        const int64_t version = packet->getInteger("version");
        // An acknowledgement settles the upload only if it covers both what was sent and what the
        // item is now. If version 5 is acknowledged while the item is already at 6, the query
        // stays open and sendRequests sends 6. A version that is not final stays open as well, as
        // more may follow.
        if (version < sentVersion || version < datum->version || !datum->finalVersion)
            return true;
        datum->setUploadMetaUserGUID(GUID());
        datum->markForUpdateInStore();
        endQuery(nullptr);
        return true;
    }
    QEN_LOG_ERROR << datum->asLogTag(false)
                  << "UploadDatumMetaQuery failed on server side, no access allowed";
    // A refusal clears the marker just as success does, so actsFor turns false and the upload is
    // not tried again for it.
    datum->setUploadMetaUserGUID(GUID());
    datum->markForUpdateInStore();
    endQuery(nullptr);
    return true;
}

// Audio frames down.

RepositoryClient::DatumExtAudioDataQuery::DatumExtAudioDataQuery(RepositoryClient* client, Datum* datum)
    : Query(client, RP::AudioDataDownloadSession::SessionID)
    , datum(datum) {
    if (!datum)
        return;
    // The extension must exist before its byte count is read below and before frames are appended
    // to it.
    if (!datum->ext->audioData)
        datum->ext->audioData = new DatumExtAudioData(datum);
    SmartPointer<Packet> packet = selectPacket(RP::AudioDataDownloadSession::SelectDatum, datum->datumGUID);
    // The download resumes behind what is held: with 8000 bytes stored, the server is asked to go
    // on from 8000.
    packet->setInteger("bytePos", datum->ext->audioData->totalBytes);
    sendPacket(packet.get());
    // The note may be complete already, in which case the query has ended by the time the
    // constructor returns.
    endOnFinish();
}

bool RepositoryClient::DatumExtAudioDataQuery::packetReceived(Packet* packet) {
    if (!is(packet, RP::AudioDataDownloadSession::Data) || !packet->fit(RP::AudioDataDownloadSession::Data))
        return true;
    if (!datum || !datum->ext->audioData)
        return true;
    // Checked before anything is appended: 4096 bytes are accepted, 4097 end the query with the
    // note unchanged.
    if (packet->getCargo().length > MaximumAudioFrameBytes) {
        QEN_LOG_ERROR << datum->asLogTag(false)
                      << "audio frame too large, bytes=" << packet->getCargo().length;
        endQuery(nullptr);
        return true;
    }
    datum->ext->audioData->appendFrameFromPacket(packet);
    endOnFinish();
    return true;
}

void RepositoryClient::DatumExtAudioDataQuery::endOnFinish() {
    if (!client || !datum || !datum->ext->audioInfo || !datum->ext->audioData)
        return;
    // The frame count alone is not enough: while the version is not final or meta data is still
    // awaited, the expected total may yet change.
    if (datum->ext->audioData->totalFrames < datum->ext->audioInfo->totalFrames || !datum->finalVersion ||
        datum->downloadMetaUserGUID != GUID())
        return;
    // The query ends either way, but a marker that belongs to another user stays set for that
    // user's own connection.
    if (actsFor(client, datum->downloadDataUserGUID))
        datum->setDownloadDataUserGUID(GUID());
    datum->markForUpdateInStore();
    endQuery(nullptr);
}

// Audio frames up.

RepositoryClient::AudioDataUploadQuery::AudioDataUploadQuery(RepositoryClient* client, Datum* datum)
    : Query(client, RP::AudioDataUploadSession::SessionID)
    , datum(datum) {
    sendPacket(
        selectPacket(RP::AudioDataUploadSession::SelectDatum, datum ? datum->datumGUID : GUID()).get());
}

bool RepositoryClient::AudioDataUploadQuery::packetReceived(Packet* packet) {
    if (is(packet, RP::AudioDataUploadSession::ServerPos)) {
        if (packet->fit(RP::AudioDataUploadSession::ServerPos)) {
            // Each position record sets sendPos anew, so the server can move the upload forward or
            // back. Until the first one arrives, started holds sendRequests back.
            sendPos = uint32_t(packet->getInteger("bytePos"));
            started = true;
        }
        return true;
    }
    if (is(packet, RP::AudioDataUploadSession::DataAck) && packet->fit(RP::AudioDataUploadSession::DataAck)) {
        // With 5000 bytes held, an acknowledgement of 4096 leaves the query open and one of 5000
        // ends it, provided the version is final; otherwise more frames may still be added.
        if (datum && datum->ext->audioData &&
            uint32_t(packet->getInteger("bytePos")) >= datum->ext->audioData->totalBytes &&
            datum->finalVersion) {
            datum->setUploadDataUserGUID(GUID());
            endQuery(nullptr);
        }
    }
    return true;
}

void RepositoryClient::AudioDataUploadQuery::sendRequests() {
    if (!client || !started || !datum || !datum->ext->audioData ||
        !actsFor(client, datum->uploadDataUserGUID))
        return;
    NetworkPeer* transport = client->peer ? client->peer->getNetworkPeer() : nullptr;
    // A missing transport is handled like a full one: sendPos stays, and a later call carries on
    // from there.
    if (!transport || transport->isSaturated())
        return;
    DatumExtAudioData& audio = *datum->ext->audioData;
    // The client is tested again each round, so the loop stops if a send ends the query. Nothing
    // in the loop body itself moves sendPos; it relies on createFramePacket to advance it past the
    // frame.
    while (client && sendPos < audio.totalBytes) {
        SmartPointer<Packet> packet = newPacket(RP::AudioDataUploadSession::Data);
        // A frame that cannot be read stays where it is; trying it again at once would not end.
        if (!audio.createFramePacket(packet.get(), sendPos))
            break;
        sendPacket(packet.get());
        // Tested after each frame, so one long note does not pile up in the transport's queue.
        if (transport->isSaturated())
            break;
    }
}

} // namespace qen
