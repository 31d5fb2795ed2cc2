// qen::Repository's housekeeping: the two sort orders, deleting the volumes of the least recently
// used idle items by size and by number, the policies' local-delete times and deadlines (with the
// times a server may send that are no times), erasing everything, the storage totals, the sweep
// of stale cache files (paths spelt differently, a running save) and showing hidden items again.
// Deletions are checked on the files themselves.
#include "repo/qenRepository.h"

#include "core/io/qenFile.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenGUID.h"
#include "net/qenPeer.h"
#include "repo/qenCubeCacheFixtures.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenDatumSync.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRepositoryClient.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qen::test {
namespace {

// The user behind the access, favourites and hides of these tests; volume() grants it access, so
// hasAccess(User) starts out true for such an item.
const GUID User = guidOf(0x05E4, 1);
// Calendar ticks.
constexpr int64_t Minute = 600000000;
// With 600000000 ticks to the minute a tick is 100 ns, and a day comes to 864000000000 ticks,
// which needs the 64-bit type.
constexpr int64_t Day = 1440 * Minute;

// Adds nothing to its base: its address in an item's datumUsers is enough to make the item count
// as open.
class Holder : public DatumUser {};

// Gives each test a repository over a fresh cache directory, items built by hand with real files
// of known size, and a record of which items were announced for deletion and in what order. The
// housekeeping calls are then judged by that record, by the item's extensions and by the disk.
class RepositoryHousekeepingTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        readClock(5000);
        cacheDirectory = temp / "cache";
        ::mkdir(cacheDirectory.c_str(), 0700);
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
        // The connection belongs to this repository object, so a test that replaces the repository
        // has to connect again or announced stays empty.
        repository->signalAboutToDelete.connect([this](Datum* datum) { announced.push_back(number(datum)); });
        now = system().getUTCDateTime();
    }
    // The client was built on the raw peer pointer, so it is released before the peer. The cube
    // pool is global: it goes after the repository whose cubes may use it, and resetting it keeps
    // it from reaching the next test.
    void TearDown() override {
        repository = nullptr;
        client = nullptr;
        peer = nullptr;
        DatumExtCube::g_cubepool = nullptr;
        FrameClockTest::TearDown();
    }

    // Reads back the n given to guidOf as its second argument, so expectations can name items by
    // small numbers.
    static uint64_t number(const Datum* datum) { return datum->datumGUID.getWord(0); }
    // The number is written as eight hex digits: tag image and n = 1 give
    // cache_image_00000001.qen, while n = 10 would end in 0000000a.
    std::string cachePath(const char* tag, uint64_t n) const {
        return cacheDirectory + String::format("/cache_%s_%08x.qen", tag, unsigned(n));
    }
    // An item n with a volume whose cache file holds bytes (none for a negative count), last
    // accessed at lastAccess (0: never).
    Datum* volume(uint64_t n, int64_t lastAccess, long long bytes) {
        // The repository holds the item; the returned raw pointer is good only as long as that
        // repository, or its list of removed items, keeps it.
        Datum* datum = repository->acquireDatum(guidOf(0x40, n));
        datum->ext->image = imageExtension(32, 32, 32, 104);
        datum->ext->cube = new DatumExtCube(datum);
        datum->ext->access = new DatumExtAccess;
        datum->ext->access->lastAccess = lastAccess;
        datum->ext->access->users = {User};
        // A negative count leaves the path unset and the disk untouched, which differs from 0,
        // where an empty file exists.
        if (bytes >= 0) {
            datum->ext->cube->m_cacheFilePath = cachePath("image", n);
            // TemporaryDirectory::write takes a path relative to its root, so the absolute cache
            // directory is cut off; the + 1 drops the separator after it.
            temp.write("cache/" + cachePath("image", n).substr(cacheDirectory.size() + 1),
                       std::string(size_t(bytes), 'v'));
            // The file was written without the cube's knowledge, so its size has to be entered by
            // hand to match.
            datum->ext->cube->m_fileSize = uint64_t(bytes);
        }
        return datum;
    }
    // Asks the disk under the name cachePath() builds and not the cube's own path, so it still
    // answers after the cube has been deleted or its path respelt.
    bool hasFile(uint64_t n, const char* tag = "image") const {
        return File::existsFile(cachePath(tag, n).c_str());
    }
    std::vector<uint64_t> order() const {
        std::vector<uint64_t> numbers;
        for (const SmartPointer<Datum>& datum : repository->datums)
            numbers.push_back(number(datum.get()));
        return numbers;
    }
    // A remote client for the item, so that it counts as still offered.
    void offer(Datum* datum) {
        // Made at the first call and then shared, so several cases can offer items through one
        // client. The peer gets null for its first two arguments and is never connected.
        if (!client) {
            peer = new Peer(nullptr, nullptr, true);
            client = new RepositoryClient(peer.get(), RepositoryProtocol::ServiceName);
        }
        datum->addRemote(client.get());
    }

    TemporaryDirectory temp;
    std::string cacheDirectory;
    SmartPointer<Repository> repository;
    SmartPointer<Peer> peer;
    SmartPointer<RepositoryClient> client;
    // Numbers of the items in the order signalAboutToDelete named them; tests clear it between
    // runs.
    std::vector<uint64_t> announced;
    // Taken once in SetUp, so the ages given to items are exact relative to each other.
    int64_t now = 0;
};

