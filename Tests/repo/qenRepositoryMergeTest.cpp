// qen::Repository's merges: a received item taken into the local one step by step (a table of
// local and remote pairs), whole server lists with their offers, access, new count and latest
// import time, the removal of items nobody may see by usage, received contact lists, and the
// bad input a server may send (zero GUIDs, extreme versions, huge access lists, NaN policies,
// presentation states that differ only where equals does not look, a contact listed twice).
#include "repo/qenRepository.h"

#include "core/db/qenMemoryStore.h"
#include "core/io/qenDirectory.h"
#include "core/io/qenFile.h"
#include "core/types/qenGUID.h"
#include "core/types/qenSmartPointer.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "net/qenPeer.h"
#include "repo/qenCubeCacheFixtures.h"
#include "repo/qenCubeCacheTestFixture.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenDatumSync.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryClient.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace qen::test {
namespace {

const GUID User = guidOf(0x05E4, 1);
const GUID OtherUser = guidOf(0x05E4, 2);

class RepositoryMergeTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(5000);
        repository = new Repository(Repository::Usage::Main);
        // A connection object without a network: enough to be offered through and to name the
        // signed-in user.
        peer = new Peer(nullptr, nullptr, true);
        peer->userGUID = User;
        client = new RepositoryClient(peer.get(), RepositoryProtocol::ServiceName);
        repository->signalAboutToDelete.connect(
            [this](Datum* datum) { announced.push_back(datum->datumGUID); });
    }
    void TearDown() override {
        repository = nullptr;
        client = nullptr;
        peer = nullptr;
        DatumExtCube::g_cubepool = nullptr;
        FrameClockTest::TearDown();
    }

    static SmartPointer<Datum> item(uint64_t n, int32_t version = 1) {
        SmartPointer<Datum> datum(new Datum);
        datum->datumGUID = guidOf(0xDA, n);
        datum->version = version;
        return datum;
    }
    static SmartPointer<DatumExtMeta> meta(int64_t importTime) {
        SmartPointer<DatumExtMeta> extension(new DatumExtMeta);
        extension->importTime = importTime;
        return extension;
    }
    // A local item of the repository, written to no store.
    Datum* local(uint64_t n, int32_t version = 1) {
        Datum* datum = repository->acquireDatum(guidOf(0xDA, n));
        datum->version = version;
        return datum;
    }
    void merge(std::vector<SmartPointer<Datum>> list, long long& latest, int& fresh) {
        UnorderedMap<GUID, SmartPointer<Datum>> remote;
        for (SmartPointer<Datum>& datum : list)
            remote[datum->datumGUID] = datum;
        repository->mergeRemoteRepository(client.get(), remote, latest, fresh);
    }
    void merge(std::vector<SmartPointer<Datum>> list) {
        long long latest = 0;
        int fresh = 0;
        merge(std::move(list), latest, fresh);
    }
    std::vector<GUID> guids(const List<SmartPointer<Datum>>& list) const {
        std::vector<GUID> result;
        for (const SmartPointer<Datum>& datum : list)
            result.push_back(datum->datumGUID);
        return result;
    }

    SmartPointer<Repository> repository;
    SmartPointer<Peer> peer;
    SmartPointer<RepositoryClient> client;
    std::vector<GUID> announced;
};

// One pair of items and what the local one holds after the remote one was integrated.
struct IntegrateCase {
    const char* name;
    std::function<void(Datum& local, Datum& remote)> prepare;
    std::function<void(const Datum& local, const Datum& remote)> check;
    // Whether the local item is marked for the store afterwards.
    bool marked;
};

