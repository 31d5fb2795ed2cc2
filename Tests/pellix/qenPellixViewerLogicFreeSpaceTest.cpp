// qen::PellixViewerLogic's free-space housekeeping with an injected free-space probe and data
// items whose volumes report chosen sizes: the usage limit and what it asks to free, when
// favourites may go, the free-space floor of large stores, the run interval, the process-wide cap
// on probe error lines, the hourly audio trim and a lowered device limit applied by the next run.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenPerfMon.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenRepository.h"
#include "support/qenLogLines.h"

#include "pellix/qenPellixLogicFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::GUID;
using qen::PellixViewerLogic;
using qen::Repository;

constexpr uint64_t MB = 1000000;
constexpr uint64_t GB = 1000 * MB;

GUID numbered(uint64_t n) {
    GUID guid;
    guid.setWord(3, 0x5151);
    guid.setWord(0, n);
    return guid;
}

class PellixViewerLogicFreeSpaceTest : public qen::test::PellixLogicTest {
protected:
    void SetUp() override {
        PellixLogicTest::SetUp();
        PellixViewerLogic::s_freeSpaceProbeErrors = 0;
        temp.makeDirectory("cache");
        logic->m_repository->cacheDirectory = (temp / "cache").c_str();
        logic->m_audioRepository->cacheDirectory = (temp / "cache").c_str();
        logic->m_freeSpaceProbe = [this](const char* path, unsigned long long& bytes) {
            probedPaths.push_back(path);
            if (!freeSpace)
                return false;
            bytes = *freeSpace;
            return true;
        };
        logic->m_repository->signalAboutToDelete.connect(
            [this](Datum* datum) { deleted.push_back(datum->datumGUID.getWord(0)); });
        logic->m_audioRepository->signalAboutToDelete.connect(
            [this](Datum* datum) { audioDeleted.push_back(datum->datumGUID.getWord(0)); });
    }
    void TearDown() override {
        PellixViewerLogic::s_freeSpaceProbeErrors = 0;
        PellixLogicTest::TearDown();
    }

    // Item n of the repository with a volume of bytes, accessed at lastAccess (later is more
    // recent), a favourite of its user when asked.
    Datum* volume(Repository& repository, uint64_t n, uint64_t bytes, int64_t lastAccess,
                  bool favourite = false) {
        Datum* datum = repository.acquireDatum(numbered(n));
        datum->ext->cube = new qen::DatumExtCube(datum);
        datum->ext->cube->m_cacheFilePath = (temp / "cache").c_str() + std::string("/absent.qen");
        datum->ext->cube->m_fileSize = bytes;
        datum->ext->access = new qen::DatumExtAccess;
        datum->ext->access->lastAccess = lastAccess;
        datum->ext->access->users = {owner};
        if (favourite)
            datum->ext->access->favorites = {owner};
        return datum;
    }
    // Runs the housekeeping at frame time ms.
    void runAt(uint64_t ms) {
        readClock(ms);
        logic->performKeepFreespace();
    }
    uint32_t sectionRuns() {
        const auto& children = system().getPerfMon()->getRoot().children;
        const auto found = children.find("KeepFreespace");
        return found == children.end() ? 0 : found->second->count;
    }

    const GUID owner = numbered(0xabc);
    std::optional<uint64_t> freeSpace = 100 * GB;
    std::vector<std::string> probedPaths;
    std::vector<uint64_t> deleted;
    std::vector<uint64_t> audioDeleted;
};

