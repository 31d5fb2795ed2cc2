// The order in which a view needs its volume's slabs: the slab of its slice first, then two
// ahead for every one behind while paging, both sides by distance at rest; unchanged within a
// slab in the same direction, prepared again on a turn or an axis change; slabs outside the
// volume never listed.
#include "repo/qenCubeCacheTestFixture.h"
#include "repo/qenDatumUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using qen::DatumExtCube;
using qen::test::CubeCacheTest;
using Order = std::vector<uint32_t>;

class View : public qen::DatumUserView {
public:
    int DatumUserView_getSlice() override { return slice; }
    int DatumUserView_getAxis() override { return axis; }
    int axis = -1;
    int slice = 0;
};

class CubePredictionTest : public CubeCacheTest {
public:
    // Shows the slice along the axis and prepares the view's order.
    Order show(int axis, int slice) {
        view.axis = axis;
        view.slice = slice;
        cube().preparePrediction(&view);
        return Order(view.m_slabOrder.begin(), view.m_slabOrder.end());
    }
    View view;
};

TEST_F(CubePredictionTest, OrdersOfAVolumeOfEightSlabs) {
    makeVolume(64, 32, 256); // 2 x 1 x 8 cubes
    const struct {
        const char* name;
        int fromSlice; // -1: first preparation on the axis
        int slice;
        Order order;
    } rows[] = {
        {"at rest in slab 2", -1, 70, {2, 3, 1, 4, 0, 5, 6, 7}},
        {"paging forward into slab 2", 60, 70, {2, 3, 1, 4, 5, 0, 6, 7}},
        {"paging backward in slab 0", 40, 10, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"paging backward into slab 5", 200, 170, {5, 4, 6, 3, 2, 7, 1, 0}},
        {"paging forward in the last slab", 230, 250, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"at rest in the last slab", -1, 255, {7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view = View();
        if (row.fromSlice >= 0)
            show(2, row.fromSlice);
        EXPECT_EQ(show(2, row.slice), row.order);
        EXPECT_EQ(view.m_predictionAxis, 2);
        EXPECT_EQ(view.m_lastSlice, row.slice);
        EXPECT_EQ(view.m_slabCount, 8);
        EXPECT_EQ(view.m_cubesPerSlab, 2u);
    }
}

TEST_F(CubePredictionTest, TheOrderStaysWithinASlabAndIsPreparedAgainOnATurn) {
    makeVolume(32, 32, 256);
    show(2, 60);
    const Order forward = show(2, 70);
    ASSERT_EQ(forward, (Order{2, 3, 1, 4, 5, 0, 6, 7}));
    view.m_slabOrder.push_back(99); // a marker: a kept order is not rebuilt
    EXPECT_EQ(show(2, 75).back(), 99u) << "same slab, same direction";
    EXPECT_EQ(view.m_lastSlice, 70);
    EXPECT_EQ(show(2, 70).back(), 99u) << "the same slice";
    EXPECT_EQ(show(2, 65), (Order{2, 1, 3, 0, 4, 5, 6, 7})) << "a turn within the slab";
    EXPECT_EQ(view.m_direction, -1);
    EXPECT_EQ(show(2, 96), (Order{3, 4, 2, 5, 6, 1, 7, 0})) << "forward into the next slab";
}

TEST_F(CubePredictionTest, EachAxisSlabsTheVolumeAcrossIt) {
    makeVolume(96, 64, 160); // 3 x 2 x 5 cubes
    const struct {
        int axis, slice;
        int32_t u, v;
        uint32_t perSlab;
        Order order;
    } rows[] = {
        {0, 40, 1, 2, 10, {1, 2, 0}},
        {1, 0, 0, 2, 15, {0, 1}},
        {2, 100, 0, 1, 6, {3, 4, 2, 1, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.axis);
        EXPECT_EQ(show(row.axis, row.slice), row.order) << "an axis change starts at rest";
        EXPECT_EQ(view.m_direction, 0);
        EXPECT_EQ(view.m_slabAxisU, row.u);
        EXPECT_EQ(view.m_slabAxisV, row.v);
        EXPECT_EQ(view.m_cubesPerSlab, row.perSlab);
        EXPECT_EQ(view.m_slabShift, 5);
    }
    // Nothing shown: no order is prepared, and showing again starts afresh.
    view.m_slabOrder = {42};
    show(-1, 10);
    EXPECT_EQ(view.m_predictionAxis, -1);
    EXPECT_EQ(view.m_slabOrder, qen::Vector<uint32_t>{42});
    EXPECT_EQ(show(2, 100), (Order{3, 4, 2, 1, 0}));
}

TEST_F(CubePredictionTest, AVolumeOfOneSlabHasTheOneSlab) {
    makeVolume(64, 64, 20);
    EXPECT_EQ(show(2, 3), Order{0});
    EXPECT_EQ(show(2, 19), Order{0}) << "moving";
    EXPECT_EQ(show(0, 40), (Order{1, 0}));
}

TEST_F(CubePredictionTest, EveryOrderListsEachSlabOnce) {
    // Against the rule itself: any slice, either direction, any slab count.
    for (int slabs = 1; slabs <= 9; ++slabs) {
        makeVolume(32, 32, 32 * slabs);
        for (int from = 0; from < 32 * slabs; from += 13) {
            for (int to = 0; to < 32 * slabs; to += 7) {
                view = View();
                show(2, from);
                Order order = show(2, to);
                ASSERT_EQ(order.front(), uint32_t(to >> 5));
                std::sort(order.begin(), order.end());
                Order all(size_t(slabs), 0);
                std::iota(all.begin(), all.end(), 0u);
                ASSERT_EQ(order, all) << slabs << " slabs, " << from << " to " << to;
            }
        }
    }
}

TEST_F(CubePredictionTest, PredictionBatchesWalkTheOrderAndRefreshLoadedCubes) {
    system().logicalProcessorCount = 1; // batches of 4
    makeVolume(64, 32, 256);            // 2 x 1 x 8 cubes: slabs of 2 cubes along z
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    show(2, 70); // slabs 2, 3, 1, 4, 0, 5, 6, 7
    // Cube 7 (slab 3) is loaded already, and cube 2 (slab 1) after it.
    cube().loadCube(7, true, false);
    cube().loadCube(2, true, false);
    const struct {
        std::vector<unsigned> batch;
        bool slabEnd;
        unsigned position;
        int32_t front; // the pool's front cube afterwards
    } rows[] = {
        {{4, 5}, true, 2, 2},
        {{6}, true, 4, 7},
        {{3}, true, 6, 2},
        {{8, 9}, true, 8, 2},
    };
    unsigned position = 0;
    qen::Vector<unsigned> out;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        EXPECT_EQ(cube().findPredictionCube(&view, position, out), row.slabEnd);
        EXPECT_EQ(std::vector<unsigned>(out.begin(), out.end()), row.batch);
        EXPECT_EQ(position, row.position);
        EXPECT_EQ(int32_t(DatumExtCube::g_cubepool->m_entries.front().cubeIndex), row.front);
    }
}

TEST_F(CubePredictionTest, ABatchEndsWhenFull) {
    system().logicalProcessorCount = 2; // batches of 8
    makeVolume(256, 256, 64);           // 8 x 8 x 2 cubes: slabs of 64 along z
    ASSERT_TRUE(cube().enableMemoryRepresentation());
    show(2, 40); // slabs 1, 0
    unsigned position = 0;
    qen::Vector<unsigned> out;
    EXPECT_FALSE(cube().findPredictionCube(&view, position, out));
    EXPECT_EQ(std::vector<unsigned>(out.begin(), out.end()),
              (std::vector<unsigned>{64, 65, 66, 67, 68, 69, 70, 71}));
    EXPECT_EQ(position, 8u);
    position = 120;
    EXPECT_TRUE(cube().findPredictionCube(&view, position, out));
    EXPECT_EQ(std::vector<unsigned>(out.begin(), out.end()),
              (std::vector<unsigned>{56, 57, 58, 59, 60, 61, 62, 63}));
    // Past the order's end nothing is left to find.
    EXPECT_TRUE(cube().findPredictionCube(&view, position, out));
    EXPECT_TRUE(out.empty());
}

} // namespace