TEST_F(RepositoryMergeTest, IntegratesEachStepOfAReceivedItem) {
    const GUID creator = guidOf(0xC4EA);
    const IntegrateCase cases[] = {
        {"an older version keeps version and final mark but takes flags and creator",
         [&](Datum& l, Datum& r) {
             l.version = 5;
             l.finalVersion = true;
             r.version = 3;
             r.flags = 0x48;
             r.creatorUserGUID = creator;
         },
         [&](const Datum& l, const Datum&) {
             EXPECT_EQ(l.version, 5);
             EXPECT_TRUE(l.finalVersion);
             EXPECT_EQ(l.flags, 0x48);
             EXPECT_EQ(l.creatorUserGUID, creator);
         },
         true},
        {"an equal version with equal fields changes nothing",
         [](Datum& l, Datum& r) { l.version = r.version = 4; },
         [](const Datum& l, const Datum&) { EXPECT_EQ(l.version, 4); }, false},
        {"a newer version takes version and final mark",
         [](Datum& l, Datum& r) {
             l.version = 2;
             r.version = 3;
             r.finalVersion = true;
         },
         [](const Datum& l, const Datum&) {
             EXPECT_EQ(l.version, 3);
             EXPECT_TRUE(l.finalVersion);
         },
         true},
        {"version INT32_MIN is older than a never-versioned item",
         [](Datum& l, Datum& r) {
             l.version = -1;
             r.version = std::numeric_limits<int32_t>::min();
             r.finalVersion = true;
         },
         [](const Datum& l, const Datum&) {
             EXPECT_EQ(l.version, -1);
             EXPECT_FALSE(l.finalVersion);
         },
         false},
        {"version INT32_MAX is newer than any",
         [](Datum& l, Datum& r) {
             l.version = std::numeric_limits<int32_t>::max() - 1;
             r.version = std::numeric_limits<int32_t>::max();
         },
         [](const Datum& l, const Datum&) { EXPECT_EQ(l.version, std::numeric_limits<int32_t>::max()); },
         true},
        {"a newer version replaces the audio info",
         [](Datum& l, Datum& r) {
             l.ext->audioInfo = new DatumExtAudioInfo;
             r.ext->audioInfo = new DatumExtAudioInfo;
             r.version = 2;
         },
         [](const Datum& l, const Datum& r) { EXPECT_EQ(l.ext->audioInfo, r.ext->audioInfo); }, true},
        {"an equal version keeps the local audio info",
         [](Datum& l, Datum& r) {
             l.ext->audioInfo = new DatumExtAudioInfo;
             r.ext->audioInfo = new DatumExtAudioInfo;
         },
         [](const Datum& l, const Datum& r) {
             EXPECT_NE(l.ext->audioInfo, r.ext->audioInfo);
             EXPECT_TRUE(l.ext->audioInfo);
         },
         false},
        {"a local DICOM extension stays whatever the remote one holds",
         [](Datum& l, Datum& r) {
             l.ext->dicom = dicomExtension(0);
             r.ext->dicom = dicomExtension(2);
             r.ext->dicom->patientName = "Other^Name";
         },
         [](const Datum& l, const Datum&) { EXPECT_EQ(l.ext->dicom->patientName, "Doe^Jane"); }, false},
        {"missing descriptions are taken from remote",
         [](Datum&, Datum& r) {
             r.ext->image = imageExtension(64, 64, 1, 104);
             r.ext->dicom = dicomExtension(0);
             r.ext->thumb = thumbExtension(4);
             r.ext->uidIndexMap = new DatumExtUidIndexMap;
             r.ext->structuredReport = new DatumExtStructuredReport;
         },
         [](const Datum& l, const Datum& r) {
             EXPECT_EQ(l.ext->image, r.ext->image);
             EXPECT_EQ(l.ext->dicom, r.ext->dicom);
             EXPECT_EQ(l.ext->thumb, r.ext->thumb);
             EXPECT_EQ(l.ext->uidIndexMap, r.ext->uidIndexMap);
             EXPECT_EQ(l.ext->structuredReport, r.ext->structuredReport);
         },
         true},
        {"file, access, contact and audio data never come from remote",
         [](Datum&, Datum& r) {
             r.ext->file = new DatumExtFile(&r);
             r.ext->access = new DatumExtAccess;
             r.ext->access->users = {OtherUser};
             r.ext->contact = new DatumExtContact;
             r.ext->audioData = new DatumExtAudioData(&r);
         },
         [](const Datum& l, const Datum&) {
             EXPECT_FALSE(l.ext->file);
             EXPECT_FALSE(l.ext->access);
             EXPECT_FALSE(l.ext->contact);
             EXPECT_FALSE(l.ext->audioData);
         },
         false},
        {"a later import takes the meta and shows hidden items again",
         [](Datum& l, Datum& r) {
             l.ext->meta = meta(100);
             l.ext->access = new DatumExtAccess;
             l.ext->access->hides = {User, OtherUser};
             r.ext->meta = meta(200);
         },
         [](const Datum& l, const Datum& r) {
             EXPECT_EQ(l.ext->meta, r.ext->meta);
             EXPECT_TRUE(l.ext->access->hides.empty());
         },
         true},
        {"a newer version with the same import shows hidden items again",
         [](Datum& l, Datum& r) {
             l.ext->meta = meta(100);
             l.ext->access = new DatumExtAccess;
             l.ext->access->hides = {User};
             r.ext->meta = meta(100);
             r.version = 9;
         },
         [](const Datum& l, const Datum&) { EXPECT_TRUE(l.ext->access->hides.empty()); }, true},
        {"an earlier import with the same version keeps the hidden marks but takes the meta",
         [](Datum& l, Datum& r) {
             l.ext->meta = meta(300);
             l.ext->access = new DatumExtAccess;
             l.ext->access->hides = {User};
             r.ext->meta = meta(200);
         },
         [](const Datum& l, const Datum&) {
             EXPECT_EQ(l.ext->access->hides.size(), 1u);
             EXPECT_EQ(l.ext->meta->importTime, 200);
         },
         true},
        {"a presentation state differing only where equals does not look stays",
         [](Datum& l, Datum& r) {
             l.ext->presentationState = new DatumExtPresentationState;
             l.ext->presentationState->contentDescription = "mine";
             r.ext->presentationState = new DatumExtPresentationState;
             r.ext->presentationState->contentDescription = "theirs";
         },
         [](const Datum& l, const Datum&) {
             EXPECT_EQ(l.ext->presentationState->contentDescription, "mine");
         },
         false},
        {"a presentation state with another window is taken",
         [](Datum& l, Datum& r) {
             l.ext->presentationState = new DatumExtPresentationState;
             r.ext->presentationState = new DatumExtPresentationState;
             r.ext->presentationState->window = 77;
         },
         [](const Datum& l, const Datum& r) {
             EXPECT_EQ(l.ext->presentationState, r.ext->presentationState);
         },
         true},
        {"an equal policy stays, a different one is taken",
         [](Datum& l, Datum& r) {
             l.ext->policy = new DatumExtPolicy;
             l.ext->policy->deadlineTime = 60;
             r.ext->policy = new DatumExtPolicy;
             r.ext->policy->deadlineTime = 90;
         },
         [](const Datum& l, const Datum&) { EXPECT_EQ(l.ext->policy->deadlineTime, 90); }, true},
        {"a policy with NaN times is taken and nothing local is lost",
         [](Datum& l, Datum& r) {
             l.ext->dicom = dicomExtension(0);
             r.ext->policy = new DatumExtPolicy;
             r.ext->policy->localDeleteTime = std::nan("");
             r.ext->policy->deadlineTime = -std::numeric_limits<double>::infinity();
         },
         [](const Datum& l, const Datum& r) {
             EXPECT_EQ(l.ext->policy, r.ext->policy);
             EXPECT_TRUE(l.ext->dicom);
         },
         true},
    };
    for (const IntegrateCase& c : cases) {
        SCOPED_TRACE(c.name);
        repository = new Repository(Repository::Usage::Main);
        Datum* mine = local(1);
        mine->storeUpdatePending = false;
        SmartPointer<Datum> theirs = item(1);
        c.prepare(*mine, *theirs);
        EXPECT_EQ(repository->integrateDatumMeta(theirs.get()), mine);
        c.check(*mine, *theirs);
        EXPECT_EQ(mine->storeUpdatePending, c.marked);
        EXPECT_EQ(repository->datums.size(), 1u);
    }
}