TEST_F(RepositoryHousekeepingTest, SortsByAccessAndByInverseImportTime) {
    // n: last access, import time (-1: no meta extension).
    const struct {
        uint64_t n;
        int64_t access;
        int64_t import;
    } items[] = {{1, 300, 20}, {2, 0, -1}, {3, 100, 50}, {4, 300, -1}, {5, 0, 50}, {6, 200, 10}};
    for (const auto& row : items) {
        Datum* datum = volume(row.n, row.access, -1);
        // An import time of -1 leaves the meta extension out altogether, which is another case
        // than a meta extension holding a small time.
        if (row.import >= 0) {
            datum->ext->meta = new DatumExtMeta;
            datum->ext->meta->importTime = row.import;
        }
    }
    // Never accessed first (greater GUID first), then the most recent first, ties by greater GUID.
    repository->sortByAccessTime();
    // 5 and 2 were never accessed and lead, 5 having the greater GUID; 4 and 1 tie at 300 and
    // follow in the same manner, then 6 at 200 and 3 at 100.
    EXPECT_EQ(order(), (std::vector<uint64_t>{5, 2, 4, 1, 6, 3}));
    // With meta first, the latest import first, ties by greater GUID; without meta last.
    repository->sortByInverseImportTime();
    // 5 and 3 tie at import time 50, then come 1 at 20 and 6 at 10; 4 and 2 have no meta extension
    // and close the list.
    EXPECT_EQ(order(), (std::vector<uint64_t>{5, 3, 1, 6, 4, 2}));
    // Sorting moves the items within datums, so the lookup by GUID has to follow their new places.
    EXPECT_EQ(repository->getDatum(guidOf(0x40, 3))->datumGUID, guidOf(0x40, 3)) << "lookups still work";
}

TEST_F(RepositoryHousekeepingTest, NothingToFreeDeletesNothingButSorts) {
    LogLines log;
    volume(1, now - Day, 100);
    volume(2, 0, 100);
    // The smallest long long has no positive counterpart, so it also catches arithmetic that would
    // negate the amount.
    for (long long bytes : {0LL, -1LL, std::numeric_limits<long long>::min()}) {
        EXPECT_FALSE(repository->clientDeleteLeastUsedBySize(bytes, true)) << bytes;
        // The items were added as 1, 2; the never accessed 2 comes first only because the call
        // sorted before it found nothing to free.
        EXPECT_EQ(order(), (std::vector<uint64_t>{2, 1}));
    }
    EXPECT_TRUE(hasFile(1) && hasFile(2));
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(log.count(logging::Warning, "[FREESPACE]"), 0);
}