// One run over each situation: the lines, what is deleted (oldest first) and the free space kept.
TEST_F(PellixViewerLogicFreeSpaceTest, OneRunDecidesWhatToFree) {
    struct Item {
        uint64_t n, bytes;
        bool favourite;
    };
    struct Case {
        const char* name;
        int limit;
        uint64_t free;
        std::vector<Item> items;   // listed oldest first
        std::string thresholdLine; // empty: no "Max usage threshold reached" line
        bool depleted;
        std::vector<uint64_t> deleted;
    };
    const std::vector<Case> cases = {
        {"exactly at the limit",
         4,
         100 * GB,
         {{1, 2 * GB, false}, {2, 2 * GB, false}},
         "Max usage threshold reached, currentNormal=4000000000, currentFavorites=0, maxUsage=4000000000, "
         "toFree=0",
         false,
         {}},
        {"over the limit, favourites spared",
         4,
         100 * GB,
         {{1, 400 * MB, true},
          {2, 1600 * MB, false},
          {3, 400 * MB, false},
          {4, 400 * MB, false},
          {5, 2400 * MB, false}},
         "Max usage threshold reached, currentNormal=4800000000, currentFavorites=400000000, "
         "maxUsage=4000000000, "
         "toFree=1200000000",
         false,
         {2}},
        {"favourites crowd out the rest",
         4,
         100 * GB,
         {{1, 2 * GB, true}, {2, 2 * GB, true}, {3, 1 * GB, false}},
         "Max usage threshold reached, currentNormal=1000000000, currentFavorites=4000000000, "
         "maxUsage=4000000000, "
         "toFree=1000000000",
         false,
         {1}},
        {"small store on a full volume", 4, 100 * MB, {{1, 900 * MB, false}}, "", false, {}},
        {"large store on a full volume",
         4,
         100 * MB,
         {{1, 30 * MB, false}, {2, 30 * MB, false}, {3, 1940 * MB, false}},
         "",
         true,
         {1, 2}},
        {"under the limit with room", 4, 100 * GB, {{1, 2 * GB, false}}, "", false, {}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logic->m_repository->datums.clear();
        logic->m_repository->reindex();
        int64_t access = 1000;
        for (const Item& item : c.items)
            volume(*logic->m_repository, item.n, item.bytes, access++, item.favourite);
        logic->m_deviceSettings.maxDiskUsage = c.limit;
        freeSpace = c.free;
        deleted.clear();
        qen::test::LogLines log;
        runAt(10000 + uint64_t(round++) * 10000);
        EXPECT_EQ(log.count(qen::logging::Info, "Max usage threshold reached"),
                  c.thresholdLine.empty() ? 0 : 1);
        if (!c.thresholdLine.empty()) {
            EXPECT_EQ(log.count(qen::logging::Info, c.thresholdLine), 1);
        }
        EXPECT_EQ(
            log.count(qen::logging::Warning, "Freespace depleted, m_lastFreeSpace=" + std::to_string(c.free) +
                                                 ", wantedFreespace=500000000"),
            c.depleted ? 1 : 0);
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(logic->m_lastFreeSpace, c.free);
    }
    EXPECT_EQ(probedPaths.back(), work);
}

// A second call within the interval only opens and closes its section; the run after it comes
// 5001 ms after the previous one.
TEST_F(PellixViewerLogicFreeSpaceTest, RunsAtMostOncePerInterval) {
    runAt(20000);
    EXPECT_EQ(probedPaths.size(), 1u);
    runAt(23000);
    runAt(25000);
    EXPECT_EQ(probedPaths.size(), 1u);
    EXPECT_EQ(sectionRuns(), 3u);
    runAt(25001);
    EXPECT_EQ(probedPaths.size(), 2u);
    EXPECT_EQ(logic->m_lastKeepFreespace, 25001u);
}

// A probe that always fails: ten error lines and one warning for the whole process, the known
// free space kept, and the usage limit still enforced.
TEST_F(PellixViewerLogicFreeSpaceTest, FailingProbeLogsTenTimesAndStillEnforcesTheLimit) {
    runAt(10000);
    ASSERT_EQ(logic->m_lastFreeSpace, 100 * GB);
    freeSpace.reset();
    qen::test::LogLines log;
    for (int run = 1; run <= 14; ++run)
        runAt(10000 + uint64_t(run) * 6000);
    EXPECT_EQ(log.count(qen::logging::Error, "can not determine free disk space"), 10);
    EXPECT_EQ(log.count(qen::logging::Warning, "Silencing log messages of last type"), 1);
    EXPECT_EQ(logic->m_lastFreeSpace, 100 * GB);

    // A new logic in the same process stays silent too.
    logic = nullptr;
    logic = makeLogic();
    logic->m_freeSpaceProbe = [](const char*, unsigned long long&) { return false; };
    logic->m_repository->signalAboutToDelete.connect(
        [this](Datum* datum) { deleted.push_back(datum->datumGUID.getWord(0)); });
    volume(*logic->m_repository, 1, 3 * GB, 1);
    volume(*logic->m_repository, 2, 2 * GB, 2);
    runAt(200000);
    EXPECT_EQ(log.count(qen::logging::Error, "can not determine free disk space"), 10);
    EXPECT_EQ(deleted, std::vector<uint64_t>{1});
}

// The audio notes keep their 256 most recently used items, trimmed only after an hour.
TEST_F(PellixViewerLogicFreeSpaceTest, AudioNotesTrimmedHourly) {
    const uint32_t constructed = logic->m_lastAudioCleanup;
    // A wanted download keeps an item in the repository once its data are gone.
    auto note = [this](uint64_t n, int64_t lastAccess) {
        volume(*logic->m_audioRepository, n, 1000, lastAccess)->downloadMetaUserGUID = owner;
    };
    for (uint64_t n = 1; n <= 258; ++n)
        note(n, int64_t(n));
    runAt(constructed + PellixViewerLogic::AudioTrimInterval);
    EXPECT_TRUE(audioDeleted.empty());
    runAt(constructed + PellixViewerLogic::AudioTrimInterval + 6000);
    // The two oldest lose their data (announced), then leave the repository (announced again).
    EXPECT_EQ(audioDeleted, (std::vector<uint64_t>{2, 1, 2, 1}));
    for (uint64_t n = 3; n <= 258; ++n) {
        const Datum* kept = logic->m_audioRepository->getDatum(numbered(n));
        ASSERT_TRUE(kept && kept->ext->cube) << n;
    }
    note(300, 0);
    audioDeleted.clear();
    runAt(constructed + PellixViewerLogic::AudioTrimInterval + 12000);
    EXPECT_TRUE(audioDeleted.empty());
}

// Lowering the device limit deletes nothing at once; the next run trims down to it, and the
// tick runs the housekeeping.
TEST_F(PellixViewerLogicFreeSpaceTest, LoweredLimitAppliesOnTheNextRun) {
    const PellixViewerLogic::DeviceSettings sixteen{16};
    logic->slotUserChangedDeviceSettings(&sixteen);
    for (uint64_t n = 1; n <= 10; ++n)
        volume(*logic->m_repository, n, GB, int64_t(n));
    runAt(10000);
    const PellixViewerLogic::DeviceSettings four{4};
    logic->slotUserChangedDeviceSettings(&four);
    EXPECT_TRUE(deleted.empty());
    readClock(15001);
    logic->slotApplicationTick();
    EXPECT_EQ(deleted, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(logic->m_repository->determineTotalStorage(), 4 * GB);
}

} // namespace
