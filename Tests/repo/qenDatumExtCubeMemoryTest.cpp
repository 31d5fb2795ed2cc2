// The volume's memory representation and the process-wide cube pool: the pool's budget from the
// device's memory, one pool shared by every volume; enabling creates the file and the tables
// and drops them about 8 s after the last use, refused while saves run; the streams close about
// 2.5 s after the last save; closing a volume shrinks the working set; a legacy raw file is
// mapped; a volume destroyed with saves in flight drops them.
#include "core/io/qenMemoryMap.h"
#include "core/system/qenAlarm.h"
#include "repo/qenCacheFileStream.h"
#include "repo/qenCubeCacheTestFixture.h"
#include "repo/qenDatumExtCubeSaveJob.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using qen::DatumExtCube;
using qen::SmartPointer;
using qen::test::CubeCacheTest;
using qen::test::cubePayload;
using qen::test::LogCapture;
using CubePool = DatumExtCube::CubePool;

constexpr uint64_t MiB = 1048576;

class CubePoolTest : public qen::test::SystemTest {};

// The expected limit is 45% of the memory less 64 MiB, rounded down and capped at 512 MiB; the
// working set is that limit capped at 128 MiB. For 512 MiB: 241591910 - 67108864 = 174483046, and
// the working set stops at 134217728. Memory of 0 gives the same result as 256 MiB, so the
// subtraction cannot go below zero there.
TEST_F(CubePoolTest, TheBudgetFollowsTheDevicesMemory) {
    const struct {
        uint64_t memory;
        uint64_t limit;
        uint64_t workingSet;
    } rows[] = {
        {0, 53687091, 53687091}, // counted as 256 MiB: 45% less 64 MiB
        {256 * MiB, 53687091, 53687091},
        {512 * MiB, 174483046, 134217728},
        {1024 * MiB, 416074956, 134217728},
        {2048 * MiB, 536870912, 134217728}, // the ceilings
        {64 * 1024 * MiB, 536870912, 134217728},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.memory);
        // Set before the pool is made, because the constructor works out the budget.
        system().physicalMemory = row.memory;
        SmartPointer<CubePool> pool(new CubePool());
        EXPECT_EQ(pool->m_memoryLimit, row.limit);
        EXPECT_EQ(pool->m_memoryTarget, row.limit);
        EXPECT_EQ(pool->m_workingSet, row.workingSet);
        EXPECT_EQ(pool->m_baseWorkingSet, row.workingSet);
        EXPECT_EQ(pool->m_memoryUsed, 0u);
        EXPECT_EQ(pool->m_pendingSaveBytes.load(), 0);
        // The prediction marker is the only entry.
        ASSERT_EQ(pool->m_entries.size(), 1u);
        EXPECT_EQ(pool->m_predictionMarker, pool->m_entries.begin());
        // A null owner tells the marker from a real cube's entry, so code walking the list has to
        // test owner before using it.
        EXPECT_EQ(pool->m_predictionMarker->owner, nullptr);
        EXPECT_EQ(pool->m_predictionMarker->cubeIndex, 0xFFFFFFFFu);
        EXPECT_EQ(pool->m_predictionMarker->useCount, 0);
    }
}

class CubeMemoryTest : public CubeCacheTest {
public:
    // One main-loop step with the frame clock at ms.
    void stepAt(uint64_t ms) {
        // The clock moves before the events run, so alarms are judged against ms and not the
        // previous time.
        setClock(ms);
        system().processEvents(0);
    }
};

TEST_F(CubeMemoryTest, TheFirstVolumeMakesThePoolAndEveryVolumeSharesIt) {
    // Dropping the global pool makes the next volume build a new one, which then takes its budget
    // from the memory set below.
    DatumExtCube::g_cubepool = nullptr;
    system().physicalMemory = 1024 * MiB;
    DatumExtCube& first = makeVolume(64, 64, 64);
    ASSERT_NE(DatumExtCube::g_cubepool, nullptr);
    EXPECT_EQ(first.m_cubePool.get(), DatumExtCube::g_cubepool.get());
    EXPECT_EQ(first.m_cubePool->m_memoryLimit, 416074956u);
    // Keeps the first volume alive past the second makeVolume; the count of 3 below needs both
    // volumes to hold their reference.
    const SmartPointer<qen::Datum> firstItem = datum;
    DatumExtCube& second = makeVolume(32, 32, 32);
    EXPECT_EQ(second.m_cubePool.get(), first.m_cubePool.get());
    EXPECT_EQ(DatumExtCube::g_cubepool->getReferenceCount(), 3) << "the global and each volume";
}

