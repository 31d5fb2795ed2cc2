// The view's controls of qen::GadgetRenderWindow on views of the CT phantom item (values stored as
// HU + 1024, minScalar -1024, maxScalar 3071, DICOM window 40/400):
// - LevelWindow: reset to the DICOM window or the value range, inverted series, presets, bounds.
// - Drag: the level/window drag step with its factor, limits and sign rule.
// - ThickSlabs: the plane node's method and count, the update-slice event, stale annotations.
// - Zoom: the fixed scales and the pixel-aligned centring, texts, the same mode twice, "free" again.
// - Coordinates: round trips between display, world and index, presentation-state coordinates.
// - Slices: stepping held within the slices.
// - Broken series and bad input: nothing divided by zero, nothing applied, no crash.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaResliceMethodProperty.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStepper.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using namespace qen;

// Each test works on the one view of the shell. Most open an item with show(), call a control of
// the render window and then onTimer, which carries out what the control only left pending, such
// as a fixed zoom. The tests of a view without an item skip show() and use the window as ViewTest
// leaves it.
class RenderWindowControlsTest : public test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // A failed ASSERT inside ViewTest::SetUp only leaves that function, so the flag has to be
        // looked at here before the system is used.
        if (HasFatalFailure())
            return;
        system().processFramebufferSizeChange(800, 600);
    }
    // The shell's view showing datum transversally in a 256 x 256 gadget, its scene built.
    GadgetRenderWindow* show(Datum* datum) {
        View::ViewParameters parameters = defaults();
        parameters.viewMode = 0;
        view->setDatum(datum, parameters);
        GadgetRenderWindow* window = view->getRenderWindow();
        // The order counts: the bounds are set first, the layout then takes them over, and the
        // timer call builds the scene for that size. The zoom and coordinate tests rely on these
        // 256 x 256 display units.
        window->setBounds(Rect{Float2(0, 0), Float2(256, 256)});
        window->validateLayout();
        window->onTimer(1);
        return window;
    }
    static kova::DisplayGeometry* display(GadgetRenderWindow* window) {
        return window->getToolkitRenderer()->GetDisplayGeometry();
    }
};