TEST_F(RepositoryHousekeepingTest, BySizeTakesTheLeastRecentlyUsedFirstAndNeverAccessedLast) {
    // The files hold 1000, 500 and 300 bytes for items 1, 2 and 3. A request of 1000 is met by
    // item 1 alone; 1001 needs item 2 as well, freeing 1500; 1601 exceeds that and takes item 3,
    // freeing 1800. The last row asks for 1048576 bytes and still expects true: the result tells
    // that something was deleted, not that the amount was reached.
    const struct {
        const char* name;
        long long bytes;
        std::vector<uint64_t> deleted;
        bool result;
    } rows[] = {
        {"the week-old file covers it", 1000, {1}, true},
        {"one more byte takes yesterday's too", 1001, {1, 2}, true},
        {"more than the two takes the never accessed last", 1601, {1, 2, 3}, true},
        {"more than all deletes all and reports it", 1 << 20, {1, 2, 3}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogLines log;
        // The previous row deleted volumes, so each row starts with a new repository, and volume()
        // writes the files afresh.
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
        repository->signalAboutToDelete.connect([this](Datum* datum) { announced.push_back(number(datum)); });
        announced.clear();
        // Added in another order than the deletions expected, so the outcome must come from the
        // access times and not from the place in the list.
        volume(2, now - Day, 500);
        volume(1, now - 7 * Day, 1000);
        volume(3, 0, 300);
        EXPECT_EQ(repository->clientDeleteLeastUsedBySize(row.bytes, false), row.result);
        EXPECT_EQ(announced, row.deleted);
        for (uint64_t n : {1, 2, 3}) {
            const bool gone = std::find(row.deleted.begin(), row.deleted.end(), n) != row.deleted.end();
            // The file and the cube extension have to go together: a file left behind frees no
            // space, and a cube left behind would refer to a file that is gone.
            EXPECT_EQ(hasFile(n), !gone) << n;
            EXPECT_EQ(!repository->getDatum(guidOf(0x40, n))->ext->cube, gone) << n;
        }
        // One warning for a run, however many volumes it deletes.
        EXPECT_EQ(log.count(logging::Warning, "[FREESPACE] deleting datasets because of freespace depleted"),
                  1);
        EXPECT_EQ(repository->datums.size(), 3u) << "the items stay";
    }
}

TEST_F(RepositoryHousekeepingTest, BySizeSparesOpenItemsAndFavouritesAndCountsAFilelessVolumeAsNothing) {
    Holder holder;
    Datum* open = volume(1, now - 9 * Day, 800);
    open->datumUsers.push_back(&holder);
    Datum* favourite = volume(2, now - 8 * Day, 800);
    favourite->ext->access->favorites = {User};
    // The oldest item the walk may take, yet it adds 0 to the bytes freed.
    volume(3, now - 7 * Day, -1); // a volume without a file
    volume(4, now - Day, 100);
    Datum* plain = repository->acquireDatum(guidOf(0x40, 5)); // no volume at all
    plain->updateLastAccess();

    // 1 MiB is more than the files hold together, so the walk cannot stop early and visits every
    // candidate.
    EXPECT_TRUE(repository->clientDeleteLeastUsedBySize(1 << 20, false));
    EXPECT_EQ(announced, (std::vector<uint64_t>{3, 4})) << "the fileless one frees nothing, the walk goes on";
    EXPECT_TRUE(hasFile(1) && hasFile(2));
    announced.clear();
    // With true as the second argument favourites may be taken too, while an open item is still
    // spared.
    EXPECT_TRUE(repository->clientDeleteLeastUsedBySize(1 << 20, true));
    EXPECT_EQ(announced, std::vector<uint64_t>{2});
    EXPECT_TRUE(hasFile(1));
    EXPECT_FALSE(hasFile(2));
    // The holder lives on the test's stack and ends before TearDown releases the repository, so
    // its pointer must leave the item first.
    open->datumUsers.clear();
}

TEST_F(RepositoryHousekeepingTest, ByNumberKeepsTheMostRecentAndSkipsPendingUploads) {
    repository = new Repository(Repository::Usage::AudioNotes);
    repository->cacheDirectory = cacheDirectory;
    repository->signalAboutToDelete.connect([this](Datum* datum) { announced.push_back(number(datum)); });
    // 300 audio notes accessed one minute apart (n = 1 the most recent); every 30th waits for
    // its upload.
    for (uint64_t n = 1; n <= 300; ++n) {
        // Built by hand and not through volume(), since a note carries audio data in place of a
        // cube. The repository keeps the item once the local pointer ends.
        SmartPointer<Datum> note(new Datum);
        note->datumGUID = guidOf(0xA0, n);
        note->ext->audioInfo = new DatumExtAudioInfo;
        note->ext->audioData = new DatumExtAudioData(note.get());
        note->ext->access = new DatumExtAccess;
        // A greater n means a longer time since the last access: n = 300 is five hours old.
        note->ext->access->lastAccess = now - int64_t(n) * Minute;
        if (n % 30 == 0)
            note->uploadDataUserGUID = User;
        repository->addDatum(note.get());
    }
    EXPECT_TRUE(repository->clientDeleteLeastUsedByNumber(256));
    // The 290 without upload: the 256 most recently accessed keep their data.
    std::vector<uint64_t> expected;
    // Notes waiting for an upload do not use up any of the 256 kept places. Up to n = 264 there
    // are 8 of them, so 264 is the 256th note counted; 265 to 299 without 270 remain, 34 notes.
    // They are expected in rising n, thus the more recent first, the reverse of the order when
    // freeing by size.
    int counted = 0;
    for (uint64_t n = 1; n <= 300; ++n) {
        if (n % 30 == 0)
            continue;
        if (++counted > 256)
            expected.push_back(n);
    }
    EXPECT_EQ(announced, expected);
    for (uint64_t n = 30; n <= 300; n += 30)
        EXPECT_TRUE(repository->getDatum(guidOf(0xA0, n))->ext->audioData) << n;
    announced.clear();
    // The 256 kept notes are exactly the limit now, and the 10 waiting for upload still do not
    // count, so a second run has nothing to do.
    EXPECT_FALSE(repository->clientDeleteLeastUsedByNumber(256)) << "nothing more beyond the kept";
    EXPECT_TRUE(announced.empty());
}

// One item with a policy and what a run of clientDeleteOutdatedLocal does with it.
struct PolicyCase {
    const char* name;
    // Alters an item that volume() made with a last access one minute ago, an empty policy and no
    // client offering it. The time passed in is read anew for the case.
    std::function<void(Datum&, DatumExtPolicy&, int64_t now)> prepare;
    bool force;
    // True when data was deleted or access was ended; a run that merely restarts the access clock
    // of an open item reports false.
    bool result;
    bool dataKept;
    bool accessKept;
};

TEST_F(RepositoryHousekeepingTest, PoliciesDeleteLocalDataAndEndAccessWhenDue) {
    Holder holder;
    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    // The limit is a double in minutes, the age is in ticks. 1e300 minutes times 600000000 lies
    // far outside int64_t, and converting such a double, or a NaN, is undefined in C++, so the
    // value has to be checked before it is converted.
    auto localDelete = [](double minutes, int64_t since) {
        return [=](Datum& d, DatumExtPolicy& p, int64_t now) {
            p.localDeleteEnabled = 1;
            p.localDeleteTime = minutes;
            d.ext->access->lastAccess = now - since;
        };
    };
    // Counts from the import and not from the last access. With a limit of 60 the cases expect
    // nothing at 89 minutes and expiry at 91, so the item outlives the bare limit by a margin that
    // ends between those two.
    auto deadline = [](double minutes, int64_t sinceImport) {
        return [=](Datum& d, DatumExtPolicy& p, int64_t now) {
            p.deadlineEnabled = 1;
            p.deadlineTime = minutes;
            // volume() makes no meta extension, and without one there is no import time to count
            // from.
            d.ext->meta = new DatumExtMeta;
            d.ext->meta->importTime = now - sinceImport;
        };
    };
    const PolicyCase cases[] = {
        {"no rule enabled", [](Datum&, DatumExtPolicy& p, int64_t) { p.localDeleteTime = 0; }, true, false,
         true, true},
        {"local delete at once, still offered",
         [this](Datum& d, DatumExtPolicy& p, int64_t) {
             // The time keeps its default, and an access one minute ago is already due.
             p.localDeleteEnabled = 1;
             // A client that still offers the item lets the user keep access after the local data
             // is gone; the next case omits it and loses both. The timed case after that has no
             // client either and yet keeps access, so this loss belongs to the rule that deletes
             // at once.
             offer(&d);
         },
         true, true, false, true},
        {"local delete at once, offered no more",
         [](Datum&, DatumExtPolicy& p, int64_t) { p.localDeleteEnabled = 1; }, true, true, false, false},
        {"local delete after a day, accessed two days ago", localDelete(1440, 2 * Day), true, true, false,
         true},
        {"local delete after a day, accessed an hour ago", localDelete(1440, 60 * Minute), true, false, true,
         true},
        {"local delete after a day, never accessed",
         [](Datum& d, DatumExtPolicy& p, int64_t) {
             p.localDeleteEnabled = 1;
             p.localDeleteTime = 1440;
             // 0 means never accessed. Taken as a time it would lie far more than 1440 minutes
             // back and the item would wrongly be due.
             d.ext->access->lastAccess = 0;
         },
         true, false, true, true},
        {"a NaN local-delete time is never due", localDelete(nan, 1000 * Day), true, false, true, true},
        {"an infinite local-delete time is never due", localDelete(infinity, 1000 * Day), true, false, true,
         true},
        {"a negative local-delete time is never due", localDelete(-5, 1000 * Day), true, false, true, true},
        {"a local-delete time beyond 64-bit ticks is never due", localDelete(1e300, 1000 * Day), true, false,
         true, true},
        {"a last access so far in the past that the difference overflows is due",
         [](Datum& d, DatumExtPolicy& p, int64_t) {
             p.localDeleteEnabled = 1;
             p.localDeleteTime = 1;
             // now minus this value is greater than the largest int64_t; were it to wrap, the age
             // would turn negative and the item would never be due.
             d.ext->access->lastAccess = std::numeric_limits<int64_t>::min();
         },
         true, true, false, true},
        {"deadline 60: 91 minutes after the import", deadline(60, 91 * Minute), true, true, false, false},
        {"deadline 60: 89 minutes after the import", deadline(60, 89 * Minute), true, false, true, true},
        {"a NaN deadline never expires", deadline(nan, 1000 * Day), true, false, true, true},
        {"a negative deadline never expires", deadline(-20, 1000 * Day), true, false, true, true},
        {"a deadline beyond 64-bit ticks never expires", deadline(1e300, 1000 * Day), true, false, true,
         true},
        {"open without force: kept, and the clock starts again",
         [&](Datum& d, DatumExtPolicy& p, int64_t now) {
             // Two days against a limit of one minute: the item is clearly due, so the open state
             // alone holds the deletion back.
             localDelete(1, 2 * Day)(d, p, now);
             d.datumUsers.push_back(&holder);
         },
         false, false, true, true},
        {"downloading without force: kept",
         [&](Datum& d, DatumExtPolicy& p, int64_t now) {
             localDelete(1, 2 * Day)(d, p, now);
             // A nonzero mask marks a download as wanted, which protects the item in the same way
             // as being open.
             d.downloadMask = 1;
         },
         false, false, true, true},
        {"open with force: deleted",
         [&](Datum& d, DatumExtPolicy& p, int64_t now) {
             localDelete(1, 2 * Day)(d, p, now);
             // The same item as in the case without force, so the flag alone decides between
             // keeping and deleting.
             d.datumUsers.push_back(&holder);
         },
         true, true, false, true},
        {"a presentation state past its deadline loses access, keeps its data",
         [&](Datum& d, DatumExtPolicy& p, int64_t now) {
             deadline(60, 2 * Day)(d, p, now);
             // The deadline ends the user's access as for other items, but this extension keeps
             // the volume and its file from being deleted.
             d.ext->presentationState = new DatumExtPresentationState;
         },
         true, true, true, false},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cacheDirectory;
        Datum* datum = volume(1, now - Minute, 100);
        datum->ext->policy = new DatumExtPolicy;
        c.prepare(*datum, *datum->ext->policy, system().getUTCDateTime());
        // Read after prepare, which may have moved the last access, so that the comparison below
        // sees just what the run changed.
        const int64_t accessBefore = datum->ext->access->lastAccess;
        EXPECT_EQ(repository->clientDeleteOutdatedLocal(c.force), c.result);
        EXPECT_EQ(datum->ext->cube != nullptr, c.dataKept);
        EXPECT_EQ(hasFile(1), c.dataKept);
        EXPECT_EQ(datum->hasAccess(User), c.accessKept);
        // Matches the open case without force: its last access is moved forward, so the limit
        // counts from the time it was in use.
        if (!c.force && !datum->datumUsers.empty()) {
            EXPECT_GT(datum->ext->access->lastAccess, accessBefore);
        }
        // The same item may still hold the holder's address when the next case replaces the
        // repository, so it is taken out here, and the download mask is reset with it.
        datum->datumUsers.clear();
        datum->downloadMask = 0;
    }
}

TEST_F(RepositoryHousekeepingTest, EraseAllDeletesFilesAndFavouritesAndKeepsTheItems) {
    LogLines log;
    // The repository has no items yet, and an empty one is not worth a log line.
    repository->eraseAll();
    EXPECT_EQ(log.count(logging::Info, "erasing contents"), 0) << "nothing to erase";
    Datum* a = volume(1, now, 100);
    // Unlike the freeing of space without its second argument set, erasing does not spare
    // favourites: the mark and the file both go.
    a->ext->access->favorites = {User};
    Datum* b = volume(2, now, 200);
    b->ext->file = new DatumExtFile(b);
    temp.write("cache/imported.dcm", "dicom");
    // The file's path follows the s# prefix of a signature; this one lies inside the cache
    // directory and may be deleted.
    b->ext->file->signatures = {"s#" + cacheDirectory + "/imported.dcm"};
    temp.write("outside.dcm", "keep");
    // The same form of signature with a path beside the cache directory: erasing must leave that
    // file alone and log a warning.
    a->ext->file = new DatumExtFile(a);
    a->ext->file->signatures = {"s#" + (temp / "outside.dcm")};

    repository->eraseAll();
    EXPECT_EQ(log.count(logging::Info, "[REPOSITORY] erasing contents"), 1);
    EXPECT_EQ(announced, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(repository->datums.size(), 2u);
    EXPECT_FALSE(a->hasFavoriteUsers());
    EXPECT_FALSE(hasFile(1) || hasFile(2));
    EXPECT_FALSE(temp.exists("cache/imported.dcm"));
    EXPECT_TRUE(temp.exists("outside.dcm")) << "only files in the cache directory are deleted";
    EXPECT_EQ(log.count(logging::Warning, "refusing to delete file outside cache directory"), 1);
}

TEST_F(RepositoryHousekeepingTest, StorageTotalsSplitByFavourites) {
    volume(1, now, 100);
    volume(2, now, 250)->ext->access->favorites = {User};
    volume(3, now, -1);
    volume(4, now, 1000)->ext->access->favorites = {User};
    // 100 + 250 + 0 + 1000; the volume without a file adds nothing.
    EXPECT_EQ(repository->determineTotalStorage(), 1350u);
    // Starting from 7 shows that the call sets both totals and does not add to what they held.
    unsigned long long normal = 7, favorites = 7;
    repository->determineTotalStorage(normal, favorites);
    EXPECT_EQ(normal, 100u);
    EXPECT_EQ(favorites, 1250u);
}

TEST_F(RepositoryHousekeepingTest, TheSweepDeletesOnlyUnreferencedFilesOfTheTag) {
    LogLines log;
    // The directory spelt with a trailing separator, and a referenced path spelt with two.
    repository->cacheDirectory = cacheDirectory + "/";
    Datum* kept = volume(1, now, 10);
    // Names the same file as the directory listing does, but a plain string comparison would miss
    // it and the sweep would delete a file in use.
    kept->ext->cube->m_cacheFilePath = cacheDirectory + "//cache_image_00000001.qen";
    volume(2, now, 10);
    Datum* stored = volume(3, now, 10);
    // The :cache: prefix stands for the repository's cache directory and has to be resolved before
    // paths are compared.
    stored->ext->cube->m_cacheFilePath = ":cache:/cache_image_00000003.qen";
    SmartPointer<Datum> note(new Datum);
    note->datumGUID = guidOf(0x40, 7);
    note->ext->audioData = new DatumExtAudioData(note.get());
    // Refers to its file through the audio data and not through a cube, so the sweep has to look
    // at both kinds of reference.
    note->ext->audioData->cacheFilePath = cachePath("audio", 7);
    repository->addDatum(note.get());
    for (const char* name : {"cache_image_00000009.qen", "cache_audio_00000007.qen",
                             "cache_audio_00000008.qen", "other_image_00000009.qen"})
        temp.write(std::string("cache/") + name, "x");
    // An item removed from the list no longer references its file.
    Datum* removed = volume(4, now, 10);
    // Item 4 was added last and is therefore at the back. Adding it to removedDatums before the
    // pop keeps it alive, and reindex() then brings the lookups in line with the shorter list.
    repository->removedDatums.push_back(repository->datums.back());
    repository->datums.pop_back();
    repository->reindex();
    ASSERT_EQ(removed->repository, repository.get());

    repository->cleanCacheDirectoryFromStale("image");
    EXPECT_TRUE(hasFile(1) && hasFile(2) && hasFile(3));
    EXPECT_FALSE(hasFile(4));
    EXPECT_FALSE(temp.exists("cache/cache_image_00000009.qen"));
    EXPECT_TRUE(temp.exists("cache/other_image_00000009.qen"));
    EXPECT_TRUE(hasFile(7, "audio") && hasFile(8, "audio")) << "another tag";
    // The two are the removed item 4's file and number 9, which no item ever referred to.
    EXPECT_EQ(log.count(logging::Info, "cleaned cache directory from 2 stale files"), 1);

    repository->cleanCacheDirectoryFromStale("audio");
    EXPECT_TRUE(hasFile(7, "audio"));
    EXPECT_FALSE(hasFile(8, "audio"));
    log.clear();
    repository->cleanCacheDirectoryFromStale("image");
    EXPECT_EQ(log.count(logging::Info, "cleaned cache directory"), 0) << "nothing deleted, nothing logged";
}

TEST_F(RepositoryHousekeepingTest, TheSweepKeepsTheFileOfARunningSave) {
    DatumExtCube::g_cubepool = new DatumExtCube::CubePool(uint64_t(1) << 30);
    // Made without a file, so that the cube sets up its own cache file when its memory
    // representation is enabled.
    Datum* saving = volume(1, now, -1);
    DatumExtCube& cube = *saving->ext->cube;
    ASSERT_TRUE(cube.enableMemoryRepresentation());
    ASSERT_TRUE(cube.hasFile());
    const std::string path = cube.m_cacheFilePath;
    ASSERT_TRUE(cube.receivedCubeDataPacket(cubePacket(0, 400, cubePayload(0, cube.m_cubeByteSize)).get()));
    ASSERT_FALSE(cube.m_saveJobs.empty()) << "the save ends only in a later main-loop step";
    // From here on the item no longer vouches for its file, so the running save is the one thing
    // that can keep it. The cube reference stays valid because removedDatums holds the item.
    repository->removedDatums.push_back(repository->datums.back());
    repository->datums.pop_back();
    repository->reindex();

    repository->cleanCacheDirectoryFromStale("image");
    EXPECT_TRUE(File::existsFile(path.c_str()));
    // Waiting on the queues finishes the background work, but a job leaves m_saveJobs only when
    // the main loop handles its end, hence processEvents after each wait. The step limit turns a
    // save that never ends into a failed assertion and not a hang.
    for (int step = 0; step < 10000 && !cube.m_saveJobs.empty(); ++step) {
        // Either queue may be null.
        for (int queue = 0; queue < 2; ++queue)
            if (cube.m_saveQueues[queue])
                cube.m_saveQueues[queue]->wait();
        system().processEvents(0);
    }
    ASSERT_TRUE(cube.m_saveJobs.empty());
    repository->cleanCacheDirectoryFromStale("image");
    EXPECT_FALSE(File::existsFile(path.c_str())) << "once the save ended, the removed item's file is stale";
}

TEST_F(RepositoryHousekeepingTest, HiddenItemsShowAgainForTheUserOnly) {
    const GUID other = guidOf(0x05E4, 2);
    volume(1, now, -1)->ext->access->hides = {User, other};
    volume(2, now, -1)->ext->access->hides = {User};
    // Showing hidden items must pass over this one without making an access extension for it.
    repository->acquireDatum(guidOf(0x40, 3)); // no access extension
    repository->showAllHiddenData(User);
    // Just the given user is taken out of the set; the other user's mark on the same item stays.
    EXPECT_EQ(repository->getDatum(guidOf(0x40, 1))->ext->access->hides, Set<GUID>{other});
    EXPECT_TRUE(repository->getDatum(guidOf(0x40, 2))->ext->access->hides.empty());
    EXPECT_FALSE(repository->getDatum(guidOf(0x40, 3))->ext->access);
}

} // namespace
} // namespace qen::test