TEST_F(RepositoryMergeTest, AVolumeTakenFromAListKeepsOnlyItsGridAndALocalOneStays) {
    TemporaryDirectory temp;
    repository->cacheDirectory = temp.path();
    // Remote: a volume whose record names a file and key of the server's making.
    SmartPointer<Datum> theirs = item(1);
    theirs->ext->image = imageExtension(64, 64, 64, 104);
    theirs->ext->cube = new DatumExtCube(theirs.get());
    theirs->ext->cube->m_cacheFilePath = temp / "cache_image_00000bad.qen";
    theirs->ext->cube->m_encryptionKey.generate();
    theirs->ext->cube->m_cubeFlags[0] = DatumExtCube::FlagStored;
    theirs->ext->cube->m_storedCubeCount = 1;
    Datum* mine = repository->integrateDatumMeta(theirs.get());
    ASSERT_NE(mine, nullptr);
    DatumExtCube& cube = *mine->ext->cube;
    EXPECT_EQ(cube.m_datum, mine) << "owned by the local item";
    EXPECT_EQ(cube.m_totalCubes, 8u);
    EXPECT_TRUE(cube.m_cacheFilePath.empty());
    EXPECT_TRUE(cube.m_encryptionKey.empty());
    EXPECT_EQ(cube.m_storedCubeCount, 0u);
    EXPECT_EQ(cube.m_cubeFlags[0], 0);

    // A local volume with its own file keeps file, key and flags against any list.
    cube.m_cacheFilePath = temp / "cache_image_0000000a.qen";
    cube.m_encryptionKey.generate();
    const std::string key(reinterpret_cast<const char*>(cube.m_encryptionKey.span().data),
                          cube.m_encryptionKey.span().length);
    cube.m_cubeFlags[3] = DatumExtCube::FlagStored;
    SmartPointer<Datum> again = item(1, 7);
    again->ext->image = theirs->ext->image;
    again->ext->cube = new DatumExtCube(again.get());
    again->ext->cube->m_cacheFilePath = temp / "cache_image_00000bad.qen";
    EXPECT_EQ(repository->integrateDatumMeta(again.get()), mine);
    EXPECT_EQ(mine->ext->cube.get(), &cube);
    EXPECT_EQ(cube.m_cacheFilePath, temp / "cache_image_0000000a.qen");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cube.m_encryptionKey.span().data),
                          cube.m_encryptionKey.span().length),
              key);
    EXPECT_EQ(cube.m_cubeFlags[3], DatumExtCube::FlagStored);
}

TEST_F(RepositoryMergeTest, AnImportRepositoryGivesEveryItemAFileSetAndAnImportTime) {
    repository = new Repository(Repository::Usage::Import);
    setClock(0);
    SmartPointer<Datum> withPolicy = item(1);
    withPolicy->ext->policy = new DatumExtPolicy;
    withPolicy->ext->policy->poolGUID = guidOf(0x9001);
    const int64_t before = system().getUTCDateTime();
    Datum* imported = repository->integrateDatumMeta(withPolicy.get());
    ASSERT_TRUE(imported->ext->file);
    EXPECT_TRUE(imported->ext->file->noFileNeeded);
    EXPECT_EQ(imported->ext->file->poolGUID, guidOf(0x9001));
    EXPECT_FALSE(imported->ext->policy);
    ASSERT_TRUE(imported->ext->meta);
    EXPECT_GE(imported->ext->meta->importTime, before);
    EXPECT_EQ(imported->ext->meta->importFailed, 0);

    // A remote meta extension is kept as it came.
    SmartPointer<Datum> withMeta = item(2);
    withMeta->ext->meta = meta(1234);
    EXPECT_EQ(repository->integrateDatumMeta(withMeta.get())->ext->meta->importTime, 1234);
}

TEST_F(RepositoryMergeTest, AZeroGUIDIsRefusedAndSkippedInAList) {
    LogLines log;
    SmartPointer<Datum> zero(new Datum);
    zero->version = 3;
    EXPECT_EQ(repository->integrateDatumMeta(zero.get()), nullptr);
    EXPECT_EQ(repository->integrateDatumMeta(nullptr), nullptr);
    EXPECT_EQ(log.count(logging::Error, "acquireDatum with 0-GUID called"), 1);
    merge({zero, item(5)});
    ASSERT_EQ(repository->datums.size(), 1u);
    EXPECT_EQ(repository->datums.front()->datumGUID, guidOf(0xDA, 5));
}

TEST_F(RepositoryMergeTest, AListOffersGrantsCountsNewImportsAndWithdrawsTheMissing) {
    SmartPointer<Datum> mine = item(1), state = item(2), other = item(3), early = item(4);
    mine->creatorUserGUID = User;
    mine->ext->meta = meta(500);
    state->ext->presentationState = new DatumExtPresentationState;
    state->ext->meta = meta(700);
    other->ext->meta = meta(600);
    early->ext->meta = meta(50);
    Datum* gone = local(9);
    gone->grantAccess(User);
    gone->grantAccess(OtherUser);
    client->sharePoolGUID = guidOf(0x5A);
    client->pacsUploadPoolGUID = guidOf(0x5B);

    long long latest = 100;
    int fresh = 10;
    merge({mine, state, other, early}, latest, fresh);
    EXPECT_EQ(latest, 700);
    EXPECT_EQ(fresh, 11) << "only the item of another creator that is no presentation state";
    EXPECT_EQ(repository->sharePoolGUID, guidOf(0x5A));
    EXPECT_EQ(repository->pacsUploadPoolGUID, guidOf(0x5B));
    // The listed items carry this merge's mark, the withdrawn one none.
    const uint64_t round = repository->getDatum(guidOf(0xDA, 1))->mergeRound;
    EXPECT_NE(round, 0u);
    EXPECT_NE(gone->mergeRound, round);
    for (uint64_t n : {1, 2, 3, 4}) {
        Datum* datum = repository->getDatum(guidOf(0xDA, n));
        ASSERT_NE(datum, nullptr) << n;
        EXPECT_TRUE(datum->hasAccess(User)) << n;
        EXPECT_EQ(datum->firstRemote(), client.get()) << n;
        EXPECT_EQ(datum->mergeRound, round) << n;
    }
    EXPECT_EQ(announced, std::vector<GUID>{gone->datumGUID});
    EXPECT_FALSE(gone->hasAccess(User));
    EXPECT_TRUE(gone->hasAccess(OtherUser));
    EXPECT_FALSE(gone->isRemoteAvailable());

    // The same lists again count nothing new and offer each item once: the list of clients does
    // not grow with the merges.
    for (int round = 0; round < 3; ++round)
        merge({mine, state, other, early}, latest, fresh);
    EXPECT_EQ(fresh, 11);
    EXPECT_EQ(repository->getDatum(guidOf(0xDA, 1))->getSync()->remotes.size(), 1u);
}

TEST_F(RepositoryMergeTest, NoListIsMergedWithoutASignedInUser) {
    LogLines log;
    local(1)->grantAccess(User);
    peer->userGUID = GUID();
    merge({});
    EXPECT_TRUE(repository->getDatum(guidOf(0xDA, 1))->hasAccess(User));
    EXPECT_TRUE(announced.empty());
    long long latest = 0;
    int fresh = 0;
    UnorderedMap<GUID, SmartPointer<Datum>> none;
    repository->mergeRemoteRepository(nullptr, none, latest, fresh);
    EXPECT_EQ(log.count(logging::Error, "merge"), 2);
}

