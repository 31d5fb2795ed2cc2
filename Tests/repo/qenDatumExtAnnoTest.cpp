// qen::DatumExtAnno: handles by type, the length between the first two handles, and the angle
// between two directions (its complement to 360, parallel directions whose rounded cosine
// passes 1, and the zero vector).
#include "repo/qenDatumExtAnno.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using qen::DatumExtAnno;
using qen::Float2;

// Besides the named types, the table passes 8 and -1, for which the constructor must leave the
// handle list empty instead of failing. Type 6 must give four handles, all at (0, 0).
TEST(DatumExtAnnoTest, HandlesByTypeAllAtTheOrigin) {
    struct Row {
        int type;
        size_t handles;
    };
    const Row rows[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 0}, {-1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        DatumExtAnno anno(DatumExtAnno::Type(row.type));
        EXPECT_STREQ(anno.getDynamicClassName(), "DatumExtAnno");
        EXPECT_EQ(anno.type, row.type);
        ASSERT_EQ(anno.handles.size(), row.handles);
        // Collects the handle addresses: if two slots shared one object, moving one handle would
        // move the other, and the set would hold fewer entries than the list.
        std::set<const DatumExtAnno::Handle*> distinct;
        for (const auto& handle : anno.handles) {
            ASSERT_NE(handle, nullptr);
            EXPECT_STREQ(handle->getDynamicClassName(), "Handle");
            EXPECT_EQ(handle->position, Float2(0, 0));
            distinct.insert(handle.get());
        }
        EXPECT_EQ(distinct.size(), row.handles);
        EXPECT_FALSE(anno.statisticsDirty);
        EXPECT_TRUE(anno.name.empty() && anno.text.empty() && anno.extraText.empty());
    }
}

TEST(DatumExtAnnoTest, LengthIsTheDistanceOfTheFirstTwoHandles) {
    DatumExtAnno measurement(DatumExtAnno::Measurement);
    // The first two handles differ by (3, 4), which gives 5. The third lies far away so that a
    // length that counted it would be clearly wrong.
    measurement.handles[0]->position = {1.5f, -2.0f};
    measurement.handles[1]->position = {4.5f, 2.0f};
    measurement.handles[2]->position = {100.0f, 100.0f};
    EXPECT_FLOAT_EQ(measurement.getLengthInMM(), 5.0f);

    DatumExtAnno ratio(DatumExtAnno::LengthRatio);
    // The first handle stays at the origin, so the length is the root of 0.09 + 0.16, which is
    // 0.5.
    ratio.handles[1]->position = {-0.3f, 0.4f};
    EXPECT_FLOAT_EQ(ratio.getLengthInMM(), 0.5f);

    // Fewer than two handles: nothing to measure.
    EXPECT_EQ(DatumExtAnno(DatumExtAnno::Note).getLengthInMM(), 0.0f);
    EXPECT_EQ(DatumExtAnno(DatumExtAnno::Type(9)).getLengthInMM(), 0.0f);
}

TEST(DatumExtAnnoTest, AnglesBetweenTwoDirectionsInDegrees) {
    struct Row {
        Float2 u, v;
        float angle;
    };
    // The angle carries no sign: (1, 0) to (0, 1) and the swapped pair both give 90.
    const Row rows[] = {
        {{1, 0}, {0, 1}, 90},
        {{1, 0}, {2, 0}, 0},
        {{1, 0}, {-3, 0}, 180},
        {{1, 1}, {0, 5}, 45},
        {{0, 1}, {1, 0}, 90},
        {{1, 0}, {-1, 1.7320508f}, 120},
        // Parallel, but the rounded cosine comes out just above 1.
        {{0.1f, 0.4f}, {0.2f, 0.8f}, 0},
        {{0.1f, 0.4f}, {-0.2f, -0.8f}, 180},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.u.x << "," << row.u.y << " " << row.v.x << "," << row.v.y);
        const Float2 angles = DatumExtAnno::getAngles(row.u, row.v);
        // A reference in double precision.
        const double reference =
            std::acos(std::clamp((double(row.u.x) * row.v.x + double(row.u.y) * row.v.y) /
                                     (std::hypot(double(row.u.x), double(row.u.y)) *
                                      std::hypot(double(row.v.x), double(row.v.y))),
                                 -1.0, 1.0)) *
            180 / M_PI;
        // Checks the table itself, so that a mistyped expected angle isn't blamed on getAngles.
        EXPECT_NEAR(reference, row.angle, 1e-4);
        // The wide tolerance is needed near 0 and 180: a cosine that is off by 6e-8, a rounding
        // step of a float, already moves the angle by about 0.02 degrees.
        EXPECT_NEAR(angles.x, row.angle, 0.05);
        EXPECT_FLOAT_EQ(angles.y, 360 - angles.x);
    }
    const Float2 exact = DatumExtAnno::getAngles({1, 0}, {0, 1});
    EXPECT_EQ(exact.x, 90.0f);
    EXPECT_EQ(exact.y, 270.0f);
    const Float2 parallel = DatumExtAnno::getAngles({1, 0}, {2, 0});
    EXPECT_EQ(parallel.x, 0.0f);
    EXPECT_EQ(parallel.y, 360.0f);

    // A zero vector has no direction, so both results must be NaN. isnan is needed because NaN
    // compares unequal even to itself.
    for (const auto& [u, v] :
         {std::pair<Float2, Float2>{{0, 0}, {1, 0}}, {{2, 3}, {0, 0}}, {{0, 0}, {0, 0}}}) {
        const Float2 none = DatumExtAnno::getAngles(u, v);
        EXPECT_TRUE(std::isnan(none.x));
        EXPECT_TRUE(std::isnan(none.y));
    }
}

} // namespace
