// kova::DisplayGeometry: the new geometry, the zoom and pan limits with fitting, zooming, moving and
// the constraint switch as one table of worked cases, fitting worlds of every aspect against the
// steps done by hand, resizing that keeps the displayed region, the upper-left conversions, the
// modification time that follows the world plane, shared clones, the forwarded Map and Project, and
// the refusal of values that are not finite numbers.
#include "core-kova/kovaDisplayGeometry.h"

#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kova::DisplayGeometry;
using kova::PlaneGeometry;
using kova::Point2D;
using kova::Point3D;
using kova::Vector2D;
using kova::Vector3D;
using kova::test::ModifiedCounter;
using kova::test::Near2;
using kova::test::Near3;
using kova::test::P;
using kova::test::P2;
using kova::test::V;
using kova::test::V2;

// A world plane of the given size in millimetres, made of half-millimetre units so that its extents
// in millimetres are not its extents in units.
PlaneGeometry::Pointer WorldPlane(float widthInMM, float heightInMM) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(2 * widthInMM, 2 * heightInMM, V(0.5f, 0.5f, 1.0f));
    return plane;
}

// A display of dW × dH units showing the world plane at the given scale and origin. The values are
// set before the world plane, so no limit corrects them.
DisplayGeometry::Pointer Display(float worldWidth, float worldHeight, unsigned int displayWidth,
                                 unsigned int displayHeight, float scale = 1, Vector2D origin = V2(0, 0)) {
    DisplayGeometry::Pointer display = DisplayGeometry::New();
    display->SetSizeInDisplayUnits(displayWidth, displayHeight, false);
    display->SetScaleFactor(scale);
    display->SetOriginInMM(origin);
    if (worldWidth > 0)
        display->SetWorldGeometry(WorldPlane(worldWidth, worldHeight));
    return display;
}

TEST(DisplayGeometry, NewGeometryHasTheDefaults) {
    DisplayGeometry::Pointer display = DisplayGeometry::New();
    EXPECT_EQ(display->GetScaleFactorMMPerDisplayUnit(), 1.0f);
    EXPECT_TRUE(Near2(display->GetOriginInMM(), V2(0, 0), 0));
    EXPECT_TRUE(Near2(display->GetOriginInDisplayUnits(), V2(0, 0), 0));
    EXPECT_TRUE(Near2(display->GetSizeInDisplayUnits(), V2(10, 10), 0));
    EXPECT_TRUE(Near2(display->GetSizeInMM(), V2(1, 1), 0));
    EXPECT_EQ(display->GetDisplayWidth(), 10u);
    EXPECT_EQ(display->GetDisplayHeight(), 10u);
    EXPECT_TRUE(display->GetConstrainZommingAndPanning());
    EXPECT_EQ(display->GetMaxWorldViewPercentage(), 1.0f);
    EXPECT_EQ(display->GetMinWorldViewPercentage(), 0.1f);
    EXPECT_EQ(display->GetWorldGeometry(), nullptr);
    EXPECT_FALSE(display->IsValid());
    EXPECT_STREQ(display->GetNameOfClass(), "DisplayGeometry");
    EXPECT_EQ(display->GetClassHierarchy(),
              (std::vector<std::string>{"DisplayGeometry", "PlaneGeometry", "BaseGeometry", "Object"}));
    EXPECT_STREQ(display->CreateAnother()->GetNameOfClass(), "DisplayGeometry");

    display->SetWorldGeometry(WorldPlane(10, 10));
    EXPECT_TRUE(display->IsValid());
}

struct LimitCase {
    const char* name;
    float worldWidth; // 0: no world plane
    float worldHeight;
    unsigned int displayWidth;
    unsigned int displayHeight;
    float scale;
    Vector2D origin;
    std::function<bool(DisplayGeometry&)> call;
    bool answer;
    float expectedScale;
    Vector2D expectedOrigin;
};

