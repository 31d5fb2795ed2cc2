// qen::RepositoryClient over two hosts joined in memory, the serving side played by the test: the
// session and first packet of each query, the list with its malformed streams and its bound, the
// server's volume and audio records kept out of the local cache, the cube query's pacing and
// window, a cube download split into shares (each cube asked in one share, pacing, window, pause
// and end per share, the shares ending with their lead), the thumbnail, meta and audio queries
// with their acknowledgement rules and log lines.
#include "repo/qenRepositoryClient.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenPacket.h"
#include "net/qenScriptedService.h"
#include "repo/qenCubeCacheFixtures.h"
#include "repo/qenCubeCacheTestFixture.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenDatumSync.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace qen::test {
namespace {

namespace RP = RepositoryProtocol;
namespace logging = qen::logging;
using Query = Client::Query;

// Adds to the scripted client and service a repository with a cache directory of its own and a
// list of the queries a test starts. A test starts a query with start(), plays the server with
// serve(), then reads the query's fields and the requests that reached the service.
class RepositoryClientTest : public ScriptedServiceTest<RepositoryClient> {
protected:
    RepositoryClientTest()
        : ScriptedServiceTest<RepositoryClient>(RP::ServiceName) {}

    // The base is set up first, then the directory is created before the repository is pointed at
    // it. It lies under temp, so paths directly in temp are outside the cache.
    void SetUp() override {
        ScriptedServiceTest<RepositoryClient>::SetUp();
        cacheDirectory = temp / "cache";
        ::mkdir(cacheDirectory.c_str(), 0700);
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
    }
    // Takes things down in the reverse order of use: the queries first, since they were started on
    // the repository's items, then the repository, and last the base with its client and
    // connection.
    void TearDown() override {
        queries.clear();
        repository = nullptr;
        ScriptedServiceTest<RepositoryClient>::TearDown();
    }

    // Sends the packets to the query's port as the serving side, then lets them arrive.
    void serve(Query* query, std::vector<SmartPointer<Packet>> packets) {
        // All packets are sent before the pump, so one call can deliver packets that follow the
        // one ending the query. Tests of late packets rely on that. The port picks the query, so
        // two queries of the same session kind can be served apart.
        for (SmartPointer<Packet>& packet : packets)
            service->sendTo(serverPeer.get(), query->getPort(), packet.get());
        pump(2);
    }
    // The requests the service received in the session, by packet ID.
    std::vector<int> requestIDs(short sessionID) const {
        // Filters by session kind, not by query: with several queries of one kind their packets
        // come back mixed, in the order of arrival.
        std::vector<int> ids;
        for (const ScriptedService::Request& request : service->requests)
            if (request.sessionID == sessionID)
                ids.push_back(request.packet->getID());
        return ids;
    }
    // Walks backwards to the newest request of the session and returns null if there is none. The
    // pointer refers into the service's list, so it must not be kept across a clear or further
    // requests.
    const ScriptedService::Request* lastRequest(short sessionID) const {
        for (auto it = service->requests.rbegin(); it != service->requests.rend(); ++it)
            if (it->sessionID == sessionID)
                return &*it;
        return nullptr;
    }
    // The last request of the session, bound to the scheme.
    Packet& lastRequestAs(short sessionID, PacketScheme* scheme) const {
        // Needs at least one request in the session, as the result of lastRequest is used without
        // a null check. The scheme must be bound before members can be read by name.
        Packet& packet = *lastRequest(sessionID)->packet.get();
        EXPECT_TRUE(packet.fit(scheme));
        return packet;
    }
    // The packets of an item's sequence as the server sends them.
    std::vector<SmartPointer<Packet>> sequenceOf(Datum* datum, int mask) {
        // The mask chooses the extensions that travel with the item, 0 asking for none of the
        // optional ones. The last packet is the item's EndOfDatum, which several tests take off
        // again to leave an item open or to slip in records before it.
        CollectingWriter writer;
        datum->sendSequence(&writer, mask, datum->ext->policy.get(), false);
        return writer.packets;
    }
    // GUID and version both follow from n, so two calls with the same n give two separate objects
    // that stand for the same item. The item belongs to no repository.
    SmartPointer<Datum> item(uint64_t n) {
        SmartPointer<Datum> datum(new Datum);
        datum->datumGUID = guidOf(0xD0, n);
        datum->version = int32_t(n);
        return datum;
    }
    // A volume item of the repository: 16 x 16 x 2 cubes.
    Datum* volumeItem() {
        // The GUID is fixed, so each call on one repository works on the same item and gives it a
        // fresh volume. With cubes of 32 a side, 512 x 512 x 64 makes 16 * 16 * 2 = 512 cubes,
        // indexes 0 to 511. The image is set before the cube extension is built on the item.
        Datum* datum = repository->acquireDatum(guidOf(0xC0BE));
        datum->ext->image = imageExtension(512, 512, 64, 104);
        datum->ext->cube = new DatumExtCube(datum);
        return datum;
    }
    // Q is named by the caller and the arguments are passed on by value. The list takes a
    // reference before the pump, so the returned pointer stays good even if the query ends while
    // its session opens. After the two pumps the first packet has reached the service.
    template <class Q, class... A>
    Q* start(A... arguments) {
        Q* query = new Q(client.get(), arguments...);
        queries.emplace_back(query);
        pump(2);
        return query;
    }
    // Ending a query clears its client, so a null client is the sign of an ended query. The object
    // itself must still be alive to be asked.
    static bool active(const Query* query) { return query->client != nullptr; }

