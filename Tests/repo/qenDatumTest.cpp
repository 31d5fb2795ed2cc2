// qen::Datum apart from its records: the defaults of a new item, versions and the store mark
// (counted through the repository's changed signal: every change marks once, reading never
// marks), the user sets of the access extension with their results and marks, the last access
// and its 3-second resolution, the archive and share flags, the creator, both sort orders, the
// same-patient test, level and window, the modality line and the log tag, and the download state
// the item keeps alone (mask, sync markers, completeness, local data, activity).
#include "repo/qenDatum.h"

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepository.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::DatumExtAccess;
using qen::DatumExtContact;
using qen::DatumExtCube;
using qen::DatumExtDICOM;
using qen::DatumExtMeta;
using qen::GUID;
using qen::Item;
using qen::Repository;
using qen::SmartPointer;
using qen::String;
using qen::test::guidOf;
using qen::test::LogCapture;

// 100-ns ticks of 2023-01-01 or so: any plausible calendar time.
constexpr int64_t Now = 133170000000000000LL;

// Fixture with one item already inside a main repository and two counters fed by the repository's
// signals. A test acts on the item and then reads marks() or downloadChanges to see what became
// visible outside the item. Tests about pure comparison or formatting build loose items with new
// Datum() instead, which have no repository and therefore cannot disturb the counters.
class DatumTest : public qen::test::FrameClockTest {
protected:
    // The base class sets up the clock first, and the wall time is then written over its state.
    // Both signals are connected before the item is added, so a change fired by addDatum would be
    // counted; ViewedAndShownNeedAnAccessExtensionAndMakeNone expects zero marks without draining
    // the counter first, and so depends on adding an item being silent.
    void SetUp() override {
        FrameClockTest::SetUp();
        system().utcTime = Now;
        repository = new Repository(Repository::Usage::Main);
        repository->signalChanged.connect([this] { ++changes; });
        repository->signalDownloadChanged.connect([this] { ++downloadChanges; });
        datum = newDatum(7);
    }

    // The GUID is assigned before the item is handed over, so the repository meets the item under
    // its final identity. Passing different orders gives items that can stand side by side in one
    // repository.
    SmartPointer<Datum> newDatum(uint64_t order) {
        SmartPointer<Datum> item(new Datum());
        item->datumGUID = guidOf(order);
        repository->addDatum(item.get());
        return item;
    }

    // The marks since the last call.
    int marks() { return std::exchange(changes, 0); }

    // An image item whose volume has `stored` of its 4 cubes.
    void makeImageItem(Datum& item, int stored) {
        // With 64 x 64 x 20 voxels the volume splits into 2 x 2 x 1 = 4 cubes. A negative count
        // leaves the item with an image but no volume, which is a different state from a volume
        // with 0 stored cubes: the first has no local data to delete, the second has.
        item.ext->image = qen::test::imageExtension(64, 64, 20, 104);
        if (stored >= 0) {
            // The image must be in place before this, because the volume takes its cube count from
            // the item's image. The stored count is then written by hand, so no cube data exists;
            // that is enough for tests that look at completeness, ratio and download state.
            item.ext->cube = new DatumExtCube(&item);
            item.ext->cube->m_storedCubeCount = uint32_t(stored);
        }
    }

    // Members are destroyed in reverse order, so the fixture lets go of the item before it lets go
    // of the repository.
    SmartPointer<Repository> repository;
    SmartPointer<Datum> datum;
    // Drained by marks(), which returns the count and resets it to 0. A test that forgets to drain
    // after its setup counts the setup's marks as well.
    int changes = 0;
    // Not touched by marks(); tests set it to 0 themselves where they need a fresh count.
    int downloadChanges = 0;
};

// Adds nothing to its base. The tests need just an object whose address can stand in datumUsers,
// which is what makes an item count as held.
class HoldingUser : public qen::DatumUser {};

// The item is built without the fixture's repository, so what is checked here comes from the
// constructor alone and not from addDatum.
TEST_F(DatumTest, ANewItemHasTheDefaults) {
    SmartPointer<Datum> fresh(new Datum());
    EXPECT_STREQ(fresh->getDynamicClassName(), "Datum");
    ASSERT_NE(fresh->ext, nullptr);
    const qen::DatumExtensions& e = *fresh->ext;
    EXPECT_TRUE(!e.image && !e.file && !e.cube && !e.dicom && !e.thumb && !e.meta && !e.access && !e.policy &&
                !e.uidIndexMap && !e.presentationState && !e.structuredReport && !e.contact && !e.audioInfo &&
                !e.audioData && e.annotations.empty());
    EXPECT_EQ(fresh->repository, nullptr);
    for (const GUID* guid :
         {&fresh->datumGUID, &fresh->creatorUserGUID, &fresh->uploadMetaUserGUID, &fresh->uploadDataUserGUID,
          &fresh->downloadMetaUserGUID, &fresh->downloadDataUserGUID})
        EXPECT_EQ(*guid, GUID());
    // Starting at -1 lets the first increaseVersion() produce version 0.
    EXPECT_EQ(fresh->version, -1);
    EXPECT_FALSE(fresh->finalVersion);
    EXPECT_EQ(fresh->downloadMask, 0);
    EXPECT_EQ(fresh->autodownloadUsed, 0);
    EXPECT_FALSE(fresh->downloadActive || fresh->imageModifiedPending || fresh->mergeRound != 0 ||
                 fresh->storeUpdatePending);
    EXPECT_TRUE(fresh->datumUsers.empty());
    EXPECT_EQ(fresh->lastStoreTime, 0u);
    EXPECT_EQ(fresh->lastAcquireTime, 0u);
    EXPECT_EQ(fresh->flags, 0);
}

TEST_F(DatumTest, ReplacesItsContactExtensionAndOwnsIt) {
    // A weak pointer reads as null once the last owner is gone, so it can observe the release
    // without keeping the extension alive itself.
    qen::WeakPointer<DatumExtContact> earlier;
    {
        // The inner scope drops the local reference at its end. After it the item is the remaining
        // owner, so the later null check shows that setContact() released the extension it
        // replaced.
        SmartPointer<DatumExtContact> contact(new DatumExtContact);
        earlier = contact.get();
        datum->setContact(contact.get());
    }
    EXPECT_EQ(datum->getContact(), earlier.get());
    SmartPointer<DatumExtContact> later(new DatumExtContact);
    datum->setContact(later.get());
    EXPECT_EQ(earlier.get(), nullptr) << "the earlier extension is released";
    qen::WeakPointer<DatumExtContact> last = later.get();
    // The references go one after the other: first the local one to the extension, then the
    // repository, which may itself keep the item alive, and last the fixture's item. Leaving out
    // one of them could keep the extension alive and make the final check fail for the wrong
    // reason.
    later = nullptr;
    repository = nullptr;
    datum = nullptr;
    EXPECT_EQ(last.get(), nullptr) << "the item owns its extension";
}