TEST_F(CubeMemoryTest, EnablingMakesTheTablesAndTheyGoAboutEightSecondsAfterTheLastUse) {
    DatumExtCube& volume = makeVolume(96, 64, 40);
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    EXPECT_TRUE(volume.hasFile()) << "enabling creates the file";
    ASSERT_NE(volume.m_cubeData, nullptr);
    ASSERT_NE(volume.m_poolEntries, nullptr);
    for (uint32_t i = 0; i < volume.m_totalCubes; ++i) {
        EXPECT_EQ(volume.m_cubeData[i].load(), nullptr);
        EXPECT_EQ(volume.m_poolEntries[i], nullptr);
    }
    ASSERT_NE(volume.m_cleanupMemoryAlarm, nullptr);
    // The clock still stands at 1000 here, so the tables are due to go at 9500.
    EXPECT_EQ(volume.m_cleanupMemoryAlarm->getDue(), 1000u + 8500u);

    // A later use moves the clean-up out.
    readClock(5000);
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    EXPECT_EQ(volume.m_cleanupMemoryAlarm->getDue(), 5000u + 8500u);
    // The alarm is due at exactly 13500 and a step at that time leaves the tables alone; they go
    // one millisecond later, once the due time has passed.
    stepAt(13500);
    EXPECT_NE(volume.m_cubeData, nullptr);
    stepAt(13501);
    EXPECT_EQ(volume.m_cubeData, nullptr);
    EXPECT_EQ(volume.m_poolEntries, nullptr);
    EXPECT_EQ(volume.m_cleanupMemoryAlarm, nullptr);
    EXPECT_TRUE(volume.hasFile()) << "the file stays";
}

TEST_F(CubeMemoryTest, TheRepresentationStaysWhileSavesRun) {
    DatumExtCube& volume = makeVolume(96, 64, 40);
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    ASSERT_TRUE(receive(3, 401, cubePayload(3, 100)));
    // A refusal returns false and leaves the save job queued, so the caller must not assume the
    // tables are gone.
    EXPECT_FALSE(volume.disableMemoryRepresentation(false));
    EXPECT_EQ(volume.m_saveJobs.size(), 1u);

    // The clean-up alarm finds the save and comes back later.
    readClock(9600);
    // Called directly with the clock past the first due time of 9500 while the save is still
    // queued. It has to set a new alarm, or nothing would drop the tables later.
    volume.cleanupMemoryRepresentation();
    ASSERT_NE(volume.m_cleanupMemoryAlarm, nullptr);
    EXPECT_EQ(volume.m_cleanupMemoryAlarm->getDue(), 9600u + 8500u);
    EXPECT_NE(volume.m_cubeData, nullptr);
    drain(volume);
    EXPECT_EQ(volume.m_cubeFlags[3], DatumExtCube::FlagStored);
    // One millisecond past the renewed due time, 9600 + 8500 = 18100; with the save finished, the
    // clean-up now goes through.
    stepAt(18101);
    EXPECT_EQ(volume.m_cubeData, nullptr);
}

TEST_F(CubeMemoryTest, TheFileClosesAboutTwoAndAHalfSecondsAfterTheLastSave) {
    DatumExtCube& volume = makeVolume(96, 64, 40);
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    ASSERT_TRUE(receive(3, 401, cubePayload(3, 100)));
    volume.cleanupFileHandles();
    EXPECT_NE(volume.m_writeStream, nullptr) << "kept while a save runs";
    drain(volume);
    ASSERT_NE(volume.m_cleanupFilesAlarm, nullptr);
    EXPECT_EQ(volume.m_cleanupFilesAlarm->getDue(), 1000u + 2500u);
    ASSERT_NE(volume.m_writeStream, nullptr);
    // Just past 3500, when the streams are due to close, but well before 9500, when the tables
    // would go. The two clean-ups run on separate alarms.
    stepAt(3501);
    EXPECT_EQ(volume.m_writeStream, nullptr);
    EXPECT_NE(volume.m_cubeData, nullptr) << "the representation stays";

    // The next cube opens the file again.
    ASSERT_TRUE(receive(4, 401, cubePayload(4, 100)));
    drain(volume);
    EXPECT_EQ(volume.m_storedCubeCount, 2u);
    // Both 100-byte payloads take 112 bytes in the file, so 224 shows that reopening kept the
    // first cube and added the second.
    EXPECT_EQ(file().size(), 224u);
}