TEST_F(RepositoryMergeTest, AListGrantsTheUserThatThePasswordSignInLearntFromTheServer) {
    // After a password sign-in only the server's answer names the user.
    peer->userGUID = GUID();
    peer->setServerUserGUID(User);
    merge({item(1)});
    EXPECT_TRUE(repository->getDatum(guidOf(0xDA, 1))->hasAccess(User));
}

TEST_F(RepositoryMergeTest, AnEmptyListRemovesAllButPendingUploads) {
    TemporaryDirectory temp;
    repository->cacheDirectory = temp.path();
    for (uint64_t n = 1; n <= 3; ++n)
        local(n)->grantAccess(User);
    Datum* uploading = repository->getDatum(guidOf(0xDA, 2));
    uploading->setUploadMetaUserGUID(User);
    // A volume file that removal deletes.
    Datum* volume = repository->getDatum(guidOf(0xDA, 3));
    volume->ext->image = imageExtension(32, 32, 32, 104);
    volume->ext->cube = new DatumExtCube(volume);
    volume->ext->cube->createFile();
    const std::string file = volume->ext->cube->m_cacheFilePath;
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(File::existsFile(file.c_str()));

    merge({});
    EXPECT_EQ(announced.size(), 3u);
    for (const SmartPointer<Datum>& datum : repository->datums)
        EXPECT_FALSE(datum->ext->access && datum->ext->access->users.count(User));
    announced.clear();
    repository->storePending = false;
    EXPECT_TRUE(repository->unmergeNotAvailableDatums());
    EXPECT_EQ(guids(repository->datums), std::vector<GUID>{guidOf(0xDA, 2)});
    EXPECT_EQ(guids(repository->removedDatums), (std::vector<GUID>{guidOf(0xDA, 1), guidOf(0xDA, 3)}));
    EXPECT_EQ(announced, (std::vector<GUID>{guidOf(0xDA, 1), guidOf(0xDA, 3)}));
    EXPECT_FALSE(File::existsFile(file.c_str()));
    EXPECT_TRUE(repository->storePending);
    EXPECT_EQ(repository->getDatum(guidOf(0xDA, 1)), nullptr);
    EXPECT_FALSE(repository->unmergeNotAvailableDatums()) << "nothing more to remove";
}