// The argument can raise the final flag but not lower it: false, true, false leaves versions 0, 1,
// 2 and the flag set from the second call on. The third call still counts and marks, so a final
// item may go on to later versions.
TEST_F(DatumTest, VersionsCountFromMinusOneAndFinalStaysFinal) {
    marks();
    datum->increaseVersion(false);
    EXPECT_EQ(datum->version, 0);
    EXPECT_FALSE(datum->finalVersion);
    datum->increaseVersion(true);
    EXPECT_EQ(datum->version, 1);
    EXPECT_TRUE(datum->finalVersion);
    datum->increaseVersion(false);
    EXPECT_EQ(datum->version, 2);
    EXPECT_TRUE(datum->finalVersion) << "never cleared again";
    EXPECT_EQ(marks(), 3);
}

TEST_F(DatumTest, TheMarkReachesTheRepositoryAndStartsItsWriteClock) {
    SmartPointer<Datum> loose(new Datum());
    loose->markForUpdateInStore();
    EXPECT_TRUE(loose->storeUpdatePending) << "an item without repository still marks itself";

    // Drained here so that the two marks at the end belong to the two calls at 1500 and 2700.
    marks();
    readClock(1500);
    datum->markForUpdateInStore();
    EXPECT_TRUE(datum->storeUpdatePending);
    EXPECT_TRUE(repository->storePending);
    EXPECT_EQ(repository->firstChangeTime, 1500u);
    EXPECT_EQ(repository->lastChangeTime, 1500u);
    readClock(2700);
    datum->markForUpdateInStore();
    // The two times serve different questions: the first change tells how long a write has been
    // waiting, the last change tells how long things have been quiet. Moving the first one with
    // each mark would let steady changes hide the age of the pending write.
    EXPECT_EQ(repository->firstChangeTime, 1500u) << "the first change of a pending write stays";
    EXPECT_EQ(repository->lastChangeTime, 2700u);
    // The second call fires the signal although the item was already pending, so marking is not
    // reduced to one signal per pending write.
    EXPECT_EQ(marks(), 2);
}

TEST_F(DatumTest, UserSetOperationsReturnWhetherTheyChangedAndMarkOnlyThen) {
    const GUID a = guidOf(1), b = guidOf(2);
    // Complete, so that a favourite starts no download.
    datum->ext->structuredReport = new qen::DatumExtStructuredReport();
    marks();
    // All rows act on the same item and each one builds on the state left by the rows before it,
    // so they cannot be reordered or removed singly. Favourites and hiding need granted access,
    // which is why the stranger b is refused until granted. Denying a removes its favourite but
    // keeps viewed and hidden. The last rows hold two users at once, so that a lookup which stops
    // at one end of the set would be noticed.
    const struct {
        const char* step;
        std::function<bool()> operation;
        bool result;
        int marks;
    } steps[] = {
        {"no access yet", [&] { return datum->hasAccess(a); }, false, 0},
        {"viewed needs the extension", [&] { return datum->setAsViewedBy(a); }, false, 0},
        {"grant", [&] { return datum->grantAccess(a); }, true, 1},
        {"grant again", [&] { return datum->grantAccess(a); }, false, 0},
        {"has access", [&] { return datum->hasAccess(a); }, true, 0},
        {"anyone", [&] { return datum->hasAnyoneAccess(); }, true, 0},
        {"other user", [&] { return datum->hasAccess(b); }, false, 0},
        {"viewed", [&] { return datum->setAsViewedBy(a); }, true, 1},
        {"viewed again", [&] { return datum->setAsViewedBy(a); }, false, 0},
        {"favourite of a stranger", [&] { return datum->addFavoriteOfUser(b); }, false, 0},
        {"favourite", [&] { return datum->addFavoriteOfUser(a); }, true, 1},
        {"favourite again", [&] { return datum->addFavoriteOfUser(a); }, false, 0},
        {"is favourite", [&] { return datum->isFavoriteOfUser(a) && datum->hasFavoriteUsers(); }, true, 0},
        {"hide by a stranger", [&] { return datum->hideByUser(b); }, false, 0},
        {"stranger not hidden", [&] { return datum->isHiddenByUser(b); }, false, 0},
        {"hide", [&] { return datum->hideByUser(a); }, true, 1},
        {"hide again", [&] { return datum->hideByUser(a); }, false, 0},
        {"show again", [&] { return datum->showAgainByUser(a); }, true, 1},
        {"show again twice", [&] { return datum->showAgainByUser(a); }, false, 0},
        {"hide once more", [&] { return datum->hideByUser(a); }, true, 1},
        {"deny", [&] { return datum->denyAccess(a); }, true, 1},
        {"deny took the favourite", [&] { return datum->isFavoriteOfUser(a) || datum->hasFavoriteUsers(); },
         false, 0},
        {"deny kept viewed and hidden", [&] { return datum->hasBeenViewedBy(a) && datum->isHiddenByUser(a); },
         true, 0},
        {"deny again", [&] { return datum->denyAccess(a); }, false, 0},
        {"unfavour a non-favourite", [&] { return datum->removeFavoriteOfUser(a); }, false, 0},
        {"grant back", [&] { return datum->grantAccess(a); }, true, 1},
        {"favourite back", [&] { return datum->addFavoriteOfUser(a); }, true, 1},
        {"unfavour", [&] { return datum->removeFavoriteOfUser(a); }, true, 1},
        {"nobody left", [&] { return datum->hasFavoriteUsers(); }, false, 0},
        {"grant a second user", [&] { return datum->grantAccess(b); }, true, 1},
        {"grant the first beside the second", [&] { return datum->grantAccess(a); }, false, 0},
        {"grant the second again", [&] { return datum->grantAccess(b); }, false, 0},
        {"deny the first", [&] { return datum->denyAccess(a); }, true, 1},
        {"grant the first beside the other", [&] { return datum->grantAccess(a); }, true, 1},
    };
    // Each operation runs once and the counter is drained right after it, so the expected marks
    // are those of that row alone. The boolean result and the mark have to agree: a query may
    // return true with 0 marks, a changing call returns true with 1.
    for (const auto& step : steps) {
        EXPECT_EQ(step.operation(), step.result) << step.step;
        EXPECT_EQ(marks(), step.marks) << step.step;
    }
}