// Every expected value is worked out by hand from the world extents W × H, the display dW × dH and
// the visible size s·dW × s·dH.
TEST(DisplayGeometry, LimitsCorrectZoomingAndPanning) {
    const std::vector<LimitCase>
        cases =
            {
                {"scale floor, no world", 0, 0, 10, 10, 1, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetScaleFactor(0.00001f); }, true, 1e-4f, V2(0, 0)},
                {"scale floor, zero", 0, 0, 10, 10, 1, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetScaleFactor(0); }, true, 1e-4f, V2(0, 0)},
                {"origin and scale stand without a world", 0, 0, 400, 400, 1, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetScaleFactor(50) && d.SetOriginInMM(V2(-7000, 3)); },
                 true, 50, V2(-7000, 3)},
                // 200 × 100 on 400 × 400: fitted 400 × 200, s = 0.5, the world centred vertically.
                {"fit", 200, 100, 400, 400, 1, V2(0, 0),
                 [](DisplayGeometry& d) {
                     d.Fit();
                     return true;
                 },
                 true, 0.5f, V2(0, -50)},
                // Zooming out to 400 × 400 mm exceeds the world both ways: s = max(200/400, 100/400).
                {"zoom out past the world", 200, 100, 400, 400, 1, V2(0, 0),
                 [](DisplayGeometry& d) {
                     d.Fit();
                     return d.Zoom(0.5f, P2(200, 200));
                 },
                 false, 0.5f, V2(0, -50)},
                // Visible 200 × 200 of 1000 × 1000.
                {"move left of the world", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) { return d.MoveBy(V2(-100, 0)); }, false, 0.5f, V2(0, 0)},
                {"move within", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) { return d.MoveBy(V2(100, 0)); }, true, 0.5f, V2(50, 0)},
                {"move right of the world", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) { return d.MoveBy(V2(2000, 0)); }, false, 0.5f, V2(800, 0)},
                {"origin below the world", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetOriginInMM(V2(10, -30)); }, false, 0.5f, V2(10, 0)},
                {"origin above the world", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetOriginInMM(V2(10, 900)); }, false, 0.5f, V2(10, 800)},
                // Display units × s: (100, 40) × 0.5 = (50, 20) mm.
                {"origin in display units", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetOriginInDisplayUnits(V2(100, 40)); }, true, 0.5f,
                 V2(50, 20)},
                // Zoom in by 2 about (200, 200): s = 0.25, origin = (100, 100) − (200, 200)·(1 − 2)·0.25.
                {"zoom in about a point", 1000, 1000, 400, 400, 0.5f, V2(100, 100),
                 [](DisplayGeometry& d) { return d.Zoom(2, P2(200, 200)); }, true, 0.25f, V2(150, 150)},
                // s = 0.5 / 1.6 = 0.3125; the world point (300, 300) lands on display (100, 100):
                // origin = 300 − 100 · 0.3125.
                {"zoom onto a world point", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) {
                     return d.ZoomWithFixedWorldCoordinates(1.6f, P2(100, 100), P2(300, 300));
                 },
                 true, 0.3125f, V2(268.75f, 268.75f)},
                // The origin (−50, 0) is corrected to 0, and the call still answers true.
                {"zoom onto a world point, corrected", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) {
                     return d.ZoomWithFixedWorldCoordinates(1.6f, P2(0, 0), P2(-50, 0));
                 },
                 true, 0.3125f, V2(0, 0)},
                {"zoom onto a world point by 1", 1000, 1000, 400, 400, 0.5f, V2(10, 20),
                 [](DisplayGeometry& d) {
                     return d.ZoomWithFixedWorldCoordinates(1, P2(0, 0), P2(500, 500));
                 },
                 true, 0.5f, V2(10, 20)},
                // s = 0.005 shows 2 × 1.5 mm, below 100 × 50: s = min(100/400, 50/300) = 1/6.
                {"zoom-in limit, both axes", 1000, 500, 400, 300, 1, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetScaleFactor(0.005f); }, false, 1.0f / 6, V2(0, 0)},
                // 20 × 20 mm is below 100 wide but not below 1 high: s = 100/400; 100 mm high is more than
                // the world's 10, so y is centred at (10 − 100)/2.
                {"zoom-in limit, width", 1000, 10, 400, 400, 1, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetScaleFactor(0.05f); }, false, 0.25f, V2(0, -45)},
                {"zoom-in limit, height", 10, 1000, 400, 400, 1, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetScaleFactor(0.05f); }, false, 0.25f, V2(-45, 0)},
                // 160 × 160 mm exceeds the world only in height: no zoom-out, y centred at (100 − 160)/2.
                {"zoom-out limit is per axis", 200, 100, 400, 400, 1, V2(0, 0),
                 [](DisplayGeometry& d) { return d.SetScaleFactor(0.4f); }, false, 0.4f, V2(0, -30)},
                {"constraint off lets anything stand", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) {
                     d.SetConstrainZoomingAndPanning(false);
                     return d.SetScaleFactor(100) && d.SetOriginInMM(V2(-5000, 7)) && d.MoveBy(V2(-10, 0)) &&
                            !d.GetConstrainZommingAndPanning();
                 },
                 true, 100, V2(-6000, 7)},
                // Switched on: 40000 mm wide is beyond 1000 both ways, s = 1000/400; x from −6000 to 0, and
                // y 7 + 1000 > 1000 to 0.
                {"constraint on refits at once", 1000, 1000, 400, 400, 0.5f, V2(0, 0),
                 [](DisplayGeometry& d) {
                     d.SetConstrainZoomingAndPanning(false);
                     d.SetScaleFactor(100);
                     d.SetOriginInMM(V2(-6000, 7));
                     d.SetConstrainZoomingAndPanning(true);
                     return d.GetConstrainZommingAndPanning();
                 },
                 true, 2.5f, V2(0, 0)},
                // A limit change alone does not refit; the next call does: at most 50% of 1000 is 500 mm.
                {"limits take effect at the next refit", 1000, 1000, 400, 400, 2, V2(0, 0),
                 [](DisplayGeometry& d) {
                     d.SetMaxWorldViewPercentage(0.5f);
                     const bool untouched = d.GetScaleFactorMMPerDisplayUnit() == 2;
                     return untouched && !d.RefitVisibleRect();
                 },
                 false, 1.25f, V2(0, 0)},
            };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayGeometry::Pointer display =
            Display(c.worldWidth, c.worldHeight, c.displayWidth, c.displayHeight, c.scale, c.origin);
        EXPECT_EQ(c.call(*display), c.answer);
        EXPECT_NEAR(display->GetScaleFactorMMPerDisplayUnit(), c.expectedScale, 1e-6);
        EXPECT_TRUE(Near2(display->GetOriginInMM(), c.expectedOrigin, 1e-4));
        // The two origins and the two sizes stay in step.
        const float scale = display->GetScaleFactorMMPerDisplayUnit();
        EXPECT_TRUE(Near2(display->GetOriginInDisplayUnits(), display->GetOriginInMM() / scale, 1e-2));
        EXPECT_TRUE(Near2(display->GetSizeInMM(), display->GetSizeInDisplayUnits() * scale, 1e-3));
    }
}