TEST_F(CubeMemoryTest, ClosingAVolumeShrinksTheWorkingSet) {
    DatumExtCube& volume = makeVolume(96, 64, 40);
    CubePool& pool = *volume.m_cubePool;
    // The test overwrites these counters of a pool that other volumes share, so they are kept here
    // and put back at the end.
    const uint64_t used = pool.m_memoryUsed, workingSet = pool.m_workingSet, base = pool.m_baseWorkingSet;
    const struct {
        // The rows fit one rule: the used bytes plus 16 MiB, but not below the base and not above
        // the current working set. Row one gives 10 + 16 = 26 MiB; in row two the base of 64 MiB
        // wins; in the last, 120 + 16 = 136 is held to 128.
        uint64_t used, workingSet, base, shrunk;
    } rows[] = {
        {10 * MiB, 128 * MiB, 20 * MiB, 26 * MiB},
        {10 * MiB, 128 * MiB, 64 * MiB, 64 * MiB},
        {112 * MiB, 128 * MiB, 20 * MiB, 128 * MiB}, // no room to give back
        {120 * MiB, 128 * MiB, 20 * MiB, 128 * MiB},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.used);
        // Disabling does the shrinking and also drops the tables, so every row has to enable again
        // first.
        ASSERT_TRUE(volume.enableMemoryRepresentation());
        pool.m_memoryUsed = row.used;
        pool.m_workingSet = row.workingSet;
        pool.m_baseWorkingSet = row.base;
        EXPECT_TRUE(volume.disableMemoryRepresentation(false));
        EXPECT_EQ(pool.m_workingSet, row.shrunk);
    }
    pool.m_memoryUsed = used;
    pool.m_workingSet = workingSet;
    pool.m_baseWorkingSet = base;
}

TEST_F(CubeMemoryTest, ALegacyRawFileIsMapped) {
    DatumExtCube& volume = makeVolume(64, 32, 32); // 2 cubes
    // With this off, the volume maps a raw file at m_cacheFilePath instead of creating its own, so
    // enabling fails while that file is absent.
    volume.m_improvedDataHandling = false;
    volume.m_cacheFilePath = cacheDirectory + "/cache_image_00001eac.qen";
    {
        LogCapture log;
        EXPECT_FALSE(volume.enableMemoryRepresentation());
        EXPECT_EQ(log.count("[ERROR] cant open file for memory mapping: " + volume.m_cacheFilePath + "\n"), 1)
            << log.text();
    }
    EXPECT_EQ(volume.m_cubeData, nullptr);
    // Two cubes of 32 x 32 x 32 voxels at 65536 bytes apiece, the full size for this volume. The
    // temporary stream closes at the end of the statement, so the bytes are written before
    // validateFile looks.
    std::ofstream(volume.m_cacheFilePath, std::ios::binary) << std::string(2 * 65536, '\x01');
    EXPECT_TRUE(volume.validateFile());
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    ASSERT_NE(volume.m_memoryMap, nullptr);
    EXPECT_TRUE(volume.m_memoryMap->isValid());
    EXPECT_NE(volume.m_cubeData, nullptr);
    EXPECT_TRUE(volume.disableMemoryRepresentation(false));
    EXPECT_EQ(volume.m_memoryMap, nullptr);
}

TEST_F(CubeMemoryTest, AVolumeDestroyedWhileSavingDropsItsSaves) {
    DatumExtCube& volume = makeVolume(96, 64, 40);
    // Taken as a baseline because the count belongs to the shared pool; destroying the volume must
    // return it to this value.
    const int64_t pending = pendingSaveBytes();
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    // 96 x 64 x 40 makes 3 x 2 x 2 = 12 cubes, so the whole volume is being saved.
    for (uint32_t i = 0; i < 12; ++i)
        ASSERT_TRUE(receive(i, 400, cubePayload(i, 65536)));
    // Copied now, since the reference to the volume dangles once the datum is released below.
    const std::string path = volume.m_cacheFilePath;
    repository->datums.clear();
    datum = nullptr;
    EXPECT_EQ(pendingSaveBytes(), pending);
    // Later steps find nothing left of it.
    system().processEvents(0);
    // An upper bound only: how many saves reached the file before the volume went is not fixed. A
    // full cube may take 65536 + 16 = 65552 bytes.
    EXPECT_LE(qen::test::fileBytes(path).size(), 12u * 65552u);
}

} // namespace