// A false result alone would not show whether an empty extension was left behind, so the pointer
// is checked after all five calls. Creating one would turn a refused request into a change of the
// item that nobody marked.
TEST_F(DatumTest, ViewedAndShownNeedAnAccessExtensionAndMakeNone) {
    EXPECT_FALSE(datum->setAsViewedBy(guidOf(1)));
    EXPECT_FALSE(datum->showAgainByUser(guidOf(1)));
    EXPECT_FALSE(datum->hideByUser(guidOf(1)));
    EXPECT_FALSE(datum->addFavoriteOfUser(guidOf(1)));
    EXPECT_FALSE(datum->denyAccess(guidOf(1)));
    EXPECT_EQ(datum->ext->access, nullptr);
    EXPECT_EQ(marks(), 0);
    EXPECT_TRUE(datum->grantAccess(guidOf(1)));
    EXPECT_NE(datum->ext->access, nullptr) << "grantAccess makes the extension";
}

TEST_F(DatumTest, APendingMetaUploadGrantsAccessToItsUserOnly) {
    // The marker of a new item is itself the zero GUID, so a plain equality test would grant
    // access to the zero user. hasAccess() has to rule out zero before it compares.
    EXPECT_FALSE(datum->hasAccess(GUID())) << "a zero marker is no pending upload";
    datum->uploadMetaUserGUID = guidOf(9);
    EXPECT_TRUE(datum->hasAccess(guidOf(9)));
    EXPECT_FALSE(datum->hasAccess(GUID()));
    // hasAnyoneAccess() does not count the upload marker, so it can be false while hasAccess() is
    // true for the uploading user.
    EXPECT_FALSE(datum->hasAnyoneAccess());
}

TEST_F(DatumTest, DenyAccessToAllClearsUploadUsersAndFavouritesButNotViewedOrHidden) {
    // Field and sets are filled directly instead of through the setters, which puts the item into
    // the wanted state without going through their conditions. Marks from the two grantAccess()
    // calls are drained before the call under test.
    datum->uploadMetaUserGUID = guidOf(9);
    datum->grantAccess(guidOf(1));
    datum->grantAccess(guidOf(2));
    datum->ext->access->favorites = {guidOf(1)};
    datum->ext->access->viewed = {guidOf(2)};
    datum->ext->access->hides = {guidOf(1)};
    marks();
    datum->denyAccessToAll();
    // One call marks twice here, with both the upload marker and the user sets filled. Code that
    // counts changes must not take one call for one signal.
    EXPECT_EQ(marks(), 2);
    EXPECT_EQ(datum->uploadMetaUserGUID, GUID());
    EXPECT_TRUE(datum->ext->access->users.empty());
    EXPECT_TRUE(datum->ext->access->favorites.empty());
    EXPECT_EQ(datum->ext->access->viewed.size(), 1u);
    EXPECT_EQ(datum->ext->access->hides.size(), 1u);
    datum->denyAccessToAll();
    EXPECT_EQ(marks(), 0) << "nothing left to clear";
}

// The same steps run once for an item nobody uses and once for an item with an entry in
// datumUsers. The user's wish is recorded in both cases, as the true results show; what differs is
// whether the download goes on.
TEST_F(DatumTest, HidingOrUnfavouringStopsAWantedDownloadOnlyWhileNobodyHoldsTheItem) {
    const GUID user = guidOf(1);
    for (bool held : {false, true}) {
        SmartPointer<Datum> item = newDatum(held ? 20 : 21);
        makeImageItem(*item, -1);
        item->grantAccess(user);
        HoldingUser view;
        if (held)
            item->datumUsers.push_back(&view);
        ASSERT_TRUE(item->startDownload(0x1));
        ASSERT_EQ(item->downloadMask, 0x1);
        // Set by hand to imitate a transfer in progress, so that the check below can see whether
        // hiding also ends the activity and not just the request.
        item->downloadActive = true;
        downloadChanges = 0;
        EXPECT_TRUE(item->hideByUser(user));
        EXPECT_EQ(item->downloadMask, held ? 0x1 : 0) << held;
        EXPECT_EQ(item->downloadActive, held) << held;
        EXPECT_EQ(downloadChanges, held ? 0 : 1) << held;

        // The second half repeats the question for favourites. Unheld, the mask goes 0, 0x1, -1
        // and back to 0; held, it is still 0x1 from before, becomes -1 through the favourite and
        // stays there after the favourite is removed.
        item->showAgainByUser(user);
        ASSERT_TRUE(item->startDownload(0x1));
        ASSERT_TRUE(item->addFavoriteOfUser(user));
        // The preceding start and favourite may have fired the signal, so the counter is cleared
        // to leave just the effect of removing the favourite.
        downloadChanges = 0;
        EXPECT_TRUE(item->removeFavoriteOfUser(user));
        EXPECT_EQ(item->downloadMask, held ? -1 : 0) << held;
        EXPECT_EQ(downloadChanges, held ? 0 : 1) << held;
    }
}

TEST_F(DatumTest, AFavouriteOfAnIncompleteItemDownloadsWithEveryBitEvenWhenAlreadyFavourite) {
    const GUID user = guidOf(1);
    // One of four cubes is stored, so the item is incomplete and a favourite has something to
    // fetch.
    makeImageItem(*datum, 1);
    datum->grantAccess(user);
    EXPECT_TRUE(datum->addFavoriteOfUser(user));
    // As a signed integer, -1 has all bits set, so the favourite asks for everything that a
    // narrower request such as 0x1 would select only in part.
    EXPECT_EQ(datum->downloadMask, -1);
    // Stopping clears the mask but leaves the user in the favourites. That makes the next call
    // return false for the set while it still has a visible effect on the download, so the return
    // value cannot be used to tell whether a download began.
    datum->stopDownload();
    EXPECT_FALSE(datum->addFavoriteOfUser(user)) << "already a favourite";
    EXPECT_EQ(datum->downloadMask, -1) << "yet the download starts again";

    SmartPointer<Datum> complete = newDatum(30);
    // All four cubes are stored, so the user becomes a favourite but neither the mask nor the log
    // shows a download.
    makeImageItem(*complete, 4);
    complete->grantAccess(user);
    LogCapture log;
    EXPECT_TRUE(complete->addFavoriteOfUser(user));
    EXPECT_EQ(complete->downloadMask, 0);
    EXPECT_EQ(log.count("starting download"), 0);
}

TEST_F(DatumTest, LastAccessChangesOnlyWhenMoreThanThreeSecondsOlder) {
    marks();
    datum->updateLastAccess();
    ASSERT_NE(datum->ext->access, nullptr) << "made when missing";
    EXPECT_EQ(datum->ext->access->lastAccess, Now);
    EXPECT_EQ(marks(), 1);
    // Times are in 100-ns ticks, so 3 s are 30000000 and the limit itself does not yet count as
    // older. A last access in the future is left alone. The row with the smallest int64 guards the
    // arithmetic: a plain now - last would overflow there, could wrap to a negative number and
    // make a very old access look like a future one.
    const struct {
        int64_t last;
        int64_t now;
        bool changes;
    } rows[] = {
        {Now, Now + 30000000, false}, // exactly 3 s
        {Now, Now + 30000001, true},
        {Now, Now + 10000000, false},
        {Now + 1000000000, Now, false}, // in the future
        {0, Now, true},
        {std::numeric_limits<int64_t>::min(), Now, true},
        {Now, std::numeric_limits<int64_t>::max(), true},
    };
    for (const auto& row : rows) {
        // Written directly, which does not mark, so the count below comes from updateLastAccess()
        // alone.
        datum->ext->access->lastAccess = row.last;
        system().utcTime = row.now;
        datum->updateLastAccess();
        EXPECT_EQ(datum->ext->access->lastAccess, row.changes ? row.now : row.last)
            << row.last << " " << row.now;
        EXPECT_EQ(marks(), row.changes ? 1 : 0) << row.last << " " << row.now;
    }
}

