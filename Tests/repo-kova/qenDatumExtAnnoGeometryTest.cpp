// qen::DatumExtAnno over a display geometry of 200 x 100 units at 0.5 mm per unit with its origin
// at (10, 20) mm: the squared screen distance of a touch by kind (line foot, nearest handle, no
// handles) and dragging handles by a screen offset at any zoom, clamped to the handles present.
#include "repo/qenDatumExtAnno.h"

#include "core-kova/kovaDisplayGeometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace qen {
namespace {

// Checks distances and drags in screen pixels while the handles themselves are stored in world
// millimetres. Each test places handles through world(), which flips y and applies scale and
// origin, then calls the annotation and compares a squared distance or the handles' new positions.
// The members geometry and scale must describe the same zoom, so useScale() sets both, and world()
// gives matching points only after it has run. screen() goes back through the geometry's own
// WorldToDisplay, which keeps the check apart from the formula in world().
class AnnoGeometry : public testing::Test {
protected:
    void SetUp() override { useScale(0.5f); }

    // Builds a new geometry each time, so a test can change zoom midway. Handles placed earlier
    // keep their millimetres and would show at other screen points, so annotations are made after
    // the call.
    void useScale(float mmPerUnit) {
        geometry = kova::DisplayGeometry::New();
        // Switched off before the scale and origin are set, so that neither is constrained when it
        // arrives.
        geometry->SetConstrainZoomingAndPanning(false);
        geometry->SetSizeInDisplayUnits(200, 100, false);
        ASSERT_TRUE(geometry->SetScaleFactor(mmPerUnit));
        kova::Vector2D origin;
        origin[0] = 10;
        origin[1] = 20;
        ASSERT_TRUE(geometry->SetOriginInMM(origin));
        scale = mmPerUnit;
    }
    // World millimetres of a screen point (top-left origin, y downwards): display (x, H - y).
    Float2 world(float x, float y) const { return {10 + scale * x, 20 + scale * (100 - y)}; }
    // The screen point of a handle's position.
    Float2 screen(const Float2& position) const {
        kova::Point2D inMM, display;
        inMM[0] = position.x;
        inMM[1] = position.y;
        geometry->WorldToDisplay(inMM, display);
        // Display y counts upwards from the bottom, so the flip of world() is undone here: display
        // y 70 is screen y 30.
        return {display[0], 100 - display[1]};
    }
    // An annotation with its handles at those screen points.
    SmartPointer<DatumExtAnno> anno(DatumExtAnno::Type type, std::initializer_list<Float2> points) const {
        SmartPointer<DatumExtAnno> made(new DatumExtAnno(type));
        size_t i = 0;
        // More points than the type has handles make at() throw; with fewer, the remaining handles
        // keep the positions they were constructed with.
        for (const Float2& point : points)
            made->handles.at(i++)->position = world(point.x, point.y);
        return made;
    }

