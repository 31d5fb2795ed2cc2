// qen::MiniRaytracer: the scene built from the maps (groups, boxes, ids, the nine planes, warnings
// for bad group names), the band counts, the fast exponential against std::exp, the ground met
// beyond the 100 limit, and the id byte of a trace that met nothing worth counting.
#include "core/media/qenMiniRaytracer.h"

#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::MiniRaytracer;

// Every sphere of both clusters, in group order.
std::vector<MiniRaytracer::Sphere> allSpheres(const MiniRaytracer& tracer) {
    std::vector<MiniRaytracer::Sphere> spheres;
    for (const MiniRaytracer::Cluster* cluster : {&tracer.m_clusterA, &tracer.m_clusterB})
        for (const MiniRaytracer::Group& group : cluster->groups)
            spheres.insert(spheres.end(), group.spheres.begin(), group.spheres.end());
    return spheres;
}

bool boxHolds(const MiniRaytracer::Group& box, float x, float y, float z) {
    return box.minX <= x - 1 && box.maxX >= x + 1 && box.minY <= y - 1 && box.maxY >= y + 1 &&
           box.minZ <= z - 1 && box.maxZ >= z + 1;
}

TEST(MiniRaytracerTest, SceneFollowsTheMaps) {
    MiniRaytracer tracer;
    tracer.prepareScene();
    ASSERT_EQ(tracer.m_clusterA.groups.size(), 6u);
    ASSERT_EQ(tracer.m_clusterB.groups.size(), 5u);

    // One sphere per non-blank cell, counted from the maps themselves.
    int cells = 0;
    for (int r = 0; r < 7; ++r) {
        ASSERT_EQ(std::string(qen::lines[r]).size(), 25u);
        ASSERT_EQ(std::string(qen::groupsMap[r]).size(), 25u);
        for (int c = 0; c < 25; ++c)
            cells += qen::lines[r][c] != ' ';
    }
    const std::vector<MiniRaytracer::Sphere> spheres = allSpheres(tracer);
    ASSERT_EQ(int(spheres.size()), cells);
    std::vector<bool> seen(size_t(cells), false);
    for (const MiniRaytracer::Sphere& sphere : spheres) {
        ASSERT_GE(sphere.id, 100);
        ASSERT_LT(sphere.id, 100 + cells);
        seen[size_t(sphere.id - 100)] = true;
        // The first letter (columns 0 to 7, x below −6) has its own material.
        EXPECT_EQ(sphere.material, sphere.x < (8 - 12) * 1.5f - 0.5f ? 2 : 3) << sphere.id;
        EXPECT_EQ(sphere.z, 4.5f);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), cells);
    // Every group of the word holds spheres, and its box and its cluster's box hold them.
    for (const MiniRaytracer::Cluster* cluster : {&tracer.m_clusterA, &tracer.m_clusterB})
        for (const MiniRaytracer::Group& group : cluster->groups) {
            EXPECT_FALSE(group.spheres.empty());
            for (const MiniRaytracer::Sphere& sphere : group.spheres) {
                EXPECT_TRUE(boxHolds(group, sphere.x, sphere.y, sphere.z));
                EXPECT_TRUE(boxHolds(cluster->box, sphere.x, sphere.y, sphere.z));
            }
        }

    // Nine planes with ids after the spheres', each facing into the room: d = normal · point.
    ASSERT_EQ(tracer.m_planes.size(), 9u);
    for (size_t i = 0; i < tracer.m_planes.size(); ++i) {
        const MiniRaytracer::Plane& plane = tracer.m_planes[i];
        EXPECT_EQ(plane.id, 100 + cells + int(i));
        const float d =
            plane.normal.x * plane.point.x + plane.normal.y * plane.point.y + plane.normal.z * plane.point.z;
        EXPECT_NEAR(plane.d, d, 1e-4);
        EXPECT_NEAR(std::hypot(plane.normal.x, plane.normal.y, plane.normal.z), 1.0, 1e-6);
        EXPECT_EQ(plane.material, i == 0 ? 0 : i < 5 ? 4 : 5);
    }
}

