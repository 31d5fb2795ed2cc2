// qen::Repository::performPredictionLoads over real volumes and a small pool: the views take turns
// batch by batch, a view that finished its slab waits for the next cycle, the prediction marker
// goes to the front at a restart so that predicted cubes rank before everything older, and each
// case without work (no pool, no view, a view outside its volume, three slabs that do not fit, a
// batch that finds no room, every order walked) gives -1. Installed as the System's idle work it
// restarts each step and stops within the step's time budget.
#include "repo/qenRepository.h"

#include "repo/qenCubeMemoryTestFixture.h"
#include "repo/qenCubePrediction.h"
#include "repo/qenDatumUser.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace qen::test {
namespace {

// A view whose axis and slice the test sets.
class ScriptedView : public DatumUserView {
public:
    ScriptedView(int axis, int slice)
        : axis(axis)
        , slice(slice) {}
    int DatumUserView_getSlice() override { return slice; }
    int DatumUserView_getAxis() override { return axis; }
    int axis;
    int slice;
};

class RepositoryPredictionTest : public CubeMemoryTest {
protected:
    void SetUp() override {
        CubeMemoryTest::SetUp();
        // Batches of four cubes.
        system().logicalProcessorCount = 1;
    }
    void TearDown() override {
        for (const SmartPointer<Datum>& item : repository->datums)
            item->datumUsers.clear();
        system().delegateIdleWorks.clear();
        CubeMemoryTest::TearDown();
    }
    // A volume item n of 16-bit voxels; its cubes are not stored and load as zeros.
    Datum* volume(uint64_t n, int32_t width, int32_t height, int32_t depth) {
        Datum* item = repository->acquireDatum(guidOf(0x7E, n));
        item->ext->image = imageExtension(width, height, depth, 104);
        item->ext->cube = new DatumExtCube(item);
        return item;
    }
    // Views join the item directly: the item's own admission needs the imaging layer's node.
    static void show(Datum* item, ScriptedView& view) { item->datumUsers.push_back(&view); }
    static std::set<unsigned> loaded(const Datum* item) {
        std::set<unsigned> cubes;
        const DatumExtCube& cube = *item->ext->cube;
        for (unsigned i = 0; i < cube.m_totalCubes; ++i)
            if (cube.m_poolEntries && cube.m_poolEntries[i])
                cubes.insert(i);
        return cubes;
    }
    // The cube indices of the slab of an axis-2 view of a volume 4 x 4 cubes wide.
    static std::set<unsigned> slabZ(unsigned z, unsigned from = 0, unsigned count = 16) {
        std::set<unsigned> cubes;
        for (unsigned r = from; r < from + count; ++r)
            cubes.insert(z * 16 + r);
        return cubes;
    }
    static std::set<unsigned> unite(std::set<unsigned> a, const std::set<unsigned>& b) {
        a.insert(b.begin(), b.end());
        return a;
    }
    int predict(bool restart) { return repository->performPredictionLoads(restart); }
};

TEST_F(RepositoryPredictionTest, ViewsTakeTurnsAndAFinishedSlabWaitsForTheNextCycle) {
    // Two volumes of 4 x 4 x 4 cubes; the first shown at slice 0, the second at slice 127.
    Datum* first = volume(1, 128, 128, 128);
    Datum* second = volume(2, 128, 128, 128);
    ScriptedView a(2, 0), b(2, 127);
    show(first, a);
    show(second, b);

    // Four batches finish a slab of 16 cubes; the views alternate batch by batch.
    EXPECT_EQ(predict(true), 0);
    EXPECT_EQ(loaded(first), slabZ(0, 0, 4));
    EXPECT_TRUE(loaded(second).empty());
    EXPECT_EQ(predict(false), 0);
    EXPECT_EQ(loaded(second), slabZ(3, 0, 4));
    for (int call = 0; call < 6; ++call)
        EXPECT_EQ(predict(false), 0);
    EXPECT_EQ(loaded(first), slabZ(0));
    EXPECT_EQ(loaded(second), slabZ(3));
    ASSERT_TRUE(repository->prediction);
    EXPECT_TRUE(repository->prediction->active.empty());
    EXPECT_EQ(repository->prediction->parked.size(), 2u);

    // The next cycle: the neighbouring slabs, still in turns.
    EXPECT_EQ(predict(false), 1);
    EXPECT_EQ(loaded(first), unite(slabZ(0), slabZ(1, 0, 4)));
    EXPECT_EQ(predict(false), 1);
    EXPECT_EQ(loaded(second), unite(slabZ(3), slabZ(2, 0, 4)));
}

TEST_F(RepositoryPredictionTest, ARestartRanksPredictedCubesBeforeEverythingOlder) {
    Datum* item = volume(1, 128, 128, 128);
    DatumExtCube& cube = *item->ext->cube;
    ASSERT_TRUE(cube.enableMemoryRepresentation());
    // A cube a view needed before, loaded in front of the marker.
    ASSERT_NE(cube.loadCube(63, true, false), nullptr);
    ASSERT_EQ(pool().m_entries.front().cubeIndex, 63u);
    ScriptedView view(2, 0);
    show(item, view);
    EXPECT_EQ(predict(true), 0);
    std::vector<long> order;
    for (const DatumExtCube::PoolEntry& entry : pool().m_entries)
        order.push_back(entry.owner ? long(entry.cubeIndex) : -1L);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(std::set<long>(order.begin(), order.begin() + 4), (std::set<long>{0, 1, 2, 3}));
    EXPECT_EQ(order[4], -1) << "the marker";
    EXPECT_EQ(order[5], 63);
}

TEST_F(RepositoryPredictionTest, CyclesCountUntilEveryOrderIsWalked) {
    // 1 x 1 x 3 cubes, shown along z at rest in slab 1: order 1, 2, 0, one cube a slab.
    Datum* item = volume(1, 32, 32, 96);
    ScriptedView view(2, 40);
    show(item, view);
    EXPECT_EQ(predict(true), 0);
    EXPECT_EQ(loaded(item), (std::set<unsigned>{1}));
    EXPECT_EQ(predict(false), 1);
    EXPECT_EQ(predict(false), 2);
    EXPECT_EQ(loaded(item), (std::set<unsigned>{0, 1, 2}));
    EXPECT_EQ(predict(false), -1) << "the position reached the cube count";
    EXPECT_EQ(predict(false), -1);
    // A new step starts over; loaded cubes are only refreshed.
    EXPECT_EQ(predict(true), 0);
    EXPECT_EQ(pool().m_entries.front().cubeIndex, 1u);
}

TEST_F(RepositoryPredictionTest, EachCaseWithoutWorkGivesMinusOne) {
    Datum* item = volume(1, 128, 128, 128);
    ScriptedView outside(2, 128), negative(1, -1), none(-1, 0), wrongAxis(3, 0);
    for (ScriptedView* view : {&outside, &negative, &none, &wrongAxis})
        show(item, *view);
    EXPECT_EQ(predict(true), -1) << "no view inside its volume";
    EXPECT_TRUE(loaded(item).empty());
    EXPECT_EQ(predict(false), -1);

    item->datumUsers.clear();
    DatumExtCube::g_cubepool = nullptr;
    EXPECT_EQ(predict(true), -1) << "no pool";
}

TEST_F(RepositoryPredictionTest, ThreeSlabsOfEveryViewMustFitTheMemoryLimit) {
    Datum* item = volume(1, 128, 128, 128);
    ScriptedView a(2, 0), b(0, 0);
    show(item, a);
    show(item, b);
    // Each view's slab holds 16 cubes of 64 KiB: two views need 2 x 3 x 1 MiB.
    const uint64_t need = 2 * 3 * 16 * item->ext->cube->m_cubeByteSize;
    pool().m_memoryLimit = need - 1;
    EXPECT_EQ(predict(true), -1);
    EXPECT_TRUE(loaded(item).empty());
    pool().m_memoryLimit = need;
    EXPECT_EQ(predict(true), 0);
    EXPECT_EQ(loaded(item).size(), 4u);
}

TEST_F(RepositoryPredictionTest, ABatchWithoutRoomEndsThePredictionUntilTheNextStep) {
    Datum* item = volume(1, 128, 128, 128);
    ScriptedView view(2, 0);
    show(item, view);
    // Room for three cubes: the fourth of the batch would have to evict a predicted one.
    pool().m_workingSet = 3 * uint64_t(item->ext->cube->m_cubeByteSize);
    EXPECT_EQ(predict(true), -1);
    EXPECT_EQ(loaded(item).size(), 3u);
    EXPECT_TRUE(repository->prediction->active.empty());
    EXPECT_TRUE(repository->prediction->parked.empty());
    EXPECT_EQ(predict(false), -1);
    // The next step keeps those three (they are needed again) and loads the next four.
    pool().m_workingSet = 7 * uint64_t(item->ext->cube->m_cubeByteSize);
    EXPECT_EQ(predict(true), 0);
    EXPECT_EQ(loaded(item), slabZ(0, 0, 7));
}

// The frame clock, moved on by the idle work below.
struct IdleClock : FrameClockTest {
    using FrameClockTest::advanceClock;
};

// The repository that the idle work below serves; each call takes 10 ms of frame time.
Repository* g_idleRepository = nullptr;
int g_idleCalls = 0;
std::vector<bool> g_idleRestarts;

int idleWork(bool restart) {
    ++g_idleCalls;
    g_idleRestarts.push_back(restart);
    IdleClock::advanceClock(10);
    return g_idleRepository->performPredictionLoads(restart);
}

TEST_F(RepositoryPredictionTest, AsTheSystemsIdleWorkItStopsWithinTheStepsBudget) {
    Datum* item = volume(1, 512, 512, 512); // 16 x 16 x 16 cubes: more than a step loads
    ScriptedView view(2, 200);
    show(item, view);
    g_idleRepository = repository.get();
    g_idleCalls = 0;
    g_idleRestarts.clear();
    system().delegateIdleWorks.connect(&idleWork);

    beginStep(100000);
    system().processEvents(0);
    // Calls at 0, 10, 20 and 30 ms of the step; the fifth would begin past 31 ms.
    EXPECT_EQ(g_idleCalls, 4);
    EXPECT_EQ(g_idleRestarts, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(loaded(item).size(), 16u);

    // The next step restarts the prediction.
    system().processEvents(0);
    EXPECT_EQ(g_idleRestarts.size(), 8u);
    EXPECT_TRUE(g_idleRestarts[4]);
    EXPECT_EQ(loaded(item).size(), 32u);
    g_idleRepository = nullptr;
}

} // namespace
} // namespace qen::test
