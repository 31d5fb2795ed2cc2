// qen::Repository's scheduling against the test server over loopback TCP: which items download
// (an open item pauses all others, else the first three run, paused downloads send a block),
// the sync pass with its thumbnail rule (one at a time, 100 ms apart, a query younger than 30 s
// holding the others), the finalising of edits (not while a recorder records), meta upload and
// download, a final item's meta marker, an empty client list, and an audio note fetched end to
// end after slotStartDownload.
#include "repo/qenRepository.h"

#include "core/types/qenBuffer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumSync.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRepositoryLoopbackFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen::test {
namespace {

// Holds an item open; a recorder while recording is set.
class Holder : public DatumUser {
public:
    bool DatumUser_isRecording() override { return recording; }
    bool recording = false;
};

class RepositorySchedulingTest : public RepositoryLoopbackTest {
protected:
    void TearDown() override {
        for (Repository* each : {repository.get(), audioRepository.get()})
            for (const SmartPointer<Datum>& datum : each->datums)
                datum->datumUsers.clear();
        RepositoryLoopbackTest::TearDown();
        DatumExtCube::g_cubepool = nullptr;
    }

    // The image service serves only count small volumes of 2 x 2 x 2 DeltaRice cubes.
    void serveSmallVolumes(int count) {
        images->served.clear();
        for (int i = 0; i < count; ++i)
            images->served.push_back(
                {Service::guidOf(0x100 + i), "CT", 104, 401, {64, 64, 64}, 32 * 32 * 32 * 2});
    }
    // Merges the image service's list into the repository; the items in list order.
    std::vector<Datum*> mergeList() {
        SmartPointer<RepositoryClient::RepositoryQuery> list = fetchList(imageClient.get());
        EXPECT_TRUE(list->complete);
        long long latest = 0;
        int fresh = 0;
        repository->mergeRemoteRepository(imageClient.get(), list->datums, latest, fresh);
        std::vector<Datum*> items;
        for (const SmartPointer<Datum>& datum : repository->datums)
            items.push_back(datum.get());
        return items;
    }
    List<WeakPointer<RepositoryClient>> clients(RepositoryClient* client) {
        List<WeakPointer<RepositoryClient>> list;
        list.emplace_back(client);
        return list;
    }
    static uint32_t stored(const Datum* datum) {
        return datum->ext->cube ? datum->ext->cube->m_storedCubeCount : 0;
    }
    static bool complete(const std::vector<Datum*>& items) {
        for (const Datum* datum : items)
            if (!datum->isLocalComplete())
                return false;
        return true;
    }
    // Moves the frame clock on by ms without touching the network.
    void wait(uint32_t ms) {
        advanceClock(ms);
        system().getTime();
    }
    // Pumps the hosts for at least ms of frame time, keeping the connection alive.
    void pumpFor(uint32_t ms) {
        const uint32_t from = system().frameTime;
        ASSERT_TRUE(pumpAdvancing([&] { return system().frameTime - from >= ms; }));
    }
    int thumbnailQueries(const std::vector<Datum*>& items) const {
        int count = 0;
        for (const Datum* datum : items)
            count += datum->getSync() && datum->getSync()->thumbnailQuery ? 1 : 0;
        return count;
    }
};

TEST_F(RepositorySchedulingTest, AnOpenItemsDownloadPausesAllOthersUntilItCompletes) {
    serveSmallVolumes(3);
    const std::vector<Datum*> items = mergeList();
    ASSERT_EQ(items.size(), 3u);
    Holder view;
    Datum* open = items[2];
    open->datumUsers.push_back(&view);
    ASSERT_TRUE(open->startDownload(-1));
    for (Datum* favourite : {items[0], items[1]})
        ASSERT_TRUE(favourite->addFavoriteOfUser(user())) << "which also wants the download";

    int steps = 0;
    ASSERT_TRUE(pumpAdvancing([&] {
        if (open->isLocalComplete())
            return true;
        ++steps;
        EXPECT_EQ(repository->sendDownloadRequests(user()), open->isLocalComplete() ? 0 : 1);
        for (Datum* favourite : {items[0], items[1]}) {
            EXPECT_FALSE(favourite->downloadActive);
            EXPECT_EQ(stored(favourite), 0u);
        }
        return false;
    }));
    EXPECT_GT(steps, 1);
    // The next steps let both favourites run side by side.
    EXPECT_EQ(repository->sendDownloadRequests(user()), 2);
    ASSERT_TRUE(pumpAdvancing([&] {
        repository->sendDownloadRequests(user());
        return complete(items);
    }));
    EXPECT_EQ(repository->sendDownloadRequests(user()), 0);
}

TEST_F(RepositorySchedulingTest, WithoutAnOpenItemTheFirstThreeRunAndTheOthersPause) {
    serveSmallVolumes(5);
    const std::vector<Datum*> items = mergeList();
    ASSERT_EQ(items.size(), 5u);
    for (Datum* datum : items)
        ASSERT_TRUE(datum->startDownload(-1));
    EXPECT_EQ(repository->sendDownloadRequests(user()), 3);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->downloadActive, i < 3) << i;
        EXPECT_EQ(items[i]->getSync()->cubeDataQuery != nullptr, i < 3) << i;
    }
    // The last two start only as the first ones finish; in the end all are complete.
    ASSERT_TRUE(pumpAdvancing([&] {
        const int running = repository->sendDownloadRequests(user());
        EXPECT_LE(running, 3);
        if (!items[0]->isLocalComplete() && !items[1]->isLocalComplete() && !items[2]->isLocalComplete()) {
            EXPECT_EQ(stored(items[3]) + stored(items[4]), 0u);
        }
        return complete(items);
    }));
}