TEST_F(RepositoryMergeTest, EachUsageRemovesWhatItCanNoLongerShow) {
    struct Case {
        const char* name;
        Repository::Usage::Type usage;
        std::function<void(Datum&)> prepare;
        bool removed;
    };
    const Case cases[] = {
        {"main: nobody has access", Repository::Usage::Main, [](Datum&) {}, true},
        {"main: one user left", Repository::Usage::Main, [](Datum& d) { d.grantAccess(OtherUser); }, false},
        {"main: a meta upload pending", Repository::Usage::Main,
         [](Datum& d) { d.setUploadMetaUserGUID(User); }, false},
        {"contacts: nobody has access", Repository::Usage::Contacts, [](Datum&) {}, true},
        {"audio: no local data, no download marker", Repository::Usage::AudioNotes, [](Datum&) {}, true},
        {"audio: a meta download marker", Repository::Usage::AudioNotes,
         [](Datum& d) { d.setDownloadMetaUserGUID(User); }, false},
        {"audio: a data download marker", Repository::Usage::AudioNotes,
         [](Datum& d) { d.setDownloadDataUserGUID(User); }, false},
        {"audio: local frames", Repository::Usage::AudioNotes,
         [](Datum& d) {
             d.ext->audioInfo = new DatumExtAudioInfo;
             d.ext->audioData = new DatumExtAudioData(&d);
         },
         false},
        {"import: no file set", Repository::Usage::Import, [](Datum&) {}, true},
        {"import: a file set", Repository::Usage::Import,
         [](Datum& d) { d.ext->file = new DatumExtFile(&d); }, false},
        {"transient: never", Repository::Usage::Transient, [](Datum&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repository = new Repository(c.usage);
        SmartPointer<Datum> datum = item(1);
        repository->addDatum(datum.get());
        c.prepare(*datum);
        EXPECT_EQ(repository->unmergeNotAvailableDatums(), c.removed);
        EXPECT_EQ(repository->removedDatums.size(), c.removed ? 1u : 0u);
        EXPECT_EQ(repository->datums.size(), c.removed ? 0u : 1u);
    }
}

TEST_F(RepositoryMergeTest, WithdrawingAUserTakesItsAccessAndFavouritesOnly) {
    for (uint64_t n = 1; n <= 3; ++n) {
        Datum* datum = local(n);
        datum->grantAccess(User);
        datum->grantAccess(OtherUser);
        datum->addFavoriteOfUser(User);
    }
    repository->denyUserAccessToAllDatums(User);
    EXPECT_EQ(repository->datums.size(), 3u);
    for (const SmartPointer<Datum>& datum : repository->datums) {
        EXPECT_FALSE(datum->hasAccess(User));
        EXPECT_FALSE(datum->isFavoriteOfUser(User));
        EXPECT_TRUE(datum->hasAccess(OtherUser));
    }
    EXPECT_TRUE(announced.empty());
}

class ContactMergeTest : public RepositoryMergeTest {
protected:
    void SetUp() override {
        RepositoryMergeTest::SetUp();
        repository = new Repository(Repository::Usage::Contacts);
        repository->signalAboutToDelete.connect(
            [this](Datum* datum) { announced.push_back(datum->datumGUID); });
        received = new Repository(Repository::Usage::Contacts);
    }
    void TearDown() override {
        received = nullptr;
        RepositoryMergeTest::TearDown();
    }
    // A contact item as the contact list client makes it: the item's GUID is the user's.
    static SmartPointer<Datum> contact(uint64_t n, const char* name, int32_t flags = 0) {
        SmartPointer<Datum> datum(new Datum);
        datum->datumGUID = guidOf(0xC0, n);
        datum->ext->contact = new DatumExtContact;
        datum->ext->contact->userGUID = datum->datumGUID;
        datum->ext->contact->userName = name;
        datum->ext->contact->userFlags = flags;
        return datum;
    }
    Datum* localContact(uint64_t n, const char* name, std::initializer_list<GUID> users) {
        SmartPointer<Datum> datum = contact(n, name);
        repository->addDatum(datum.get());
        for (const GUID& user : users)
            datum->grantAccess(user);
        datum->storeUpdatePending = false;
        return datum.get();
    }
    void receive(std::initializer_list<SmartPointer<Datum>> contacts) {
        for (const SmartPointer<Datum>& datum : contacts)
            received->addDatum(datum.get());
    }

    SmartPointer<Repository> received;
};

TEST_F(ContactMergeTest, RenamedKeptMissingAndNewContacts) {
    Datum* renamed = localContact(1, "Ward 7", {User});
    Datum* same = localContact(2, "Lab", {User});
    Datum* dropped = localContact(3, "Old", {User});
    Datum* shared = localContact(4, "Shared", {User, OtherUser});
    SmartPointer<Datum> newName = contact(1, "Ward 7 East", 1);
    receive({newName, contact(2, "Lab"), contact(5, "New")});

    EXPECT_TRUE(repository->mergeContactRepository(User, received.get()));
    EXPECT_TRUE(received->datums.empty());
    EXPECT_EQ(newName->repository, nullptr) << "the found item left the received list";
    // The renamed contact keeps its item (and so its store entry) and takes name and flags.
    EXPECT_EQ(repository->getDatum(guidOf(0xC0, 1)), renamed);
    EXPECT_EQ(renamed->ext->contact->userName, "Ward 7 East");
    EXPECT_EQ(renamed->ext->contact->userFlags, 1);
    EXPECT_TRUE(renamed->storeUpdatePending);
    EXPECT_FALSE(same->storeUpdatePending) << "nothing changed";
    // A contact missing from the list and shared with nobody else leaves without an announcement.
    EXPECT_EQ(guids(repository->removedDatums), std::vector<GUID>{dropped->datumGUID});
    EXPECT_TRUE(announced.empty());
    // Shared with another user, it stays for that user.
    EXPECT_EQ(repository->getDatum(guidOf(0xC0, 4)), shared);
    EXPECT_FALSE(shared->hasAccess(User));
    EXPECT_TRUE(shared->hasAccess(OtherUser));
    Datum* added = repository->getDatum(guidOf(0xC0, 5));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->repository, repository.get());
    EXPECT_TRUE(added->hasAccess(User));
    EXPECT_TRUE(added->storeUpdatePending);
    EXPECT_EQ(guids(repository->datums),
              (std::vector<GUID>{guidOf(0xC0, 1), guidOf(0xC0, 2), guidOf(0xC0, 4), guidOf(0xC0, 5)}));

    // The same list again changes nothing.
    receive({contact(1, "Ward 7 East", 1), contact(2, "Lab"), contact(5, "New")});
    EXPECT_FALSE(repository->mergeContactRepository(User, received.get()));
    EXPECT_TRUE(received->datums.empty());
}

TEST_F(ContactMergeTest, ANewUserOfAKnownContactIsGranted) {
    Datum* known = localContact(1, "Ward 7", {OtherUser});
    receive({contact(1, "Ward 7")});
    EXPECT_TRUE(repository->mergeContactRepository(User, received.get()));
    EXPECT_TRUE(known->hasAccess(User));
    EXPECT_TRUE(known->storeUpdatePending);
}

TEST_F(ContactMergeTest, AContactListedTwiceIsMatchedOnceAndNeverAddedTwice) {
    LogLines log;
    Datum* known = localContact(1, "Ward 7", {User});
    receive({contact(1, "Ward 7 East"), contact(1, "Ward 7 West"), contact(2, "Twin"), contact(2, "Twin B")});
    EXPECT_TRUE(repository->mergeContactRepository(User, received.get()));
    // The first received entry renames the local item; the second would make a second item of the
    // same GUID, whose removal could erase the store entry of the first.
    EXPECT_EQ(known->ext->contact->userName, "Ward 7 East");
    EXPECT_EQ(guids(repository->datums), (std::vector<GUID>{guidOf(0xC0, 1), guidOf(0xC0, 2)}));
    EXPECT_EQ(repository->getDatum(guidOf(0xC0, 2))->ext->contact->userName, "Twin");
    EXPECT_EQ(log.count(logging::Warning, "contact listed twice"), 2);
    EXPECT_TRUE(received->datums.empty());
}

TEST_F(ContactMergeTest, ReceivedItemsWithoutContactAreDroppedAndLocalOnesWithoutLoseTheUser) {
    Datum* plain = repository->acquireDatum(guidOf(0xC0, 8));
    plain->grantAccess(User);
    plain->grantAccess(OtherUser);
    SmartPointer<Datum> noContact = item(9);
    receive({noContact});
    EXPECT_TRUE(repository->mergeContactRepository(User, received.get()));
    EXPECT_FALSE(plain->hasAccess(User));
    EXPECT_EQ(repository->getDatum(noContact->datumGUID), nullptr);
    EXPECT_TRUE(received->datums.empty());
    EXPECT_FALSE(repository->mergeContactRepository(User, nullptr));
    EXPECT_FALSE(repository->mergeContactRepository(User, repository.get()));
}

TEST_F(RepositoryMergeTest, AHugeAccessListOfARemoteItemIsNeverTaken) {
    Datum* mine = local(1);
    mine->grantAccess(OtherUser);
    SmartPointer<Datum> theirs = item(1, 2);
    theirs->ext->access = new DatumExtAccess;
    for (uint64_t n = 0; n < 100000; ++n)
        theirs->ext->access->users.insert(guidOf(0xACC, n));
    merge({theirs});
    EXPECT_EQ(mine->ext->access->users, (Set<GUID>{User, OtherUser}));
    EXPECT_EQ(mine->version, 2);
}

} // namespace
} // namespace qen::test

namespace qen::test {
namespace {

// A repository of 10 000 items in the local database takes a server list that changes 1 % of it:
// half of that withdrawn, a quarter in newer versions, a quarter new. After the removal and the
// throttled writes, the reopened repository holds exactly the merged items, and every volume file
// of an item that kept its access still validates.
class RepositoryMergeStoreTest : public FrameClockTest {
protected:
    static constexpr uint64_t Items = 10000;
    // Every 200th item is withdrawn, every 400th (from the 100th) comes in a newer version, as
    // many are new, every 500th holds a volume and every 1000th loses it.
    static constexpr uint64_t Withdrawn = Items / 200;
    static constexpr uint64_t Newer = Items / 400;
    static constexpr uint64_t Added = Items / 400;
    static constexpr uint64_t KeptVolumes = Items / 500 - Items / 1000;

    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(100000);
        cacheDirectory = temp / "cache";
        ::mkdir(cacheDirectory.c_str(), 0700);
        store = new SQLiteStore((temp / "store.qen").c_str(), true, nullptr);
        ASSERT_TRUE(store->good());
        root = Item(store.get());
        root.addString("pellix");
        root.addString("repository");
        DatumExtCube::g_cubepool = new DatumExtCube::CubePool(uint64_t(1) << 30);
    }
    void TearDown() override {
        repository = nullptr;
        store = nullptr;
        DatumExtCube::g_cubepool = nullptr;
        FrameClockTest::TearDown();
    }

