// The cube pool's evictions and budget: the 2 GiB example; the 2049th cube of a 1 GiB device
// evicts the least recently needed and reuses its buffer; a use count, a lock slot of the linked
// table and the front protect a cube; predicted loads evict only behind the marker and stop
// there; the memory warning cuts and trims; the working set grows toward the target.
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenCubeMemoryTestFixture.h"

#include <gtest/gtest.h>

namespace {

using qen::DatumExtCube;
using qen::test::CubeMemoryTest;
using qen::test::LogCapture;
using CubePool = DatumExtCube::CubePool;

constexpr uint64_t MiB = 1048576;

// The pool's list as (cube index) from the front; the marker shows as -1.
std::vector<int64_t> order(const CubePool& pool) {
    std::vector<int64_t> cubes;
    for (const DatumExtCube::PoolEntry& entry : pool.m_entries)
        cubes.push_back(entry.owner ? int64_t(entry.cubeIndex) : -1);
    return cubes;
}

class CubeEvictionTest : public CubeMemoryTest {};

TEST_F(CubeEvictionTest, TheBudgetIsFixedFromTheMemoryGiven) {
    const struct {
        uint64_t memory, limit, workingSet;
    } rows[] = {
        {2048 * MiB, 536870912, 134217728}, // 2 GiB and more: 512 MiB, 128 MiB
        {1024 * MiB, 416074956, 134217728},
        {100 * MiB, 53687091, 53687091},
    };
    for (const auto& row : rows) {
        CubePool pool(row.memory);
        EXPECT_EQ(pool.m_memoryLimit, row.limit) << row.memory;
        EXPECT_EQ(pool.m_workingSet, row.workingSet) << row.memory;
    }
}

TEST_F(CubeEvictionTest, TheCubeBeyondTheWorkingSetReusesTheLeastRecentlyNeeded) {
    makeVolume(64 * 32, 32, 32 * 33); // 64 x 1 x 33 = 2112 cubes of 65536 bytes, none stored
    ASSERT_EQ(pool().m_workingSet, 134217728u);
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    for (uint32_t i = 0; i < 2048; ++i)
        ASSERT_NE(cube().loadCube(i, true, false), nullptr);
    EXPECT_EQ(pool().m_memoryUsed, 134217728u);
    // Cube 0 is needed again: cube 1 is now the least recently needed.
    const unsigned char* first = cube().loadCube(0, true, false);
    unsigned char* second = cube().m_cubeData[1].load();
    second[5] = 0x77; // the reused buffer is cleared for a missing cube
    unsigned char* next = cube().loadCube(2048, true, false);
    EXPECT_EQ(next, second) << "the evicted cube's buffer is reused";
    EXPECT_EQ(next[5], 0);
    EXPECT_EQ(cube().m_cubeData[1].load(), nullptr);
    EXPECT_EQ(cube().m_poolEntries[1], nullptr);
    EXPECT_EQ(cube().m_cubeFlags[1] & DatumExtCube::FlagInMemory, 0);
    EXPECT_EQ(cube().m_cubeData[0].load(), first);
    EXPECT_EQ(pool().m_memoryUsed, 134217728u);
    EXPECT_EQ(pool().m_entries.size(), 2049u);
}

TEST_F(CubeEvictionTest, ProtectedCubesAreSkipped) {
    makeVolume(32 * 6, 32, 32); // 6 cubes
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    qen::IndirectImage table;
    ASSERT_EQ(cube().linkIndirectImage(&table), 1);
    for (uint32_t i = 0; i < 4; ++i)
        cube().loadCube(i, true, false);
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{3, 2, 1, 0, -1}));
    // Cube 0 (least recently needed) is held by a load, cube 1 is named in a lock slot.
    cube().m_poolEntries[0]->useCount = 1;
    const int slot = cube().acquireLock();
    table.lockSlots[slot] = 1;
    pool().m_workingSet = pool().m_memoryUsed;
    unsigned char* one = cube().m_cubeData[1].load();
    cube().loadCube(4, true, false);
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{4, 3, 1, 0, -1})) << "cube 2 went";
    EXPECT_EQ(cube().m_cubeData[1].load(), one) << "the locked cube's entry is put back";
    // Only the front is left to take: trimming ends without room.
    cube().m_poolEntries[3]->useCount = 1;
    cube().loadCube(5, true, false);
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{5, 4, 3, 1, 0, -1}));
    pool().trimFor(65536, nullptr);
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{5, 3, 1, 0, -1})) << "4 goes, the front stays";
    pool().trimFor(65536, nullptr);
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{5, 3, 1, 0, -1}));
    // Released, the slot no longer protects.
    table.lockSlots[slot] = -1;
    cube().m_poolEntries[0]->useCount = 0;
    cube().m_poolEntries[3]->useCount = 0;
    pool().m_workingSet = 2 * 65536;
    pool().trimFor(0, nullptr);
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{5, 3, -1}));
    cube().unlinkIndirectImage();
}

