// qen::Datum's download state: starting and stopping, the maintenance step over a real client
// connection (automatic download once, pause with one block, the mobile-line rule, the 16 MiB
// pending-save stop, completion with the statistics line), the save step's statistics and the
// repair that ends the query, the download split into shares (their number, pause, stop,
// deletion and repair acting on every share, the statistics kept by the lead), the remote list,
// users, the voxel-change alarm, the markers and the deletion of local data.
#include "repo/qenDatum.h"

#include "core/types/qenPacket.h"
#include "net/qenScriptedService.h"
#include "repo/qenCubeCacheFixtures.h"
#include "repo/qenCubeCacheTestFixture.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenDatumSync.h"
#include "repo/qenDatumUser.h"
#include "repo/qenPoolTable.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryClient.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qen::test {
namespace {

namespace RP = RepositoryProtocol;
namespace logging = qen::logging;

// Drives the download state of a Datum against a scripted service. A test makes an item, gives it
// the client as a remote and starts a download; step then advances the clock and runs one
// maintenance step, after which the packets the service received can be read. Cube packets sent
// back to the port of the running query mark cubes as stored and feed its statistics. The split
// tests build on the same fixture with a volume large enough for a lead query with shares. The
// remaining tests cover remotes, users, voxel-change alarms, markers and deletion.
class FakeView : public DatumUserView {
public:
    int DatumUserView_getSlice() override { return 0; }
    int DatumUserView_getAxis() override { return 2; }
};

// Holds the repository, its cache directory and the helpers the tests share. The base class
// supplies the system, the scripted service and a client for the repository service.
class DatumDownloadTest : public ScriptedServiceTest<RepositoryClient> {
protected:
    DatumDownloadTest()
        : ScriptedServiceTest<RepositoryClient>(RP::ServiceName) {}

    void SetUp() override {
        ScriptedServiceTest<RepositoryClient>::SetUp();
        cacheDirectory = temp / "cache";
        ::mkdir(cacheDirectory.c_str(), 0700);
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
        // Counts the signals of the whole repository, so tests compare differences or start from a
        // fresh fixture.
        repository->signalDownloadChanged.connect([this] { ++downloadSignals; });
    }
    // The mobile-line delegate belongs to the system, so a handler that a test connected is
    // removed here. The repository is released before the base class takes down what it was set up
    // on.
    void TearDown() override {
        system().delegateIsMobileConnectionLine.clear();
        repository = nullptr;
        ScriptedServiceTest<RepositoryClient>::TearDown();
    }

    // An image item of 64 x 64 x 32 voxels: 2 x 2 x 1 cubes.
    Datum* volumeItem(uint64_t n = 1) {
        Datum* datum = repository->acquireDatum(guidOf(0xC0BE, n));
        datum->ext->image = imageExtension(64, 64, 32, 104);
        return datum;
    }
    // Sets the flags and the count together, as the two have to agree. No cube data is written;
    // the volume merely counts as complete.
    void storeAllCubes(Datum* datum) {
        DatumExtCube& cube = *datum->ext->cube;
        for (uint32_t i = 0; i < cube.m_totalCubes; ++i)
            cube.m_cubeFlags[i] = DatumExtCube::FlagStored;
        cube.m_storedCubeCount = cube.m_totalCubes;
    }
    // Packet IDs of the cube download session in the order the service received them, from all
    // queries together.
    std::vector<int> cubeRequests() const {
        std::vector<int> ids;
        for (const ScriptedService::Request& request : service->requests)
            if (request.sessionID == RP::CubeDownloadSession::SessionID)
                ids.push_back(request.packet->getID());
        return ids;
    }
    // Needs a running query, since the packets go to its port. After the pump has delivered them,
    // the drain works off what is waiting, so that stored cubes and statistics can be checked
    // right after the call.
    void serveCubes(Datum* datum, const std::vector<SmartPointer<Packet>>& packets) {
        for (const SmartPointer<Packet>& packet : packets)
            service->sendTo(serverPeer.get(), datum->getSync()->cubeDataQuery->getPort(), packet.get());
        pump(2);
        CubeCacheTest::drain(*datum->ext->cube);
    }
    // One maintenance step. The clock moves first and getTime is called so that the system takes
    // up the new time; the pump afterwards carries the requests to the service. Returns what
    // maintainDownload reports, true while the download runs.
    bool step(Datum* datum, bool paused = false, uint32_t ms = 250) {
        advanceClock(ms);
        system().getTime();
        const bool running = datum->maintainDownload(paused);
        pump(2);
        return running;
    }