    // Item n as the server lists it.
    static SmartPointer<Datum> listed(uint64_t n, int32_t version) {
        SmartPointer<Datum> datum(new Datum);
        datum->datumGUID = guidOf(0x10000, n);
        datum->version = version;
        datum->ext->image = imageExtension(32, 32, 32, 104);
        datum->ext->dicom = new DatumExtDICOM;
        datum->ext->dicom->patientName = String::format("Patient^%u", unsigned(n));
        datum->ext->meta = new DatumExtMeta;
        datum->ext->meta->importTime = 133000000000000000LL + int64_t(n);
        datum->ext->policy = new DatumExtPolicy;
        datum->ext->policy->deadlineTime = double(version);
        return datum;
    }
    // Stores one cube in the item's volume file through the receive path and the save pipeline.
    static void storeOneCube(Datum* datum) {
        DatumExtCube& cube = *datum->ext->cube;
        ASSERT_TRUE(cube.enableMemoryRepresentation());
        ASSERT_TRUE(
            cube.receivedCubeDataPacket(cubePacket(0, 400, cubePayload(0, cube.m_cubeByteSize)).get()));
        CubeCacheTest::drain(cube);
    }
    // Runs the per-tick step, a second apart, until every change is written.
    void writeThrottled() {
        for (int tick = 0; tick < 100000 && repository->storePending; ++tick) {
            advanceClock(1000);
            system().getTime();
            repository->processEvents();
        }
        ASSERT_FALSE(repository->storePending);
    }

    TemporaryDirectory temp;
    std::string cacheDirectory;
    SmartPointer<SQLiteStore> store;
    Item root;
    SmartPointer<Repository> repository;
};

TEST_F(RepositoryMergeStoreTest, AOnePercentChangeReachesTheStoreExactlyAndKeepsValidFiles) {
    repository = new Repository(Repository::Usage::Main, root, cacheDirectory.c_str());
    for (uint64_t n = 0; n < Items; ++n) {
        SmartPointer<Datum> datum = listed(n, 1);
        repository->addDatum(datum.get());
        datum->grantAccess(User);
        // Every 500th item holds a downloaded volume.
        if (n % 500 == 0) {
            datum->ext->cube = new DatumExtCube(datum.get());
            storeOneCube(datum.get());
        }
    }
    repository->slotSyncUnsaved();
    ASSERT_FALSE(repository->storePending);

    auto withdrawn = [](uint64_t n) { return n < Items && n % 200 == 0; };
    std::vector<SmartPointer<Datum>> list;
    for (uint64_t n = 0; n < Items + Added; ++n) {
        if (!withdrawn(n))
            list.push_back(listed(n, n % 400 == 100 ? 2 : 1));
    }
    Peer* peer = new Peer(nullptr, nullptr, true);
    SmartPointer<Peer> holdPeer(peer);
    peer->userGUID = User;
    SmartPointer<RepositoryClient> client(new RepositoryClient(peer, RepositoryProtocol::ServiceName));
    UnorderedMap<GUID, SmartPointer<Datum>> remote;
    for (SmartPointer<Datum>& datum : list)
        remote[datum->datumGUID] = datum;
    long long latest = 0;
    int fresh = 0;
    repository->mergeRemoteRepository(client.get(), remote, latest, fresh);
    EXPECT_EQ(fresh, int(Items + Added - Withdrawn));
    size_t marked = 0;
    for (const SmartPointer<Datum>& datum : repository->datums)
        marked += datum->storeUpdatePending;
    EXPECT_EQ(marked, Withdrawn + Newer + Added) << "only the changed items wait to be written";
    EXPECT_TRUE(repository->unmergeNotAvailableDatums());
    EXPECT_EQ(repository->datums.size(), size_t(Items - Withdrawn + Added));
    writeThrottled();

    // The file as it is now, read by a repository of its own.
    SmartPointer<Repository> reopened(new Repository(Repository::Usage::Main, root, cacheDirectory.c_str()));
    ASSERT_EQ(reopened->datums.size(), repository->datums.size());
    size_t volumes = 0;
    for (const SmartPointer<Datum>& merged : repository->datums) {
        Datum* read = reopened->getDatum(merged->datumGUID);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(payloadOf(*read->serialize()), payloadOf(*merged->serialize()));
        EXPECT_EQ(extensionRecords(*read), extensionRecords(*merged));
        if (merged->ext->cube) {
            ++volumes;
            EXPECT_TRUE(read->ext->cube->validateFile());
            EXPECT_EQ(read->ext->cube->m_storedCubeCount, 1u);
        }
    }
    EXPECT_EQ(volumes, KeptVolumes);
    for (uint64_t n = 0; n < Items; n += 500)
        EXPECT_EQ(reopened->getDatum(guidOf(0x10000, n)) == nullptr, withdrawn(n)) << n;
    // The withdrawn volumes' files are gone; the others are all there.
    size_t files = 0;
    Directory listing(cacheDirectory.c_str(), true);
    String name;
    bool isDirectory = false;
    while (listing.read(name, isDirectory))
        files += name.begins_with("cache_image_");
    EXPECT_EQ(files, KeptVolumes);
    reopened = nullptr;
}

TEST_F(RepositoryMergeStoreTest, TheTickAndTheLoadingRemoveWhatNobodySeesBeforeWriting) {
    repository = new Repository(Repository::Usage::Main, root, cacheDirectory.c_str());
    for (uint64_t n : {1, 2})
        repository->acquireDatum(guidOf(0x10000, n))->grantAccess(User);
    repository->slotSyncUnsaved();
    auto stored = [&](uint64_t n) {
        Item key = root;
        key.addString("data");
        key.addGUID(guidOf(0x10000, n));
        return key.exists();
    };
    ASSERT_TRUE(stored(1) && stored(2));

    repository->getDatum(guidOf(0x10000, 1))->denyAccess(User);
    advanceClock(1001);
    system().getTime();
    repository->processEvents();
    EXPECT_EQ(repository->getDatum(guidOf(0x10000, 1)), nullptr);
    EXPECT_TRUE(repository->removedDatums.empty());
    EXPECT_FALSE(stored(1)) << "erased by the same tick's write";
    EXPECT_TRUE(stored(2));

    // An entry nobody may see, left by an earlier run, leaves at loading.
    SmartPointer<Datum> orphan(new Datum);
    orphan->datumGUID = guidOf(0x10000, 3);
    Item key = root;
    key.addString("data");
    key.addGUID(orphan->datumGUID);
    orphan->writeToStore(key);
    repository = new Repository(Repository::Usage::Main, root, cacheDirectory.c_str());
    EXPECT_EQ(repository->getDatum(guidOf(0x10000, 3)), nullptr);
    EXPECT_NE(repository->getDatum(guidOf(0x10000, 2)), nullptr);
    repository->slotSyncUnsaved();
    EXPECT_FALSE(stored(3));
}

// A memory store that keeps, in order, every row written and every range erased. Its rows stay
// in one layer: these merges never roll back, and a memory store's transaction copies every row,
// which made each write of thousands of rows quadratic.
class RecordingStore : public MemoryStore {
public:
    void begin() override {}
    void commit() override {}
    void rollback() override { ADD_FAILURE() << "a merge rolled its writes back"; }
    void set(const Item& key, const Item& value) override {
        writes.push_back("set " + hexOf(bytesOf(key)) + " = " + hexOf(bytesOf(value)));
        MemoryStore::set(key, value);
    }
    void remove(const Item& from, const Item& to) override {
        writes.push_back("remove " + hexOf(bytesOf(from)) + " .. " + hexOf(bytesOf(to)));
        MemoryStore::remove(from, to);
    }
    // Every row, in key order.
    std::vector<std::string> rows() {
        std::vector<std::string> all;
        Item row;
        for (bool more = first(row); more; more = next(Item(row), row)) {
            Item* value = get(row);
            all.push_back(hexOf(bytesOf(row)) + " = " + (value ? hexOf(bytesOf(*value)) : "-"));
        }
        return all;
    }
    std::vector<std::string> writes;
};

// The merge of server lists against the same lists taken item by item through the public steps
// (integrateDatumMeta, addRemote, grantAccess, then withdrawing what the list lacks), as the merge
// was written before it fetched ahead and marked items by round: two repositories over stores
// of their own, the same lists, and after each list the same items, counts, announcements,
// store writes in the same order, and rows.
class MergeAsItemByItemTest : public FrameClockTest {
protected:
    struct Side {
        SmartPointer<RecordingStore> store;
        SmartPointer<Repository> repository;
        std::vector<GUID> announced;
        int changes = 0;
        long long latest = 0;
        int fresh = 0;
    };

    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(100000);
        peer = new Peer(nullptr, nullptr, true);
        peer->userGUID = User;
        client = new RepositoryClient(peer.get(), RepositoryProtocol::ServiceName);
        for (Side* side : {&merged, &stepped}) {
            side->store = new RecordingStore;
            Item root(side->store.get());
            root.addString("repository");
            side->repository = new Repository(Repository::Usage::Main, root, nullptr);
            side->repository->signalAboutToDelete.connect(
                [side](Datum* datum) { side->announced.push_back(datum->datumGUID); });
            side->repository->signalChanged.connect([side] { ++side->changes; });
        }
    }
    void TearDown() override {
        merged.repository = nullptr;
        stepped.repository = nullptr;
        client = nullptr;
        peer = nullptr;
        FrameClockTest::TearDown();
    }