TEST(DisplayGeometry, ARefitThatReCentresReportsAChangeEveryTime) {
    DisplayGeometry::Pointer display = Display(200, 100, 400, 400);
    display->Fit();
    ModifiedCounter events(display);
    EXPECT_TRUE(display->RefitVisibleRect());
    EXPECT_TRUE(display->RefitVisibleRect());
    EXPECT_GE(events.events(), 2);
    // A world larger than the view in both directions is left alone.
    DisplayGeometry::Pointer inside = Display(1000, 1000, 400, 400, 0.5f, V2(10, 10));
    EXPECT_FALSE(inside->RefitVisibleRect());
}

struct FitCase {
    float worldWidth;
    float worldHeight;
    unsigned int displayWidth;
    unsigned int displayHeight;
    float scale;
    Vector2D origin;
};

// The fitted size is the display's along the relatively tighter axis and the world's aspect times it
// (truncated) along the other; the scale is W / fittedW; the origin centres the fitted size, and the
// refit afterwards centres the world exactly where the truncation left it off centre.
TEST(DisplayGeometry, FitShowsTheWholeWorldCentred) {
    const std::vector<FitCase> cases = {
        // Wider than the display: fitted 400 × 200, origin (0, −(400 − 200)/2 · 0.5).
        {200, 100, 400, 400, 0.5f, V2(0, -50)},
        // Taller: fitted 200 × 400, origin (−(400 − 200)/2 · 0.5, 0).
        {100, 200, 400, 400, 0.5f, V2(-50, 0)},
        // Square on square.
        {250, 250, 500, 500, 0.5f, V2(0, 0)},
        // Square on a wide display: fitted 400 × 400, s = 300/400, x centred by (600 − 400)/2 · 0.75.
        {300, 300, 600, 400, 0.75f, V2(-75, 0)},
        // Square on a tall display.
        {300, 300, 400, 600, 0.75f, V2(0, -75)},
        // Oblong on a tall display: fitted 300 × 150, s = 512/300, y = −(500 − 150)/2 · 512/300.
        {512, 256, 300, 500, 512.0f / 300, V2(0, -298.66667f)},
        // 333/100 is not above 100/30: fitted 333 × trunc(333/3.333…) = 333 × 99, s = 100/333. The fit
        // puts y at −(100 − 99)/2 · s, but 100·s = 30.03 mm is taller than the world, so the refit
        // centres it at (30 − 30.03)/2.
        {100, 30, 333, 100, 100.0f / 333, V2(0, (30 - 100 * (100.0f / 333)) / 2)},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.worldWidth << " x " << c.worldHeight << " on "
                                          << c.displayWidth << " x " << c.displayHeight);
        DisplayGeometry::Pointer display =
            Display(c.worldWidth, c.worldHeight, c.displayWidth, c.displayHeight, 3, V2(17, -4));
        display->Fit();
        EXPECT_NEAR(display->GetScaleFactorMMPerDisplayUnit(), c.scale, 1e-5);
        EXPECT_TRUE(Near2(display->GetOriginInMM(), c.origin, 1e-4));
        // The whole world is shown: its corners map inside the display.
        Point2D corner;
        display->WorldToDisplay(P2(0, 0), corner);
        EXPECT_GE(corner[0], -1e-3);
        EXPECT_GE(corner[1], -1e-3);
        display->WorldToDisplay(P2(c.worldWidth, c.worldHeight), corner);
        EXPECT_LE(corner[0], c.displayWidth + 1e-3);
        EXPECT_LE(corner[1], c.displayHeight + 1e-3);
    }
}

