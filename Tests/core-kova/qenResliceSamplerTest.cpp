// qen::ResliceSampler: cube addressing, the index rule at the volume's edges, runs along x and y
// (with the voxel-0 fix), positions beyond int, every supported pixel size, lazy loads, failing,
// throwing and slot-less owners, and the slot released after every piece.
#include "core-kova/qenResliceSampler.h"

#include "core-kova/qenResliceReference.h"
#include "support/qenTestCubeVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using qen::IndirectImage;
using qen::ReslicePlan;
using qen::ResliceSampler;
using qen::ResliceTarget;
using qen::test::TestCubeVolume;

// A matrix whose columns are the steps of a sample, a row and a slice, and the start.
struct Matrix {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Matrix& column(int c, double x, double y, double z) {
        m[0][c] = x;
        m[1][c] = y;
        m[2][c] = z;
        return *this;
    }
};

class ResliceSamplerTest : public ::testing::Test {
protected:
    IndirectImage table;

    ReslicePlan planFor(TestCubeVolume& volume, const Matrix& matrix) {
        volume.link(table);
        ReslicePlan plan;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                plan.matrix[r][c] = float(matrix.m[r][c]);
        for (int axis = 0; axis < 3; ++axis)
            plan.inputSize[axis] = volume.size()[axis];
        plan.bytesPerPixel = volume.bytesPerPixel();
        plan.rowKind = ReslicePlan::rowKindOf(plan.matrix);
        plan.table = &table;
        plan.cubes = table.cubes;
        plan.cubesPerRow = table.cubesPerRow;
        plan.cubesPerSlab = table.cubesPerSlab;
        plan.owner = table.owner;
        return plan;
    }

    // Samples one part (x fastest, rows and slices contiguous) and returns its bytes.
    std::vector<unsigned char> sample(const ReslicePlan& plan, const std::vector<int>& extent,
                                      ResliceSampler::Outcome expected = ResliceSampler::Sampled) {
        const size_t count = size_t(extent[1] - extent[0] + 1) * size_t(extent[3] - extent[2] + 1) *
                             size_t(extent[5] - extent[4] + 1);
        std::vector<unsigned char> out(count * size_t(plan.bytesPerPixel), 0xEE);
        ResliceTarget target{
            out.data(), {extent[0], extent[1], extent[2], extent[3], extent[4], extent[5]}, 0, 0};
        std::string failure;
        EXPECT_EQ(ResliceSampler::samplePiece(plan, target, failure), expected) << failure;
        return out;
    }

    // The voxel a sample read, or -1 for zeros, from the pattern's first byte.
    static std::vector<int> voxelsAlongX(TestCubeVolume& volume, const std::vector<unsigned char>& out, int y,
                                         int z) {
        std::vector<int> read;
        for (size_t i = 0; i < out.size(); i += size_t(volume.bytesPerPixel())) {
            int found = out[i] == 0 ? -1 : -2;
            for (int x = 0; x < volume.size()[0] && found == -2; ++x)
                if (std::memcmp(volume.voxel(x, y, z), &out[i], size_t(volume.bytesPerPixel())) == 0)
                    found = x;
            read.push_back(found);
        }
        return read;
    }
};

