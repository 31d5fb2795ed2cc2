// The repository client end to end over loopback TCP: a client signs in to a serving host that
// runs the test repository services, fetches the list of three studies, downloads every cube of
// each into its cache file through the items' download maintenance (each cube loads back to the
// server's voxels: exactly for DeltaRice, closely for the JPEG codings; a download split into
// shares asks for each cube once), fetches thumbnails, uploads meta data, stores an audio note's
// frames, and survives the server closing the connection mid-download: the next connection
// finishes the volume without losing a stored cube.
#include "repo/qenRepositoryClient.h"

#include "core/types/qenBuffer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumSync.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryLoopbackFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace qen::test {
namespace {

namespace RP = RepositoryProtocol;

class RepositoryEndToEndTest : public RepositoryLoopbackTest {
protected:
    // Runs the download maintenance of the items until none downloads any more.
    bool downloadAll(const std::vector<Datum*>& items) {
        return pumpAdvancing([&] {
            bool running = false;
            for (Datum* datum : items)
                running |= datum->downloadActive = datum->maintainDownload(false);
            return !running;
        });
    }
    // Every cube of the item loads back to the server's voxels, within tolerance.
    void expectServersVoxels(Datum* datum, const Service::Volume& volume, int tolerance) {
        DatumExtCube& cube = *datum->ext->cube;
        ASSERT_TRUE(cube.enableMemoryRepresentation());
        EXPECT_FALSE(cube.m_needsRepair);
        ASSERT_EQ(cube.m_cubeByteSize, volume.cubeBytes);
        const bool wide = volume.internalFormat == 104;
        for (uint32_t index = 0; index < cube.m_totalCubes; ++index) {
            const std::vector<unsigned char> expected = Service::cubeVoxels(volume, index);
            const unsigned char* loaded = cube.loadCube(index, true, false);
            ASSERT_NE(loaded, nullptr) << index;
            int worst = 0;
            for (uint32_t i = 0; i < volume.cubeBytes; i += wide ? 2 : 1) {
                const int a = wide ? loaded[i] | loaded[i + 1] << 8 : loaded[i];
                const int b = wide ? expected[i] | expected[i + 1] << 8 : expected[i];
                worst = std::max(worst, std::abs(a - b));
            }
            EXPECT_LE(worst, tolerance) << volume.modality << " cube " << index;
            cube.unloadCube(index);
        }
    }
};

TEST_F(RepositoryEndToEndTest, DownloadsTheListEveryVolumeThumbnailsAndAnAudioNote) {
    SmartPointer<RepositoryClient::RepositoryQuery> list = fetchList(imageClient.get());
    ASSERT_TRUE(list->complete);
    ASSERT_EQ(list->datums.size(), 3u);
    std::vector<Datum*> items;
    for (const Service::Volume& volume : Service::volumes()) {
        Datum* datum = adopt(*list, volume.guid, repository.get());
        ASSERT_NE(datum, nullptr) << volume.modality;
        EXPECT_EQ(String(datum->ext->dicom->modality), String(volume.modality));
        datum->addRemote(imageClient.get());
        EXPECT_TRUE(datum->startDownload(-1));
        items.push_back(datum);
    }
    ASSERT_TRUE(downloadAll(items));
    const int tolerances[] = {0, 12, 48};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(Service::volumes()[i].modality);
        EXPECT_TRUE(items[i]->isLocalComplete());
        EXPECT_EQ(items[i]->downloadMask, 0);
        struct stat status;
        ASSERT_EQ(::stat(items[i]->ext->cube->m_cacheFilePath.c_str(), &status), 0);
        EXPECT_EQ(uint64_t(status.st_size), items[i]->ext->cube->m_fileSize);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        expectServersVoxels(items[i], Service::volumes()[i], tolerances[i]);
    }
    // A cube still on its way is asked for again by the next request; a copy of a stored cube
    // ends that query and the next maintenance step starts another.
    EXPECT_GE(images->cubesSent, 512u + 4u + 4u);

    // Thumbnails and a meta upload.
    std::vector<SmartPointer<RepositoryClient::DatumExtThumbQuery>> thumbs;
    for (Datum* datum : items)
        thumbs.emplace_back(new RepositoryClient::DatumExtThumbQuery(imageClient.get(), datum));
    ASSERT_TRUE(pumpAdvancing([&] {
        for (auto& query : thumbs)
            if (query->client)
                return false;
        return true;
    }));
    for (Datum* datum : items)
        EXPECT_TRUE(datum->ext->thumb);
    Datum* edited = items[0];
    edited->increaseVersion(true);
    edited->setUploadMetaUserGUID(Service::guidOf(0x99));
    SmartPointer<RepositoryClient::UploadDatumMetaQuery> upload(
        new RepositoryClient::UploadDatumMetaQuery(imageClient.get(), edited));
    ASSERT_TRUE(pumpAdvancing([&] {
        upload->sendRequests();
        return !upload->client;
    }));
    EXPECT_EQ(images->acknowledgedVersions, std::vector<int32_t>{edited->version});
    EXPECT_EQ(edited->uploadMetaUserGUID, GUID());