TEST(DisplayGeometry, FitNeedsAWorldWithArea) {
    const auto expectUnchanged = [](DisplayGeometry& display) {
        display.Fit();
        EXPECT_EQ(display.GetScaleFactorMMPerDisplayUnit(), 3.0f);
        EXPECT_TRUE(Near2(display.GetOriginInMM(), V2(5, 6), 0));
    };
    DisplayGeometry::Pointer withoutWorld = Display(0, 0, 400, 400, 3, V2(5, 6));
    expectUnchanged(*withoutWorld);

    // A world 200 mm wide and 0 high would divide by zero.
    PlaneGeometry::Pointer flat = PlaneGeometry::New();
    flat->InitializeStandardPlane(200, 0, V(1, 1, 1));
    DisplayGeometry::Pointer onFlatWorld = Display(0, 0, 400, 400, 3, V2(5, 6));
    onFlatWorld->SetConstrainZoomingAndPanning(false);
    onFlatWorld->SetWorldGeometry(flat);
    expectUnchanged(*onFlatWorld);
}

// The world point at the display centre before the resize, and after it at the new centre.
Point2D CentreInMM(const DisplayGeometry& display) {
    Point2D centre;
    display.DisplayToWorld(P2(display.GetSizeInDisplayUnits()[0] / 2, display.GetSizeInDisplayUnits()[1] / 2),
                           centre);
    return centre;
}