    TemporaryDirectory temp;
    std::string cacheDirectory;
    SmartPointer<Repository> repository;
    int downloadSignals = 0;
};

TEST_F(DatumDownloadTest, StartingLogsOnlyANewBitAndNeverOverAnUpload) {
    Datum* datum = volumeItem();
    LogLines log;
    EXPECT_TRUE(datum->startDownload(0x1));
    // Repeating a bit that is already set succeeds but neither logs nor signals.
    EXPECT_TRUE(datum->startDownload(0x1));
    EXPECT_EQ(log.count(logging::Info, "starting download"), 1);
    EXPECT_EQ(datum->downloadMask, 1);
    // 0x3 contains one new bit, 0x2, which is enough for a second line and a second signal: two
    // signals for three calls.
    EXPECT_TRUE(datum->startDownload(0x3));
    EXPECT_EQ(log.count(logging::Info, "starting download"), 2);
    EXPECT_EQ(datum->downloadMask, 3);
    EXPECT_EQ(downloadSignals, 2);

    Datum* complete = volumeItem(2);
    complete->ext->cube = new DatumExtCube(complete);
    storeAllCubes(complete);
    log.clear();
    // For a complete volume the start succeeds without effect: there is nothing to fetch, so the
    // mask stays 0 and no line is logged.
    EXPECT_TRUE(complete->startDownload(0x1));
    EXPECT_EQ(complete->downloadMask, 0);
    EXPECT_TRUE(log.lines().empty());

    Datum* uploading = volumeItem(3);
    uploading->setUploadDataUserGUID(guidOf(0x99));
    // -1 stands for a missing access extension. The value is compared again below to show that a
    // refused start does not count as an access.
    const auto accessBefore = uploading->ext->access ? uploading->ext->access->lastAccess : -1;
    // A pending data upload refuses the download even with all bits requested.
    EXPECT_FALSE(uploading->startDownload(-1));
    EXPECT_EQ(uploading->downloadMask, 0);
    EXPECT_EQ(uploading->ext->access ? uploading->ext->access->lastAccess : -1, accessBefore);
}

TEST_F(DatumDownloadTest, TheAutomaticDownloadIsAppliedOnce) {
    struct Case {
        const char* name;
        int32_t policyBits;
        int32_t repositoryMask;
        int32_t expectedMask;
    };
    // The mask applied is what policy and repository both allow: 0x3 and 0x1 give 0x1.
    const Case cases[] = {
        {"both allow Wi-Fi", 0x3, 0x1, 0x1},
        {"the user allows nothing", 0x3, 0x0, 0x0},
        {"the policy allows nothing", 0x0, 0x3, 0x0},
    };
    uint64_t n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new item for each case, because autodownloadUsed stays set on an item.
        Datum* datum = volumeItem(++n);
        datum->ext->policy = new DatumExtPolicy();
        datum->ext->policy->cachedDownloadMask = c.policyBits;
        repository->autoDownloadMask = c.repositoryMask;
        // A paused step is enough to apply the automatic mask. The chance counts as used even
        // where the result is 0.
        datum->maintainDownload(true);
        EXPECT_EQ(datum->downloadMask, c.expectedMask);
        EXPECT_EQ(datum->autodownloadUsed, 1);
        // After a stop the next step must not start the download again, or a user could not end an
        // automatic one.
        datum->stopDownload();
        datum->maintainDownload(true);
        EXPECT_EQ(datum->downloadMask, 0) << "only once";
    }
}