    // The audio note's frames.
    SmartPointer<RepositoryClient::RepositoryQuery> notes = fetchList(audioClient.get());
    Datum* note = adopt(*notes, Service::audioNoteGUID(), audioRepository.get());
    ASSERT_NE(note, nullptr);
    note->setDownloadDataUserGUID(Service::guidOf(0x99));
    SmartPointer<RepositoryClient::DatumExtAudioDataQuery> frames(
        new RepositoryClient::DatumExtAudioDataQuery(audioClient.get(), note));
    ASSERT_TRUE(pumpAdvancing([&] { return !frames->client; }));
    ASSERT_TRUE(note->ext->audioData);
    EXPECT_EQ(note->ext->audioData->totalFrames, Service::AudioFrames);
    EXPECT_TRUE(note->isLocalComplete());
    EXPECT_EQ(note->downloadDataUserGUID, GUID());
    unsigned position = 0;
    for (uint32_t n = 0; n < Service::AudioFrames; ++n) {
        Buffer frame;
        ASSERT_TRUE(note->ext->audioData->readFrame(position, frame));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.data()), frame.length()),
                  Service::audioFrame(n));
    }
}

TEST_F(RepositoryEndToEndTest, ASplitDownloadFetchesEveryCubeOnce) {
    SmartPointer<RepositoryClient::RepositoryQuery> list = fetchList(imageClient.get());
    const Service::Volume& ct = Service::volumes()[0];
    Datum* datum = adopt(*list, ct.guid, repository.get());
    ASSERT_NE(datum, nullptr);
    datum->addRemote(imageClient.get());
    datum->startDownload(-1);
    SmartPointer<RepositoryClient::DatumExtCubeDataQuery> lead;
    size_t mostShares = 0;
    ASSERT_TRUE(pumpAdvancing([&] {
        const bool running = datum->downloadActive = datum->maintainDownload(false);
        if (DatumSync* record = datum->getSync(); record && record->cubeDataQuery) {
            if (!lead)
                lead = record->cubeDataQuery;
            EXPECT_EQ(record->cubeDataQuery, lead) << "one download from start to end";
            mostShares = std::max(mostShares, record->cubeDataQuery->shares.size());
        }
        return !running;
    }));
    EXPECT_TRUE(datum->isLocalComplete());
    EXPECT_EQ(mostShares, 15u) << "480 cubes after the first 32, in requests of 32 at once";
    EXPECT_EQ(images->cubesSent, 512u) << "none asked twice";
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->losslessCubes, 512u) << "every cube in the lead's statistics";
    EXPECT_FALSE(lead->client);
    EXPECT_TRUE(lead->shares.empty());
    expectServersVoxels(datum, ct, 0);
}

TEST_F(RepositoryEndToEndTest, TheNextConnectionFinishesAVolumeCutMidDownload) {
    images->closeAfterCubes = 150;
    SmartPointer<RepositoryClient::RepositoryQuery> list = fetchList(imageClient.get());
    const Service::Volume& ct = Service::volumes()[0];
    Datum* datum = adopt(*list, ct.guid, repository.get());
    ASSERT_NE(datum, nullptr);
    datum->addRemote(imageClient.get());
    datum->startDownload(-1);
    ASSERT_TRUE(pumpAdvancing([&] {
        datum->maintainDownload(false);
        return !clientPeer->isReady() && datum->ext->cube && datum->ext->cube->m_saveJobs.empty();
    }));
    const uint32_t storedBeforeCut = datum->ext->cube->m_storedCubeCount;
    EXPECT_GT(storedBeforeCut, 0u);
    EXPECT_LE(storedBeforeCut, 150u);
    EXPECT_FALSE(datum->maintainDownload(false)) << "no connection to download through";
    EXPECT_EQ(datum->downloadMask, -1) << "still wanted";
    std::vector<uint32_t> storedCubes;
    for (uint32_t i = 0; i < datum->ext->cube->m_totalCubes; ++i)
        if (datum->ext->cube->m_cubeFlags[i] & DatumExtCube::FlagStored)
            storedCubes.push_back(i);

    imageClient = nullptr;
    audioClient = nullptr;
    signIn();
    datum->addRemote(imageClient.get());
    ASSERT_TRUE(downloadAll({datum}));
    EXPECT_TRUE(datum->isLocalComplete());
    for (uint32_t index : storedCubes)
        EXPECT_TRUE(datum->ext->cube->m_cubeFlags[index] & DatumExtCube::FlagStored) << index;
    expectServersVoxels(datum, ct, 0);
}

} // namespace
} // namespace qen::test