double DiagonalInMM(const DisplayGeometry& display) {
    return std::hypot(double(display.GetSizeInMM()[0]), double(display.GetSizeInMM()[1]));
}

TEST(DisplayGeometry, ResizingKeepsTheCentreAndTheDiagonal) {
    struct Case {
        const char* name;
        bool constrained;
        Vector2D origin;
        unsigned int fromWidth, fromHeight, toWidth, toHeight;
        float scale; // expected afterwards
    };
    const std::vector<Case> cases = {
        // 400 × 400 at 0.5 shows 200·√2 = 282.8 mm across; on 800 × 800 that takes s = 0.25.
        {"free", false, V2(-37, 12), 400, 400, 800, 800, 0.25f},
        {"within the limits", true, V2(300, 300), 400, 400, 800, 800, 0.25f},
        // 250 mm across 400 × 300 at 0.5; 800 × 100 is √650000 units across.
        {"oblong", false, V2(5, 5), 400, 300, 800, 100, float(250 / std::sqrt(650000.0))},
        {"same diagonal", true, V2(300, 300), 400, 300, 300, 400, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayGeometry::Pointer display = Display(1000, 1000, c.fromWidth, c.fromHeight, 0.5f, c.origin);
        display->SetConstrainZoomingAndPanning(c.constrained);
        const Point2D centre = CentreInMM(*display);
        const double diagonal = DiagonalInMM(*display);
        ModifiedCounter events(display);
        display->SetSizeInDisplayUnits(c.toWidth, c.toHeight, true);
        EXPECT_TRUE(Near2(display->GetSizeInDisplayUnits(), V2(float(c.toWidth), float(c.toHeight)), 0));
        EXPECT_NEAR(display->GetScaleFactorMMPerDisplayUnit(), c.scale, 1e-6);
        EXPECT_TRUE(Near2(CentreInMM(*display), centre, 1e-3));
        EXPECT_NEAR(DiagonalInMM(*display), diagonal, 1e-3);
        EXPECT_GE(events.events(), 1);
    }

    DisplayGeometry::Pointer display = Display(1000, 1000, 400, 400, 0.5f, V2(100, 100));
    display->SetSizeInDisplayUnits(800, 800, false);
    EXPECT_EQ(display->GetScaleFactorMMPerDisplayUnit(), 0.5f);
    EXPECT_TRUE(Near2(display->GetOriginInMM(), V2(100, 100), 0));
    EXPECT_TRUE(Near2(display->GetSizeInMM(), V2(400, 400), 0));
    EXPECT_NEAR(DiagonalInMM(*display), 565.685, 1e-3);

    display->SetSizeInDisplayUnits(0, 0, false);
    EXPECT_TRUE(Near2(display->GetSizeInDisplayUnits(), V2(1, 1), 0));
    EXPECT_EQ(display->GetDisplayWidth(), 1u);
    EXPECT_EQ(display->GetDisplayHeight(), 1u);
    const unsigned int largest = std::numeric_limits<unsigned int>::max();
    display->SetSizeInDisplayUnits(largest, 3, false);
    EXPECT_EQ(display->GetDisplayWidth(), largest);
    EXPECT_EQ(display->GetDisplayHeight(), 3u);
}

TEST(DisplayGeometry, ConvertsBetweenDisplayUpperLeftAndMillimetres) {
    DisplayGeometry::Pointer display = Display(0, 0, 50, 100, 0.5f, V2(10, 20));
    Point2D out;
    display->ULDisplayToDisplay(P2(5, 0), out);
    EXPECT_TRUE(Near2(out, P2(5, 100), 0));
    display->ULDisplayToDisplay(P2(5, 30), out);
    EXPECT_TRUE(Near2(out, P2(5, 70), 0));
    display->DisplayToULDisplay(P2(5, 70), out);
    EXPECT_TRUE(Near2(out, P2(5, 30), 0));

    // Upper-left (5, 30) is display (5, 70), which shows (10 + 2.5, 20 + 35) mm.
    display->ULDisplayToMM(P2(5, 30), out);
    EXPECT_TRUE(Near2(out, P2(12.5f, 55), 1e-6));
    display->MMToULDisplay(P2(12.5f, 55), out);
    EXPECT_TRUE(Near2(out, P2(5, 30), 1e-5));
    display->DisplayToWorld(P2(5, 70), out);
    EXPECT_TRUE(Near2(out, P2(12.5f, 55), 1e-6));
    display->WorldToDisplay(P2(12.5f, 55), out);
    EXPECT_TRUE(Near2(out, P2(5, 70), 1e-5));

    // Vectors are not moved by the origin, and only flip y.
    Vector2D v;
    display->ULDisplayToDisplay(V2(3, 4), v);
    EXPECT_TRUE(Near2(v, V2(3, -4), 0));
    display->DisplayToULDisplay(V2(3, -4), v);
    EXPECT_TRUE(Near2(v, V2(3, 4), 0));
    display->ULDisplayToMM(V2(2, 4), v);
    EXPECT_TRUE(Near2(v, V2(1, -2), 0));
    display->MMToULDisplay(V2(1, -2), v);
    EXPECT_TRUE(Near2(v, V2(2, 4), 0));
    display->DisplayToWorld(V2(2, 4), v);
    EXPECT_TRUE(Near2(v, V2(1, 2), 0));
    display->WorldToDisplay(V2(1, 2), v);
    EXPECT_TRUE(Near2(v, V2(2, 4), 0));
}

TEST(DisplayGeometry, IsNeverOlderThanItsWorldPlane) {
    PlaneGeometry::Pointer world = WorldPlane(100, 100);
    DisplayGeometry::Pointer display = DisplayGeometry::New();
    {
        ModifiedCounter events(display);
        display->SetWorldGeometry(world);
        display->SetWorldGeometry(world);
        EXPECT_EQ(events.events(), 2);
    }
    const itk::ModifiedTimeType before = display->GetMTime();
    EXPECT_EQ(display->GetMTime(), before);

    ModifiedCounter events(display);
    world->SetOrigin(P(1, 2, 3));
    ASSERT_GT(world->GetMTime(), before);
    EXPECT_EQ(events.events(), 0);
    const itk::ModifiedTimeType after = display->GetMTime();
    EXPECT_GT(after, world->GetMTime());
    EXPECT_EQ(events.events(), 1);
    EXPECT_EQ(display->GetMTime(), after);
    EXPECT_EQ(events.events(), 1);
}

TEST(DisplayGeometry, ACloneIsTheGeometryItself) {
    DisplayGeometry::Pointer display = DisplayGeometry::New();
    const int references = display->GetReferenceCount();
    {
        DisplayGeometry::Pointer clone = display->Clone();
        EXPECT_EQ(clone.GetPointer(), display.GetPointer());
        EXPECT_EQ(display->GetReferenceCount(), references + 1);
        kova::BaseGeometry::Pointer asGeometry = static_cast<kova::BaseGeometry*>(display)->Clone();
        EXPECT_EQ(asGeometry.GetPointer(), display.GetPointer());
    }
    EXPECT_EQ(display->GetReferenceCount(), references);
}

TEST(DisplayGeometry, MapAndProjectGoToTheWorldPlane) {
    DisplayGeometry::Pointer display = DisplayGeometry::New();
    const Point3D above = P(3, 4, 5);
    Point2D onPlane = P2(-1, -1);
    Point3D world = P(-1, -1, -1);
    Vector2D planeVector = V2(-1, -1);
    Vector3D worldVector = V(-1, -1, -1);
    EXPECT_FALSE(display->Map(above, onPlane));
    display->Map(P2(1, 2), world);
    EXPECT_FALSE(display->Map(above, V(1, 0, 0), planeVector));
    display->Map(P2(1, 2), V2(1, 0), worldVector);
    EXPECT_FALSE(display->Project(above, world));
    EXPECT_FALSE(display->Project(above, V(1, 0, 0), worldVector));
    EXPECT_FALSE(display->Project(V(1, 0, 1), worldVector));
    EXPECT_TRUE(Near2(onPlane, P2(-1, -1), 0));
    EXPECT_TRUE(Near3(world, P(-1, -1, -1), 0));
    EXPECT_TRUE(Near2(planeVector, V2(-1, -1), 0));
    EXPECT_TRUE(Near3(worldVector, V(-1, -1, -1), 0));

    // A tilted world plane: the display answers exactly what the plane answers.
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(40, 30, V(0.6f, 0.8f, 0), V(0, 0, 1), nullptr);
    plane->SetOrigin(P(2, -3, 1));
    display->SetWorldGeometry(plane);
    for (const Point3D& point : {P(3, 4, 5), P(-50, 2, 0), P(10, 10, 10)}) {
        Point2D fromDisplay, fromPlane;
        EXPECT_EQ(display->Map(point, fromDisplay), plane->Map(point, fromPlane));
        EXPECT_TRUE(Near2(fromDisplay, fromPlane, 0));
        Point3D projectedByDisplay, projectedByPlane;
        EXPECT_EQ(display->Project(point, projectedByDisplay), plane->Project(point, projectedByPlane));
        EXPECT_TRUE(Near3(projectedByDisplay, projectedByPlane, 0));
        Vector2D vectorByDisplay, vectorByPlane;
        EXPECT_EQ(display->Map(point, V(1, 1, 1), vectorByDisplay),
                  plane->Map(point, V(1, 1, 1), vectorByPlane));
        EXPECT_TRUE(Near2(vectorByDisplay, vectorByPlane, 0));
    }
    Point3D back;
    display->Map(P2(5, 6), back);
    Point3D reference;
    plane->Map(P2(5, 6), reference);
    EXPECT_TRUE(Near3(back, reference, 0));
    Vector3D projected, projectedReference;
    EXPECT_TRUE(display->Project(V(1, 2, 3), projected));
    plane->Project(V(1, 2, 3), projectedReference);
    EXPECT_TRUE(Near3(projected, projectedReference, 0));
}

TEST(DisplayGeometry, IsAboveAlwaysUsesItsOwnBoundingBox) {
    DisplayGeometry::Pointer display = DisplayGeometry::New();
    const float bounds[6] = {0, 1, 0, 1, 2, 3};
    display->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds));
    // z = 1 lies above the plane (signed distance 1) but below its box, which starts at index z 2.
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds));
    ASSERT_TRUE(plane->IsAbove(P(0, 0, 1), false));
    EXPECT_FALSE(display->IsAbove(P(0, 0, 1), false));
    EXPECT_FALSE(display->IsAbove(P(0, 0, 1), true));
    EXPECT_TRUE(display->IsAbove(P(0, 0, 2.5f), false));
}