TEST_F(DatumDownloadTest, ADownloadRunsPausesAndCompletesWithItsStatistics) {
    Datum* datum = volumeItem();
    EXPECT_TRUE(datum->startDownload(0x1));
    EXPECT_FALSE(step(datum)) << "no remote client yet";
    EXPECT_EQ(datum->downloadMask, 1) << "kept for the next step";
    // The mask was kept, so adding a remote is all the next step needs to begin.
    datum->addRemote(client.get());
    EXPECT_TRUE(step(datum));
    ASSERT_TRUE(datum->getSync()->cubeDataQuery);
    EXPECT_EQ(cubeRequests(), (std::vector<int>{310, 311}));
    // The first paused step sends 314 and the second adds nothing, while both report that the
    // download is not running.
    EXPECT_FALSE(step(datum, true));
    EXPECT_FALSE(step(datum, true));
    EXPECT_EQ(cubeRequests(), (std::vector<int>{310, 311, 314})) << "one block per pause";

    // The four cubes arrive: two DeltaRice-coded, one raw, one JPEG-coded.
    const uint32_t stepStart = system().frameTime.load();
    // The query takes its start time from the start of the step in which the first cubes arrive,
    // so that value is fixed before they are served.
    system().stepStartTime = stepStart;
    // 32 x 32 x 32 voxels of two bytes are 65,536 bytes, the decoded size of one cube.
    const std::string raw(32 * 32 * 32 * 2, '\x01');
    // The filler payloads never need to decode: the packet ID decides which counter goes up, and
    // 65,536 decoded bytes are counted for a cube whatever its payload. Received are 1000 + 3000 +
    // 65,536 + 500 = 70,036 bytes.
    serveCubes(datum, {cubePacket(0, 401, std::string(1000, 'a')), cubePacket(1, 401, std::string(3000, 'b')),
                       cubePacket(2, 400, raw), cubePacket(3, 405, std::string(500, 'c'))});
    // A reference into the running query. The completing step below drops that query, so nothing
    // may use the reference after it.
    RepositoryClient::DatumExtCubeDataQuery& query = *datum->getSync()->cubeDataQuery;
    EXPECT_EQ(query.startTime, stepStart);
    EXPECT_EQ(query.receivedBytes, 1000u + 3000u + raw.size() + 500u);
    EXPECT_EQ(query.decodedBytes, 4u * 65536u);
    EXPECT_EQ(query.losslessCubes, 2u);
    EXPECT_EQ(query.rawCubes, 1u);
    EXPECT_EQ(query.jpegCubes, 1u);

    // Completion, 2 s after the first saved cube.
    advanceClock(2000);
    system().getTime();
    LogLines log;
    const int signalsBefore = downloadSignals;
    // With the four cubes stored, this step finds nothing missing: it prints the statistics, drops
    // the query, clears the mask and signals once.
    EXPECT_FALSE(datum->maintainDownload(false));
    EXPECT_EQ(datum->downloadMask, 0);
    EXPECT_FALSE(datum->getSync()->cubeDataQuery);
    EXPECT_EQ(downloadSignals, signalsBefore + 1);
    // The line computed here with doubles, rounded as printf rounds.
    const double decoded = 262144, received = 1000 + 3000 + 65536 + 500, ms = 2000;
    char expected[400];
    // In numbers: 70,036 of 262,144 bytes is 26.7%. 256 kB decoded in 2 s is 128.000kB/s, and the
    // received bytes make 34.197kB/s.
    std::snprintf(
        expected, sizeof expected,
        "stopping download, %u bytes (%u bytes compressed, %.1f%% ratio) downloaded in %.1f seconds, "
        "speed: %.3fkB/s (%.3fkB/s), 1 raw cubes, 2 lossless cubes, 1 jpeg cubes",
        262144u, 70036u, 100 * received / decoded, ms / 1000, decoded / 1024 / (ms / 1000),
        received / 1024 / (ms / 1000));
    EXPECT_EQ(log.count(logging::Info, expected), 1) << expected;
}

TEST_F(DatumDownloadTest, AStatisticsLineOverNothingPrintsZeros) {
    Datum* datum = volumeItem();
    datum->addRemote(client.get());
    datum->startDownload(0x1);
    EXPECT_TRUE(datum->maintainDownload(false));
    LogLines log;
    // Stopped before a cube arrived, so decoded bytes and elapsed time are both 0. They are the
    // divisors of ratio and speed, and the line must still show zeros rather than a division by
    // zero.
    datum->stopDownload();
    EXPECT_EQ(
        log.count(logging::Info,
                  "stopping download, 0 bytes (0 bytes compressed, 0.0% ratio) downloaded in 0.0 seconds, "
                  "speed: 0.000kB/s (0.000kB/s), 0 raw cubes, 0 lossless cubes, 0 jpeg cubes"),
        1);
}

TEST_F(DatumDownloadTest, WithoutTheMobileBitAMobileLineDownloadsNothing) {
    // Handlers connected earlier go first, so that the one below alone gives the answer.
    system().delegateIsMobileConnectionLine.clear();
    system().delegateIsMobileConnectionLine.connect([] { return true; });
    Datum* datum = volumeItem();
    datum->addRemote(client.get());
    datum->startDownload(0x1);
    // Mask 0x1 does not cover a mobile line, so not even a query is made, although a remote is
    // there.
    EXPECT_FALSE(step(datum));
    EXPECT_FALSE(datum->getSync()->cubeDataQuery);
    EXPECT_TRUE(cubeRequests().empty());
    // -1 has all bits set, the mobile one included, so the same item may now download.
    datum->startDownload(-1);
    EXPECT_TRUE(step(datum));
    EXPECT_EQ(cubeRequests(), (std::vector<int>{310, 311}));
}