TEST_F(DatumTest, ArchiveAndShareFlagsTakeTheRepositoryPoolsWithoutMarking) {
    // Two different pools, so that the checks can tell which of the two calls wrote the policy
    // last.
    repository->pacsUploadPoolGUID = guidOf(0x51);
    repository->sharePoolGUID = guidOf(0x52);
    datum->flagDatumForPacsUpload();
    EXPECT_EQ(datum->ext->policy, nullptr) << "no policy, nothing to flag";
    datum->ext->policy = new qen::DatumExtPolicy();
    marks();
    datum->flagDatumForPacsUpload();
    EXPECT_EQ(datum->ext->policy->poolGUID, guidOf(0x51));
    // Both flags write the same poolGUID, so flagging for share replaces an earlier flag for the
    // archive; an item cannot carry both at once.
    datum->flagDatumForShare();
    EXPECT_EQ(datum->ext->policy->poolGUID, guidOf(0x52));
    EXPECT_EQ(marks(), 0);
}

TEST_F(DatumTest, TheCreatorNameGoesIntoTheDICOMCreatorTagReplacingAnEarlierOne) {
    marks();
    // Without a DICOM extension the name has no tag to go into, yet the creator's GUID is still
    // stored.
    datum->setCreatorUser(guidOf(3), "nobody");
    EXPECT_EQ(datum->creatorUserGUID, guidOf(3));
    datum->ext->dicom = new DatumExtDICOM();
    datum->setCreatorUser(guidOf(4), "Dr. Who");
    // The second call with another name is what separates replacing from appending: appending
    // would leave two text elements under the tag, and the byte comparison with an item holding
    // one string would fail.
    datum->setCreatorUser(guidOf(5), "Dr. No");
    EXPECT_EQ(datum->creatorUserGUID, guidOf(5));
    ASSERT_TRUE(datum->ext->dicom->checkExtraTag(0x00081050));
    const Item& value = datum->ext->dicom->extraTags.at(0x00081050);
    Item expected;
    expected.addString("Dr. No");
    EXPECT_EQ(qen::test::bytesOf(value), qen::test::bytesOf(expected)) << "one text element";
    EXPECT_EQ(datum->ext->dicom->extraTags.size(), 1u);
    EXPECT_EQ(marks(), 0);
}