TEST(DisplayGeometry, PrintsItsMapping) {
    DisplayGeometry::Pointer display = Display(0, 0, 40, 30, 0.5f, V2(1, 2));
    std::ostringstream text;
    display->Print(text);
    for (const char* label :
         {" OriginInMM: ", " OriginInDisplayUnits: ", " SizeInMM: ", " SizeInDisplayUnits: ",
          " ScaleFactorMMPerDisplayUni: 0.5", " WorldGeometry: NULL"})
        EXPECT_NE(text.str().find(label), std::string::npos) << label;
}

// Everything the mapping holds, compared exactly.
struct Mapping {
    explicit Mapping(const DisplayGeometry& d)
        : scale(d.GetScaleFactorMMPerDisplayUnit())
        , originInMM(d.GetOriginInMM())
        , originInDisplayUnits(d.GetOriginInDisplayUnits())
        , sizeInMM(d.GetSizeInMM())
        , sizeInDisplayUnits(d.GetSizeInDisplayUnits())
        , minimum(d.GetMinWorldViewPercentage())
        , maximum(d.GetMaxWorldViewPercentage()) {}
    bool operator==(const Mapping&) const = default;
    bool finite() const {
        for (float value :
             {scale, originInMM[0], originInMM[1], originInDisplayUnits[0], originInDisplayUnits[1],
              sizeInMM[0], sizeInMM[1], sizeInDisplayUnits[0], sizeInDisplayUnits[1], minimum, maximum})
            if (!std::isfinite(value))
                return false;
        return scale >= 1e-4f;
    }