TEST_F(ResliceSamplerTest, AddressesTheCubeAndOffsetOfAnIndex) {
    // 8 cubes per row and 64 per slab: index (40, 70, 5) is in cube 1 + 8 * 2 = 17 at pixel
    // offset (5 << 10) | (6 << 5) | 8 = 5320, byte offset 10640 with 2 bytes per pixel.
    TestCubeVolume volume(256, 256, 8, 2);
    volume.voxel(40, 70, 5)[0] = 0x12;
    volume.voxel(40, 70, 5)[1] = 0x34;
    ASSERT_EQ(volume.cubesPerRow(), 8);
    ASSERT_EQ(volume.cubesPerSlab(), 64);
    // A single sample (column 0 along z, so no run) at input index (40, 70, 5).
    ReslicePlan plan = planFor(volume, Matrix().column(0, 0, 0, 1).column(3, 40, 70, 5));
    ASSERT_EQ(plan.rowKind, ReslicePlan::Samples);
    const std::vector<unsigned char> out = sample(plan, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(out, (std::vector<unsigned char>{0x12, 0x34}));
    EXPECT_EQ(volume.loads(17), 1);
    EXPECT_EQ(volume.totalLoads(), 1);

    // The cube memory itself: the voxel sits at byte 10640 of cube 17.
    unsigned char* cube = volume.needAtIndex(17);
    EXPECT_EQ(cube[10640], 0x12);
    EXPECT_EQ(cube[10641], 0x34);
}

TEST_F(ResliceSamplerTest, IndexRuleAtTheLowerAndUpperEdge) {
    TestCubeVolume volume(40, 3, 3, 1);
    volume.fillPattern();
    const struct {
        double coordinate;
        int voxel; // -1: outside
    } cases[] = {{-0.7, 0},  {-1.6, -1},  {0.49, 0},  {0.5, 1},   {-0.5, 0},   {-1.5, -1},
                 {38.6, 39}, {39.49, 39}, {39.5, -1}, {1e10, -1}, {-1e10, -1}, {std::nan(""), -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coordinate);
        // Once as a single sample and once as the first sample of an x-run.
        for (bool run : {false, true}) {
            SCOPED_TRACE(run);
            Matrix matrix;
            matrix.column(0, run ? 1 : 0, 0, run ? 0 : 1).column(3, c.coordinate, 1, 1);
            const std::vector<unsigned char> out = sample(planFor(volume, matrix), {0, 0, 0, 0, 0, 0});
            EXPECT_EQ(voxelsAlongX(volume, out, 1, 1), std::vector<int>{c.voxel});
        }
    }
}

TEST_F(ResliceSamplerTest, RunsReadEverySampleAsItsOwnIndex) {
    // x size 100 ends inside a cube, so runs end in a partial cube row.
    TestCubeVolume volume(100, 70, 40, 2);
    volume.fillPattern();
    const double starts[] = {-5, -4.7, -4.2, -1,   -0.3, 0,    0.2, 31.6,
                             63, 90.2, 99.4, 99.6, 150,  -130, 3e9, -3e9};
    for (int axis = 0; axis < 2; ++axis) {
        for (double start : starts) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " start " << start);
            Matrix matrix;
            matrix.column(0, axis == 0, axis == 1, 0);
            matrix.m[0][3] = axis == 0 ? start : 33.2;
            matrix.m[1][3] = axis == 1 ? start : 33.2;
            matrix.m[2][3] = 17.9;
            ReslicePlan plan = planFor(volume, matrix);
            ASSERT_EQ(plan.rowKind, axis == 0 ? ReslicePlan::XRuns : ReslicePlan::YRuns);
            const std::vector<int> extent{0, 119, 0, 0, 0, 0};
            const int lower[3] = {0, 0, 0};
            const int whole[6] = {0, 119, 0, 0, 0, 0};
            EXPECT_EQ(sample(plan, extent),
                      qen::test::referenceReslice(matrix.m, lower, volume, whole, 1).bytes);
        }
    }
}

TEST_F(ResliceSamplerTest, RunRowsThatShiftFromRowToRowReadByTheRule) {
    // Rows along x (or y) whose starts move along every axis from row to row, some starting left of
    // the volume, some beyond it: rows in one row of cubes are written together, cube by cube.
    TestCubeVolume volume(100, 70, 40, 2);
    volume.fillPattern();
    const int lower[3] = {0, 0, 0};
    const int whole[6] = {0, 129, 0, 89, 0, 2};
    for (int axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis);
        Matrix matrix;
        matrix.column(0, axis == 0, axis == 1, 0)
            .column(1, axis == 0 ? 0.37 : 0.9, axis == 0 ? 0.9 : 0.37, 0.05)
            .column(2, 0.1, 0.2, 7.3)
            .column(3, -6.6, -3.2, 0.4);
        ReslicePlan plan = planFor(volume, matrix);
        const std::vector<int> extent(whole, whole + 6);
        EXPECT_EQ(sample(plan, extent), qen::test::referenceReslice(matrix.m, lower, volume, whole, 1).bytes);
    }
}