// Sorts with the comparison and checks it is a strict order on the way.
std::vector<uint64_t> sortedOrders(std::vector<SmartPointer<Datum>> items,
                                   int (*compare)(const Datum*, const Datum*)) {
    // Every pair is compared both ways, including each item with itself. std::sort requires a
    // consistent strict order, otherwise its behaviour is undefined. The results must also be
    // exact negatives of each other, and 0 is allowed just for equal GUIDs, so that ties have a
    // fixed outcome.
    for (const auto& a : items) {
        for (const auto& b : items) {
            EXPECT_EQ(compare(a.get(), b.get()), -compare(b.get(), a.get()));
            EXPECT_EQ(compare(a.get(), b.get()) == 0, a->datumGUID == b->datumGUID);
        }
    }
    std::sort(items.begin(), items.end(),
              [compare](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
    // Items are reported by the number their GUID was made from, which this reads back from word
    // 3; the expected lists depend on guidOf() putting it there.
    std::vector<uint64_t> orders;
    for (const auto& item : items)
        orders.push_back(item->datumGUID.getWord(3));
    return orders;
}

TEST_F(DatumTest, ImportTimeOrderPutsItemsWithoutMetaFirstThenOldestThenByGUID) {
    std::vector<SmartPointer<Datum>> items;
    // Traced through: 1 and 3 have no meta extension and come first by GUID, then 4 with the
    // negative time -7, then 2, 5 and 9, which share the time 300 and are ordered by GUID. The
    // rows are listed out of order so that an unsorted result cannot pass.
    const struct {
        uint64_t order;
        bool meta;
        int64_t importTime;
    } rows[] = {{5, true, 300}, {1, false, 0}, {4, true, -7}, {9, true, 300}, {3, false, 0}, {2, true, 300}};
    for (const auto& row : rows) {
        SmartPointer<Datum> item(new Datum());
        item->datumGUID = guidOf(row.order);
        if (row.meta) {
            item->ext->meta = new DatumExtMeta();
            item->ext->meta->importTime = row.importTime;
        }
        items.push_back(item);
    }
    EXPECT_EQ(sortedOrders(items, &Datum::compareByImportTime), (std::vector<uint64_t>{1, 3, 4, 2, 5, 9}));
}

TEST_F(DatumTest, AccessTimeOrderPutsItemsWithoutAccessTimeLast) {
    std::vector<SmartPointer<Datum>> items;
    // Traced through: 9 with -2 comes first, then 2 with 100, then 3 and 5 with 300 by GUID, and 1
    // and 4 at the end. A time of 0 means no access time and ranks with a missing extension,
    // whereas a negative time is an ordinary early one.
    const struct {
        uint64_t order;
        bool access;
        int64_t lastAccess;
    } rows[] = {{5, true, 300}, {1, false, 0}, {4, true, 0}, {9, true, -2}, {3, true, 300}, {2, true, 100}};
    for (const auto& row : rows) {
        SmartPointer<Datum> item(new Datum());
        item->datumGUID = guidOf(row.order);
        if (row.access) {
            item->ext->access = new DatumExtAccess();
            item->ext->access->lastAccess = row.lastAccess;
        }
        items.push_back(item);
    }
    // 4 has an access extension but no access time.
    EXPECT_EQ(sortedOrders(items, &Datum::compareByAccessTime), (std::vector<uint64_t>{9, 2, 3, 5, 1, 4}));
}

TEST_F(DatumTest, SamePatientNeedsEqualNameIDAndBirthTakenApart) {
    struct Patient {
        bool dicom;
        const char* name;
        const char* id;
        const char* birth;
    };
    auto itemOf = [](const Patient& patient) {
        SmartPointer<Datum> item(new Datum());
        if (patient.dicom) {
            item->ext->dicom = new DatumExtDICOM();
            item->ext->dicom->patientName = patient.name;
            item->ext->dicom->patientID = patient.id;
            item->ext->dicom->patientBirth = patient.birth;
        }
        return item;
    };
    // The rows show where a simpler comparison goes wrong. "AB" with "C" and "A" with "BC" are
    // equal when joined, so the fields are compared one by one. Two items with all fields empty do
    // not match, since nothing identifies the patient, but a name alone is enough. Spaces are not
    // trimmed: "Doe " differs from "Doe".
    const struct {
        Patient a, b;
        bool same;
    } rows[] = {
        {{false, "", "", ""}, {false, "", "", ""}, false},
        {{true, "", "", ""}, {true, "", "", ""}, false},
        {{true, "Doe", "7", "1970"}, {true, "Doe", "7", "1970"}, true},
        {{true, "AB", "C", ""}, {true, "A", "BC", ""}, false},
        {{true, "Doe", "", ""}, {true, "Doe", "", ""}, true},
        {{true, "Doe", "7", "1970"}, {true, "Doe", "7", "1971"}, false},
        {{true, "Doe ", "7", ""}, {true, "Doe", "7", ""}, false},
        {{true, "Doe", "7", ""}, {false, "", "", ""}, false},
    };
    for (const auto& row : rows) {
        const SmartPointer<Datum> a = itemOf(row.a), b = itemOf(row.b);
        EXPECT_EQ(Datum::isSamePatient(a.get(), b.get()), row.same)
            << row.a.name << "|" << row.a.id << " vs " << row.b.name << "|" << row.b.id;
        EXPECT_EQ(Datum::isSamePatient(b.get(), a.get()), row.same);
        // This holds even for the rows without any patient data, where two separate items are not
        // the same patient. Identity of the item therefore has to be decided before the fields are
        // looked at.
        EXPECT_TRUE(Datum::isSamePatient(a.get(), a.get())) << "an item is its own patient";
    }
}

TEST_F(DatumTest, LevelAndWindowComeFromTheDICOMWindowOrTheValueRange) {
    // The image covers -1024 to 3071, which gives the window 3071 + 1024 = 4095 and the level
    // (3071 - 1024) / 2 = 1023.5. Inversion is expressed by a negative window. The DICOM flag and
    // the invert argument cancel each other, so both together give 400 again, and the flag also
    // applies when the value range is used because no window is available. A full-range request
    // without an image fails instead of falling back to the DICOM window.
    const struct {
        const char* name;
        bool dicom, windowAvailable, windowInverted, image, fullRange, invert;
        bool result;
        double level, window;
    } rows[] = {
        {"dicom window", true, true, false, true, false, false, true, 40, 400},
        {"full range ignores it", true, true, false, true, true, false, true, 1023.5, 4095},
        {"inverted dicom window", true, true, true, true, false, false, true, 40, -400},
        {"inverted and invert", true, true, true, true, false, true, true, 40, 400},
        {"invert alone", true, true, false, true, false, true, true, 40, -400},
        {"no window: value range", true, false, true, true, false, false, true, 1023.5, -4095},
        {"no dicom", false, false, false, true, false, false, true, 1023.5, 4095},
        {"no image, full range", true, true, false, false, true, false, false, -1, -1},
        {"no image, window", true, true, false, false, false, false, true, 40, 400},
        {"nothing", false, false, false, false, false, true, false, -1, -1},
    };
    for (const auto& row : rows) {
        SmartPointer<Datum> item(new Datum());
        if (row.dicom) {
            item->ext->dicom = new DatumExtDICOM();
            item->ext->dicom->windowAvailable = row.windowAvailable;
            // Centre and width are filled in even when windowAvailable is false, so that using
            // them without asking the flag would show up as 40 and 400.
            item->ext->dicom->windowCenter = 40;
            item->ext->dicom->windowWidth = 400;
            item->ext->dicom->windowInverted = row.windowInverted;
        }
        if (row.image)
            item->ext->image = qen::test::imageExtension(8, 8, 1, 104); // -1024 to 3071
        // Both outputs start at -1, so the rows with result false also show that a failed call
        // leaves the caller's variables as they were.
        double level = -1, window = -1;
        EXPECT_EQ(item->getLevelWindow(row.fullRange, row.invert, level, window), row.result) << row.name;
        EXPECT_EQ(level, row.level) << row.name;
        EXPECT_EQ(window, row.window) << row.name;
    }
}

TEST_F(DatumTest, TheModalityLineJoinsWhatIsKnown) {
    // Writes into the DICOM extension, so dicom() has to run first in a row; it creates a new
    // extension, and calling it afterwards would drop the tags.
    auto tag = [](Datum& item, uint32_t key, const char* text) {
        Item value;
        value.addString(text);
        item.ext->dicom->extraTags[key] = value;
    };
    auto dicom = [](Datum& item, const char* modality, int bits) {
        item.ext->dicom = new DatumExtDICOM();
        item.ext->dicom->modality = modality;
        item.ext->dicom->bitsStored = bits;
    };
    // Each row sets up a loose item and gives the whole line expected from it. Parts that are
    // unknown or zero are left out together with their comma, and "unknown" appears when no part
    // remains.
    const struct {
        const char* name;
        std::function<void(Datum&)> setup;
        const char* line;
    } rows[] = {
        {"nothing", [](Datum&) {}, "unknown"},
        {"empty dicom", [&](Datum& d) { dicom(d, "", 0); }, "unknown"},
        {"MR with echo and b-value",
         [&](Datum& d) {
             // The tags hold text, which is parsed and formatted anew: "2.5" appears as 2.50ms,
             // while 800 is shown as a whole number.
             dicom(d, "MR", 12);
             tag(d, 0x00180081, "2.5");
             tag(d, 0x00189087, "800");
         },
         "MR, 12 bit, Echo=2.50ms, b=800"},
        {"echo 0 and a b-value that is no number",
         [&](Datum& d) {
             // The two values are treated differently. An echo time of 0 is dropped, but a b-value
             // is shown as soon as its tag exists, and text that cannot be parsed reads as 0. A
             // bit count of 0 is left out too.
             dicom(d, "MR", 0);
             tag(d, 0x00180081, "0");
             tag(d, 0x00189087, "high");
         },
         "MR, b=0"},
        {"echo and b only for MR",
         [&](Datum& d) {
             // The modality must be exactly "MR"; a prefix match would let "MRI" show the echo and
             // b-value as well.
             dicom(d, "MRI", 16);
             tag(d, 0x00180081, "2.5");
             tag(d, 0x00189087, "800");
         },
         "MRI, 16 bit"},
        {"braces shown literally", [&](Datum& d) { dicom(d, "C{T", 0); }, "C{!T"},
        {"first overlay only",
         [&](Datum& d) {
             // Two overlay groups, 0x601E and 0x6004, yield the word Overlay once.
             dicom(d, "CT", 0);
             tag(d, 0x601E0100, "");
             tag(d, 0x60040100, "");
         },
         "CT, Overlay"},
        {"odd overlay group does not count",
         [&](Datum& d) {
             // The group number 0x6005 is odd, and overlays are looked for in even groups.
             dicom(d, "CT", 0);
             tag(d, 0x60050100, "");
         },
         "CT"},
        {"colour",
         [](Datum& d) {
             d.ext->image = qen::DatumExtImage::create2D(203, {4, 4}, {1, 1});
         },
         "Color"},
        {"lossy volume",
         [&](Datum& d) {
             // The volume itself records that lossy data was used. The next row reaches the same
             // badge without image or volume, from an entry in the extra metadata alone.
             d.ext->image = qen::test::imageExtension(32, 32, 32, 104);
             d.ext->cube = new DatumExtCube(&d);
             d.ext->cube->m_usedLossyCompression = true;
         },
         "{color:007f00}JPG{color:white}"},
        {"lossy transfer announced",
         [&](Datum& d) {
             d.ext->meta = new DatumExtMeta();
             Item entry;
             // The entry is an item of its own inside extraMetaData, carrying the key as its text.
             entry.addString(DatumExtMeta::KeyLossyTransfer);
             d.ext->meta->extraMetaData.addSubItem(entry);
         },
         "{color:007f00}JPG{color:white}"},
        {"half resolution",
         [](Datum& d) {
             d.ext->image = qen::test::imageExtension(32, 32, 32, 104);
             // The reduction is a fraction of 0x10000: 0x8000 / 0x10000 = 50%, and 0x4000 in the
             // last row gives 25%.
             d.ext->image->resolutionReduce = 0x8000;
         },
         "{color:white-red}{tr:resolution-reduced} 50%{color:white}"},
        {"tiny reduction shows 1%",
         [](Datum& d) {
             d.ext->image = qen::test::imageExtension(32, 32, 32, 104);
             // 1 / 65536 is about 0.0015% and would round to 0%, which would read as no reduction,
             // so a non-zero value is shown as at least 1%.
             d.ext->image->resolutionReduce = 1;
         },
         "{color:white-red}{tr:resolution-reduced} 1%{color:white}"},
        {"everything",
         [&](Datum& d) {
             // Fixes the order of the parts when they occur together: modality, overlay, colour,
             // bits, lossy badge, reduction. The setup assigns them in a different order, so the
             // line does not depend on the order of assignment.
             dicom(d, "US", 8);
             tag(d, 0x60000100, "");
             d.ext->image = qen::DatumExtImage::create2D(203, {4, 4}, {1, 1});
             d.ext->image->resolutionReduce = 0x4000;
             d.ext->cube = new DatumExtCube(&d);
             d.ext->cube->m_usedLossyCompression = true;
         },
         "US, Overlay, Color, 8 bit, {color:007f00}JPG{color:white}, "
         "{color:white-red}{tr:resolution-reduced} 25%{color:white}"},
    };
    for (const auto& row : rows) {
        SmartPointer<Datum> item(new Datum());
        row.setup(*item);
        EXPECT_EQ(item->getHRModality(), row.line) << row.name;
    }
}

TEST_F(DatumTest, TheLogTagNamesTheGUIDAndVerboselyWhatTheItemHas) {
    datum->datumGUID = GUID();
    // Gives the bytes different values, beginning with A0 and A9, so that a swapped or skipped
    // byte changes the text. From byte 11 on the sum exceeds FF and wraps, 0x103 becoming 03,
    // which also checks that single digits are padded with a zero.
    for (size_t i = 0; i < GUID::Size; ++i)
        datum->datumGUID.data()[i] = static_cast<uint8_t>(i * 9 + 0xA0);
    std::string hex;
    for (size_t i = 0; i < GUID::Size; ++i)
        hex += String::format("%02X", unsigned((i * 9 + 0xA0) & 0xFF));
    const std::string tag = "[DATUM:" + hex + "] ";
    EXPECT_EQ(datum->asLogTag(false), tag);
    EXPECT_EQ(datum->asLogTag(true), tag);

    // Assigned in another order than the tag prints them: DICOM comes first and the report last.
    // The report by itself is enough for hasLocalData to appear.
    datum->ext->structuredReport = new qen::DatumExtStructuredReport();
    datum->ext->dicom = new DatumExtDICOM();
    datum->ext->access = new DatumExtAccess();
    EXPECT_EQ(datum->asLogTag(true),
              tag + "[EXT-DICOM] [EXT-ACCESS] [EXT-STRUCTUREDREPORT] [DATUM.hasLocalData] ");

    SmartPointer<Datum> full = qen::test::fullDatum(repository.get());
    // Cutting off the length of the other item's tag works because the prefix with the GUID has
    // the same length for every item.
    EXPECT_EQ(full->asLogTag(true).substr(tag.size()),
              "[EXT-DICOM] [EXT-IMAGE] [EXT-CUBE] [EXT-FILE] [EXT-THUMB] [EXT-META] [EXT-ACCESS] "
              "[EXT-POLICY] [EXT-UIDINDEXMAP] [EXT-PRESENTATIONSTATE] [EXT-STRUCTUREDREPORT] [EXT-CONTACT] "
              "[EXT-AUDIOINFO] [EXT-AUDIODATA] [DATUM.hasLocalData] [DATUM.isImportAvailable] ");
}

TEST_F(DatumTest, ReadingOperationsNeverMark) {
    // Sending codes every cube of the volume: one of eight cubes makes the same reads as one of a
    // thousand.
    SmartPointer<Datum> full = qen::test::fullDatum(repository.get(), 3, {64, 64, 64});
    SmartPointer<Datum> other = qen::test::fullDatum(repository.get());
    HoldingUser view;
    // Entered directly into the list, so that shouldBeActive() and the other reads meet an item in
    // use.
    full->datumUsers.push_back(&view);
    // Building the two full items may have marked, so the count starts here. The results of the
    // calls below are ignored on purpose: this test is about side effects, and the values are
    // checked elsewhere.
    marks();
    double level = 0, window = 0;
    const GUID user = guidOf(1);
    full->hasAccess(user);
    full->hasAnyoneAccess();
    full->isHiddenByUser(user);
    full->isFavoriteOfUser(user);
    full->hasFavoriteUsers();
    full->hasBeenViewedBy(user);
    full->isImportAvailable();
    full->hasImportFailed();
    full->clientHasDeleteableLocalData();
    full->getLevelWindow(false, true, level, window);
    full->getHRModality();
    full->asLogTag(true);
    Datum::compareByImportTime(full.get(), other.get());
    Datum::compareByAccessTime(full.get(), other.get());
    Datum::isSamePatient(full.get(), other.get());
    full->isLocalComplete();
    full->hasLocalData();
    full->getDownloadedRatio();
    full->shouldBeActive();
    full->serialize();
    qen::test::CollectingWriter writer;
    full->sendSequence(&writer, -1, full->ext->policy.get(), true);
    EXPECT_EQ(marks(), 0);
    // Checked besides the signal count, because the pending flag sits on the item itself and could
    // be set without the repository being told.
    EXPECT_FALSE(full->storeUpdatePending);
}

TEST_F(DatumTest, ImportAndDeletableLocalDataFollowTheExtensions) {
    EXPECT_FALSE(datum->isImportAvailable());
    EXPECT_FALSE(datum->hasImportFailed());
    datum->ext->file = new qen::DatumExtFile(datum.get());
    datum->ext->meta = new DatumExtMeta();
    EXPECT_TRUE(datum->isImportAvailable());
    EXPECT_FALSE(datum->hasImportFailed());
    // The value 2 shows that the field is not limited to 0 and 1.
    datum->ext->meta->importFailed = 2;
    EXPECT_TRUE(datum->hasImportFailed());

    // What matters for an image is that a volume exists, even with 0 cubes stored. A presentation
    // state on the item prevents deletion although a volume is there, and a report is not
    // deletable even though hasLocalData() counts it as local data. Audio needs its data, not just
    // its info.
    const struct {
        const char* name;
        std::function<void(Datum&)> setup;
        bool deletable;
    } rows[] = {
        {"nothing", [](Datum&) {}, false},
        {"image without volume", [&](Datum& d) { makeImageItem(d, -1); }, false},
        {"image with volume", [&](Datum& d) { makeImageItem(d, 0); }, true},
        {"presentation state over a volume",
         [&](Datum& d) {
             makeImageItem(d, 0);
             d.ext->presentationState = new qen::DatumExtPresentationState();
         },
         false},
        {"report", [](Datum& d) { d.ext->structuredReport = new qen::DatumExtStructuredReport(); }, false},
        {"audio without data", [](Datum& d) { d.ext->audioInfo = new qen::DatumExtAudioInfo(); }, false},
        {"audio with data",
         [](Datum& d) {
             d.ext->audioInfo = new qen::DatumExtAudioInfo();
             d.ext->audioData = new qen::DatumExtAudioData(&d);
         },
         true},
    };
    for (const auto& row : rows) {
        SmartPointer<Datum> item(new Datum());
        row.setup(*item);
        EXPECT_EQ(item->clientHasDeleteableLocalData(), row.deletable) << row.name;
    }
}

TEST_F(DatumTest, StartingADownloadNeedsAnIncompleteVolumeAndANewBit) {
    makeImageItem(*datum, 1);
    marks();
    LogCapture log;
    // The mask grows by union: 0 becomes 0x1, the same bit again changes nothing, and 0x3 adds the
    // second bit. The signal and the log line follow new bits, so three calls give two of each,
    // while the return value is true for all three and says that the request was accepted.
    EXPECT_TRUE(datum->startDownload(0x1));
    EXPECT_EQ(datum->downloadMask, 0x1);
    EXPECT_EQ(downloadChanges, 1);
    EXPECT_TRUE(datum->startDownload(0x1));
    EXPECT_EQ(downloadChanges, 1) << "no new bit";
    EXPECT_TRUE(datum->startDownload(0x3));
    EXPECT_EQ(datum->downloadMask, 0x3);
    EXPECT_EQ(downloadChanges, 2);
    // A lower bound, since updating the last access can mark in addition to the new bits.
    EXPECT_GE(marks(), 2);
    EXPECT_EQ(LogCapture::countOccurrences(log.text(), datum->asLogTag(false) + "starting download"), 2);
    EXPECT_EQ(datum->ext->access->lastAccess, Now) << "every accepted call updates the last access";
}

TEST_F(DatumTest, StartingADownloadChangesNothingWhileAnUploadIsPendingOrTheVolumeIsComplete) {
    // Runs once with the meta marker and once with the data marker, as either one alone must block
    // the download. The refusal comes before anything is written, which the missing access
    // extension proves.
    for (int marker = 0; marker < 2; ++marker) {
        SmartPointer<Datum> item = newDatum(40 + marker);
        makeImageItem(*item, 0);
        (marker ? item->uploadDataUserGUID : item->uploadMetaUserGUID) = guidOf(9);
        marks();
        EXPECT_FALSE(item->startDownload(0x1));
        EXPECT_EQ(item->downloadMask, 0);
        EXPECT_EQ(item->ext->access, nullptr) << "not even the last access changes";
        EXPECT_EQ(marks(), 0);
    }
    // In contrast to a pending upload, these requests return true even when there is nothing to
    // fetch, and the last access is updated in each case. An image without a volume counts as
    // incomplete and gets the bit; an item without an image gets none.
    const struct {
        const char* name;
        int stored; // -1: no volume; 4: complete
        bool image;
        int mask;
    } rows[] = {
        {"complete volume", 4, true, 0},
        {"no volume yet", -1, true, 0x1},
        {"not an image", -1, false, 0},
    };
    for (const auto& row : rows) {
        SmartPointer<Datum> item = newDatum(50);
        if (row.image)
            makeImageItem(*item, row.stored);
        LogCapture log;
        EXPECT_TRUE(item->startDownload(0x1)) << row.name;
        EXPECT_EQ(item->downloadMask, row.mask) << row.name;
        EXPECT_EQ(log.count("starting download"), row.mask ? 1 : 0) << row.name;
        ASSERT_NE(item->ext->access, nullptr) << row.name;
        EXPECT_EQ(item->ext->access->lastAccess, Now) << row.name;
    }
}

TEST_F(DatumTest, StoppingClearsTheMaskOnce) {
    makeImageItem(*datum, 0);
    datum->startDownload(0x3);
    // Set by hand, since the test runs no transfer that would raise it.
    datum->downloadActive = true;
    marks();
    downloadChanges = 0;
    datum->stopDownload();
    EXPECT_EQ(datum->downloadMask, 0);
    EXPECT_FALSE(datum->downloadActive);
    EXPECT_EQ(marks(), 1);
    EXPECT_EQ(downloadChanges, 1);
    // With the mask already 0 the second call neither marks nor signals, so callers may stop an
    // item without checking its state first.
    datum->stopDownload();
    EXPECT_EQ(marks(), 0);
    EXPECT_EQ(downloadChanges, 1);
}

TEST_F(DatumTest, SyncMarkerSettersMarkOnlyOnAChange) {
    // Setter and field are paired through member pointers, so one loop covers the four markers and
    // a setter that writes a neighbouring field is caught.
    const struct {
        const char* name;
        void (Datum::*set)(const GUID&);
        GUID Datum::*field;
    } setters[] = {
        {"uploadMeta", &Datum::setUploadMetaUserGUID, &Datum::uploadMetaUserGUID},
        {"uploadData", &Datum::setUploadDataUserGUID, &Datum::uploadDataUserGUID},
        {"downloadMeta", &Datum::setDownloadMetaUserGUID, &Datum::downloadMetaUserGUID},
        {"downloadData", &Datum::setDownloadDataUserGUID, &Datum::downloadDataUserGUID},
    };
    for (const auto& setter : setters) {
        marks();
        // From the initial zero GUID the values run 3, 3, 4, zero, zero and mark 1, 0, 1, 1, 0
        // times. Clearing a marker that was set is a change like any other; clearing it again is
        // not.
        for (const auto& [value, marked] : std::vector<std::pair<GUID, int>>{
                 {guidOf(3), 1}, {guidOf(3), 0}, {guidOf(4), 1}, {GUID(), 1}, {GUID(), 0}}) {
            ((*datum).*setter.set)(value);
            EXPECT_EQ((*datum).*setter.field, value) << setter.name;
            EXPECT_EQ(marks(), marked) << setter.name;
        }
    }
}

TEST_F(DatumTest, CompletenessAndLocalDataFollowTheExtensions) {
    // The ratio speaks of cubes only: it is 0 for a complete presentation state or audio item, so
    // it cannot replace isLocalComplete(). Where an image exists its volume decides, and a report
    // beside it does not make the item complete. Audio is complete when the version is final and
    // the data has at least the announced frames: with 3 announced, 2 are too few and 4 are
    // enough. The comparison of floats is exact because 0, 0.25 and 1 have exact binary forms.
    const struct {
        const char* name;
        std::function<void(Datum&)> setup;
        bool complete, local;
        float ratio;
    } rows[] = {
        {"nothing", [](Datum&) {}, false, false, 0.0f},
        {"image without volume", [&](Datum& d) { makeImageItem(d, -1); }, false, false, 0.0f},
        {"one cube of four", [&](Datum& d) { makeImageItem(d, 1); }, false, true, 0.25f},
        {"every cube", [&](Datum& d) { makeImageItem(d, 4); }, true, true, 1.0f},
        {"image with a report",
         [&](Datum& d) {
             makeImageItem(d, 1);
             d.ext->structuredReport = new qen::DatumExtStructuredReport();
         },
         false, true, 0.25f},
        {"presentation state",
         [](Datum& d) { d.ext->presentationState = new qen::DatumExtPresentationState(); }, true, true, 0.0f},
        {"audio info only", [](Datum& d) { d.ext->audioInfo = new qen::DatumExtAudioInfo(); }, false, false,
         0.0f},
        {"audio not final",
         [](Datum& d) {
             d.ext->audioInfo = new qen::DatumExtAudioInfo();
             d.ext->audioInfo->totalFrames = 3;
             d.ext->audioData = new qen::DatumExtAudioData(&d);
             d.ext->audioData->totalFrames = 3;
         },
         false, true, 0.0f},
        {"audio final but short",
         [](Datum& d) {
             d.finalVersion = true;
             d.ext->audioInfo = new qen::DatumExtAudioInfo();
             d.ext->audioInfo->totalFrames = 3;
             d.ext->audioData = new qen::DatumExtAudioData(&d);
             d.ext->audioData->totalFrames = 2;
         },
         false, true, 0.0f},
        {"audio final and whole",
         [](Datum& d) {
             d.finalVersion = true;
             d.ext->audioInfo = new qen::DatumExtAudioInfo();
             d.ext->audioInfo->totalFrames = 3;
             d.ext->audioData = new qen::DatumExtAudioData(&d);
             d.ext->audioData->totalFrames = 4;
         },
         true, true, 0.0f},
    };
    for (const auto& row : rows) {
        SmartPointer<Datum> item(new Datum());
        row.setup(*item);
        EXPECT_EQ(item->isLocalComplete(), row.complete) << row.name;
        EXPECT_EQ(item->hasLocalData(), row.local) << row.name;
        EXPECT_EQ(item->getDownloadedRatio(), row.ratio) << row.name;
    }
}

TEST_F(DatumTest, AVolumeWithoutCubesCountsAsCompleteNotAsNoNumber) {
    // An image of size 0 leads to a volume with 0 cubes. Stored divided by total would be 0 / 0,
    // which is not a number and fails each comparison, so a check against 1 would leave such an
    // item unfinished forever.
    datum->ext->image = qen::test::imageExtension(0, 0, 0, 104);
    {
        LogCapture log;
        datum->ext->cube = new DatumExtCube(datum.get());
    }
    EXPECT_EQ(datum->ext->cube->m_totalCubes, 0u);
    EXPECT_TRUE(datum->isLocalComplete());
    EXPECT_EQ(datum->getDownloadedRatio(), 1.0f);
}

TEST_F(DatumTest, AnItemStaysActiveWhileUsedOrTenSecondsAfterItsAcquisition) {
    readClock(1000);
    datum->updateLastAcquire();
    EXPECT_EQ(datum->lastAcquireTime, 1000u);
    // A pending store mark keeps an item active by itself, so it is cleared to leave the
    // acquisition time as the single possible reason.
    datum->storeUpdatePending = false;
    // The acquisition was at 1000, so 10999 is 9999 ms later and still inside the ten seconds; at
    // 11000 the full 10000 ms have passed and the limit no longer counts as inside.
    readClock(10999);
    EXPECT_TRUE(datum->shouldBeActive());
    readClock(11000);
    EXPECT_FALSE(datum->shouldBeActive());

    // Declared outside the loop, so it outlives the item that stores its address.
    HoldingUser view;
    const struct {
        const char* name;
        std::function<void(Datum&)> setup;
    } reasons[] = {
        {"uploadMeta", [](Datum& d) { d.uploadMetaUserGUID = guidOf(1); }},
        {"uploadData", [](Datum& d) { d.uploadDataUserGUID = guidOf(1); }},
        {"downloadMeta", [](Datum& d) { d.downloadMetaUserGUID = guidOf(1); }},
        {"downloadData", [](Datum& d) { d.downloadDataUserGUID = guidOf(1); }},
        {"user", [&](Datum& d) { d.datumUsers.push_back(&view); }},
        {"store mark", [](Datum& d) { d.storeUpdatePending = true; }},
        {"download", [](Datum& d) { d.downloadMask = 2; }},
    };
    for (const auto& reason : reasons) {
        // A new item has the acquisition time 0, and the clock still stands at 11000 from above,
        // so the ten seconds are over and the item begins inactive. With an earlier clock reading
        // it would count as recently acquired, and the reasons could not be tested one at a time.
        SmartPointer<Datum> item(new Datum());
        EXPECT_FALSE(item->shouldBeActive()) << reason.name;
        reason.setup(*item);
        EXPECT_TRUE(item->shouldBeActive()) << reason.name;
    }
}

} // namespace