    // Item n as a list of the given round describes it.
    static SmartPointer<Datum> listedItem(uint64_t n, int32_t version, int64_t importTime, double deadline) {
        SmartPointer<Datum> datum(new Datum);
        datum->datumGUID = guidOf(0xE0, n);
        datum->version = version;
        datum->creatorUserGUID = n % 5 == 0 ? User : OtherUser;
        datum->ext->image = imageExtension(16, 16, 8, 104);
        datum->ext->meta = new DatumExtMeta;
        datum->ext->meta->importTime = importTime;
        datum->ext->policy = new DatumExtPolicy;
        datum->ext->policy->deadlineTime = deadline;
        if (n % 9 == 0)
            datum->ext->presentationState = new DatumExtPresentationState;
        return datum;
    }

    // The old merge, step by step through the public calls.
    static void mergeItemByItem(Repository& repository, RepositoryClient* client,
                                UnorderedMap<GUID, SmartPointer<Datum>>& remoteItems, long long& latest,
                                int& fresh) {
        repository.pacsUploadPoolGUID = client->pacsUploadPoolGUID;
        repository.sharePoolGUID = client->sharePoolGUID;
        const long long previous = latest;
        std::set<const Datum*> listed;
        for (auto& [guid, remote] : remoteItems) {
            Datum* local = repository.integrateDatumMeta(remote.get());
            if (!local)
                continue;
            listed.insert(local);
            local->addRemote(client);
            local->grantAccess(User);
            if (const DatumExtMeta* meta = local->ext->meta.get()) {
                latest = std::max(latest, static_cast<long long>(meta->importTime));
                if (local->creatorUserGUID != User && !local->ext->presentationState &&
                    meta->importTime > previous)
                    ++fresh;
            }
        }
        for (const SmartPointer<Datum>& datum : repository.datums) {
            if (listed.count(datum.get()))
                continue;
            datum->removeRemote(client);
            repository.signalAboutToDelete.send(datum.get());
            datum->denyAccess(User);
        }
    }

    // What a side's repository holds, item by item in order.
    static std::vector<std::string> itemsOf(const Repository& repository) {
        std::vector<std::string> items;
        for (const SmartPointer<Datum>& datum : repository.datums) {
            std::string item = hexOf(std::string(reinterpret_cast<const char*>(datum->datumGUID.data()), 32));
            item += " v" + std::to_string(datum->version) + " f" + std::to_string(datum->flags);
            item += datum->storeUpdatePending ? " pending" : "";
            item += " remote " + std::to_string(datum->getSync() ? datum->getSync()->remotes.size() : 0);
            item += datum->isRemoteAvailable() ? "+" : "-";
            if (const DatumExtAccess* access = datum->ext->access.get()) {
                for (const auto* set : {&access->users, &access->hides, &access->favorites})
                    item += " set" + std::to_string(set->size()) + (set->count(User) ? "u" : "");
            }
            item += " " + hexOf(payloadOf(*datum->serialize()));
            for (const auto& [name, record] : extensionRecords(*datum))
                item += " " + name + ":" + hexOf(record);
            items.push_back(item);
        }
        return items;
    }

