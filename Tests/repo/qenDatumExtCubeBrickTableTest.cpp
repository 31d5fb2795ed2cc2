// The brick table: linking points the reslicer's table at the volume (and fails without a file),
// unlinking clears its owner (a second unlink logs), lock slots are handed out from 0 after each
// link up to the table's 256; reader threads following the reslicer's protocol (slot before
// entry) never see a cube freed or reused under them while a loader evicts on another thread.
// Also built in the thread-sanitizer tree.
#include "repo/qenCubeMemoryTestFixture.h"
#include "repo/qenDatumExtCubePool.h"
#include "support/qenGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using qen::DatumExtCube;
using qen::IndirectImage;
using qen::test::CubeMemoryTest;
using qen::test::LogCapture;

class BrickTableTest : public CubeMemoryTest {};

TEST_F(BrickTableTest, LinkingPointsTheTableAtTheVolume) {
    makeVolume(96, 64, 40); // 3 x 2 x 2 cubes
    IndirectImage table;
    table.lockSlots[7] = 12;
    ASSERT_EQ(cube().linkIndirectImage(&table), 1);
    EXPECT_EQ(table.cubes, cube().m_cubeData.get());
    EXPECT_EQ(table.cubesPerRow, 3);
    EXPECT_EQ(table.cubesPerSlab, 6);
    EXPECT_EQ(table.cubeCount, 12);
    EXPECT_EQ(table.owner, static_cast<qen::IndirectImageOwner*>(&cube()));
    EXPECT_EQ(table.lockSlots[7].load(), 12) << "slots keep their contents until handed out";
    // Through the owner interface, as the reslicer calls it.
    unsigned char* voxels = table.owner->needAtIndex(5);
    ASSERT_NE(voxels, nullptr);
    EXPECT_EQ(table.cubes[5].load(), voxels);

    cube().unlinkIndirectImage();
    EXPECT_EQ(table.owner, nullptr);
    EXPECT_EQ(table.cubes, cube().m_cubeData.get()) << "pointer and counts stay";
    LogCapture log;
    cube().unlinkIndirectImage();
    EXPECT_EQ(log.count("[ERROR] unlinking not linked image\n"), 1) << log.text();
}

TEST_F(BrickTableTest, AVolumeWithoutAFileLinksNothing) {
    makeVolume(64, 64, 64);
    repository->cacheDirectory = cacheDirectory + "/missing";
    IndirectImage table;
    LogCapture log;
    EXPECT_EQ(cube().linkIndirectImage(&table), 0);
    EXPECT_EQ(table.owner, nullptr);
    EXPECT_EQ(table.cubes, nullptr);
    EXPECT_EQ(log.count("[ERROR] cant create file for compressed storage"), 1) << log.text();
}

TEST_F(BrickTableTest, LockSlotsAreHandedOutFromZeroAfterEachLink) {
    makeVolume(64, 64, 64);
    IndirectImage table;
    for (int slot = 0; slot < IndirectImage::LockSlotCount; ++slot)
        table.lockSlots[slot] = 99;
    ASSERT_EQ(cube().linkIndirectImage(&table), 1);
    for (int slot = 0; slot < IndirectImage::LockSlotCount; ++slot) {
        ASSERT_EQ(cube().acquireLock(), slot);
        ASSERT_EQ(table.lockSlots[slot].load(), -1);
    }
    {
        LogCapture log;
        EXPECT_EQ(cube().acquireLock(), -1) << "past the table's slots";
        EXPECT_EQ(log.count("[ERROR] no lock slot left, m_nextLockSlot=256"), 1) << log.text();
    }
    cube().unlinkIndirectImage();
    {
        LogCapture log;
        EXPECT_EQ(cube().acquireLock(), -1) << "no table linked";
        EXPECT_EQ(log.count("[ERROR] no lock slot left"), 1) << log.text();
    }
    table.lockSlots[0] = 3;
    ASSERT_EQ(cube().linkIndirectImage(&table), 1);
    EXPECT_EQ(cube().acquireLock(), 0);
    EXPECT_EQ(table.lockSlots[0].load(), -1);
    cube().unlinkIndirectImage();
}

TEST_F(BrickTableTest, ReadersKeepTheirCubesWhileALoaderEvicts) {
    // 64 cubes of 16-bit voxels; every stored cube holds its own index in every voxel, so a reader
    // that reads a freed or reused buffer sees another value.
    makeVolume(32 * 8, 32 * 8, 32);
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    constexpr uint32_t Cubes = 64;
    for (uint32_t i = 0; i < Cubes; ++i) {
        std::string payload(65536, '\0');
        for (size_t v = 0; v < payload.size(); v += 2)
            payload[v] = char(i);
        store(i, 400, payload);
    }
    IndirectImage table;
    ASSERT_EQ(cube().linkIndirectImage(&table), 1);
    // Room for 8 cubes: the readers' loads and the loader's evict each other all the time.
    pool().m_workingSet = 8 * 65536;

    constexpr int Readers = 3;
    constexpr int Rounds = 300;
    std::atomic<int> wrongReads{0};
    qen::test::Gate gate;
    std::vector<std::thread> threads;
    for (int r = 0; r < Readers; ++r) {
        threads.emplace_back([&, r] {
            gate.wait();
            std::atomic<int32_t>& slot = table.lockSlots[table.owner->acquireLock()];
            uint32_t state = uint32_t(r) * 7919u + 1;
            for (int round = 0; round < Rounds; ++round) {
                state = state * 1664525u + 1013904223u;
                const uint32_t index = (state >> 16) % Cubes;
                // The reslicer's order: name the cube, then read its entry.
                slot.store(int32_t(index));
                const unsigned char* voxels = table.cubes[index].load();
                if (!voxels)
                    voxels = table.owner->needAtIndex(index);
                for (size_t v = 0; v < 65536; v += 4096)
                    if (voxels[v] != index)
                        ++wrongReads;
            }
            slot.store(-1);
        });
    }
    threads.emplace_back([&] {
        gate.wait();
        for (int round = 0; round < Rounds; ++round)
            cube().loadCube(uint32_t(round * 13) % Cubes, true, false);
    });
    gate.open();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongReads.load(), 0);
    EXPECT_FALSE(cube().m_needsRepair);
    cube().unlinkIndirectImage();
}

} // namespace