TEST_F(DatumDownloadTest, SixteenMebibytesWaitingToBeSavedHoldTheRequests) {
    Datum* datum = volumeItem();
    datum->addRemote(client.get());
    datum->startDownload(0x1);
    EXPECT_TRUE(step(datum));
    // The counter belongs to the cube pool and not to this item, so it is saved here and restored
    // at the end.
    const int64_t before = DatumExtCube::g_cubepool->m_pendingSaveBytes.load();
    // 16 x 1024 x 1024 = 16,777,216. At exactly this value the step still reports a running
    // download but sends nothing, so the count stays at two requests. One byte less lets the third
    // one out.
    DatumExtCube::g_cubepool->m_pendingSaveBytes = 16777216;
    EXPECT_TRUE(step(datum));
    EXPECT_EQ(cubeRequests().size(), 2u);
    DatumExtCube::g_cubepool->m_pendingSaveBytes = 16777215;
    EXPECT_TRUE(step(datum));
    EXPECT_EQ(cubeRequests().size(), 3u);
    DatumExtCube::g_cubepool->m_pendingSaveBytes = before;
}

TEST_F(DatumDownloadTest, ARepairEndsTheRunningQueryAndTheNextStepStartsAnother) {
    Datum* datum = volumeItem();
    datum->addRemote(client.get());
    datum->startDownload(0x1);
    EXPECT_TRUE(step(datum));
    // Keeps the query alive after the item has dropped it, so that its end state can be read. It
    // also makes the pointer comparison below meaningful, since the address of a freed query could
    // be used again.
    SmartPointer<RepositoryClient::DatumExtCubeDataQuery> first = datum->getSync()->cubeDataQuery;
    serveCubes(datum, {cubePacket(0, 401, std::string(100, 'a'))});
    // The flag alone does nothing yet; enableMemoryRepresentation carries out the repair and ends
    // the query.
    datum->ext->cube->m_needsRepair = true;
    EXPECT_TRUE(datum->ext->cube->enableMemoryRepresentation());
    EXPECT_FALSE(first->client) << "ended";
    EXPECT_FALSE(first->getError()) << "without error";
    EXPECT_FALSE(datum->getSync()->cubeDataQuery);
    // The download can therefore go on from the cubes already there instead of starting from
    // nothing.
    EXPECT_EQ(datum->ext->cube->m_storedCubeCount, 1u) << "the stored cube survives the repair";
    EXPECT_TRUE(step(datum));
    ASSERT_TRUE(datum->getSync()->cubeDataQuery);
    EXPECT_NE(datum->getSync()->cubeDataQuery.get(), first.get());
}

// The 512-cube volume: its download asks 32 cubes alone, then splits the cubes still missing
// over one share per 32, at most 16.
class SplitDatumDownloadTest : public DatumDownloadTest {
protected:
    using CubeQuery = RepositoryClient::DatumExtCubeDataQuery;

    // 512 / 32 = 16 cubes along two axes and 64 / 32 = 2 along the third: 16 x 16 x 2 = 512. The
    // cube extension is made at once so that tests can mark cubes as stored before the first step.
    // The download is already started on return.
    Datum* bigVolumeItem() {
        Datum* datum = repository->acquireDatum(guidOf(0xB16));
        datum->ext->image = imageExtension(512, 512, 64, 104);
        datum->ext->cube = new DatumExtCube(datum);
        datum->addRemote(client.get());
        datum->startDownload(0x1);
        return datum;
    }
    // The lead first, then its shares.
    static std::vector<CubeQuery*> queriesOf(Datum* datum) {
        std::vector<CubeQuery*> queries;
        // Without a running query the list stays empty. The pointers do not own the queries, so a
        // caller that needs them beyond a stop must take smart pointers.
        if (CubeQuery* lead = datum->getSync()->cubeDataQuery.get()) {
            queries.push_back(lead);
            for (const SmartPointer<CubeQuery>& share : lead->shares)
                queries.push_back(share.get());
        }
        return queries;
    }
    // The cube packet IDs the query sent, in order.
    std::vector<int> sentBy(const CubeQuery* query) const {
        // Lead and shares use the same session, so only the port tells their packets apart.
        return service->packetIDs(RP::CubeDownloadSession::SessionID, query->getPort());
    }
    // Sends the cubes to the port of one query, which may already have ended.
    void serveTo(CubeQuery* query, Datum* datum, const std::vector<uint32_t>& indexes) {
        for (uint32_t index : indexes)
            service->sendTo(serverPeer.get(), query->getPort(), cubePacket(index, 401, payload).get());
        pump(2);
        // The extension can be gone, as after deleteLocalData.
        if (datum->ext->cube)
            CubeCacheTest::drain(*datum->ext->cube);
    }
    // The first step asks alone; its cubes arrive; the next step splits.
    void startSplit(Datum* datum) {
        EXPECT_TRUE(step(datum));
        // Leaves only this helper when it fails; the calling test goes on and makes its own check
        // of the queries.
        ASSERT_EQ(queriesOf(datum).size(), 1u);
        CubeQuery* lead = queriesOf(datum)[0];
        // The indexes are copied into a separate vector, so that the loop does not depend on the
        // query's own list while the cubes are delivered.
        serveTo(lead, datum,
                std::vector<uint32_t>(lead->requestedIndexes.begin(), lead->requestedIndexes.end()));
        EXPECT_TRUE(step(datum));
    }