TEST_F(CubeEvictionTest, PredictedLoadsEvictOnlyBehindTheMarker) {
    makeVolume(32 * 8, 32, 32); // 8 cubes
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    for (uint32_t i = 0; i < 3; ++i)
        cube().loadCube(i, true, false);
    // A prediction round starts: the marker goes to the front.
    pool().m_entries.splice(pool().m_entries.begin(), pool().m_entries, pool().m_predictionMarker);
    pool().m_workingSet = 4 * 65536;
    ASSERT_NE(cube().loadCube(3, true, true), nullptr) << "room left";
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{3, -1, 2, 1, 0}));
    unsigned char* zero = cube().m_cubeData[0].load();
    cube().m_poolEntries[1]->useCount = 1;
    EXPECT_EQ(cube().loadCube(4, true, true), zero) << "the least recently needed behind the marker";
    const unsigned char* five = cube().loadCube(5, true, true);
    EXPECT_EQ(five, cube().m_cubeData[5].load());
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{3, 4, 5, -1, 1})) << "cube 2 went, cube 1 is held";
    // Nothing behind the marker may go: the round stops, nothing changes.
    const uint64_t used = pool().m_memoryUsed;
    EXPECT_EQ(cube().loadCube(6, true, true), nullptr);
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{3, 4, 5, -1, 1}));
    EXPECT_EQ(pool().m_memoryUsed, used);
    EXPECT_EQ(cube().m_cubeFlags[6], 0);
    // A view's load may still take the predicted cubes (never the front).
    cube().m_poolEntries[1]->useCount = 0;
    EXPECT_NE(cube().loadCube(6, true, false), nullptr);
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{6, 3, 4, 5, -1}));
}

TEST_F(CubeEvictionTest, AMemoryWarningCutsTheWorkingSetAndTrims) {
    const struct {
        uint64_t used, cut;
    } rows[] = {
        {40 * MiB, 31457280},
        {10 * MiB, 16777216},
        {0, 16777216},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.used);
        usePool(1024 * MiB);
        pool().m_memoryUsed = row.used;
        LogCapture log;
        system().signalMemoryWarning.send();
        EXPECT_EQ(pool().m_workingSet, row.cut);
        EXPECT_EQ(pool().m_memoryTarget, row.cut);
        EXPECT_EQ(pool().m_baseWorkingSet, std::min<uint64_t>(row.cut, 134217728));
        EXPECT_EQ(log.count("[WARNING] memory warning, oldWorkingSet=134217728, m_workingSet=" +
                            std::to_string(row.cut) + ", m_memoryUsed=" + std::to_string(row.used) + "\n"),
                  1)
            << log.text();
        pool().m_memoryUsed = 0;
    }
    // With cubes loaded the warning evicts at once, down to the new working set.
    usePool(1024 * MiB);
    makeVolume(32 * 32 * 32, 32, 32); // 1024 cubes
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    for (uint32_t i = 0; i < 640; ++i) // 40 MiB
        cube().loadCube(i, true, false);
    system().signalMemoryWarning.send();
    EXPECT_EQ(pool().m_memoryUsed, 31457280u);
    EXPECT_EQ(cube().m_cubeData[0].load(), nullptr) << "the least recently needed went";
    EXPECT_NE(cube().m_cubeData[639].load(), nullptr);
}

TEST_F(CubeEvictionTest, TheWorkingSetGrowsTowardTheTarget) {
    const struct {
        const char* name;
        uint64_t target, limit, workingSet, used;
        uint64_t newTarget, newWorkingSet;
    } rows[] = {
        {"target grows by 256 KiB", 100 * MiB, 200 * MiB, 128 * MiB, 0, 100 * MiB + 262144, 128 * MiB},
        {"target may pass the limit", 200 * MiB - 1, 200 * MiB, 128 * MiB, 0, 200 * MiB + 262143, 128 * MiB},
        {"full pool at the limit: 3% of the target", 200 * MiB, 200 * MiB, 128 * MiB, 128 * MiB, 200 * MiB,
         128 * MiB + 6291456},
        {"nearly full counts as full", 200 * MiB, 200 * MiB, 128 * MiB, 127 * MiB + 1, 200 * MiB,
         128 * MiB + 6291456},
        {"not full: no growth", 200 * MiB, 200 * MiB, 128 * MiB, 127 * MiB, 200 * MiB, 128 * MiB},
        {"small target: at least 1 MiB", 20 * MiB, 20 * MiB, 16 * MiB, 16 * MiB, 20 * MiB, 17 * MiB},
        {"large target: at most 16 MiB", 1024 * MiB, 1024 * MiB, 128 * MiB, 128 * MiB, 1024 * MiB, 144 * MiB},
        {"at the target: no growth", 200 * MiB, 200 * MiB, 200 * MiB, 200 * MiB, 200 * MiB, 200 * MiB},
        {"may pass the target", 200 * MiB, 200 * MiB, 199 * MiB, 199 * MiB, 200 * MiB, 199 * MiB + 6291456},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CubePool pool(1024 * MiB);
        pool.m_memoryTarget = row.target;
        pool.m_memoryLimit = row.limit;
        pool.m_workingSet = row.workingSet;
        pool.m_memoryUsed = row.used;
        pool.increaseMemoryUsage();
        EXPECT_EQ(pool.m_memoryTarget, row.newTarget);
        EXPECT_EQ(pool.m_workingSet, row.newWorkingSet);
    }
}

TEST_F(CubeEvictionTest, ClosingAVolumeUnloadsItsCubesAndShrinksTheWorkingSet) {
    makeVolume(32 * 4, 32, 32);
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    DatumExtCube& first = cube();
    for (uint32_t i = 0; i < 4; ++i)
        first.loadCube(i, true, false);
    makeVolume(32 * 2, 32, 32);
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    cube().loadCube(1, true, false);
    EXPECT_EQ(pool().m_memoryUsed, 5 * 65536u);
    EXPECT_TRUE(first.disableMemoryRepresentation(false));
    EXPECT_EQ(order(pool()), (std::vector<int64_t>{1, -1}));
    EXPECT_EQ(pool().m_memoryUsed, 65536u);
    EXPECT_EQ(pool().m_workingSet, 134217728u) << "the base working set is the floor";
    EXPECT_EQ(first.m_cubeFlags[0] & DatumExtCube::FlagInMemory, 0);
}

} // namespace