TEST_F(RepositorySchedulingTest, OpeningAnItemPausesRunningDownloadsWithOneBlockEach) {
    // A volume of 4 x 4 x 4 cubes, so the others are still downloading when it opens.
    serveSmallVolumes(2);
    images->served.push_back({Service::guidOf(0x1FF), "CT", 104, 401, {128, 128, 128}, 32 * 32 * 32 * 2});
    std::vector<Datum*> items = mergeList();
    ASSERT_EQ(items.size(), 3u);
    for (Datum* datum : items)
        datum->startDownload(-1);
    EXPECT_EQ(repository->sendDownloadRequests(user()), 3);
    Holder view;
    Datum* open = items[0];
    open->datumUsers.push_back(&view);
    EXPECT_EQ(repository->sendDownloadRequests(user()), 1);
    for (Datum* other : {items[1], items[2]}) {
        if (other->isLocalComplete())
            continue;
        ASSERT_TRUE(other->getSync()->cubeDataQuery);
        EXPECT_TRUE(other->getSync()->cubeDataQuery->blockSent);
        EXPECT_FALSE(other->downloadActive);
    }
    open->datumUsers.clear();
    ASSERT_TRUE(pumpAdvancing([&] {
        repository->sendDownloadRequests(user());
        return complete(items);
    }));
}

TEST_F(RepositorySchedulingTest, OneThumbnailAtATimeAtLeastAHundredMillisecondsApart) {
    serveSmallVolumes(10);
    const std::vector<Datum*> items = mergeList();
    ASSERT_EQ(items.size(), 10u);
    const List<WeakPointer<RepositoryClient>> list = clients(imageClient.get());
    images->answerThumbnails = false;
    wait(200);
    repository->sendSyncRequests(list);
    EXPECT_EQ(thumbnailQueries(items), 1);
    EXPECT_TRUE(items[0]->getSync()->thumbnailQuery);
    // Neither at once, nor while that query is younger than 30 s.
    repository->sendSyncRequests(list);
    pumpFor(200);
    repository->sendSyncRequests(list);
    pumpFor(29000);
    repository->sendSyncRequests(list);
    EXPECT_EQ(thumbnailQueries(items), 1);
    pumpFor(1000);
    repository->sendSyncRequests(list);
    EXPECT_EQ(thumbnailQueries(items), 2) << "a query 30 s old holds nothing back";
    EXPECT_TRUE(items[1]->getSync()->thumbnailQuery);

    // Ended queries are released and the next item's starts.
    images->answerThumbnails = true;
    for (Datum* unanswered : {items[0], items[1]})
        unanswered->getSync()->thumbnailQuery->endQuery(nullptr);
    wait(101);
    repository->sendSyncRequests(list);
    EXPECT_EQ(thumbnailQueries(items), 1);
    ASSERT_TRUE(items[2]->getSync()->thumbnailQuery);
    // Ended at once, it still holds the next one back for 100 ms after its start.
    const uint32_t start = repository->lastThumbnailRequestTime;
    items[2]->getSync()->thumbnailQuery->endQuery(nullptr);
    wait(50);
    repository->sendSyncRequests(list);
    EXPECT_EQ(thumbnailQueries(items), 0) << "released, and none new within 100 ms";
    wait(51);
    repository->sendSyncRequests(list);
    EXPECT_EQ(thumbnailQueries(items), 1);
    EXPECT_TRUE(items[0]->getSync()->thumbnailQuery) << "the first item without a thumbnail again";
    EXPECT_EQ(repository->lastThumbnailRequestTime, start + 101);

    // Every item gets its thumbnail in the end.
    ASSERT_TRUE(pumpAdvancing([&] {
        wait(101);
        repository->sendSyncRequests(list);
        for (const Datum* datum : items)
            if (!datum->ext->thumb)
                return false;
        return true;
    }));
}

TEST_F(RepositorySchedulingTest, AnEditBecomesFinalOnceNothingRecordsAndIsUploaded) {
    serveSmallVolumes(1);
    Datum* edited = mergeList().front();
    Holder recorder;
    recorder.recording = true;
    edited->datumUsers.push_back(&recorder);
    edited->setUploadMetaUserGUID(user());
    const int32_t version = edited->version;
    const List<WeakPointer<RepositoryClient>> list = clients(imageClient.get());
    for (int pass = 0; pass < 5; ++pass) {
        repository->sendSyncRequests(list);
        pump(25);
    }
    EXPECT_EQ(edited->version, version) << "not while recording";
    EXPECT_FALSE(edited->finalVersion);

    recorder.recording = false;
    ASSERT_TRUE(pumpAdvancing([&] {
        repository->sendSyncRequests(list);
        return edited->uploadMetaUserGUID == GUID();
    }));
    EXPECT_EQ(edited->version, version + 1);
    EXPECT_TRUE(edited->finalVersion);
    ASSERT_FALSE(images->acknowledgedVersions.empty());
    EXPECT_EQ(images->acknowledgedVersions.back(), version + 1);
    repository->sendSyncRequests(list);
    EXPECT_FALSE(edited->getSync()->uploadMetaQuery) << "released once the marker is cleared";
}