    const std::string payload = std::string(100, '\x07');
};

TEST_F(SplitDatumDownloadTest, TheCubesStillMissingAreSplitOneShareToThirtyTwo) {
    // The first 32 cubes go to the lead alone, and the remainder is divided by 32 and rounded up.
    // With none stored 480 are left, which makes 15 shares; with 10 stored 470 are left, again 15.
    // Of 65 missing cubes 33 are left, hence 2 shares. Of 64 missing 32 are left, which one query
    // can handle, so no share is made.
    const struct {
        uint32_t stored;
        size_t shares;
    } cases[] = {{0, 15}, {10, 15}, {512 - 65, 2}, {512 - 64, 0}, {512 - 40, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // A new repository for each case, because the item has the same GUID each time and would
        // otherwise keep its state.
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
        // Packets of the case before must not be counted for the queries of this one.
        service->requests.clear();
        Datum* datum = bigVolumeItem();
        // Marked from the last cube downwards; the count below must match the flags.
        for (uint32_t i = 0; i < c.stored; ++i)
            datum->ext->cube->m_cubeFlags[511 - i] = DatumExtCube::FlagStored;
        datum->ext->cube->m_storedCubeCount = c.stored;
        startSplit(datum);
        CubeQuery* lead = datum->getSync()->cubeDataQuery.get();
        ASSERT_TRUE(lead);
        ASSERT_EQ(lead->shares.size(), c.shares);
        if (c.shares == 0) {
            EXPECT_EQ(sentBy(lead), (std::vector<int>{310, 311, 311})) << "the lead goes on alone";
            datum->stopDownload();
            continue;
        }
        // After the split the lead has sent nothing beyond its first request; the new requests
        // come from the shares.
        EXPECT_EQ(sentBy(lead), (std::vector<int>{310, 311}));
        // Counts for each cube how many shares ask for it. The lead's own list is left out on
        // purpose.
        std::vector<int> asked(512, 0);
        for (const SmartPointer<CubeQuery>& share : lead->shares) {
            EXPECT_EQ(share->shareCount, c.shares);
            EXPECT_EQ(sentBy(share.get()), (std::vector<int>{310, 311}));
            for (unsigned index : share->requestedIndexes)
                ++asked[index];
        }
        // A missing cube must be asked for by exactly one share and an arrived one by none, so the
        // shares neither overlap nor leave a gap.
        for (uint32_t i = 0; i < 512; ++i)
            EXPECT_EQ(asked[i], datum->ext->cube->hasArrived(i) ? 0 : 1) << i;
        datum->stopDownload();
    }
}

TEST_F(SplitDatumDownloadTest, PauseStopAndRepairActOnEveryShare) {
    // The action runs on a download that is already split; runs tells whether the queries must
    // still have their client afterwards.
    struct Case {
        const char* name;
        std::function<void(Datum*)> act;
        bool runs;
    };
    const Case cases[] = {
        {"pause twice, then resume",
         [this](Datum* datum) {
             // What each query had sent before the pause, so that only what follows is judged.
             std::vector<std::vector<int>> before;
             for (CubeQuery* query : queriesOf(datum))
                 before.push_back(sentBy(query));
             EXPECT_FALSE(step(datum, true));
             EXPECT_FALSE(step(datum, true));
             const std::vector<CubeQuery*> queries = queriesOf(datum);
             for (size_t i = 0; i < queries.size(); ++i) {
                 std::vector<int> expected = before[i];
                 expected.push_back(314);
                 EXPECT_EQ(sentBy(queries[i]), expected) << "one block each, " << i;
             }
             EXPECT_TRUE(step(datum));
             // Begins at 1 to leave out the lead, whose 32 cubes have arrived. The shares still
             // wait for theirs and have to ask again with 311.
             for (size_t i = 1; i < queries.size(); ++i) {
                 std::vector<int> expected = before[i];
                 expected.insert(expected.end(), {314, 311});
                 EXPECT_EQ(sentBy(queries[i]), expected) << "re-armed, " << i;
             }
         },
         true},
        {"stop", [](Datum* datum) { datum->stopDownload(); }, false},
        {"delete the local data", [](Datum* datum) { datum->deleteLocalData(); }, false},
        {"repair",
         [](Datum* datum) {
             datum->ext->cube->m_needsRepair = true;
             EXPECT_TRUE(datum->ext->cube->enableMemoryRepresentation());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
        service->requests.clear();
        Datum* datum = bigVolumeItem();
        startSplit(datum);
        // Smart pointers, because the action may make the item drop its queries while their state
        // is still checked below.
        std::vector<SmartPointer<CubeQuery>> queries;
        for (CubeQuery* query : queriesOf(datum))
            queries.emplace_back(query);
        // The lead and 15 shares, as 480 cubes are left after the first 32.
        ASSERT_EQ(queries.size(), 16u);
        // A cube through a share counts in the lead's statistics, beside the lead's 32.
        CubeQuery& lead = *queries[0];
        // One cube for the fifth share. The lead then counts 32 + 1 = 33 cubes and 33 x 100 =
        // 3,300 bytes, while the share's own counters stay at 0.
        serveTo(queries[5].get(), datum, {queries[5]->requestedIndexes[0]});
        EXPECT_EQ(lead.losslessCubes, 33u);
        EXPECT_EQ(lead.receivedBytes, 3300u);
        EXPECT_EQ(queries[5]->losslessCubes, 0u);

        LogLines log;
        c.act(datum);
        for (const SmartPointer<CubeQuery>& query : queries)
            EXPECT_EQ(query->client != nullptr, c.runs) << query->share;
        if (c.runs)
            continue;
        if (std::string(c.name) != "repair") {
            EXPECT_EQ(log.count(logging::Info, "33 lossless cubes"), 1) << "the lead's statistics";
        }
        // Cubes on their way when the download ended are not kept.
        const uint32_t stored = datum->ext->cube ? datum->ext->cube->m_storedCubeCount : 0;
        // Index 200 goes to the former lead, the other cube to a former share. Both queries have
        // ended, so the stored count must not move; with the extension deleted it reads as 0
        // before and after.
        serveTo(queries[0].get(), datum, {200});
        serveTo(queries[7].get(), datum, {queries[7]->requestedIndexes[0]});
        EXPECT_EQ(datum->ext->cube ? datum->ext->cube->m_storedCubeCount : 0, stored);
        if (std::string(c.name) == "repair") {
            // The next step starts anew, asking alone for cubes still missing.
            EXPECT_TRUE(step(datum));
            const std::vector<CubeQuery*> next = queriesOf(datum);
            ASSERT_EQ(next.size(), 1u);
            // The old lead is still held, so the new query cannot have the same address by chance.
            EXPECT_NE(next[0], queries[0].get());
            EXPECT_EQ(next[0]->requestedIndexes.size(), 32u);
            for (unsigned index : next[0]->requestedIndexes)
                EXPECT_FALSE(datum->ext->cube->hasArrived(index)) << index;
        }
        datum->stopDownload();
    }
}

TEST_F(DatumDownloadTest, ACubeSavedWhileShownAsZerosAnnouncesAVoxelChange) {
    Datum* datum = volumeItem();
    datum->addRemote(client.get());
    datum->startDownload(0x1);
    EXPECT_TRUE(step(datum));
    // Cube 1 is handed out as zeros while missing; cube 0 is not in memory.
    ASSERT_NE(datum->ext->cube->loadCube(1, true, false), nullptr);
    // Nobody has been given the voxels of cube 0, so its arrival changes nothing that is shown.
    serveCubes(datum, {cubePacket(0, 401, std::string(100, 'a'))});
    EXPECT_FALSE(datum->imageModifiedPending);
    serveCubes(datum, {cubePacket(1, 401, std::string(100, 'b'))});
    EXPECT_TRUE(datum->imageModifiedPending);
    // The change is only scheduled here; the announcement itself comes when the alarm fires.
    EXPECT_TRUE(datum->imageModifiedAlarm && datum->imageModifiedAlarm->isScheduled());
    // The zeros handed out earlier must not stay in memory, or they would go on hiding the data
    // that has arrived.
    EXPECT_FALSE(datum->ext->cube->m_cubeFlags[1] & DatumExtCube::FlagInMemory)
        << "the next use loads the record";
}

TEST_F(DatumDownloadTest, TheRemoteListKeepsClearedEntriesUntilCleaned) {
    Datum* datum = volumeItem();
    LogLines log;
    datum->addRemote(nullptr);
    // A client without a peer cannot reach a server, so it is refused like a null pointer, but
    // with a warning instead of an error.
    SmartPointer<RepositoryClient> orphan(new RepositoryClient(nullptr, RP::ServiceName));
    datum->addRemote(orphan.get());
    EXPECT_EQ(log.count(logging::Error, "null repository client"), 1);
    EXPECT_EQ(log.count(logging::Warning, "repository client contains no peer"), 1);
    EXPECT_FALSE(datum->isRemoteAvailable());
    EXPECT_EQ(datum->getRemoteConnectionQuality(), 0.0f);

    datum->addRemote(client.get());
    // Adding the same client twice leaves one entry.
    datum->addRemote(client.get());
    EXPECT_EQ(datum->getSync()->remotes.size(), 1u);
    clientNetwork->connection(0)->quality = 0.25f;
    EXPECT_EQ(datum->getRemoteConnectionQuality(), 0.25f);
    datum->removeRemote(client.get());
    EXPECT_EQ(datum->getSync()->remotes.size(), 1u) << "cleared, not removed";
    // This call also cleans the list: the entry is still there on the line above and gone on the
    // line below.
    EXPECT_FALSE(datum->isRemoteAvailable());
    EXPECT_TRUE(datum->getSync()->remotes.empty());

    // A client that dies leaves a null entry behind.
    SmartPointer<RepositoryClient> second(new RepositoryClient(clientPeer.get(), RP::AudioServiceName));
    datum->addRemote(second.get());
    // Gives up the test's pointer to the client. The list does not keep its clients alive, so
    // asking for a remote must cope with the entry left behind.
    second = nullptr;
    EXPECT_FALSE(datum->isRemoteAvailable());
}

TEST_F(DatumDownloadTest, UsersAreListedAndAVolumeWithoutNodeRefusesThem) {
    Datum* plain = repository->acquireDatum(guidOf(5));
    FakeView view;
    // Values that addDatumUser has to reset to -1 and 0, so that a view does not bring along the
    // prediction of an earlier item.
    view.m_predictionAxis = 1;
    view.m_direction = -1;
    EXPECT_TRUE(plain->addDatumUser(&view));
    // The same view may be listed twice, and then one removal takes away one entry only. Adding
    // and removing must therefore come in pairs.
    EXPECT_TRUE(plain->addDatumUser(&view));
    EXPECT_EQ(view.m_predictionAxis, -1);
    EXPECT_EQ(view.m_direction, 0);
    EXPECT_EQ(plain->datumUsers.size(), 2u);
    EXPECT_TRUE(plain->shouldBeActive());
    plain->removeDatumUser(&view);
    EXPECT_EQ(plain->datumUsers.size(), 1u);
    plain->removeDatumUser(&view);
    // Removing a view that is no longer listed has no effect.
    plain->removeDatumUser(&view);
    EXPECT_TRUE(plain->datumUsers.empty());

    Datum* image = volumeItem();
    LogLines log;
    // An item with an image needs a cube node for its user. Without one the view is refused and
    // not listed, but the cube extension made during the attempt stays.
    EXPECT_FALSE(image->addDatumUser(&view));
    EXPECT_TRUE(image->datumUsers.empty());
    EXPECT_EQ(log.count(logging::Error, "cant retrieve datanode (cube)"), 1);
    EXPECT_TRUE(image->ext->cube) << "made on the way";
}

TEST_F(DatumDownloadTest, VoxelChangesAreAnnouncedOnceIn250Milliseconds) {
    Datum* datum = volumeItem();
    // Time 200000 plus 250 ms sets the due time to 200250. The calls at 200100 must not push it
    // back, or steady changes could delay the announcement without end.
    beginStep(200000);
    datum->postKovaImageModified(false);
    beginStep(200100);
    datum->postKovaImageModified(false);
    datum->postKovaImageModified(false);
    ASSERT_TRUE(datum->imageModifiedAlarm);
    EXPECT_EQ(datum->imageModifiedAlarm->getDue(), 200250u) << "the first call's schedule stands";
    // Alarms fire on the first step past their due time.
    setClock(200250);
    system().processEvents(0);
    EXPECT_TRUE(datum->imageModifiedPending);
    setClock(200251);
    system().processEvents(0);
    EXPECT_FALSE(datum->imageModifiedPending);

    datum->postKovaImageModified(false);
    // With true the change is announced at once. The pending flag and the schedule are cleared
    // too, so it is not announced a second time.
    datum->postKovaImageModified(true);
    EXPECT_FALSE(datum->imageModifiedPending);
    EXPECT_FALSE(datum->imageModifiedAlarm->isScheduled());

    datum->postKovaImageModified(false);
    // Freeing the caches also gives up a pending announcement and releases the alarm object,
    // whereas announcing only takes it off the schedule.
    datum->slotFreeCaches();
    EXPECT_FALSE(datum->imageModifiedPending);
    EXPECT_FALSE(datum->imageModifiedAlarm) << "released";
}

TEST_F(DatumDownloadTest, MarkersFollowCompletenessAndPendingUploads) {
    const GUID user = guidOf(0x99);
    Datum* note = repository->acquireDatum(guidOf(7));
    note->ext->audioInfo = new DatumExtAudioInfo();
    note->ext->audioInfo->totalFrames = 2;
    // One of the two markers is set, depending on completeness: the frames of this note are
    // missing, so it gets the data marker. The complete volume below gets the meta marker instead.
    note->setAllDownloadUserGUIDs(user);
    EXPECT_EQ(note->downloadMetaUserGUID, GUID());
    EXPECT_EQ(note->downloadDataUserGUID, user);

    Datum* complete = volumeItem();
    complete->ext->cube = new DatumExtCube(complete);
    storeAllCubes(complete);
    complete->setAllDownloadUserGUIDs(user);
    EXPECT_EQ(complete->downloadMetaUserGUID, user);
    EXPECT_EQ(complete->downloadDataUserGUID, GUID());

    Datum* uploading = volumeItem(2);
    uploading->setUploadMetaUserGUID(user);
    // A pending upload of the meta data alone is enough to keep both download markers empty.
    uploading->setAllDownloadUserGUIDs(user);
    EXPECT_EQ(uploading->downloadMetaUserGUID, GUID());
    EXPECT_EQ(uploading->downloadDataUserGUID, GUID());
}

TEST_F(DatumDownloadTest, DeletingLocalDataKeepsTheDataUploadAndTheMeta) {
    const GUID user = guidOf(0x99);
    Datum* datum = volumeItem();
    datum->ext->dicom = dicomExtension(0);
    datum->addRemote(client.get());
    datum->startDownload(0x1);
    EXPECT_TRUE(step(datum));
    serveCubes(datum, {cubePacket(0, 401, std::string(100, 'a'))});
    // Copied, because the extension that holds the path is gone after the deletion.
    const std::string path = datum->ext->cube->m_cacheFilePath;
    EXPECT_EQ(datum->getLocalReservedBytes(), datum->ext->cube->m_fileSize);
    EXPECT_GT(datum->getLocalReservedBytes(), 0u);
    // The fields are set directly to build a mix of markers: the upload marker has to survive the
    // deletion, while both download markers must be cleared.
    datum->uploadDataUserGUID = user;
    datum->downloadMetaUserGUID = user;
    datum->downloadDataUserGUID = user;
    datum->flags = Datum::FlagPacsUploadRunning | Datum::FlagPacsUploadSucceeded;
    datum->deleteLocalData();
    EXPECT_FALSE(datum->ext->cube);
    EXPECT_FALSE(datum->hasLocalData());
    EXPECT_FALSE(datum->getSync()->cubeDataQuery);
    EXPECT_EQ(datum->downloadMask, 0);
    EXPECT_EQ(datum->uploadDataUserGUID, user);
    EXPECT_EQ(datum->downloadMetaUserGUID, GUID());
    EXPECT_EQ(datum->downloadDataUserGUID, GUID());
    // Only the flag for a running upload is taken away; the record of a finished one stays.
    EXPECT_EQ(datum->flags, Datum::FlagPacsUploadSucceeded);
    EXPECT_TRUE(datum->ext->dicom);
    struct stat status;
    // stat gives 0 only for a path that exists.
    EXPECT_NE(::stat(path.c_str(), &status), 0) << "the cache file is gone";
    EXPECT_EQ(datum->getLocalReservedBytes(), 0u);
}

TEST_F(DatumDownloadTest, DeletingEverythingKeepsOnlyThePoolsFiles) {
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        const std::string file = cacheDirectory + (kept ? "/kept.dcm" : "/gone.dcm");
        std::ofstream(file) << "x";
        Datum* datum = repository->createDatum();
        datum->ext->file = new DatumExtFile(datum);
        datum->ext->file->poolGUID = guidOf(0x500);
        // The entry names the file behind the "#", which is how deleteAll finds what to remove
        // from disk.
        datum->ext->file->signatures.insert("sig#" + file);
        repository->poolTable = new PoolTable();
        // The item's pool is 0x500. In the kept case the table lists that pool with the keep-files
        // type; in the other it lists only 0x501, so nothing protects the file.
        repository->poolTable->pools.push_back({guidOf(kept ? 0x500 : 0x501), PoolTable::TypeKeepFiles});
        datum->deleteAll();
        // The extension goes in both cases; the pool decides only about the file on disk.
        EXPECT_FALSE(datum->ext->file);
        struct stat status;
        EXPECT_EQ(::stat(file.c_str(), &status) == 0, kept);
    }
}

} // namespace
} // namespace qen::test