    TemporaryDirectory temp;
    std::string cacheDirectory;
    SmartPointer<Repository> repository;
    // References to the started queries. They keep an ended query readable, and clearing the list
    // is how a test gives its queries up.
    std::vector<SmartPointer<Query>> queries;
};

// Runs each kind of query through the same checks: its class name, the one session it opens, the
// packets sent without being asked to, and the item named in the first of them.
TEST_F(RepositoryClientTest, EachQueryOpensItsSessionWithItsFirstPacket) {
    Datum* datum = repository->acquireDatum(guidOf(0x42));
    struct Case {
        const char* name;
        // Called only once the loop has cleared the recorded requests, so that the packets of one
        // case are not counted in the next.
        std::function<Query*()> make;
        short sessionID;
        std::vector<int> firstPackets;
        const char* className;
    };
    // The meta upload lists no first packet: it opens its session and stays silent until
    // sendRequests is called.
    const Case cases[] = {
        {"list", [&] { return start<RepositoryClient::RepositoryQuery>(); }, 3, {102}, "RepositoryQuery"},
        {"cubes",
         [&] { return start<RepositoryClient::DatumExtCubeDataQuery>(datum); },
         2,
         {310},
         "DatumExtCubeDataQuery"},
        {"thumbnail",
         [&] { return start<RepositoryClient::DatumExtThumbQuery>(datum); },
         4,
         {302},
         "DatumExtThumbQuery"},
        {"meta down",
         [&] { return start<RepositoryClient::DownloadDatumMetaQuery>(guidOf(0x42), 6); },
         8,
         {350},
         "DownloadDatumMetaQuery"},
        {"meta up",
         [&] { return start<RepositoryClient::UploadDatumMetaQuery>(datum); },
         1,
         {},
         "UploadDatumMetaQuery"},
        {"audio down",
         [&] { return start<RepositoryClient::DatumExtAudioDataQuery>(datum); },
         6,
         {315},
         "DatumExtAudioDataQuery"},
        {"audio up",
         [&] { return start<RepositoryClient::AudioDataUploadQuery>(datum); },
         7,
         {318},
         "AudioDataUploadQuery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Queries of earlier cases are still held and running, so the records are emptied to leave
        // just what this case causes.
        service->requests.clear();
        service->openedSessions.clear();
        Query* query = c.make();
        EXPECT_STREQ(query->getDynamicClassName(), c.className);
        EXPECT_EQ(service->openedSessions, std::vector<short>{c.sessionID});
        EXPECT_EQ(requestIDs(c.sessionID), c.firstPackets);
        // The list query is left out because its first packet names no item, and the meta upload
        // because there is no packet, for which lastRequest would return null.
        if (!c.firstPackets.empty() && c.firstPackets[0] != 102) {
            Packet& first = *lastRequest(c.sessionID)->packet.get();
            // The scheme depends on the session, so it is chosen by packet ID. The last branch
            // stands for 318, the one ID left after the others.
            ASSERT_TRUE(first.fit(first.getID() == 310   ? RP::CubeDownloadSession::CubeDownloadSelectDatum
                                  : first.getID() == 302 ? RP::ThumbnailDownloadSession::DatumExtThumbQuery
                                  : first.getID() == 350 ? RP::DownloadDatumMetaSession::SelectDatum
                                  : first.getID() == 315 ? RP::AudioDataDownloadSession::SelectDatum
                                                         : RP::AudioDataUploadSession::SelectDatum));
            EXPECT_EQ(RP::readGUID(first, "datumGUID"), guidOf(0x42));
            // 6 is the version handed to the meta query when it was made. The audio query asks
            // from the byte it already holds up to, which is 0 for an item without audio.
            if (first.getID() == 350) {
                EXPECT_EQ(first.getInteger("sendVersionHigher"), 6);
            }
            if (first.getID() == 315) {
                EXPECT_EQ(first.getInteger("bytePos"), 0);
            }
        }
    }
    EXPECT_STREQ(client->getDynamicClassName(), "RepositoryClient");
}

// One stream mixes good items with strays and misfits. Two entries must remain, items 1 and 3, and
// each bad record must leave exactly one log line without ending the query.
TEST_F(RepositoryClientTest, TheListKeepsOnlyClosedItemsAndTheLaterTwin) {
    auto* query = start<RepositoryClient::RepositoryQuery>();
    EXPECT_TRUE(query->isExpectingResponse());
    SmartPointer<Packet> pools = packetOf(RP::Repository);
    const GUID pacs = guidOf(0xAA), share = guidOf(0xBB);
    pools->set("pacsUploadPoolGUID", &pacs, 1, typeid(GUID));
    pools->set("sharePoolGUID", &share, 1, typeid(GUID));
    std::vector<SmartPointer<Packet>> list{pools};
    // Without the end, the last packet of the sequence is dropped, which leaves the item open when
    // the next record arrives.
    auto append = [&](std::vector<SmartPointer<Packet>> packets, bool withEnd = true) {
        if (!withEnd)
            packets.pop_back();
        list.insert(list.end(), packets.begin(), packets.end());
    };
    qen::test::LogLines log;
    // An extension record before any item.
    list.push_back(dicomExtension(0)->serialize());
    // Both twins come from item(3) and so share a GUID. The versions 30 and 31 set below only
    // serve to tell which of them was kept.
    SmartPointer<Datum> first = item(1), unclosed = item(2), twinOld = item(3), twinNew = item(3);
    twinOld->version = 30;
    twinNew->version = 31;
    first->ext->dicom = dicomExtension(1);
    // The DICOM record is sent only because the mask asks for it. That it arrives shows that
    // extensions are attached to the item opened before them.
    append(sequenceOf(first.get(), Datum::SendDICOM));
    // The next item's record follows while this one is still open and takes its place, so item 2
    // never enters the list.
    append(sequenceOf(unclosed.get(), 0), false);
    append(sequenceOf(twinOld.get(), 0));
    append(sequenceOf(twinNew.get(), 0));
    // An end without an item, misfits of the list's own records.
    list.push_back(packetOf(RP::EndOfDatum));
    // Four records whose bodies do not have the size of their schemes: 200 and 201 open and close
    // an item, 100 and 101 open and close the list. The log lines checked at the end name them in
    // that order.
    list.push_back(rawPacket(200, "xy"));
    list.push_back(rawPacket(201, "xyzzy"));
    list.push_back(rawPacket(100, "x"));
    list.push_back(rawPacket(101, "xyz"));
    serve(query, list);
    EXPECT_TRUE(active(query)) << "a misfit EndOfRepository ends nothing";
    // The fitting end is sent on its own, so that the check before it can tell that the misfit 101
    // did not end the query.
    serve(query, {packetOf(RP::EndOfRepository)});

    EXPECT_FALSE(active(query));
    EXPECT_TRUE(query->complete);
    // Four items were sent: the twins share one entry and the unclosed one is missing, which
    // leaves 2.
    EXPECT_EQ(query->datums.size(), 2u);
    ASSERT_EQ(query->datums.count(guidOf(0xD0, 1)), 1u);
    EXPECT_TRUE(query->datums[guidOf(0xD0, 1)]->ext->dicom);
    EXPECT_EQ(query->datums.count(guidOf(0xD0, 2)), 0u) << "an item without EndOfDatum is dropped";
    EXPECT_EQ(query->datums[guidOf(0xD0, 3)]->version, 31);
    EXPECT_EQ(client->pacsUploadPoolGUID, pacs);
    EXPECT_EQ(client->sharePoolGUID, share);
    EXPECT_EQ(log.count(logging::Warning, "got datumext while not having a datum"), 1);
    EXPECT_EQ(log.count(logging::Warning, "got endofdatum while not having a datum"), 1);
    EXPECT_EQ(log.count(logging::Error, "ID_Datum: packet doesnt fit"), 1);
    EXPECT_EQ(log.count(logging::Error, "ID_EndOfDatum: packet doesnt fit"), 1);
    EXPECT_EQ(log.count(logging::Error, "ID_Repository: packet doesnt fit"), 1);
    EXPECT_EQ(log.count(logging::Error, "ID_EndOfRepository: packet doesnt fit"), 1);
}

// A closed item stays in the list even if the list's end never came. The complete flag is
// therefore what tells a full list from a partial one, not the number of items.
TEST_F(RepositoryClientTest, AListCutByTheConnectionIsNotComplete) {
    auto* query = start<RepositoryClient::RepositoryQuery>();
    serve(query, sequenceOf(item(1).get(), 0));
    clientPeer->close(NetCode::ClosedLocally);
    pump(3);
    EXPECT_FALSE(active(query));
    EXPECT_FALSE(query->complete);
    EXPECT_EQ(query->datums.size(), 1u);
}

// With a bound of 2, items 1 and 2 are kept and the third ends the query. The fourth was already
// sent and finds no active query, so the error is logged once and the size stays 2.
TEST_F(RepositoryClientTest, AListLongerThanTheBoundEndsTheQuery) {
    auto* query = start<RepositoryClient::RepositoryQuery>();
    query->maximumItems = 2;
    qen::test::LogLines log;
    std::vector<SmartPointer<Packet>> list;
    for (uint64_t n = 1; n <= 4; ++n) {
        std::vector<SmartPointer<Packet>> packets = sequenceOf(item(n).get(), 0);
        list.insert(list.end(), packets.begin(), packets.end());
    }
    serve(query, list);
    EXPECT_FALSE(active(query));
    EXPECT_FALSE(query->complete);
    EXPECT_EQ(query->datums.size(), 2u);
    EXPECT_EQ(log.count(logging::Error, "repository list too long"), 1);
}

// Sends an item whose cube and audio records carry the server's own file paths, keys and storage
// state. The client must keep the cube grid and reset the rest, both in memory and in what it
// writes to a store.
TEST_F(RepositoryClientTest, TheServersVolumeAndAudioRecordsNameNoLocalFileOrKey) {
    // The server's item names a file outside the cache directory, a key and stored cubes.
    SmartPointer<Datum> served = item(1);
    // The item is given the repository and an image before its cube extension is built. 64 x 64 x
    // 32 makes 2 * 2 * 1 = 4 cubes.
    served->repository = repository.get();
    served->ext->image = imageExtension(64, 64, 32, 104);
    served->ext->cube = new DatumExtCube(served.get());
    DatumExtCube& cube = *served->ext->cube;
    cube.m_cacheFilePath = temp / "elsewhere.qen";
    cube.m_encryptionKey.generate();
    cube.m_fileSize = 4096;
    cube.m_cubeFlags[1] = DatumExtCube::FlagStored;
    cube.m_cubeInfo[1].m_startBlock = 7;
    cube.m_storedCubeCount = 1;
    // Set to the opposite of what the client must end up with, so that the later check proves a
    // reset and not a value passed through.
    cube.m_improvedDataHandling = false;
    std::vector<SmartPointer<Packet>> packets = sequenceOf(served.get(), Datum::SendImage);
    // The end is taken off and put back after the two records made by hand: an extension record
    // counts only while its item is open.
    SmartPointer<Packet> end = packets.back();
    packets.pop_back();
    packets.push_back(cube.serialize());
    SmartPointer<DatumExtAudioData> audio(new DatumExtAudioData(served.get()));
    audio->cacheFilePath = temp / "cache_audio_0001.qen";
    audio->encryptionKey.generate();
    audio->totalBytes = 100;
    packets.push_back(audio->serialize());
    packets.push_back(end);
    packets.push_back(packetOf(RP::EndOfRepository));

    auto* query = start<RepositoryClient::RepositoryQuery>();
    serve(query, packets);
    ASSERT_EQ(query->datums.size(), 1u);
    Datum* received = query->datums.begin()->second.get();
    ASSERT_TRUE(received->ext->cube);
    const DatumExtCube& kept = *received->ext->cube;
    EXPECT_EQ(kept.m_totalCubes, 4u) << "the grid stays";
    EXPECT_TRUE(kept.m_cacheFilePath.empty());
    EXPECT_TRUE(kept.m_encryptionKey.empty());
    EXPECT_EQ(kept.m_fileSize, 0u);
    EXPECT_EQ(kept.m_storedCubeCount, 0u);
    EXPECT_TRUE(kept.m_improvedDataHandling);
    // The server marked only cube 1, but each of the 4 is checked, so a reset that hit the wrong
    // index would show as well.
    for (uint32_t i = 0; i < kept.m_totalCubes; ++i) {
        EXPECT_EQ(kept.m_cubeFlags[i], 0) << i;
        EXPECT_EQ(kept.m_cubeInfo[i].m_startBlock, 0u) << i;
    }
    EXPECT_FALSE(received->ext->audioData) << "dropped at once";

    // Nor does the store get any of it.
    Item key(new qen::MemoryStore);
    // Holds the store for the rest of the test while copies of the key are extended to different
    // paths.
    SmartPointer<qen::Store> keep(key.getStore());
    key.addString("item");
    received->writeToStore(key);
    Item path = key;
    path.addString("ext_cube");
    path.addString("cacheFilePath");
    // A path that was never written and one written as an empty text both pass. What matters is
    // that the server's path is not found there.
    const Item* stored = path.fetch();
    if (stored) {
        String text;
        int pos = 0;
        stored->decodeElementAsString(pos, text);
        EXPECT_TRUE(text.empty()) << text;
    }
    // The audio record was dropped on arrival, so its whole key must be absent, not just the path
    // inside it.
    Item audioKey = key;
    audioKey.addString("ext_audioData");
    EXPECT_FALSE(audioKey.exists());
}

// Checks two rules of the cube query together: at most one request per 250 ms, and a request size
// that follows the server's feedback. The size starts at 32, is raised by feedback to twice the
// position, and shrinks by 8 with each request down to 32.
TEST_F(RepositoryClientTest, CubeRequestsArePacedAndFollowTheWindow) {
    Datum* datum = volumeItem();
    auto* query = start<RepositoryClient::DatumExtCubeDataQuery>(datum);
    EXPECT_FALSE(query->isExpectingResponse());
    const short session = RP::CubeDownloadSession::SessionID;
    // The sizes the requests asked for, read from what reached the server.
    std::vector<size_t> sizes;
    // Moves the clock, gives the query a turn and notes the size only if a packet went out. A turn
    // held back by the pacing thus adds no entry, and the length of sizes counts the requests
    // really sent.
    auto request = [&](uint32_t afterMs) {
        advanceClock(afterMs);
        system().getTime();
        const size_t before = requestIDs(session).size();
        query->sendRequests();
        pump(2);
        if (requestIDs(session).size() == before)
            return;
        // The number of cubes is taken from the packet that reached the service, not from the
        // query's own lists, so it is the size seen by the server.
        Packet& sent = *lastRequest(session)->packet.get();
        EXPECT_TRUE(sent.fit(RP::CubeDownloadSession::CubeDownloadRequest));
        unsigned count = 0;
        sent.get("realIndexes", count, typeid(uint32_t));
        sizes.push_back(count);
        // The cubes become free again, so every request can ask for the full count.
        for (unsigned index : query->requestedIndexes)
            datum->ext->cube->m_cubeFlags[index] = 0;
    };
    // The first request goes out at once. 249 ms later the turn is refused, and 1 ms more
    // completes the 250 ms, giving two requests from three turns.
    request(0);
    request(249);
    request(1);
    EXPECT_EQ(sizes, (std::vector<size_t>{32, 32})) << "one request per 250 ms";
    EXPECT_TRUE(query->isExpectingResponse());

    SmartPointer<Packet> feedback = packetOf(RP::CubeDownloadSession::CubeDownloadFeedback);
    feedback->setInteger("position", 40);
    serve(query, {feedback});
    // Twice the position, 2 * 40. The next request first takes 8 off and so asks for 72 cubes.
    EXPECT_EQ(query->window, 80u);
    sizes.clear();
    // From a window of 80, seven turns ask for 72, 64, 56, 48, 40 and 32, and then 32 again, as
    // the size does not fall below that.
    for (int i = 0; i < 7; ++i)
        request(250);
    EXPECT_EQ(sizes, (std::vector<size_t>{72, 64, 56, 48, 40, 32, 32}));

    // A feedback past the volume, or the largest position, never asks for more cubes than the
    // volume has.
    for (int64_t position : {int64_t(1000), int64_t(0xFFFFFFFF)}) {
        feedback->setInteger("position", position);
        serve(query, {feedback});
        EXPECT_EQ(query->window, 512u) << position;
    }
    sizes.clear();
    request(250);
    // The capped window loses its 8 like any other: 512 - 8 = 504.
    EXPECT_EQ(sizes, std::vector<size_t>{504});
}

// 310 selects the item, 311 asks for cubes and 314 blocks the transfer. Two pauses in a row send a
// single 314, and only a further request makes the next pause send again.
TEST_F(RepositoryClientTest, APauseSendsOneBlockAndARequestRearmsIt) {
    Datum* datum = volumeItem();
    auto* query = start<RepositoryClient::DatumExtCubeDataQuery>(datum);
    const short session = RP::CubeDownloadSession::SessionID;
    query->sendRequests();
    query->clearRequests();
    // The second call finds blockSent set and sends nothing.
    query->clearRequests();
    pump(2);
    EXPECT_EQ(requestIDs(session), (std::vector<int>{310, 311, 314}));
    EXPECT_TRUE(query->blockSent);
    EXPECT_FALSE(query->isExpectingResponse());
    // Without these 250 ms the pacing would hold the next request back, and no second 311 would
    // precede the second 314.
    advanceClock(250);
    system().getTime();
    query->sendRequests();
    query->clearRequests();
    pump(2);
    EXPECT_EQ(requestIDs(session), (std::vector<int>{310, 311, 314, 311, 314}));
}

// A download split into shares: the cube packets each query sent, by the query's port.
class SplitCubeDownloadTest : public RepositoryClientTest {
protected:
    using CubeQuery = RepositoryClient::DatumExtCubeDataQuery;

    // The lead of a download of the 512-cube volume, its cubes handed to count shares.
    CubeQuery* splitLead(uint32_t count) {
        // The item is kept in the fixture for the checks that follow. The lead keeps its own
        // session, so a split into count shares opens count + 1 sessions, each with its own 310.
        // The second pump brings those of the shares to the service.
        datum = volumeItem();
        CubeQuery* lead = start<CubeQuery>(datum);
        lead->addShares(count);
        pump(2);
        return lead;
    }
    // The IDs of the cube packets the query sent, in order.
    std::vector<int> sentBy(const CubeQuery* query) const {
        // All shares use the same session kind, so the port is what separates one query's packets
        // from another's.
        return service->packetIDs(RP::CubeDownloadSession::SessionID, query->getPort());
    }
    // The indexes of the query's last request.
    std::vector<uint32_t> lastIndexesOf(const CubeQuery* query) const {
        // Searches from the newest request back, matching the port and the ID before the packet is
        // bound to the request scheme. The indexes are copied out of the packet. A query that has
        // asked for nothing yields an empty list.
        for (auto it = service->requests.rbegin(); it != service->requests.rend(); ++it) {
            Packet& packet = *it->packet.get();
            if (packet.getSourcePort() != query->getPort() ||
                packet.getID() != RP::CubeDownloadSession::CubeDownloadRequest->getID())
                continue;
            EXPECT_TRUE(packet.fit(RP::CubeDownloadSession::CubeDownloadRequest));
            unsigned count = 0;
            const auto* indexes =
                static_cast<const uint32_t*>(packet.get("realIndexes", count, typeid(uint32_t)));
            return std::vector<uint32_t>(indexes, indexes + count);
        }
        return {};
    }
    void stepClock(uint32_t ms) {
        advanceClock(ms);
        system().getTime();
    }
    // The cubes as the server sends them.
    static std::vector<SmartPointer<Packet>> cubesOf(const std::vector<uint32_t>& indexes) {
        // Each cube gets 64 bytes of one letter chosen by its index, with the coding 401 that the
        // other tests also use for accepted cubes.
        std::vector<SmartPointer<Packet>> packets;
        for (uint32_t index : indexes)
            packets.push_back(cubePacket(index, 401, std::string(64, char('a' + index % 26))));
        return packets;
    }

    // The item of the latest split. It comes from the repository, so it must be fetched again
    // after the repository is replaced.
    Datum* datum = nullptr;
};

// 512 cubes over 16 shares make 32 for each, just what a request without feedback asks for. One
// turn of the lead therefore covers the whole volume, which lets the test demand that each cube is
// asked for exactly once.
TEST_F(SplitCubeDownloadTest, EachCubeIsAskedInExactlyOneShareEachPacedAndWindowedAlone) {
    service->openedSessions.clear();
    CubeQuery* lead = splitLead(16);
    ASSERT_EQ(lead->shares.size(), 16u);
    // One session for the lead and 16 for the shares.
    EXPECT_EQ(service->openedSessions, std::vector<short>(17, RP::CubeDownloadSession::SessionID));
    for (uint32_t k = 0; k < 16; ++k) {
        CubeQuery* share = lead->shares[k].get();
        EXPECT_EQ(share->share, k);
        EXPECT_EQ(share->shareCount, 16u);
        EXPECT_EQ(share->lead, lead);
        ASSERT_EQ(sentBy(share), std::vector<int>{310}) << k;
        for (const ScriptedService::Request& request : service->requests)
            if (request.packet->getSourcePort() == share->getPort()) {
                ASSERT_TRUE(request.packet->fit(RP::CubeDownloadSession::CubeDownloadSelectDatum));
                EXPECT_EQ(RP::readGUID(*request.packet, "datumGUID"), datum->datumGUID);
            }
    }

    lead->sendRequests();
    pump(2);
    EXPECT_EQ(sentBy(lead), std::vector<int>{310}) << "the lead asks through its shares";
    std::vector<int> asked(512, 0);
    for (uint32_t k = 0; k < 16; ++k) {
        CubeQuery* share = lead->shares[k].get();
        EXPECT_EQ(sentBy(share), (std::vector<int>{310, 311})) << k;
        const std::vector<uint32_t> indexes = lastIndexesOf(share);
        EXPECT_EQ(indexes.size(), 32u) << k;
        for (uint32_t index : indexes) {
            ASSERT_LT(index, 512u);
            // Cubes are dealt out by remainder: share 3 of 16 asks for 3, 19, 35 and so on. No two
            // shares can then ask for the same cube.
            EXPECT_EQ(index % 16, k) << index;
            ++asked[index];
        }
        EXPECT_TRUE(share->isExpectingResponse());
    }
    EXPECT_EQ(asked, std::vector<int>(512, 1)) << "every cube asked once";

    // Each share keeps its own 250 ms and its own window.
    stepClock(249);
    lead->sendRequests();
    pump(2);
    for (const SmartPointer<CubeQuery>& share : lead->shares)
        EXPECT_EQ(sentBy(share.get()).size(), 2u);
    SmartPointer<Packet> feedback = packetOf(RP::CubeDownloadSession::CubeDownloadFeedback);
    feedback->setInteger("position", 40);
    // Only share 3 is told a position. Its window becomes 80 while the other shares, and the lead,
    // keep 0.
    serve(lead->shares[3].get(), {feedback});
    EXPECT_EQ(lead->shares[3]->window, 80u);
    // Now 250 ms have passed and each share asks again, as none of its cubes has arrived. Share 3
    // takes 8 off its window, from 80 to 72. The others have had no feedback and stay at 0.
    stepClock(1);
    lead->sendRequests();
    pump(2);
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(sentBy(lead->shares[k].get()).size(), 3u) << k;
        EXPECT_EQ(lead->shares[k]->window, k == 3 ? 72u : 0u) << k;
    }
    EXPECT_EQ(lead->window, 0u);
}

// The window counts cubes of the share itself and is not divided by the number of shares. Position
// 100 gives 200, less 8 makes 192, out of the 256 cubes that share 1 of 2 holds.
TEST_F(SplitCubeDownloadTest, AWindowLargerThanTheShareAsksForAllOfItsCubes) {
    CubeQuery* lead = splitLead(2);
    ASSERT_EQ(lead->shares.size(), 2u);
    SmartPointer<Packet> feedback = packetOf(RP::CubeDownloadSession::CubeDownloadFeedback);
    feedback->setInteger("position", 100);
    serve(lead->shares[1].get(), {feedback});
    lead->sendRequests();
    pump(2);
    // The feedback went to the other share, so this one still asks for the starting size.
    EXPECT_EQ(lastIndexesOf(lead->shares[0].get()).size(), 32u);
    const std::vector<uint32_t> odd = lastIndexesOf(lead->shares[1].get());
    ASSERT_EQ(odd.size(), 192u) << "200 - 8";
    // Share 1 of 2 holds the odd indexes. They are asked for in rising order without gaps, here 1
    // to 383.
    for (size_t i = 0; i < odd.size(); ++i)
        EXPECT_EQ(odd[i], 2 * i + 1);
}

// With splitPending set, the lead makes the first request itself and divides the rest only when
// all 32 of those cubes are there. The clock stands still throughout, so any packet after the
// first request is due to the split and not to the pacing.
TEST_F(SplitCubeDownloadTest, TheLeadSplitsOnceEveryCubeOfItsFirstRequestHasArrived) {
    datum = volumeItem();
    // Lets the cube extension take in the cubes served below.
    ASSERT_TRUE(datum->ext->cube->enableMemoryRepresentation());
    CubeQuery* lead = start<CubeQuery>(datum);
    lead->splitPending = true;
    lead->sendRequests();
    pump(2);
    EXPECT_TRUE(lead->shares.empty());
    const std::vector<uint32_t> first = lastIndexesOf(lead);
    ASSERT_EQ(first.size(), 32u);

    // All but one arrive: no split, and no request before the lead's 250 ms are up.
    serve(lead, cubesOf(std::vector<uint32_t>(first.begin(), first.end() - 1)));
    lead->sendRequests();
    pump(2);
    EXPECT_TRUE(lead->shares.empty());
    EXPECT_EQ(sentBy(lead), (std::vector<int>{310, 311}));

    // The last one arrives (and is still being saved): the next turn splits at once.
    serve(lead, cubesOf({first.back()}));
    lead->sendRequests();
    pump(2);
    // 512 - 32 = 480 cubes are missing, and at 32 a share that makes 15.
    ASSERT_EQ(lead->shares.size(), 15u) << "480 cubes missing, 32 a share";
    EXPECT_FALSE(lead->splitPending);
    EXPECT_EQ(sentBy(lead), (std::vector<int>{310, 311})) << "nothing more from the lead";
    std::vector<int> asked(512, 0);
    for (const SmartPointer<CubeQuery>& share : lead->shares) {
        // The shares are new and have no earlier request to wait for, so they select the item and
        // ask within the same turn.
        EXPECT_EQ(sentBy(share.get()), (std::vector<int>{310, 311}));
        for (uint32_t index : lastIndexesOf(share.get()))
            ++asked[index];
    }
    // Ties the requests to the arrivals: a cube that is already there must not be asked for again,
    // and each missing one must be in exactly one share's request.
    for (uint32_t index = 0; index < 512; ++index)
        EXPECT_EQ(asked[index], datum->ext->cube->hasArrived(index) ? 0 : 1) << index;
    // Finishes the pending saves before the test gives up the item.
    CubeCacheTest::drain(*datum->ext->cube);
}

// addShares works once, on an active query that is not itself a share. In the other cases the call
// must leave the query as it was.
TEST_F(SplitCubeDownloadTest, SharesAreAddedOnceToAnActiveLeadOnly) {
    struct Case {
        const char* name;
        std::function<CubeQuery*()> make;
        size_t shares;
        uint32_t shareCount;
    };
    // With 0 or 1 the lead stays whole, with no shares and a shareCount of 1. A request for 40 is
    // cut to MaximumShares. The share in "on a share" keeps the shareCount of 2 from the split it
    // belongs to.
    const Case cases[] = {
        {"none", [&] { return splitLead(0); }, 0, 1},
        {"one", [&] { return splitLead(1); }, 0, 1},
        {"three", [&] { return splitLead(3); }, 3, 3},
        {"more than the most", [&] { return splitLead(40); }, CubeQuery::MaximumShares,
         CubeQuery::MaximumShares},
        {"twice",
         [&] {
             // The second call finds shares in place and is ignored, so 3 remain and not 5 or 8.
             CubeQuery* lead = splitLead(3);
             lead->addShares(5);
             return lead;
         },
         3, 3},
        {"on a share",
         [&] {
             // The returned share is kept alive by its lead, which the fixture's list holds.
             CubeQuery* lead = splitLead(2);
             lead->shares[0]->addShares(4);
             return lead->shares[0].get();
         },
         0, 2},
        {"on an ended lead",
         [&] {
             // Ending the query clears its client, and a query without a client opens no further
             // sessions.
             datum = volumeItem();
             CubeQuery* lead = start<CubeQuery>(datum);
             lead->endQuery(nullptr);
             lead->addShares(4);
             return lead;
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CubeQuery* query = c.make();
        EXPECT_EQ(query->shares.size(), c.shares);
        EXPECT_EQ(query->shareCount, c.shareCount);
        for (const SmartPointer<CubeQuery>& share : query->shares)
            EXPECT_TRUE(share->shares.empty());
    }
}

// The lead never asked for cubes itself, yet a pause makes it send a 314 of its own along with
// those of its shares. A second pause adds none for any of them.
TEST_F(SplitCubeDownloadTest, APauseSendsOneBlockPerQueryAndARequestRearmsEachShare) {
    CubeQuery* lead = splitLead(4);
    lead->sendRequests();
    lead->clearRequests();
    lead->clearRequests();
    pump(2);
    EXPECT_EQ(sentBy(lead), (std::vector<int>{310, 314}));
    for (const SmartPointer<CubeQuery>& share : lead->shares) {
        EXPECT_EQ(sentBy(share.get()), (std::vector<int>{310, 311, 314}));
        EXPECT_TRUE(share->blockSent);
        EXPECT_FALSE(share->isExpectingResponse());
    }
    // Lets the pacing of the shares run out, so that their next request goes out and clears
    // blockSent.
    stepClock(250);
    lead->sendRequests();
    pump(2);
    for (const SmartPointer<CubeQuery>& share : lead->shares) {
        EXPECT_EQ(sentBy(share.get()), (std::vector<int>{310, 311, 314, 311}));
        EXPECT_FALSE(share->blockSent);
    }
}

// A split download is one download: whichever query ends, the lead ends, cubes that still arrive
// are not stored, and the next turn of the lead lets go of the shares.
TEST_F(SplitCubeDownloadTest, SharesEndWithTheirLeadAndAnyShareEndingEndsTheDownload) {
    const std::string payload(100, '\x05');
    struct Case {
        const char* name;
        // Ends the download some way, given the lead and a share.
        std::function<void(CubeQuery*, CubeQuery*)> end;
        const char* warning;
    };
    // The volume has cubes 0 to 511, so 512 and 600 are refused as outside it. A share ended
    // directly does not end the lead by itself: that case gives the lead a turn, in which it
    // notices. The last case takes the volume away before a cube arrives.
    const Case cases[] = {
        {"the lead ended by its owner", [](CubeQuery* lead, CubeQuery*) { lead->endQuery(nullptr); },
         nullptr},
        {"a share refused a cube",
         [&](CubeQuery*, CubeQuery* share) { serve(share, {cubePacket(512, 401, payload)}); }, nullptr},
        {"the lead refused a cube",
         [&](CubeQuery* lead, CubeQuery*) { serve(lead, {cubePacket(600, 401, payload)}); }, nullptr},
        {"a share ended by its connection's side",
         [&](CubeQuery* lead, CubeQuery* share) {
             share->endQuery(nullptr);
             lead->sendRequests();
         },
         nullptr},
        {"the item lost its volume",
         [&](CubeQuery*, CubeQuery* share) {
             datum->ext->cube = nullptr;
             serve(share, {cubePacket(2, 401, payload)});
         },
         "having no datum to store chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // volumeItem uses a fixed GUID, so each case gets a new repository and with it an item
        // without the cubes of the case before.
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
        CubeQuery* lead = splitLead(3);
        ASSERT_TRUE(datum->ext->cube->enableMemoryRepresentation());
        lead->sendRequests();
        pump(2);
        // A cube of the second share arrives and is kept.
        std::vector<SmartPointer<CubeQuery>> shares(lead->shares.begin(), lead->shares.end());
        // Cube 1 falls to share 1 of 3. It sets the stored count to 1, the value that must not
        // change after the end.
        serve(shares[1].get(), {cubePacket(1, 401, payload)});
        // Saving is not finished when the packet has been received. The count is reliable only
        // after the drain.
        CubeCacheTest::drain(*datum->ext->cube);
        EXPECT_EQ(datum->ext->cube->m_storedCubeCount, 1u);

        LogLines log;
        c.end(lead, shares[1].get());
        if (c.warning) {
            EXPECT_EQ(log.count(logging::Warning, c.warning), 1);
        }
        EXPECT_FALSE(active(lead));
        // A cube that reaches another share after the end is not kept.
        if (datum->ext->cube) {
            // Cube 5 is inside the volume and belongs to share 2 of 3, so it is not refused for
            // its index. Only the end of the download can keep it out.
            serve(shares[2].get(), {cubePacket(5, 401, payload)});
            CubeCacheTest::drain(*datum->ext->cube);
            EXPECT_EQ(datum->ext->cube->m_storedCubeCount, 1u);
        }
        // The lead's next turn ends and releases every share it still holds.
        lead->sendRequests();
        EXPECT_TRUE(lead->shares.empty());
        for (const SmartPointer<CubeQuery>& share : shares) {
            EXPECT_FALSE(active(share.get()));
            EXPECT_EQ(share->lead, nullptr);
        }
        // Gives up the lead before the next case replaces the repository its item comes from.
        queries.clear();
    }
}

// Dropping the last reference to the lead, without ending it first, must end the shares too, even
// though the test still holds them.
TEST_F(SplitCubeDownloadTest, ReleasingTheLeadEndsItsShares) {
    CubeQuery* lead = splitLead(3);
    std::vector<SmartPointer<CubeQuery>> shares(lead->shares.begin(), lead->shares.end());
    ASSERT_EQ(shares.size(), 3u);
    const size_t running = client->queries.size();
    queries.clear();
    // The lead and its 3 shares leave the client's list, also while other references to the shares
    // exist.
    EXPECT_EQ(client->queries.size(), running - 4);
    for (const SmartPointer<CubeQuery>& share : shares) {
        EXPECT_FALSE(active(share.get()));
        EXPECT_EQ(share->lead, nullptr);
    }
}

// Separates the bad data that ends a cube query from the repeated cube that it ignores, and checks
// the number of cubes stored in each case.
TEST_F(RepositoryClientTest, BadCubeDataEndsTheQueryAndLaterPacketsChangeNothing) {
    struct Case {
        const char* name;
        std::function<std::vector<SmartPointer<Packet>>(const std::string&)> packets;
        bool ends;
        uint32_t saved;
    };
    // 512 is the first index past a volume of 512 cubes. Both copies of cube 3 come in one
    // delivery, so the second meets the first before the drain: it is not stored twice, and the
    // query goes on. The coding 999 is refused even though the index is valid.
    const Case cases[] = {
        {"a requested cube", [](const std::string& c) { return std::vector{cubePacket(0, 401, c)}; }, false,
         1},
        {"a cube outside the volume",
         [](const std::string& c) { return std::vector{cubePacket(512, 401, c)}; }, true, 0},
        {"a duplicate while saving",
         [](const std::string& c) {
             return std::vector{cubePacket(3, 401, c), cubePacket(3, 401, c)};
         },
         false, 1},
        {"an unknown coding", [](const std::string& c) { return std::vector{cubePacket(3, 999, c)}; }, true,
         0},
    };
    const std::string payload(100, '\x05');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same fixed item is used in each case, and a new repository resets its stored count
        // to 0.
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
        Datum* datum = volumeItem();
        ASSERT_TRUE(datum->ext->cube->enableMemoryRepresentation());
        auto* query = start<RepositoryClient::DatumExtCubeDataQuery>(datum);
        serve(query, c.packets(payload));
        CubeCacheTest::drain(*datum->ext->cube);
        EXPECT_EQ(!active(query), c.ends);
        EXPECT_EQ(datum->ext->cube->m_storedCubeCount, c.saved);
        if (c.ends) {
            // Packets after the end reach no query.
            serve(query, {cubePacket(7, 401, payload)});
            CubeCacheTest::drain(*datum->ext->cube);
            EXPECT_EQ(datum->ext->cube->m_storedCubeCount, 0u);
        }
    }
}

// This item has no cube extension at all. The session still opens, and the missing volume is
// noticed when the first cube arrives, with a warning and the end of the query.
TEST_F(RepositoryClientTest, AQueryWhoseItemLostItsVolumeEnds) {
    Datum* datum = repository->acquireDatum(guidOf(1));
    auto* query = start<RepositoryClient::DatumExtCubeDataQuery>(datum);
    qen::test::LogLines log;
    serve(query, {cubePacket(0, 401, "x")});
    EXPECT_FALSE(active(query));
    EXPECT_EQ(log.count(logging::Warning, "having no datum to store chunk"), 1);
}

// The first fitting thumbnail is installed and ends its query. A thumbnail for an item that
// already has one is logged and dropped, and that query stays active.
TEST_F(RepositoryClientTest, TheThumbnailIsInstalledOnceAndTheQueryEnds) {
    Datum* datum = repository->acquireDatum(guidOf(1));
    // Cleared beforehand, so that finding it set later proves that installing the thumbnail marked
    // the item for storing.
    datum->storeUpdatePending = false;
    auto* query = start<RepositoryClient::DatumExtThumbQuery>(datum);
    EXPECT_TRUE(query->isExpectingResponse());
    EXPECT_EQ(query->startTime, system().frameTime.load());
    // Another record is not the query's to handle; a misfit thumbnail is ignored.
    EXPECT_FALSE(query->packetReceived(packetOf(RP::DatumExtMeta_V2).get()));
    serve(query, {rawPacket(207, "ab")});
    EXPECT_TRUE(active(query));
    EXPECT_FALSE(datum->ext->thumb);
    serve(query, {thumbExtension(8)->serialize()});
    EXPECT_FALSE(active(query));
    ASSERT_TRUE(datum->ext->thumb);
    EXPECT_EQ(datum->ext->thumb->serialize()->getInteger("width"), 8);
    EXPECT_TRUE(datum->storeUpdatePending);

    // The query starts although the item has a thumbnail, as the check is made when the record
    // arrives. The width must stay 8 and not become 4.
    auto* second = start<RepositoryClient::DatumExtThumbQuery>(datum);
    qen::test::LogLines log;
    serve(second, {thumbExtension(4)->serialize()});
    EXPECT_TRUE(active(second));
    EXPECT_EQ(datum->ext->thumb->serialize()->getInteger("width"), 8);
    EXPECT_EQ(log.count(logging::Error, "received thumbnail but having already ext->thumb"), 1);
}

// The signal fires when an item's end arrives, once per complete item. The query does not end
// itself afterwards, since further versions can follow.
TEST_F(RepositoryClientTest, TheMetaDownloadSignalsEachCompletedItem) {
    auto* query = start<RepositoryClient::DownloadDatumMetaQuery>(guidOf(0xD0, 5), 3);
    std::vector<int32_t> versions;
    // Connected after the start but before anything is served, so no item can be missed.
    query->signalDatumReceived.connect([&](Datum* datum) -> Datum* {
        versions.push_back(datum->version);
        return datum;
    });
    qen::test::LogLines log;
    std::vector<SmartPointer<Packet>> packets = sequenceOf(item(5).get(), 0);
    // This misfit follows the completed item. It must be logged without a second signal and
    // without ending the query.
    packets.push_back(rawPacket(200, "x"));
    serve(query, packets);
    EXPECT_EQ(versions, std::vector<int32_t>{5});
    EXPECT_TRUE(active(query)) << "its owner ends it";
    EXPECT_EQ(log.count(logging::Error, "DownloadDatumMetaQuery ID_Datum: packet doesnt fit"), 1);
}

// An acknowledgement ends the upload only if it reports success for the item's current version and
// that version is final. A refusal ends it whatever the version. The user's mark on the item is
// removed exactly when the query ends.
TEST_F(RepositoryClientTest, TheMetaUploadCountsOnlyAFinalCurrentAcknowledgement) {
    const GUID user = guidOf(0x99);
    clientPeer->userGUID = user;
    struct Case {
        const char* name;
        int32_t ackVersion;
        int32_t success;
        bool final;
        bool ends;
        bool failureLine;
    };
    // The item has version 4 throughout. An acknowledgement of 3 is out of date, and one of 4 for
    // an item not yet final leaves the query waiting for later versions. The refusal names version
    // 1 on a non-final item and still ends it.
    const Case cases[] = {
        {"current and final", 4, 1, true, true, false},
        {"older than the item", 3, 1, true, false, false},
        {"not final", 4, 1, false, false, false},
        {"refused", 1, 0, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Datum* datum = repository->createDatum();
        datum->ext->dicom = dicomExtension(0);
        datum->version = 4;
        datum->finalVersion = c.final;
        // The mark must name the user of the connection, or sendRequests would send nothing.
        datum->setUploadMetaUserGUID(user);
        auto* query = start<RepositoryClient::UploadDatumMetaQuery>(datum);
        const short session = RP::UploadDatumMetaSession::SessionID;
        service->requests.clear();
        query->sendRequests();
        // The second turn finds version 4 already sent and adds nothing, so the IDs show one
        // sequence: item, DICOM record, end.
        query->sendRequests();
        pump(2);
        EXPECT_EQ(requestIDs(session), (std::vector<int>{200, 203, 201})) << "sent once per version";
        EXPECT_EQ(query->sentVersion, 4);
        qen::test::LogLines log;
        SmartPointer<Packet> ack = packetOf(RP::UploadDatumMetaSession::UpdateDatumAck);
        ack->setInteger("resultSuccess", c.success);
        ack->setInteger("version", c.ackVersion);
        // The misfit acknowledgement comes first and must not count as an answer, or the cases
        // that expect the query to go on would fail.
        serve(query, {rawPacket(305, ""), ack});
        EXPECT_EQ(!active(query), c.ends);
        EXPECT_EQ(datum->uploadMetaUserGUID == GUID(), c.ends);
        EXPECT_EQ(log.count(logging::Error, "UploadDatumMetaQuery failed on server side, no access allowed"),
                  c.failureLine ? 1 : 0);
    }
}

class AudioClientTest : public RepositoryClientTest {
protected:
    // Makes an audio note that holds some frames and announces a total. Frame i has 10 + i bytes,
    // so the frames can be told apart by length: 10, 11, 12. With 0 frames there is no audio data
    // extension at all, as before a download.
    Datum* note(uint32_t frames, uint32_t totalFrames, bool final) {
        Datum* datum = repository->createDatum();
        datum->ext->audioInfo = new DatumExtAudioInfo();
        datum->ext->audioInfo->totalFrames = totalFrames;
        datum->finalVersion = final;
        if (frames) {
            datum->ext->audioData = new DatumExtAudioData(datum);
            for (uint32_t i = 0; i < frames; ++i) {
                const std::string frame(10 + i, char('a' + i));
                EXPECT_TRUE(datum->ext->audioData->appendFrame(
                    {reinterpret_cast<const unsigned char*>(frame.data()), uint32_t(frame.size())}));
            }
        }
        return datum;
    }
    // A data packet as the server sends it, with the frame's bytes as its cargo. Only the length
    // matters to the tests.
    static SmartPointer<Packet> frame(uint32_t bytes) {
        SmartPointer<Packet> packet = packetOf(RP::AudioDataDownloadSession::Data);
        const std::string cargo(bytes, 'f');
        packet->setCargo(reinterpret_cast<const unsigned char*>(cargo.data()), bytes, true);
        return packet;
    }
};

// A note is complete when it is final and holds as many frames as it announces. That is checked at
// the start of the download and again as frames arrive.
TEST_F(AudioClientTest, TheDownloadAppendsFramesAndEndsWhenTheNoteIsComplete) {
    const GUID user = guidOf(0x99);
    clientPeer->userGUID = user;
    Datum* complete = note(2, 2, true);
    complete->setDownloadDataUserGUID(user);
    auto* done = start<RepositoryClient::DatumExtAudioDataQuery>(complete);
    // The note has 2 of 2 frames. The query still sends its select packet, with the stored length
    // as position, and ends within start().
    EXPECT_FALSE(active(done)) << "a complete note ends at once";
    EXPECT_EQ(requestIDs(6), (std::vector<int>{315}));
    EXPECT_EQ(lastRequestAs(6, RP::AudioDataDownloadSession::SelectDatum).getInteger("bytePos"),
              complete->ext->audioData->totalBytes);
    EXPECT_EQ(complete->downloadDataUserGUID, GUID());

    Datum* datum = note(0, 3, true);
    datum->setDownloadDataUserGUID(user);
    auto* query = start<RepositoryClient::DatumExtAudioDataQuery>(datum);
    ASSERT_TRUE(datum->ext->audioData) << "made for the download";
    // 4096 bytes is the largest frame accepted, as the next test has 4097 refused. With 2 of 3
    // frames the query goes on.
    serve(query, {frame(100), frame(4096)});
    EXPECT_TRUE(active(query));
    EXPECT_EQ(datum->ext->audioData->totalFrames, 2u);
    // The third frame reaches the announced total, so the query ends and removes the user's mark
    // without an end packet from the server.
    serve(query, {frame(1)});
    EXPECT_FALSE(active(query));
    EXPECT_EQ(datum->ext->audioData->totalFrames, 3u);
    EXPECT_EQ(datum->downloadDataUserGUID, GUID());
}

// One byte over the limit ends the download. The good frame behind it arrives in the same delivery
// and must not be stored either, which is why the count stays 0.
TEST_F(AudioClientTest, AnOversizedFrameEndsTheDownloadAndIsNotStored) {
    Datum* datum = note(0, 3, true);
    auto* query = start<RepositoryClient::DatumExtAudioDataQuery>(datum);
    qen::test::LogLines log;
    serve(query, {frame(4097), frame(10)});
    EXPECT_FALSE(active(query));
    EXPECT_EQ(datum->ext->audioData->totalFrames, 0u);
    EXPECT_EQ(log.count(logging::Error, "audio frame too large"), 1);
}

// The upload waits for the server's position, sends the frames from there on, and ends only when
// the whole length is acknowledged.
TEST_F(AudioClientTest, TheUploadSendsFromTheServersPositionAndEndsOnTheFullAck) {
    Datum* datum = note(3, 3, true);
    const GUID user = guidOf(0x99);
    clientPeer->userGUID = user;
    datum->setUploadDataUserGUID(user);
    auto* query = start<RepositoryClient::AudioDataUploadQuery>(datum);
    query->sendRequests();
    pump(2);
    EXPECT_EQ(requestIDs(7), (std::vector<int>{318})) << "nothing before the server's position";
    // The server holds the first frame (10 bytes of cargo, 18 in the file).
    SmartPointer<Packet> position = packetOf(RP::AudioDataUploadSession::ServerPos);
    // Positions count bytes of the file, where a frame takes 8 more than its cargo: 10 + 8 = 18 is
    // the start of the second frame. The three together take 18 + 19 + 20 = 57.
    position->setInteger("bytePos", 18);
    serve(query, {position});
    query->sendRequests();
    pump(2);
    // One 320 for each of the two frames the server lacks. The last carries the third frame with
    // its 12 bytes.
    EXPECT_EQ(requestIDs(7), (std::vector<int>{318, 320, 320}));
    EXPECT_EQ(lastRequestAs(7, RP::AudioDataUploadSession::Data).getCargo().length, 12u);
    EXPECT_EQ(query->sendPos, datum->ext->audioData->totalBytes);
    SmartPointer<Packet> ack = packetOf(RP::AudioDataUploadSession::DataAck);
    // 20 lies within the second frame, so the acknowledgement is partial and the query goes on.
    ack->setInteger("bytePos", 20);
    serve(query, {ack});
    EXPECT_TRUE(active(query));
    ack->setInteger("bytePos", datum->ext->audioData->totalBytes);
    serve(query, {ack});
    EXPECT_FALSE(active(query));
    EXPECT_EQ(datum->uploadDataUserGUID, GUID());
}

// A position that is not the start of a frame must stop the sending without moving sendPos and
// without ending in a loop.
TEST_F(AudioClientTest, TheUploadStopsAtAFrameThatCannotBeRead) {
    Datum* datum = note(3, 3, true);
    clientPeer->userGUID = guidOf(0x99);
    datum->setUploadDataUserGUID(guidOf(0x99));
    auto* query = start<RepositoryClient::AudioDataUploadQuery>(datum);
    SmartPointer<Packet> position = packetOf(RP::AudioDataUploadSession::ServerPos);
    // Inside the first frame: nothing reads from there.
    position->setInteger("bytePos", 3);
    serve(query, {position});
    // Ends on its own: an endless retry would never return.
    query->sendRequests();
    pump(2);
    EXPECT_EQ(requestIDs(7), (std::vector<int>{318}));
    EXPECT_EQ(query->sendPos, 3u);
}

// The marks on the item name the user allowed to upload it. Both uploads compare that user with
// the connection's before sending, so the same calls send nothing at first and everything once the
// connection fits.
TEST_F(AudioClientTest, UploadsActOnlyThroughAConnectionOfTheMarkersUser) {
    clientPeer->userGUID = guidOf(0x98);
    Datum* datum = note(3, 3, true);
    datum->version = 2;
    datum->setUploadDataUserGUID(guidOf(0x99));
    datum->setUploadMetaUserGUID(guidOf(0x99));
    auto* frames = start<RepositoryClient::AudioDataUploadQuery>(datum);
    auto* meta = start<RepositoryClient::UploadDatumMetaQuery>(datum);
    SmartPointer<Packet> position = packetOf(RP::AudioDataUploadSession::ServerPos);
    // The position is accepted through the wrong connection as well. It is not sent again later,
    // so the frames sent below rely on the query having kept it.
    position->setInteger("bytePos", 0);
    serve(frames, {position});
    frames->sendRequests();
    meta->sendRequests();
    pump(2);
    EXPECT_EQ(requestIDs(7), (std::vector<int>{318}));
    EXPECT_TRUE(requestIDs(1).empty());

    // The same through a connection of the marker's user, signed in with a password: the
    // connection's own user stays empty, the server's answer names it.
    clientPeer->userGUID = GUID();
    // With the connection's own user empty, the user named by the server is the one compared with
    // the marks.
    clientPeer->setServerUserGUID(guidOf(0x99));
    frames->sendRequests();
    meta->sendRequests();
    pump(2);
    // The select packet from the start and one 320 for each of the 3 frames.
    EXPECT_EQ(requestIDs(7).size(), 4u);
    EXPECT_EQ(requestIDs(1), (std::vector<int>{200, 219, 201}));
}

} // namespace
} // namespace qen::test