TEST_F(RepositorySchedulingTest, MetaDownloadsTakeNewerVersionsAndEndForFinalItems) {
    serveSmallVolumes(2);
    const std::vector<Datum*> items = mergeList();
    ASSERT_EQ(items.size(), 2u);
    // An older local copy waits for the server's version 1.
    Datum* older = items[0];
    older->version = 0;
    older->setDownloadMetaUserGUID(user());
    // A final item has no newer version to fetch.
    Datum* final = items[1];
    final->finalVersion = true;
    final->setDownloadMetaUserGUID(user());
    const List<WeakPointer<RepositoryClient>> list = clients(imageClient.get());
    repository->sendSyncRequests(list);
    EXPECT_EQ(final->downloadMetaUserGUID, GUID());
    EXPECT_FALSE(final->getSync()->downloadMetaQuery);
    ASSERT_TRUE(older->getSync()->downloadMetaQuery);
    ASSERT_TRUE(pumpAdvancing([&] { return older->version == 1; }));
    EXPECT_TRUE(older->ext->image);
    EXPECT_EQ(repository->datums.size(), 2u) << "merged into the item itself";

    // Its marker cleared, an empty client list still ends and releases the query.
    older->setDownloadMetaUserGUID(GUID());
    SmartPointer<RepositoryClient::DownloadDatumMetaQuery> query = older->getSync()->downloadMetaQuery;
    repository->sendSyncRequests({});
    EXPECT_FALSE(older->getSync()->downloadMetaQuery);
    EXPECT_FALSE(DatumSync::isActive(query.get()));
}

TEST_F(RepositorySchedulingTest, AnEmptyClientListStartsNothingButFinalisesEdits) {
    serveSmallVolumes(2);
    const std::vector<Datum*> items = mergeList();
    Datum* edited = items[0];
    edited->setUploadMetaUserGUID(user());
    items[1]->setDownloadMetaUserGUID(user());
    const int32_t version = edited->version;
    wait(500);
    repository->sendSyncRequests({});
    EXPECT_EQ(edited->version, version + 1);
    EXPECT_TRUE(edited->finalVersion);
    for (const Datum* datum : items) {
        const DatumSync& sync = *datum->getSync();
        EXPECT_FALSE(sync.uploadMetaQuery || sync.downloadMetaQuery || sync.audioDataQuery ||
                     sync.audioUploadQuery);
    }
    // The thumbnail request goes through the item's own remote client, not the list.
    EXPECT_EQ(thumbnailQueries(items), 1);
}

TEST_F(RepositorySchedulingTest, AMarkerActsOnlyThroughAClientOfItsUser) {
    serveSmallVolumes(1);
    Datum* datum = mergeList().front();
    datum->setUploadMetaUserGUID(Service::guidOf(0x77));
    datum->version = 3;
    datum->finalVersion = true;
    repository->sendSyncRequests(clients(imageClient.get()));
    EXPECT_FALSE(datum->getSync()->uploadMetaQuery);
}

TEST_F(RepositorySchedulingTest, StartingAnAudioNotesDownloadFetchesItsMetaAndFrames) {
    const List<WeakPointer<RepositoryClient>> list = clients(audioClient.get());
    audioRepository->slotStartDownload(Service::audioNoteGUID(), user());
    Datum* note = audioRepository->getDatum(Service::audioNoteGUID());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->downloadMetaUserGUID, user());
    EXPECT_EQ(note->downloadDataUserGUID, user());
    EXPECT_TRUE(note->ext->access && note->ext->access->lastAccess != 0);
    ASSERT_TRUE(pumpAdvancing([&] {
        audioRepository->sendSyncRequests(list);
        return note->downloadMetaUserGUID == GUID() && note->downloadDataUserGUID == GUID();
    }));
    EXPECT_TRUE(note->finalVersion);
    ASSERT_TRUE(note->ext->audioData);
    EXPECT_TRUE(note->isLocalComplete());
    unsigned position = 0;
    for (uint32_t n = 0; n < Service::AudioFrames; ++n) {
        Buffer frame;
        ASSERT_TRUE(note->ext->audioData->readFrame(position, frame));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.data()), frame.length()),
                  Service::audioFrame(n));
    }
    // The audio repository keeps the note: it holds local data.
    EXPECT_FALSE(audioRepository->unmergeNotAvailableDatums());
    // A zero GUID starts nothing.
    audioRepository->slotStartDownload(GUID(), user());
    EXPECT_EQ(audioRepository->datums.size(), 1u);
}

} // namespace
} // namespace qen::test