TEST_F(ResliceSamplerTest, RowStartingAtMinusFiveReadsVoxelZeroTwice) {
    TestCubeVolume volume(64, 4, 4, 2);
    volume.fillPattern();
    // Input coordinate -5 is position -4.5: samples 0-3 lie at or below -1, samples 4 and 5 at -0.5
    // and 0.5 both truncate to voxel 0.
    const std::vector<int> expected{-1, -1, -1, -1, 0, 0, 1, 2, 3, 4};
    const std::vector<unsigned char> xRun =
        sample(planFor(volume, Matrix().column(3, -5, 2, 2)), {0, 9, 0, 0, 0, 0});
    EXPECT_EQ(voxelsAlongX(volume, xRun, 2, 2), expected);

    // A row of single samples stepped one voxel at a time reads the same voxels: its first column
    // leans by 1e-7 along z, enough to make it no run, too little to leave the slice.
    Matrix stepped;
    stepped.column(0, 1, 0, 1e-7).column(3, -5, 2, 2);
    ReslicePlan plan = planFor(volume, stepped);
    ASSERT_EQ(plan.rowKind, ReslicePlan::Samples);
    EXPECT_EQ(voxelsAlongX(volume, sample(plan, {0, 9, 0, 0, 0, 0}), 2, 2), expected);
}

TEST_F(ResliceSamplerTest, EverySupportedPixelSizeCopiesWholePixels) {
    for (int bytes : {1, 2, 3, 4, 6, 8, 12, 16}) {
        SCOPED_TRACE(bytes);
        TestCubeVolume volume(70, 40, 35, bytes);
        volume.fillPattern();
        const int lower[3] = {0, 0, 0};
        const int whole[6] = {-3, 80, -2, 45, 0, 1};
        Matrix runs;
        runs.column(2, 0, 0, 20).column(3, 0.3, 0.6, 3.2);
        Matrix oblique;
        oblique.column(0, 0.8, 0.3, 0.2)
            .column(1, -0.3, 0.9, 0.1)
            .column(2, 0, 0, 20)
            .column(3, 5.3, -4.1, 2.7);
        for (const Matrix& matrix : {runs, oblique}) {
            ReslicePlan plan = planFor(volume, matrix);
            const std::vector<int> extent(whole, whole + 6);
            EXPECT_EQ(sample(plan, extent),
                      qen::test::referenceReslice(matrix.m, lower, volume, whole, 1).bytes);
        }
    }
}

TEST_F(ResliceSamplerTest, LoadsMissingCubesOnceAndReleasesTheSlot) {
    TestCubeVolume volume(100, 70, 40, 2);
    volume.fillPattern();
    Matrix oblique;
    oblique.column(0, 0.8, 0.3, 0.2).column(1, -0.3, 0.9, 0.1).column(3, 5.3, -4.1, 12.7);
    const int lower[3] = {0, 0, 0};
    const int whole[6] = {0, 110, 0, 80, 0, 0};
    const qen::test::ReferenceResult reference =
        qen::test::referenceReslice(oblique.m, lower, volume, whole, 1);
    ReslicePlan plan = planFor(volume, oblique);
    EXPECT_EQ(sample(plan, {0, 110, 0, 80, 0, 0}), reference.bytes);
    for (int cube = 0; cube < volume.cubeCount(); ++cube)
        EXPECT_EQ(volume.loads(cube), reference.cubes.count(cube) ? 1 : 0) << cube;
    ASSERT_EQ(volume.slotsHandedOut(), 1);
    EXPECT_EQ(table.lockSlots[0].load(), -1);

    // A second piece finds the entries filled.
    const int calls = volume.needCalls();
    EXPECT_EQ(sample(plan, {0, 110, 0, 80, 0, 0}), reference.bytes);
    EXPECT_EQ(volume.needCalls(), calls);
    EXPECT_EQ(table.lockSlots[1].load(), -1);
}