    kova::DisplayGeometry::Pointer geometry;
    float scale = 0;
};

TEST_F(AnnoGeometry, DistanceFromPoint) {
    using T = DatumExtAnno;
    // Keeps the third handle away from the touches, so that the line between the first two decides
    // the result.
    const Float2 far(190, 95);
    struct Row {
        const char* name;
        T::Type type;
        std::vector<Float2> handles;
        Float2 touch;
        float expected;
    };
    // Expected values are squared pixels: 3 right and 4 up is 9 + 16 = 25. Past the end, at (120,
    // 0), the foot stops at (100, 0) and gives 20 * 20 = 400, where an endless line would give 0.
    // The angle's 8 is 4 + 4 to the handle at (50, 10); measuring to the arm from (50, 50) would
    // give 4.
    const Row rows[] = {
        {"note at its anchor", T::Note, {{40, 30}}, {40, 30}, 0},
        {"note, 3 right and 4 up", T::Note, {{40, 30}}, {43, 26}, 25},
        {"measurement, above the middle", T::Measurement, {{0, 0}, {100, 0}, far}, {50, 10}, 100},
        {"measurement, past its end", T::Measurement, {{0, 0}, {100, 0}, far}, {120, 0}, 400},
        {"measurement, before its start", T::Measurement, {{0, 0}, {100, 0}, far}, {-6, 8}, 100},
        {"measurement, nearest is the third handle",
         T::Measurement,
         {{0, 0}, {100, 0}, {130, 0}},
         {125, 0},
         25},
        {"measurement, handles on one point", T::Measurement, {{60, 40}, {60, 40}, far}, {63, 44}, 25},
        {"arrow, beside it", T::Arrow, {{20, 80}, {20, 20}, far}, {27, 50}, 49},
        {"angle, nearest handle", T::Angle, {{50, 50}, {100, 50}, {50, 10}}, {52, 12}, 8},
        {"region, nearest handle", T::RegionOfInterest, {{10, 10}, {20, 10}, {20, 20}}, {20, 23}, 9},
        {"remote angle, the fourth handle",
         T::RemoteAngle,
         {{0, 0}, {10, 0}, {0, 50}, {80, 80}},
         {84, 83},
         25},
        {"length ratio, the fourth handle",
         T::LengthRatio,
         {{0, 0}, {10, 0}, {0, 50}, {80, 80}},
         {80, 86},
         36},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPointer<DatumExtAnno> a(new DatumExtAnno(row.type));
        // Protects the indexing below and also pins the handle count of each type: one for a note,
        // four for a remote angle or length ratio, three for the others listed.
        ASSERT_EQ(a->handles.size(), row.handles.size());
        for (size_t i = 0; i < row.handles.size(); ++i)
            a->handles[i]->position = world(row.handles[i].x, row.handles[i].y);
        EXPECT_NEAR(a->getDistanceFromPoint(geometry, row.touch), row.expected, 1e-3f);
    }
}

TEST_F(AnnoGeometry, NoHandlesOrNoGeometryNeverPick) {
    for (int type : {0, 8, -1}) {
        SCOPED_TRACE(type);
        DatumExtAnno none(static_cast<DatumExtAnno::Type>(type));
        EXPECT_TRUE(none.handles.empty());
        EXPECT_EQ(none.getDistanceFromPoint(geometry, {0, 0}), FLT_MAX);
        // A caller that compares the distance with PickLimit therefore picks nothing, whatever the
        // touch.
        EXPECT_GT(none.getDistanceFromPoint(geometry, {0, 0}), DatumExtAnno::PickLimit);
    }
    // The touch lies exactly on the handle, so a computed distance would be 0; FLT_MAX can only
    // come from the absent geometry.
    EXPECT_EQ(anno(DatumExtAnno::Note, {{1, 1}})->getDistanceFromPoint(nullptr, {1, 1}), FLT_MAX);
    // A measurement whose record lost its second handle falls back to the one it has.
    SmartPointer<DatumExtAnno> cut = anno(DatumExtAnno::Measurement, {{10, 10}});
    // With no line left to measure, the touch is compared with (10, 10): 9 + 16 = 25.
    cut->handles.resize(1);
    EXPECT_NEAR(cut->getDistanceFromPoint(geometry, {13, 14}), 25, 1e-3f);
}

TEST_F(AnnoGeometry, MoveByOffsetIsInScreenPixelsAtAnyZoom) {
    // Ten pixels are 5 mm at the first zoom and 30 mm at the second, so an offset added straight
    // to the millimetres would fail at both.
    for (float mmPerUnit : {0.5f, 3.0f}) {
        SCOPED_TRACE(mmPerUnit);
        useScale(mmPerUnit);
        SmartPointer<DatumExtAnno> a = anno(DatumExtAnno::Measurement, {{40, 30}, {100, 60}, {150, 20}});
        // The last two arguments are the first handle and a count, so this moves handle 1 alone.
        a->moveByOffset(geometry, {10, 10}, 1, 1);
        const Float2 moved = screen(a->handles[1]->position);
        EXPECT_NEAR(moved.x, 110, 1e-3f);
        EXPECT_NEAR(moved.y, 70, 1e-3f) << "10 pixels down";
        EXPECT_NEAR(a->handles[1]->position.x, 10 + mmPerUnit * 110, 1e-3f);
        // Down on the screen lowers world y: screen y 70 is 30 units above the bottom, which at
        // 0.5 mm is 20 + 15 = 35 mm, down from 40.
        EXPECT_NEAR(a->handles[1]->position.y, 20 + mmPerUnit * 30, 1e-3f);
        // Compared exactly, because a handle outside the range must not pick up even a rounding
        // error.
        EXPECT_EQ(a->handles[0]->position, world(40, 30)) << "outside the range";
        EXPECT_EQ(a->handles[2]->position, world(150, 20));

        // Dragging the whole measurement.
        a->moveByOffset(geometry, {-5, 20}, 0, 3);
        EXPECT_NEAR(screen(a->handles[0]->position).x, 35, 1e-3f);
        EXPECT_NEAR(screen(a->handles[0]->position).y, 50, 1e-3f);
        EXPECT_NEAR(screen(a->handles[2]->position).x, 145, 1e-3f);
        EXPECT_NEAR(screen(a->handles[2]->position).y, 40, 1e-3f);
    }
}

// The range is clamped to the handles present; counts of 0 or less and offsets that are not finite
// move nothing.
TEST_F(AnnoGeometry, MoveByOffsetOnlyMovesHandlesThatExist) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        Float2 offset;
        int first, count;
        std::vector<bool> moved;
    };
    // A start before 0 uses up part of the count: -2 with count 3 spans -2, -1 and 0, so only
    // handle 0 moves. In the row with the largest count, first + count does not fit an int, yet
    // handle 2 must still move.
    const Row rows[] = {
        {"count 0", {10, 10}, 0, 0, {false, false, false}},
        {"count -1", {10, 10}, 0, -1, {false, false, false}},
        {"past the end", {10, 10}, 1, 10, {false, true, true}},
        {"wholly past the end", {10, 10}, 3, 2, {false, false, false}},
        {"from before the start", {10, 10}, -2, 3, {true, false, false}},
        {"the largest count", {10, 10}, 2, 2147483647, {false, false, true}},
        {"offset infinite", {inf, 0}, 0, 3, {false, false, false}},
        {"offset not a number", {0, nan}, 0, 3, {false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPointer<DatumExtAnno> a = anno(DatumExtAnno::Arrow, {{40, 30}, {100, 60}, {150, 20}});
        // Copies of the positions, since moveByOffset changes the handles in place.
        std::vector<Float2> before;
        for (const auto& handle : a->handles)
            before.push_back(handle->position);
        a->moveByOffset(geometry, row.offset, row.first, row.count);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(a->handles[i]->position != before[i], row.moved[i]) << "handle " << i;
    }
    SmartPointer<DatumExtAnno> note = anno(DatumExtAnno::Note, {{1, 1}});
    // Without a geometry pixels cannot be turned into millimetres, so the handle has to stay
    // exactly where it was.
    note->moveByOffset(nullptr, {10, 10}, 0, 1);
    EXPECT_EQ(note->handles[0]->position, world(1, 1));
}

} // namespace
} // namespace qen