    float scale;
    Vector2D originInMM, originInDisplayUnits, sizeInMM, sizeInDisplayUnits;
    float minimum, maximum;
};

TEST(DisplayGeometry, RefusesValuesThatAreNotNumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Setter {
        const char* name;
        std::function<bool(DisplayGeometry&, float)> call;
    };
    const std::vector<Setter> setters = {
        {"SetScaleFactor", [](DisplayGeometry& d, float v) { return d.SetScaleFactor(v); }},
        {"SetOriginInMM x", [](DisplayGeometry& d, float v) { return d.SetOriginInMM(V2(v, 1)); }},
        {"SetOriginInMM y", [](DisplayGeometry& d, float v) { return d.SetOriginInMM(V2(1, v)); }},
        {"SetOriginInDisplayUnits",
         [](DisplayGeometry& d, float v) { return d.SetOriginInDisplayUnits(V2(2, v)); }},
        {"MoveBy", [](DisplayGeometry& d, float v) { return d.MoveBy(V2(v, 0)); }},
        {"Zoom factor", [](DisplayGeometry& d, float v) { return d.Zoom(v, P2(10, 10)); }},
        {"Zoom centre", [](DisplayGeometry& d, float v) { return d.Zoom(2, P2(10, v)); }},
        {"ZoomWithFixedWorldCoordinates factor",
         [](DisplayGeometry& d, float v) {
             return d.ZoomWithFixedWorldCoordinates(v, P2(1, 1), P2(300, 300));
         }},
        {"ZoomWithFixedWorldCoordinates display",
         [](DisplayGeometry& d, float v) {
             return d.ZoomWithFixedWorldCoordinates(2, P2(v, 1), P2(300, 300));
         }},
        {"ZoomWithFixedWorldCoordinates world",
         [](DisplayGeometry& d, float v) {
             return d.ZoomWithFixedWorldCoordinates(2, P2(1, 1), P2(300, v));
         }},
        // The limits answer nothing: false stands for them.
        {"SetMaxWorldViewPercentage",
         [](DisplayGeometry& d, float v) {
             d.SetMaxWorldViewPercentage(v);
             return false;
         }},
        {"SetMinWorldViewPercentage",
         [](DisplayGeometry& d, float v) {
             d.SetMinWorldViewPercentage(v);
             return false;
         }},
    };
    for (const Setter& setter : setters)
        for (float value : {nan, inf, -inf, 0.0f, -1.0f, -1e30f, 3e38f}) {
            SCOPED_TRACE(::testing::Message() << setter.name << "(" << value << ")");
            DisplayGeometry::Pointer display = Display(1000, 1000, 400, 400, 0.5f, V2(100, 100));
            const Mapping before(*display);
            const bool answer = setter.call(*display, value);
            if (!std::isfinite(value)) {
                EXPECT_FALSE(answer);
                EXPECT_TRUE(Mapping(*display) == before);
            }
            EXPECT_TRUE(Mapping(*display).finite());
            // Whatever was stored, the next refit, fit and resize stay finite.
            display->RefitVisibleRect();
            display->SetSizeInDisplayUnits(0, 300, true);
            display->Fit();
            display->SetSizeInDisplayUnits(500, 0, true);
            EXPECT_TRUE(Mapping(*display).finite());
        }
}

} // namespace