TEST_F(ResliceSamplerTest, FailingCubesReadAsZeros) {
    TestCubeVolume volume(64, 64, 32, 2);
    volume.fillPattern();
    volume.setFailingAll(true);
    ReslicePlan plan = planFor(volume, Matrix().column(3, 0.2, 0.2, 5));
    const std::vector<unsigned char> out = sample(plan, {0, 63, 0, 63, 0, 0});
    EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0));
}

TEST_F(ResliceSamplerTest, OwnerExceptionReleasesTheSlotAndZerosTheRest) {
    TestCubeVolume volume(64, 64, 32, 2);
    volume.fillPattern();
    volume.setThrowing(1); // x 32..63 of the first cube row
    ReslicePlan plan = planFor(volume, Matrix().column(3, 0.2, 0.2, 5));
    const int lower[3] = {0, 0, 0};
    const int whole[6] = {0, 63, 0, 63, 0, 0};
    std::vector<unsigned char> expected =
        qen::test::referenceReslice(Matrix().column(3, 0.2, 0.2, 5).m, lower, volume, whole, 1).bytes;
    // Row 0 throws when it reaches x = 32; it and every later row are zeros.
    std::fill(expected.begin(), expected.end(), 0);
    const std::vector<unsigned char> out = sample(plan, {0, 63, 0, 63, 0, 0}, ResliceSampler::OwnerFailed);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(table.lockSlots[0].load(), -1);

    // A later row fails after earlier rows were written: those stay.
    TestCubeVolume second(64, 64, 32, 2);
    second.fillPattern();
    second.setThrowing(3); // y 32..63, x 32..63
    ReslicePlan secondPlan = planFor(second, Matrix().column(3, 0.2, 0.2, 5));
    std::vector<unsigned char> secondExpected =
        qen::test::referenceReslice(Matrix().column(3, 0.2, 0.2, 5).m, lower, second, whole, 1).bytes;
    std::fill(secondExpected.begin() + 32 * 64 * 2, secondExpected.end(), 0);
    EXPECT_EQ(sample(secondPlan, {0, 63, 0, 63, 0, 0}, ResliceSampler::OwnerFailed), secondExpected);
}

TEST_F(ResliceSamplerTest, NoSlotLeftWritesZerosAndTouchesNoSlot) {
    TestCubeVolume volume(64, 64, 32, 2);
    volume.fillPattern();
    volume.setSlotLimit(0);
    ReslicePlan plan = planFor(volume, Matrix().column(3, 0.2, 0.2, 5));
    for (std::atomic<int32_t>& slot : table.lockSlots)
        slot.store(7);
    const std::vector<unsigned char> out = sample(plan, {0, 63, 0, 63, 0, 0}, ResliceSampler::NoLockSlot);
    EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0));
    for (std::atomic<int32_t>& slot : table.lockSlots)
        EXPECT_EQ(slot.load(), 7);
    EXPECT_EQ(volume.totalLoads(), 0);
}

TEST_F(ResliceSamplerTest, PlanAskingForZerosTakesNoSlot) {
    TestCubeVolume volume(64, 64, 32, 2);
    volume.fillPattern();
    ReslicePlan plan = planFor(volume, Matrix().column(3, 0.2, 0.2, 5));
    plan.writeZeros = true;
    const std::vector<unsigned char> out = sample(plan, {0, 63, 0, 3, 0, 0}, ResliceSampler::Zeroed);
    EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0));
    EXPECT_EQ(volume.slotsHandedOut(), 0);
}

