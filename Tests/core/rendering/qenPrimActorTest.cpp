// qen::PrimActor on the recording renderer: how each mode reads the points, the offset, the drop
// shadow one interface pixel right and down, invisible tints, and points that are not numbers.
#include "core/rendering/qenPrimActor.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qen::Float2;
using qen::Float4;
using qen::PrimActor;
using qen::SmartPointer;
using qen::test::RecordedDraw;
using qen::test::RecordingRenderer;

// Holds one actor and one recording renderer for the length of a test, so fields set on the actor
// stay in force until the test changes them.
class PrimActorTest : public qen::test::SystemTest {
protected:
    // Returns a reference to the renderer's own list, which the next call clears and refills. Read
    // the results of one render before starting another. The color check shows that the actor has
    // taken back whatever tint it applied.
    const qen::Vector<RecordedDraw>& render() {
        renderer->draws.clear();
        actor->onRender(renderer.get());
        EXPECT_EQ(renderer->getColor(), Float4(1, 1, 1, 1));
        return renderer->draws;
    }

    SmartPointer<RecordingRenderer> renderer{new RecordingRenderer()};
    SmartPointer<PrimActor> actor{new PrimActor()};
};

// First counts the primitives for a number of points, then looks at which points they take.
TEST_F(PrimActorTest, ReadsThePointsByMode) {
    struct Case {
        int mode;
        size_t points;
        size_t draws;
        RecordedDraw::Kind kind;
    };
    // With n points, mode 0 draws n / 2 lines, mode 1 n / 3 triangles and mode 2 n - 1 joined
    // lines; points left over are ignored. Five points thus give 2, 1 and 4 draws. Modes 3 and -1
    // draw nothing. In rows with no draws the kind is not compared with anything.
    const Case cases[] = {
        {0, 5, 2, RecordedDraw::AALine},   {2, 5, 4, RecordedDraw::AALine}, {1, 5, 1, RecordedDraw::Triangle},
        {1, 6, 2, RecordedDraw::Triangle}, {0, 1, 0, RecordedDraw::AALine}, {1, 1, 0, RecordedDraw::Triangle},
        {2, 1, 0, RecordedDraw::AALine},   {2, 0, 0, RecordedDraw::AALine}, {3, 5, 0, RecordedDraw::AALine},
        {-1, 5, 0, RecordedDraw::AALine},
    };
    for (const Case& c : cases) {
        actor->m_mode = c.mode;
        actor->m_points.clear();
        for (size_t i = 0; i < c.points; ++i)
            actor->m_points.push_back(Float2(float(i), float(i * i)));
        // ASSERT on the count stops at the first wrong row, and the streamed mode and point count
        // tell which one it was.
        const auto& draws = render();
        ASSERT_EQ(draws.size(), c.draws) << c.mode << " " << c.points;
        for (const RecordedDraw& draw : draws)
            EXPECT_EQ(draw.kind, c.kind);
    }

    // Which points each primitive takes, moved by the offset.
    actor->m_points = {Float2(0, 0), Float2(1, 0), Float2(2, 0), Float2(3, 0), Float2(4, 0)};
    // The second line of the pair mode takes points 2 and 3: (2, 0) + (10, 20) = (12, 20). The
    // strip's last line takes points 3 and 4, and the triangle's last corner is point 2.
    actor->m_offset = Float2(10, 20);
    actor->m_mode = PrimActor::ModeLines;
    const auto& lines = render();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].points[0], Float2(12, 20));
    EXPECT_EQ(lines[1].points[1], Float2(13, 20));
    actor->m_mode = PrimActor::ModeLineStrip;
    const auto& strip = render();
    ASSERT_EQ(strip.size(), 4u);
    EXPECT_EQ(strip[3].points[0], Float2(13, 20));
    EXPECT_EQ(strip[3].points[1], Float2(14, 20));
    actor->m_mode = PrimActor::ModeTriangles;
    const auto& triangles = render();
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_EQ(triangles[0].points[2], Float2(12, 20));
}

// The shadow is drawn first so that the primitive covers it.
TEST_F(PrimActorTest, ShadowLiesOneInterfacePixelRightAndDownInShadowTimesTint) {
    // At a scale of 2 one interface pixel is two units, so (1, 1) casts its shadow at (3, 3) and
    // (5, 9) at (7, 11).
    system().getTheme()->m_pixelScale = 2;
    actor->m_points = {Float2(1, 1), Float2(5, 9)};
    actor->m_mode = PrimActor::ModeLines;
    actor->m_shadow = true;
    actor->m_color = Float4(1, 0, 0, 0.5f);
    const auto& draws = render();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].points[0], Float2(3, 3));
    EXPECT_EQ(draws[0].points[1], Float2(7, 11));
    EXPECT_EQ(draws[0].tint, actor->m_color * qen::ColorPreset::Shadow);
    EXPECT_EQ(draws[1].points[0], Float2(1, 1));
    EXPECT_EQ(draws[1].tint, actor->m_color);
    // The shadow's shift must not stay in the actor, or the drawing would wander with each frame.
    EXPECT_EQ(actor->m_offset, Float2(0, 0));
}

// The limit is one step of an 8-bit alpha: 1/512 is below it and draws nothing, 1/255 lies on it
// and still draws.
TEST_F(PrimActorTest, InvisibleTintsDrawNothing) {
    actor->m_points = {Float2(1, 1), Float2(5, 9), Float2(0, 9)};
    actor->m_color = Float4(1, 1, 1, 1.0f / 512.0f);
    EXPECT_TRUE(render().empty());
    actor->m_color = Float4(1, 1, 1, 1.0f / 255.0f);
    EXPECT_EQ(render().size(), 1u);
}

TEST_F(PrimActorTest, PrimitivesWithPointsThatAreNotNumbersAreLeftOut) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Inf = std::numeric_limits<float>::infinity();
    // Points 2 and 4 are bad. Pairs keep only 0-1, the strip keeps only 0-1 since its other lines
    // touch point 2 or 4, and both triangles, 0-1-2 and 3-4-5, contain a bad point.
    actor->m_points = {Float2(0, 0), Float2(1, 1),   Float2(NaN, 2),
                       Float2(3, 3), Float2(4, Inf), Float2(5, 5)};
    struct Case {
        int mode;
        size_t draws;
    };
    for (const Case& c : {Case{0, 1}, Case{2, 1}, Case{1, 0}}) {
        actor->m_mode = c.mode;
        const auto& draws = render();
        EXPECT_EQ(draws.size(), c.draws) << c.mode;
        for (const RecordedDraw& draw : draws)
            for (const Float2& p : draw.points)
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    actor->m_points = {Float2(0, 0), Float2(1, 1)};
    actor->m_mode = PrimActor::ModeLines;
    // A bad offset spoils points that are good in themselves, so the check has to look at the
    // moved points.
    actor->m_offset = Float2(NaN, 0);
    EXPECT_TRUE(render().empty());
}

} // namespace