TEST(MiniRaytracerTest, ShiftedCellsMoveTheirSphere) {
    // One sphere per row at column 12 (x = 0), shifted by its letter.
    const char* const shapes[7] = {"            x            ", "            r            ",
                                   "            e            ", "            s            ",
                                   "                         ", "                         ",
                                   "                         "};
    const char* const groups[7] = {"            0            ", "            0            ",
                                   "            0            ", "            0            ",
                                   "                         ", "                         ",
                                   "                         "};
    MiniRaytracer tracer;
    tracer.prepareScene(shapes, groups);
    const std::vector<MiniRaytracer::Sphere>& spheres = tracer.m_clusterA.groups[0].spheres;
    ASSERT_EQ(spheres.size(), 4u);
    const float expected[4][2] = {{0, 4.5f}, {0.5f, 3.0f}, {0, 2.0f}, {-0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(spheres[size_t(i)].x, expected[i][0]);
        EXPECT_FLOAT_EQ(spheres[size_t(i)].y, expected[i][1]);
    }
}

TEST(MiniRaytracerTest, BadGroupNamesWarnAndGoToGroupZero) {
    struct Row {
        char name;
        const char* warning;
    };
    const Row rows[] = {{'A', "invalid cluster at 2/5"},
                        {'#', "invalid cluster at 2/5"},
                        {'b', "too high cluster at 2/5"},
                        {'z', "too high cluster at 2/5"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string groupRow = "     ?                   ";
        groupRow[5] = row.name;
        const char* const blank = "                         ";
        const char* const shapes[7] = {blank, blank, "     x                   ", blank, blank, blank, blank};
        const char* const groups[7] = {blank, blank, groupRow.c_str(), blank, blank, blank, blank};
        qen::test::LogLines log;
        MiniRaytracer tracer;
        tracer.prepareScene(shapes, groups);
        EXPECT_EQ(log.count(qen::logging::Warning, row.warning), 1);
        ASSERT_EQ(tracer.m_clusterA.groups[0].spheres.size(), 1u);
        EXPECT_EQ(tracer.m_clusterA.groups[0].spheres[0].id, 100);
        EXPECT_FLOAT_EQ(tracer.m_clusterA.groups[0].spheres[0].x, -10.5f);
    }
}

TEST(MiniRaytracerTest, BandsFollowTheTargetHeightWhateverWasOffered) {
    const int heights[][2] = {{110, 7}, {109, 7}, {216, 14}, {15, 1}, {16, 2}};
    for (const auto& row : heights) {
        SCOPED_TRACE(row[0]);
        qen::Image target(209, {4, row[0]});
        MiniRaytracer tracer;
        tracer.m_target = &target;
        for (unsigned offered : {1u, 8u, 64u}) {
            unsigned workers = offered;
            tracer.prolog(workers);
            EXPECT_EQ(int(workers), row[1]);
            EXPECT_EQ(tracer.m_workerCount, row[1]);
        }
    }
}

TEST(MiniRaytracerTest, FastExponentialFollowsItsCurve) {
    // The float whose bits are the integer: 1 − 2^−17 at x = 0, about e^(−0.0202 x) after.
    float atZero;
    const uint32_t bits = 1065353344u;
    std::memcpy(&atZero, &bits, 4);
    EXPECT_EQ(MiniRaytracer::E(0), atZero);
    for (float x : {0.5f, 1.0f, 5.0f, 20.0f, 50.0f, 100.0f, 200.0f}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(MiniRaytracer::E(x) / std::exp(-0.0202 * x), 1.0, 0.07);
    }
    // Values past the integer's reach: nothing rather than a float of wrapped bits.
    EXPECT_EQ(MiniRaytracer::E(5000), 0.0f);
    EXPECT_EQ(MiniRaytracer::E(std::nanf("")), 0.0f);
}

TEST(MiniRaytracerTest, GrazingGroundRayIsMetBeyondTheLimit) {
    // An empty room: only the ground. The ray meets it about 200 units away.
    MiniRaytracer tracer;
    tracer.m_light = {200, 0, 10};
    MiniRaytracer::Ray ray = MiniRaytracer::makeRay({0, 0, 1}, {1, 0, -0.005f});
    unsigned hash = 2166136261u;
    tracer.S(ray, hash);
    EXPECT_NEAR(ray.origin.x, 200.0f, 0.1f);
    EXPECT_NEAR(ray.origin.z, 0.0f, 1e-3f);
    EXPECT_GE(tracer.m_rayCount.load(), 1u);
}

TEST(MiniRaytracerTest, TraceWithoutContributionKeepsTheStartHash) {
    // Upwards into an empty scene, away from a dim far light: nothing is hit, nothing glows.
    MiniRaytracer tracer;
    tracer.m_light = {0, 0, -1000};
    MiniRaytracer::Ray ray = MiniRaytracer::makeRay({0, 0, 1}, {0.1f, 0.2f, 1});
    unsigned hash = 2166136261u;
    tracer.S(ray, hash);
    EXPECT_EQ(hash, 2166136261u);
    // The fold of the FNV offset basis, worked out by hand: 0x811C9DC5 → 0x811C1CD9 → 0xC5.
    EXPECT_EQ(MiniRaytracer::foldHash(hash), 197);
    EXPECT_EQ(tracer.m_rayCount.load(), 1u);
}

TEST(MiniRaytracerTest, HitsCountIntoTheHashOnlyWhenTheyShow) {
    // One sphere at the origin's height straight ahead of the ray, no walls. Lit from the side
    // its id (100) enters the hash once; with the light far off its ambient term turns negative
    // and the hit adds nothing. Neither light lies near the ray's directions, so nothing glows.
    const char* const blank = "                         ";
    const char* const shapes[7] = {blank, blank, blank, "            x            ", blank, blank, blank};
    const char* const groups[7] = {blank, blank, blank, "            0            ", blank, blank, blank};
    struct Row {
        const char* name;
        MiniRaytracer::Vec light;
        uint32_t hash;
        bool lit;
    };
    const uint32_t basis = 2166136261u;
    const Row rows[] = {{"lit", {-3, -6, 4.5f}, uint32_t((basis ^ 100u) * 16777619u), true},
                        {"dark", {0, -1000, 4.5f}, basis, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MiniRaytracer tracer;
        tracer.prepareScene(shapes, groups);
        tracer.m_planes.clear();
        tracer.m_light = row.light;
        MiniRaytracer::Ray ray = MiniRaytracer::makeRay({0, -10, 4.5f}, {0, 1, 0});
        unsigned hash = basis;
        const MiniRaytracer::Vec colour = tracer.S(ray, hash);
        EXPECT_EQ(hash, row.hash);
        EXPECT_EQ(colour.x > 0.05f, row.lit);
        // The ray, the shadow ray towards the light and the reflected ray that leaves the scene.
        EXPECT_EQ(tracer.m_rayCount.load(), 3u);
    }
}

} // namespace