TEST_F(ResliceSamplerTest, VectorRowsWriteTheBytesOfThePortableLoop) {
    if (!ResliceSampler::hasVectorRows())
        GTEST_SKIP() << "the processor has no vector rows";
    // Oblique planes in random directions over a volume whose sizes end inside cubes: planes
    // crossing it, grazing it and missing it, rows of every length around the eight-sample step
    // (so the last step is partial), every pixel size, and cubes that fail or throw. Each plane is
    // sampled on two fresh copies of the volume, once per loop; the bytes, the outcome and the
    // owner's look-ups must match.
    std::mt19937 random(1087);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const int widths[] = {1, 3, 7, 8, 9, 15, 16, 17, 41, 64, 67, 130};
    // The cases must reach every kind of plane: some sample voxels, some miss the volume, some throw.
    bool sampled = false, missed = false, threw = false;
    for (int bytes : {1, 2, 3, 4, 6, 8, 12, 16}) {
        for (int plane = 0; plane < 24; ++plane) {
            SCOPED_TRACE(testing::Message() << "bytes " << bytes << " plane " << plane);
            Matrix matrix;
            const double length = 0.3 + 2.2 * (unit(random) + 1) / 2;
            matrix.column(0, length * unit(random), length * unit(random), length * unit(random))
                .column(1, unit(random), unit(random), unit(random))
                .column(2, 3 * unit(random), 3 * unit(random), 3 * unit(random))
                .column(3, 60 * unit(random) + 30, 50 * unit(random) + 20, 45 * unit(random) + 15);
            const int width = widths[size_t(plane) % std::size(widths)];
            const std::vector<int> extent{-2, width - 3, 0, 6 + plane % 5, 0, plane % 3 == 0 ? 1 : 0};
            const int failing = plane % 4 == 1 ? int(random() % 12) : -1;
            const int throwing = plane % 4 == 2 ? int(random() % 12) : -1;
            std::vector<unsigned char> out[2];
            ResliceSampler::Outcome outcome[2];
            int needs[2], loads[2];
            for (int portable = 0; portable < 2; ++portable) {
                TestCubeVolume volume(70, 45, 37, bytes);
                volume.fillPattern();
                if (failing >= 0)
                    volume.setFailing(failing);
                if (throwing >= 0)
                    volume.setThrowing(throwing);
                ReslicePlan plan = planFor(volume, matrix);
                ASSERT_EQ(plan.rowKind, ReslicePlan::Samples);
                plan.portableRows = portable == 1;
                const size_t count = size_t(extent[1] - extent[0] + 1) * size_t(extent[3] - extent[2] + 1) *
                                     size_t(extent[5] - extent[4] + 1);
                out[portable].assign(count * size_t(bytes), 0xEE);
                ResliceTarget target{out[portable].data(),
                                     {extent[0], extent[1], extent[2], extent[3], extent[4], extent[5]},
                                     0,
                                     0};
                std::string failure;
                outcome[portable] = ResliceSampler::samplePiece(plan, target, failure);
                needs[portable] = volume.needCalls();
                loads[portable] = volume.totalLoads();
                volume.unlink();
            }
            EXPECT_EQ(outcome[0], outcome[1]);
            EXPECT_EQ(needs[0], needs[1]);
            EXPECT_EQ(loads[0], loads[1]);
            EXPECT_TRUE(out[0] == out[1]);
            const bool zeros =
                std::all_of(out[1].begin(), out[1].end(), [](unsigned char b) { return b == 0; });
            sampled = sampled || (!zeros && outcome[1] == ResliceSampler::Sampled);
            missed = missed || (zeros && outcome[1] == ResliceSampler::Sampled);
            threw = threw || outcome[1] == ResliceSampler::OwnerFailed;
        }
    }
    EXPECT_TRUE(sampled);
    EXPECT_TRUE(missed);
    EXPECT_TRUE(threw);
}

} // namespace