    // One list through both merges, the items compared after it, then unmerged and written.
    void mergeBoth(const std::vector<std::pair<GUID, SmartPointer<Datum>>>& list, const char* what) {
        SCOPED_TRACE(what);
        for (Side* side : {&merged, &stepped}) {
            UnorderedMap<GUID, SmartPointer<Datum>> remote;
            // The same entries in the same order of insertion: both maps walk alike.
            for (const auto& [guid, datum] : list)
                remote[guid] = datum;
            side->store->writes.clear();
            if (side == &merged)
                side->repository->mergeRemoteRepository(client.get(), remote, side->latest, side->fresh);
            else
                mergeItemByItem(*side->repository, client.get(), remote, side->latest, side->fresh);
        }
        EXPECT_EQ(itemsOf(*merged.repository), itemsOf(*stepped.repository));
        EXPECT_EQ(merged.latest, stepped.latest);
        EXPECT_EQ(merged.fresh, stepped.fresh);
        EXPECT_EQ(merged.announced, stepped.announced);
        EXPECT_EQ(merged.changes, stepped.changes);
        for (Side* side : {&merged, &stepped}) {
            side->repository->unmergeNotAvailableDatums();
            side->repository->slotSyncUnsaved();
        }
        EXPECT_EQ(itemsOf(*merged.repository), itemsOf(*stepped.repository));
        EXPECT_EQ(merged.store->writes, stepped.store->writes);
        EXPECT_EQ(merged.store->rows(), stepped.store->rows());
    }

    SmartPointer<Peer> peer;
    SmartPointer<RepositoryClient> client;
    Side merged;
    Side stepped;
};

TEST_F(MergeAsItemByItemTest, ListsThatAddChangeWithdrawAndGrantLeaveTheSameItemsAndStore) {
    constexpr uint64_t Items = 300;
    auto full = [](int round, uint64_t count, auto&& keep) {
        std::vector<std::pair<GUID, SmartPointer<Datum>>> list;
        for (uint64_t n = 1; n <= count; ++n) {
            if (!keep(n))
                continue;
            // Every 7th item a version newer per round, every 11th a later import, every 13th
            // another deadline.
            const int32_t version = n % 7 == 0 ? 1 + round : 1;
            const int64_t importTime = 1000 + int64_t(n) + (n % 11 == 0 ? 100 * round : 0);
            const double deadline = n % 13 == 0 ? double(round) : 0.0;
            SmartPointer<Datum> datum = listedItem(n, version, importTime, deadline);
            list.emplace_back(datum->datumGUID, datum);
        }
        return list;
    };
    auto all = [](uint64_t) { return true; };

    mergeBoth(full(0, Items, all), "the first list");
    // Local matters that the lists leave alone or that a newer version resets: hides, another
    // user's access, a pending upload that keeps an item nobody may see.
    for (Side* side : {&merged, &stepped}) {
        Repository& repository = *side->repository;
        for (uint64_t n = 1; n <= Items; n += 6)
            repository.getDatum(guidOf(0xE0, n))->hideByUser(User);
        for (uint64_t n = 2; n <= Items; n += 10)
            repository.getDatum(guidOf(0xE0, n))->grantAccess(OtherUser);
        repository.getDatum(guidOf(0xE0, 3))->uploadMetaUserGUID = User;
        repository.slotSyncUnsaved();
    }
    EXPECT_EQ(merged.store->rows(), stepped.store->rows());

    for (int round = 1; round <= 3; ++round) {
        // A share of the items withdrawn (another share each round, so some come back), and
        // new ones after the last.
        auto list = full(round, Items + 20 * round, [&](uint64_t n) { return n % 17 != uint64_t(round); });
        mergeBoth(list, "a list that changes, withdraws, returns and adds");
    }
    // Every item listed, one of them also under a second key: it counts once.
    {
        auto list = full(4, Items + 60, all);
        SmartPointer<Datum> again = listedItem(5, 9, 5000, 1.0);
        list.emplace_back(guidOf(0x77, 1), again);
        mergeBoth(list, "every item, one twice");
    }
    // All but one, and that one's place taken by the second key of another.
    {
        auto list = full(5, Items + 60, [](uint64_t n) { return n != 8; });
        SmartPointer<Datum> again = listedItem(9, 1, 1009, 0.0);
        list.emplace_back(guidOf(0x77, 2), again);
        mergeBoth(list, "one missing, another twice");
    }
    // Entries the merge passes over: no item, an item of the zero GUID.
    {
        auto list = full(6, 40, all);
        list.emplace_back(guidOf(0x77, 3), SmartPointer<Datum>());
        SmartPointer<Datum> zero(new Datum);
        list.emplace_back(guidOf(0x77, 4), zero);
        mergeBoth(list, "a short list with empty entries");
    }
    // Shorter than the merge reads ahead, then nothing.
    mergeBoth(full(7, 5, all), "five items");
    mergeBoth({}, "an empty list");
    mergeBoth(full(8, Items, all), "all again");
}

// Local items renamed behind the repository's back, with no new index: meeting an old GUID
// rebuilds the index, after which a GUID listed a few places on belongs to the first item of
// that GUID in the list, not necessarily to the one a search before the rebuild found.
TEST_F(MergeAsItemByItemTest, ItemsRenamedBehindTheRepositorysBackLeaveTheSameItemsAndStore) {
    constexpr uint64_t Items = 200;
    auto list = [](int32_t version) {
        std::vector<std::pair<GUID, SmartPointer<Datum>>> items;
        for (uint64_t n = 1; n <= Items; ++n) {
            SmartPointer<Datum> datum = listedItem(n, version, 1000 + int64_t(n), 0.0);
            items.emplace_back(datum->datumGUID, datum);
        }
        return items;
    };
    mergeBoth(list(1), "the first list");
    // The order in which a merge meets the listed items: the map's own, made as mergeBoth makes it.
    std::vector<GUID> met;
    {
        UnorderedMap<GUID, SmartPointer<Datum>> remote;
        for (const auto& [guid, datum] : list(2))
            remote[guid] = datum;
        for (const auto& entry : remote)
            met.push_back(entry.first);
    }
    // The renamed item is met first and takes the GUID met `apart` places later; both were added
    // in the order met, so the renamed one comes first in the list. One pair a merge: the first
    // rebuild takes in every rename made before it. Past the first places of a list, which the
    // merge meets before it searches ahead.
    const size_t apart[] = {1, 4, 9, 16};
    for (size_t k = 0; k < std::size(apart); ++k) {
        const GUID renamed = met.at(30 + 40 * k);
        const GUID taken = met.at(30 + 40 * k + apart[k]);
        for (Side* side : {&merged, &stepped})
            side->repository->getDatum(renamed)->datumGUID = taken;
        mergeBoth(list(int32_t(2 + k)), "a renamed item met before the item whose GUID it took");
    }
}

} // namespace
} // namespace qen::test