// Compares both components with EXPECT, so a test goes on after a miss. Failures are reported at
// these two lines, which is why what has to name the case. A tolerance of 0 asks for exactly equal
// floats, and a NaN in either point fails at any tolerance.
void expectNear(const Float2& actual, const Float2& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

// ------------------------------------------------------------------------------------------------
// Level/window

TEST_F(RenderWindowControlsTest, LevelWindow) {
    struct Case {
        const char* name;
        bool inverted;
        bool dicomWindow;
        bool fullRange;
        Float2 levelWindow;
        Float2 bounds;
    };
    // Bounds are stored values, level -/+ window / 2 plus 1024. For 40/400 that is 40 - 200 + 1024
    // = 864 and 40 + 200 + 1024 = 1264; a window of -400 swaps the two. The value range -1024 to
    // 3071 has its middle at 1023.5 and a width of 4095, which gives 0 and 4095.
    const Case cases[] = {
        {"DICOM window", false, true, false, {40, 400}, {864, 1264}},
        {"no DICOM window: the value range", false, false, false, {1023.5f, 4095}, {0, 4095}},
        {"full range asked of a DICOM window", false, true, true, {1023.5f, 4095}, {0, 4095}},
        {"inverted series", true, true, false, {40, -400}, {1264, 864}},
    };
    uint64_t serial = 1;
    for (const Case& c : cases) {
        test::PhantomDatumOptions options;
        options.inverted = c.inverted;
        Datum* datum = phantom(options, serial++);
        // Changed before show(), so that the view already opens the item with or without its DICOM
        // window.
        datum->ext->dicom->windowAvailable = c.dicomWindow ? 1 : 0;
        GadgetRenderWindow* window = show(datum);
        // A level/window that no case expects, so the preset below has something to replace. The
        // timer call then clears the pending mark, and the mark seen afterwards comes from the
        // preset alone.
        window->kovaSetLevelWindow(Float2(7, 9));
        window->onTimer(1);
        EXPECT_TRUE(window->kovaSetLevelWindowPreset(c.fullRange, false)) << c.name;
        EXPECT_TRUE(window->isLevelWindowPending()) << c.name;
        expectNear(window->kovaGetLevelWindow(), c.levelWindow, 0, c.name);
        expectNear(window->kovaGetLevelWindowBounds(), c.bounds, 0, c.name);
        // The reset goes back to the DICOM window where there is one. For the row that asks for
        // the full range of such an item it would give 40/400 and not that row's 1023.5/4095, so
        // the row is left out.
        if (!c.fullRange) {
            window->kovaSetLevelWindow(Float2(7, 9));
            EXPECT_TRUE(window->kovaResetLevelWindow()) << c.name;
            expectNear(window->kovaGetLevelWindow(), c.levelWindow, 0, c.name);
        }
        // Asked inverted, the grey scale turns once more.
        window->kovaSetLevelWindowPreset(c.fullRange, true);
        // For the inverted series the two inversions cancel out: -400 becomes 400.
        EXPECT_EQ(window->kovaGetLevelWindow().y, -c.levelWindow.y) << c.name;
        // A preset is given for the normal grey scale.
        window->kovaSetLevelWindowPreset(Float2(40, 400));
        // The caller passes 400 for either kind of series; the window itself turns it into -400
        // when the series is inverted.
        expectNear(window->kovaGetLevelWindow(), Float2(40, c.inverted ? -400.f : 400.f), 0, c.name);
    }
}

// No show() here, so the view has no item and no data node. The setters have to return quietly,
// the two calls with a result have to say false, and nothing may stay pending for a later timer
// call.
TEST_F(RenderWindowControlsTest, LevelWindowNeedsADataNode) {
    GadgetRenderWindow* window = view->getRenderWindow();
    window->kovaSetLevelWindow(Float2(5, 6));
    window->kovaSetLevelWindowPreset(Float2(5, 6));
    window->kovaRelativeAdjustLevelWindow(Float2(10, 10));
    EXPECT_FALSE(window->kovaSetLevelWindowPreset(true, false));
    EXPECT_FALSE(window->kovaResetLevelWindow());
    EXPECT_FALSE(window->isLevelWindowPending());
    expectNear(window->kovaGetLevelWindow(), Float2(0, 0), 0, "nothing applied without an item");
}

// ------------------------------------------------------------------------------------------------
// Drag

TEST_F(RenderWindowControlsTest, Drag) {
    // The steps below use the default phantom's value range, 3071 - (-1024) = 4095.
    GadgetRenderWindow* window = show(phantom());
    // Range 4095: every pixel moves by 1 + 4095 / 512 = 8.998046875.
    window->kovaSetLevelWindowPreset(true, false);
    window->onTimer(1);
    struct Step {
        Float2 delta;
        Float2 levelWindow;
        const char* why;
    };
    // The rows build on each other, each starting from the level/window the row before left. Row 2
    // adds 10 * 8.998046875 = 89.98046875 to 1023.5. The level may go half a window beyond the
    // values: up to 3071 + 2047.5 = 5118.5 and down to -1024 - 2047.5 = -3071.5.
    const Step steps[] = {
        {{0, -1000}, {1023.5f, 0.1f}, "the window stops at 0.1"},
        {{10, 0}, {1113.48046875f, 0.1f}, "the level moves by the factor"},
        {{0, 100000}, {1113.48046875f, 4095}, "the window stops at the range"},
        {{1000, 0}, {5118.5f, 4095}, "the window touches the maximum"},
        {{-100000, 0}, {-3071.5f, 4095}, "the window touches the minimum"},
    };
    for (const Step& step : steps) {
        // The x of the delta moves the level and its y the window; the rows change one at a time,
        // so a mix-up of the two would show.
        window->kovaRelativeAdjustLevelWindow(step.delta);
        expectNear(window->kovaGetLevelWindow(), step.levelWindow, 0, step.why);
        EXPECT_TRUE(window->isLevelWindowPending()) << step.why;
        // The drag changes the level/window at once but leaves it pending; the timer call hands it
        // on and clears the mark, so each row sees its own mark.
        window->onTimer(1);
        EXPECT_FALSE(window->isLevelWindowPending()) << step.why;
    }
    // An inverted window stays inverted.
    window->kovaSetLevelWindow(Float2(1000, -50));
    // The delta is added with its sign, so dragging up by 1000 takes -50 towards zero. It would
    // come out near 8948, but the sign is kept and the window stops at -0.1.
    window->kovaRelativeAdjustLevelWindow(Float2(0, 1000));
    EXPECT_FLOAT_EQ(window->kovaGetLevelWindow().y, -0.1f);
    // In the other direction the inverted window grows until its size reaches the value range,
    // 4095.
    window->kovaRelativeAdjustLevelWindow(Float2(0, -100000));
    EXPECT_FLOAT_EQ(window->kovaGetLevelWindow().y, -4095);
    // With a negative window the first bound is the upper one: 1000 + 4095 / 2 + 1024 = 4071.5.
    EXPECT_FLOAT_EQ(window->kovaGetLevelWindowBounds().x, (1000 + 2047.5f) + 1024);
}

// With equal minimum and maximum the value range is 0, which lies below the smallest window of
// 0.1. The smallest window has to win over the range, or the window would become 0.
TEST_F(RenderWindowControlsTest, DragOnAConstantImageKeepsTheSmallestWindow) {
    Datum* datum = phantom();
    datum->ext->image->minScalar = 20;
    datum->ext->image->maxScalar = 20;
    GadgetRenderWindow* window = show(datum);
    window->kovaSetLevelWindow(Float2(20, 1));
    // The delta asks for a wider window, yet it shrinks from 1 to 0.1, as the range of 0 leaves no
    // room for more.
    window->kovaRelativeAdjustLevelWindow(Float2(0, 5));
    EXPECT_FLOAT_EQ(window->kovaGetLevelWindow().y, 0.1f);
    window->kovaSetLevelWindow(Float2(20, -1));
    window->kovaRelativeAdjustLevelWindow(Float2(0, -5));
    EXPECT_FLOAT_EQ(window->kovaGetLevelWindow().y, -0.1f);
    // Nothing changes for a delta that is not a number.
    window->kovaRelativeAdjustLevelWindow(Float2(std::numeric_limits<float>::quiet_NaN(), 1));
    // The y of the delta was a valid 1, but one NaN component drops the whole delta, so neither
    // level nor window moves.
    expectNear(window->kovaGetLevelWindow(), Float2(20, -0.1f), 0, "NaN delta");
}

// ------------------------------------------------------------------------------------------------
// Thick slabs

TEST_F(RenderWindowControlsTest, ThickSlabs) {
    GadgetRenderWindow* window = show(phantom());
    kova::DataNode* plane = window->getPlaneNode();
    // The update-slice event advances the renderer's plane stamp.
    kova::VtkPropRenderer* renderer = window->getToolkitRenderer();
    // Read before the first change, as updated() compares with this value.
    auto stamp = renderer->GetCurrentWorldPlaneGeometryUpdateTime();
    // Tells whether the stamp has advanced since the last call and remembers the new one, so each
    // call answers only for the change just before it.
    const auto updated = [&] {
        const auto now = renderer->GetCurrentWorldPlaneGeometryUpdateTime();
        const bool advanced = now > stamp;
        stamp = now;
        return advanced;
    };

    window->kovaSetThickSlices(3);
    const auto* method =
        dynamic_cast<const kova::ResliceMethodProperty*>(plane->GetProperty("reslice.thickslices"));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->GetValueAsString(), "mip");
    // Starts at a value other than the expected 3, so a read that leaves count alone cannot pass.
    int count = 0;
    EXPECT_TRUE(plane->GetIntProperty("reslice.thickslices.num", count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(window->kovaGetThickSlices(), 3);
    EXPECT_TRUE(updated());
    EXPECT_TRUE(window->areAnnotationsStale());

    window->onRender(nullptr);
    window->kovaSetThickSlices(0);
    // Looked up again instead of using the pointer from above, so the check holds whether the
    // setter changes the property or puts a new one in its place.
    method = dynamic_cast<const kova::ResliceMethodProperty*>(plane->GetProperty("reslice.thickslices"));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->GetValueAsString(), "disabled");
    EXPECT_TRUE(plane->GetIntProperty("reslice.thickslices.num", count));
    EXPECT_EQ(count, 3) << "the count stays";
    // The number on the plane node is still 3 here, so "off" is told by the method "disabled" and
    // not by the count. Code that reads only the count would take the slabs for still on.
    EXPECT_EQ(window->kovaGetThickSlices(), 0);
    EXPECT_TRUE(updated());
    EXPECT_TRUE(window->areAnnotationsStale());
}

// ------------------------------------------------------------------------------------------------
// Zoom

TEST_F(RenderWindowControlsTest, Zoom) {
    // The "real" scale depends on the screen's resolution: an inch of 25.4 mm over 96 pixels is
    // about 0.2646 mm per pixel.
    system().getTheme()->m_dpi = 96;
    struct Case {
        const char* name;
        std::array<double, 3> spacing;
        int mode;
        float scale;
        const char* text;
    };
    // The scale is in millimetres per display unit, so a smaller number shows the image larger. In
    // "1:2" a voxel of 0.5 mm covers two units, 0.5 / 2 = 0.25; with unequal spacings the 0.5
    // counts here and not the 0.7. The mode numbers do not follow the zoom: 3 is "real" and 4 is
    // "1:4".
    const Case cases[] = {
        {"1:2 of 0.5 x 0.7", {0.5, 0.7, 2}, 2, 0.25f, "1:2"},
        {"1:1", {1, 1, 2}, 1, 1.0f, "1:1"},
        {"1:4", {1, 1, 2}, 4, 0.25f, "1:4"},
        {"real at 96 dpi", {1, 1, 2}, 3, 25.4f / 96, "real"},
    };
    uint64_t serial = 1;
    for (const Case& c : cases) {
        GadgetRenderWindow* window =
            show(phantom(test::PhantomDatumOptions().withSpacing(c.spacing), serial++));
        // Starts from "free", since setting the mode that is already on does nothing and would
        // leave no fit pending.
        window->setZoomMode(0);
        window->setZoomMode(c.mode);
        // The text follows the mode at once, while the scale waits for the timer call below.
        EXPECT_EQ(window->getZoomText(), String(c.text)) << c.name;
        EXPECT_TRUE(window->isZoomFitPending()) << c.name;
        window->onTimer(1);
        EXPECT_FALSE(window->isZoomFitPending()) << c.name;
        EXPECT_NEAR(window->kova2dGetScale(), c.scale, 1e-6f) << c.name;
        // Centred with edges on whole display units: (display - image) * -0.5, halves away from 0.
        const kova::Vector2D origin = display(window)->GetOriginInDisplayUnits();
        // Image size in display units. For "1:1" it is 128, so the origin is (256 - 128) * -0.5 =
        // -64: an image smaller than the view has a negative origin. For the 0.7 mm side of "1:2"
        // it is 358.4, which gives 51.2, rounded to 51.
        const float imageWidth = float(128 * c.spacing[0]) / c.scale;
        const float imageHeight = float(128 * c.spacing[1]) / c.scale;
        EXPECT_NEAR(origin[0], std::round((256 - imageWidth) * -0.5f), 1e-3) << c.name;
        EXPECT_NEAR(origin[1], std::round((256 - imageHeight) * -0.5f), 1e-3) << c.name;
        window->setZoomMode(0);
    }
}

TEST_F(RenderWindowControlsTest, ZoomModeTwiceAndBackToFree) {
    GadgetRenderWindow* window = show(phantom());
    // The scale of "free" as the view opened, kept to compare with after the way through a fixed
    // zoom.
    const float fitted = window->kova2dGetScale();
    EXPECT_EQ(window->getZoomText(), String("free"));
    window->setZoomMode(1);
    window->onTimer(1);
    ASSERT_FLOAT_EQ(window->kova2dGetScale(), 1.0f);
    // The same mode again does nothing: a pan stays.
    window->kova2dMoveByPixels(Float2(7, 3));
    const kova::Vector2D moved = display(window)->GetOriginInDisplayUnits();
    window->setZoomMode(1);
    EXPECT_FALSE(window->isZoomFitPending());
    window->onTimer(1);
    EXPECT_EQ(display(window)->GetOriginInDisplayUnits(), moved);

    // Back to "free": fitted again, slabs off, level/window reset.
    window->kovaSetThickSlices(4);
    window->kovaSetLevelWindow(Float2(1, 2));
    window->setZoomMode(0);
    // No timer call in between: unlike the fixed modes, "free" has its scale, slabs and
    // level/window in place when setZoomMode returns.
    EXPECT_FLOAT_EQ(window->kova2dGetScale(), fitted);
    EXPECT_EQ(window->kovaGetThickSlices(), 0);
    expectNear(window->kovaGetLevelWindow(), Float2(40, 400), 0, "reset");

    // The image node's "interpolation" follows at the next scene build.
    const struct {
        int mode;
        bool interpolation;
    } interpolation[] = {{1, false}, {3, true}, {4, false}, {99, true}, {2, false}, {0, true}};
    for (const auto& each : interpolation) {
        window->setZoomMode(each.mode);
        // Asks for a scene build, which the timer call then does; the property is written there
        // and not in setZoomMode.
        window->postUpdate(false);
        window->onTimer(1);
        // Starts as the opposite of what is expected, so a missing property, which leaves the
        // variable alone, fails the check.
        bool on = !each.interpolation;
        view->getDataNode()->GetBoolProperty("interpolation", on);
        EXPECT_EQ(on, each.interpolation) << "mode " << each.mode;
    }
}

// An unknown number is kept and given back as it is, but it has no text and no scale of its own,
// so the view stays fitted.
TEST_F(RenderWindowControlsTest, ZoomModeOutOfTheTableIsFreeForTheScale) {
    GadgetRenderWindow* window = show(phantom());
    const float fitted = window->kova2dGetScale();
    window->setZoomMode(99);
    EXPECT_EQ(window->getZoomMode(), 99);
    EXPECT_EQ(window->getZoomText(), String());
    window->onTimer(1);
    EXPECT_FLOAT_EQ(window->kova2dGetScale(), fitted);
    window->setZoomMode(7);
    EXPECT_EQ(window->getZoomText(), String());
}

// "Free" shows the whole image, fitted: at every size the view comes to (a grid split or joined,
// the slice scrollbar coming or going) and whatever zoom modes came before it. A pan or zoom of the
// user stays over a change of size: the world point at the view's centre stays there.
TEST_F(RenderWindowControlsTest, FreeIsOneFitAtEverySizeAndAfterEveryZoomMode) {
    // 128 x 128 voxels of 0.7 x 0.9 mm: 89.6 x 115.2 mm.
    GadgetRenderWindow* window = show(phantom(test::PhantomDatumOptions().withSpacing({0.7, 0.9, 2})));
    const Float2 image(89.6f, 115.2f);
    EXPECT_TRUE(test::showsWholeImageFitted(window, image)) << "opened";
    const Rect sizes[] = {
        {Float2(0, 0), Float2(241, 256)}, // the scrollbar came
        {Float2(0, 0), Float2(120, 256)}, // split beside another
        {Float2(0, 0), Float2(256, 120)}, // split above another
        {Float2(0, 0), Float2(400, 300)}, // joined, grown
    };
    // No timer call in this loop: the fit has to follow from validateLayout alone, or a frame
    // could show the old scale in the new size.
    for (const Rect& size : sizes) {
        window->setBounds(size);
        window->validateLayout();
        EXPECT_TRUE(test::showsWholeImageFitted(window, image)) << size.width() << " x " << size.height();
    }
    // Taken at the last size, 400 x 300, which stays the same while the zoom modes are run
    // through.
    const float scale = window->kova2dGetScale();
    const kova::Vector2D origin = display(window)->GetOriginInMM();
    // The walk ends with 0, "free". Comparing scale and origin with the values from before shows
    // that no fixed zoom leaves a trace in the fit.
    for (int mode : {1, 2, 4, 3, 0}) {
        window->setZoomMode(mode);
        window->onTimer(1);
    }
    EXPECT_TRUE(test::showsWholeImageFitted(window, image)) << "after the zoom modes";
    EXPECT_FLOAT_EQ(window->kova2dGetScale(), scale);
    EXPECT_FLOAT_EQ(display(window)->GetOriginInMM()[0], origin[0]);
    EXPECT_FLOAT_EQ(display(window)->GetOriginInMM()[1], origin[1]);

    // Panned, the view keeps what it shows at its centre over a change of size.
    window->kova2dMoveByPixels(Float2(30, -12));
    Float2 centre;
    // (200, 150) is the middle of the 400 x 300 view. After the change to 300 x 300 the middle is
    // (150, 150), and the same world point has to be found there.
    window->kova2dDisplayToWorld(Float2(200, 150), centre);
    window->setBounds(Rect{Float2(0, 0), Float2(300, 300)});
    window->validateLayout();
    Float2 after;
    window->kova2dDisplayToWorld(Float2(150, 150), after);
    expectNear(after, centre, 1e-3f, "the panned centre");
}

// The origin is the view's lower left corner with y running up, while the finger's y runs down.
// Moving the image 5 to the right lowers the origin's x by 5; moving it 8 down raises the origin's
// y by 8.
TEST_F(RenderWindowControlsTest, MoveByPixelsFollowsTheFinger) {
    GadgetRenderWindow* window = show(phantom());
    const kova::Vector2D before = display(window)->GetOriginInDisplayUnits();
    window->kova2dMoveByPixels(Float2(5, 8));
    const kova::Vector2D after = display(window)->GetOriginInDisplayUnits();
    EXPECT_FLOAT_EQ(after[0] - before[0], -5);
    EXPECT_FLOAT_EQ(after[1] - before[1], 8);
}

// ------------------------------------------------------------------------------------------------
// Coordinates

TEST_F(RenderWindowControlsTest, Coordinates) {
    GadgetRenderWindow* window = show(phantom());
    // Corner, middle, fractions and a point near the edge: the conversions must not round to whole
    // pixels on the way.
    const Float2 displayPoints[] = {{0, 0}, {128, 128}, {10.5f, 200.25f}, {255, 3}};
    for (const Float2& point : displayPoints) {
        Float2 world, back;
        window->kova2dDisplayToWorld(point, world);
        window->kova2dWorldToDisplay(world, back);
        expectNear(back, point, 1e-4f, "display -> world -> display");
    }
    // The last point lies outside the 128 x 128 voxels; it has to come back as it is, as the
    // conversions do not hold points within the image.
    const Float2 indexPoints[] = {{0, 0}, {64, 64}, {127, 5.5f}, {-3, 130}};
    for (const Float2& point : indexPoints) {
        Float2 shown, back;
        window->kova2dIndexToDisplay(point, shown);
        window->kova2dDisplayToIndex(shown, back);
        expectNear(back, point, 1e-4f, "index -> display -> index");
        // The same index point taken to world in two ways, directly and over the display, so an
        // offset in only one of the paths shows up.
        Float2 world, worldOfShown;
        window->kova2dIndexToWorld(point, world);
        window->kova2dDisplayToWorld(shown, worldOfShown);
        expectNear(worldOfShown, world, 1e-3f, "index -> world agrees with the display path");
    }
    // The gadget's y runs down: a point lower on the gadget is lower in world y.
    Float2 top, bottom;
    window->kova2dDisplayToWorld(Float2(128, 10), top);
    window->kova2dDisplayToWorld(Float2(128, 200), bottom);
    EXPECT_GT(top.y, bottom.y);

    // Presentation states count rows from the top of the 128 rows.
    Float2 state;
    window->kova2dWorldToIndex_PRESENTATION_STATES(Float2(10, 20), state);
    // World y runs up and rows run down, so y = 20 becomes row 128 - 20 = 108, while x stays 10.
    expectNear(state, Float2(10, 108), 0, "presentation state of world (10, 20)");
    Float2 viaState, viaWorld;
    // This way has to turn the rows back again; the result is compared with the plain world path,
    // which knows nothing of rows.
    window->kova2dIndexToDisplay_PRESENTATION_STATES(state, viaState);
    window->kova2dWorldToDisplay(Float2(10, 20), viaWorld);
    expectNear(viaState, viaWorld, 1e-4f, "back to the same display point");

    // The displayed area is the display geometry's origin and size in millimetres.
    Rect area;
    window->kova2dGetDisplayedAreaInWorld(area);
    const kova::Vector2D origin = display(window)->GetOriginInMM();
    const kova::Vector2D size = display(window)->GetSizeInMM();
    // In world coordinates y runs up, so the area's leftTop holds the smaller y. It is the lower
    // left corner on the screen, despite its name.
    EXPECT_FLOAT_EQ(area.leftTop.x, float(origin[0]));
    EXPECT_FLOAT_EQ(area.leftTop.y, float(origin[1]));
    EXPECT_FLOAT_EQ(area.rightBottom.x, float(origin[0] + size[0]));
    EXPECT_FLOAT_EQ(area.rightBottom.y, float(origin[1] + size[1]));
    Float2 corner;
    // y = 256 is the gadget's lower edge, as its y runs down.
    window->kova2dDisplayToWorld(Float2(0, 256), corner);
    expectNear(corner, area.leftTop, 1e-3f, "the gadget's lower left is the area's origin");
}

TEST_F(RenderWindowControlsTest, PresentationStateCoordinatesNeedAnImageExtension) {
    GadgetRenderWindow* window = view->getRenderWindow();
    // Values that no conversion of (10, 20) would be expected to give, so a write to the out
    // parameter shows. A caller has to set its variable beforehand, since these calls report no
    // failure.
    Float2 out(-7, -9);
    window->kova2dWorldToIndex_PRESENTATION_STATES(Float2(10, 20), out);
    window->kova2dIndexToDisplay_PRESENTATION_STATES(Float2(10, 20), out);
    expectNear(out, Float2(-7, -9), 0, "left untouched");
}

// ------------------------------------------------------------------------------------------------
// Slices

TEST_F(RenderWindowControlsTest, Slices) {
    GadgetRenderWindow* window = view->getRenderWindow();
    // Without an item the number of slices is 0, so there is no last slice to hold to; the
    // position has to stay 0 and not become -1.
    EXPECT_FALSE(window->kovaAdjustCurrentSlicePosition(3)) << "no slices";
    EXPECT_EQ(window->kovaGetCurrentSlicePosition(), 0);

    window = show(phantom());
    ASSERT_EQ(window->kovaGetNumberOfSlices(), 48);
    // The result tells whether the position changed, not whether the whole step fitted: 40 + 100
    // stops at 47 and is true, 47 + 1 stays and is false. In the row with the largest int, 10 +
    // step does not fit an int, so the sum has to be held within the slices without overflowing.
    const struct {
        int from;
        int step;
        int to;
        bool changed;
    } steps[] = {{2, -5, 0, true},
                 {0, -5, 0, false},
                 {40, 100, 47, true},
                 {47, 1, 47, false},
                 {10, 3, 13, true},
                 {10, std::numeric_limits<int>::max(), 47, true},
                 {10, std::numeric_limits<int>::min(), 0, true}};
    for (const auto& s : steps) {
        window->kovaSetCurrentSlicePosition(s.from);
        EXPECT_EQ(window->kovaAdjustCurrentSlicePosition(s.step), s.changed) << s.from << " + " << s.step;
        EXPECT_EQ(window->kovaGetCurrentSlicePosition(), s.to) << s.from << " + " << s.step;
    }
}

// ------------------------------------------------------------------------------------------------
// Broken series

TEST_F(RenderWindowControlsTest, BrokenValueMappingKeepsTheBounds) {
    GadgetRenderWindow* window = show(phantom());
    // Leaves nothing pending from opening the item, so a mark seen below could only come from the
    // calls with the broken mapping.
    window->onTimer(1);
    const Float2 bounds = window->kovaGetLevelWindowBounds();
    test::LogLines log;
    for (const double scale : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        // The item is broken after it was opened, so the values have to be checked at each use and
        // not only in setDatum.
        view->getDatum()->ext->image->scaleScalar = scale;
        window->kovaSetLevelWindow(Float2(100, 300));
        window->kovaRelativeAdjustLevelWindow(Float2(1, 1));
        EXPECT_FALSE(window->isLevelWindowPending());
        expectNear(window->kovaGetLevelWindowBounds(), bounds, 0, "bounds kept");
    }
    // The scale is made good again, so that the infinite bias alone has to be caught.
    view->getDatum()->ext->image->scaleScalar = 1;
    view->getDatum()->ext->image->biasScalar = std::numeric_limits<double>::infinity();
    window->kovaResetLevelWindow();
    EXPECT_FALSE(window->isLevelWindowPending());
    // Five calls met a broken mapping, a set and a drag for each of the two scales and then the
    // reset, yet a drag that sends many such calls must not fill the log.
    EXPECT_EQ(log.count(logging::Warning, "unusable"), 1) << "one warning per item";
}

TEST_F(RenderWindowControlsTest, BrokenSpacingGivesNoFixedZoom) {
    GadgetRenderWindow* window = show(phantom());
    const float fitted = window->kova2dGetScale();
    test::LogLines log;
    // Zero would divide by zero, a negative spacing would give a negative scale and an infinite
    // one an endless image; each has to be turned down.
    for (const double spacing : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        view->getDatum()->ext->image->spacing[1] = spacing;
        window->setZoomMode(1);
        window->onTimer(1);
        // Mode 1 would have given 1 mm per unit; with no usable spacing the fitted scale stays.
        EXPECT_FLOAT_EQ(window->kova2dGetScale(), fitted) << spacing;
        Float2 out(-7, -9);
        window->kova2dWorldToIndex_PRESENTATION_STATES(Float2(10, 20), out);
        expectNear(out, Float2(-7, -9), 0, "no division by a broken spacing");
        // A second fixed mode on the same broken item, for the count of warnings at the end.
        window->setZoomMode(4);
        window->onTimer(1);
        window->setZoomMode(0);
        // Mended only after the return to "free", which therefore also runs with the broken
        // spacing. The timer call then works on a good item, and the next value starts from the
        // same fit.
        view->getDatum()->ext->image->spacing[1] = 1;
        window->onTimer(1);
    }
    // Two fixed zooms for each of the three values came upon the broken spacing, but the item is
    // reported once.
    EXPECT_EQ(log.count(logging::Warning, "unusable"), 1) << "one warning per item";
}

} // namespace
