// The shell's tools and view commands: the level/window drag step and its clamps on every view of
// the active set, the thick-slab drag by grid rows, panning, the zoom entry's cycle and icons, the
// annotation, cine, information-layer and preset commands, choosing a tool from the tools menu,
// and the level/window drag in a picture. Drags and taps go through the Linux input (SDL events
// handed to it at the start of a whole main-loop step) into the shell's touch pass.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaSliceViewTesting.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenRectActor.h"
#include "core/system/qenTouchState.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenTool.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewDrawingFixture.h"
#include "pellix-client/qenViewFixture.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtImage.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace shell_tools_test {
namespace {

using qen::Datum;
using qen::Float2;
using qen::GadgetRenderWindow;
using qen::SmartPointer;
using qen::Tool;
using qen::View;
using qen::ZadiviVavivu;

// Powers of two, so finger positions (fractions of the framebuffer) come back as exact pixels.
constexpr int Width = 1024;
constexpr int Height = 512;
// Theme size that sets the row height of the thick-slab drag: with 40, y = 39 lies in row 0, 79 in
// row 1 and 81 in row 2. The positions in the ThickSlices table sit just beside these borders, so
// a change here means new positions there.
constexpr int SizeC = 40;
// Broken coordinates for the drags. Comparisons with a NaN are false, so a clamp built from
// comparisons alone can let one through; the drags are therefore tried with these values as well
// as with huge finite ones.
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// The phantom's value range: air -1000 to bone 700; the drag factor 1 + 1700 / 512.
constexpr float Minimum = -1000, Maximum = 700;
// Turns a drag step into level/window units: 16 pixels give a step of 4, and 4 * 4.3203125 =
// 17.28125, so level 40 becomes 57.28125. The value is exact in binary and must change along with
// Minimum and Maximum.
constexpr float Factor = 4.3203125f;

// A touch that moved from previous to position in its last update.
SmartPointer<qen::TouchButton> touchAt(Float2 previous, Float2 position) {
    SmartPointer<qen::TouchButton> touch(new qen::TouchButton);
    touch->previousPosition = previous;
    touch->position = position;
    // The drag counts as a single update, so its start and its previous position are the same
    // point.
    touch->startPosition = previous;
    return touch;
}

// Fixture for the tools tests: a signed-in shell with one view, whose frames can be fed finger
// events. Tests either call a slot with a touch made by touchAt(), which isolates the arithmetic,
// or send events through frame(), which also covers the input and the choice of the active tool.
class Tools : public qen::test::ShellInputSteps<qen::test::ViewTest> {
protected:
    void SetUp() override {
        // Assigned before the base set-up runs, so that it already sees this value.
        now = 5000;
        ShellInputSteps::SetUp();
        // A fatal failure in the base set-up returns only from that function. Without this check
        // the lines below would go on with a shell that may not exist.
        if (HasFatalFailure())
            return;
        // Must be the size that finger() divides by; otherwise the pixels of a test's events and
        // those the shell computes from them would differ.
        system().processFramebufferSizeChange(Width, Height);
        system().getTheme()->m_sizeA = 20;
        system().getTheme()->m_sizeC = SizeC;
        // The inbox would lie over the views.
        shell->getPatientList()->getGUI()->setActive(false);
    }

    // The phantom with the value range of its tissues (the series' own minimum and maximum).
    Datum* rangedPhantom(uint64_t serial = 1, const qen::test::PhantomDatumOptions& options = {}) {
        // The order of the arguments is the reverse of this helper's. The range written below
        // decides both the drag factor and the clamps, so tests that expect Factor or a clamped
        // value need this helper and not plain phantom().
        Datum* datum = phantom(options, serial);
        datum->ext->image->minScalar = Minimum;
        datum->ext->image->maxScalar = Maximum;
        return datum;
    }
    // v shows datum at level 40, window 400.
    void show(View* v, Datum* datum) {
        // The datum goes in first and the level/window after it, so a test starts from 40/400
        // whatever setDatum() chose from the defaults.
        v->setDatum(datum, defaults());
        v->getRenderWindow()->kovaSetLevelWindow(Float2(40, 400));
    }
    // A second and a third view of the same phantom: the second in the first view's set, the
    // third in a set of its own.
    void threeViews() {
        // One datum for all three views gives them the same value range and so the same drag
        // factor; what a test sees differ between them comes from their sets alone.
        Datum* datum = rangedPhantom();
        show(view, datum);
        second = addView();
        show(second, datum);
        third = addView();
        show(third, datum);
        // The coact button moves a view into the active view's set.
        second->slotToggleCoacting();
        // Preconditions of the tests that send from the third view: the first two views must share
        // a set and the third must be outside it, or "another set" would prove nothing.
        ASSERT_EQ(view->getCoactingSet(), second->getCoactingSet());
        ASSERT_NE(view->getCoactingSet(), third->getCoactingSet());
    }

    // Hides the base helper of the same name and fixes the finger and the framebuffer size, so
    // down, move and up belong to one finger. Pixel (400, 200) becomes the fractions 400 / 1024
    // and 200 / 512, both exactly 0.390625.
    static SDL_Event finger(Uint32 type, Float2 pixel) {
        return ShellInputSteps::finger(type, 1, pixel, Float2(Width, Height));
    }
    static SDL_Event down(Float2 p) { return finger(SDL_FINGERDOWN, p); }
    static SDL_Event move(Float2 p) { return finger(SDL_FINGERMOTION, p); }
    static SDL_Event up(Float2 p) { return finger(SDL_FINGERUP, p); }
    // Press and release go into separate frames, so a whole main-loop step handles the press
    // before the finger lifts.
    void tap(Float2 p) {
        frame({down(p)}, 600);
        frame({up(p)});
    }
    // Midpoint of the bounds as they are now. For a gadget that is still moving or not yet laid
    // out the point would miss, so callers run frames first.
    static Float2 centre(const qen::Rect& r) {
        return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
    }

    // Both stay null until threeViews() has run; tests with a single view use the inherited `view`
    // alone.
    View* second = nullptr;
    View* third = nullptr;
};

// ------------------------------------------------------------------------------------------------
// Level/window

TEST_F(Tools, LevelWindowDeltaGrowsQuadraticallyBeyondOneStep) {
    // The step per axis is s = movement / 8, and beyond one step s * |s|, which keeps the sign: 4
    // gives 0.5, 8 gives 1, 16 gives 2 * 2 = 4 and -24 gives -3 * 3 = -9. Both forms meet at 1, so
    // the drag does not jump there.
    struct Case {
        Float2 movement;
        Float2 delta;
    };
    const Case cases[] = {
        {Float2(4, 0), Float2(0.5f, 0)},
        {Float2(16, 0), Float2(4, 0)},
        {Float2(-16, 0), Float2(-4, 0)},
        {Float2(4, 16), Float2(0.5f, 4)},
        {Float2(8, -8), Float2(1, -1)},
        {Float2(0, -24), Float2(0, -9)},
        {Float2(1e6f, 0), Float2(1.5625e10f, 0)},
        // A movement that is no number, or a step that overflows, changes nothing.
        {Float2(NaN, 4), Float2(0, 0)},
        {Float2(4, Inf), Float2(0, 0)},
        {Float2(1e30f, 0), Float2(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.movement.x << ", " << c.movement.y);
        // Called without a view, so this is the bare step, before the value range scales it and
        // the clamps apply. One unusable axis cancels both: (NaN, 4) gives (0, 0), not (0, 0.5).
        const Float2 delta = ZadiviVavivu::levelWindowDelta(c.movement);
        EXPECT_FLOAT_EQ(delta.x, c.delta.x);
        EXPECT_FLOAT_EQ(delta.y, c.delta.y);
    }
}

TEST_F(Tools, LevelWindow) {
    threeViews();
    struct Case {
        Float2 movement;
        Float2 levelWindow;
    };
    // Horizontal movement changes the level and vertical movement the window, each by step *
    // Factor. For (4, 16) that is 0.5 * 4.3203125 on the level and 4 * 4.3203125 on the window,
    // giving about 42.16 and 417.28.
    const Case cases[] = {
        {Float2(4, 0), Float2(40 + 0.5f * Factor, 400)},
        {Float2(16, 0), Float2(57.28125f, 400)},
        {Float2(-16, 0), Float2(40 - 4 * Factor, 400)},
        {Float2(4, 16), Float2(40 + 0.5f * Factor, 400 + 4 * Factor)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.movement.x << ", " << c.movement.y);
        // A drag adds to the present values, so all three views go back to 40/400 before each
        // case; otherwise the cases would pile up.
        for (View* v : {view, second, third})
            v->getRenderWindow()->kovaSetLevelWindow(Float2(40, 400));
        // Sent by the view outside the set: the active view's set follows all the same.
        SmartPointer<qen::TouchButton> touch = touchAt(Float2(300, 200), Float2(300, 200) + c.movement);
        shell->slotToolLevelWindow(third, touch.get());
        for (View* v : {view, second}) {
            EXPECT_FLOAT_EQ(v->getRenderWindow()->getLevel(), c.levelWindow.x);
            EXPECT_FLOAT_EQ(v->getRenderWindow()->getWindow(), c.levelWindow.y);
        }
        EXPECT_EQ(third->getRenderWindow()->kovaGetLevelWindow(), Float2(40, 400)) << "another set";
    }
}

TEST_F(Tools, LevelWindowDragThroughTheInput) {
    show(view, rangedPhantom());
    // Lets the shell lay out the view before its bounds are checked and a finger is put on it.
    frame({}, 600);
    GadgetRenderWindow* window = view->getRenderWindow();
    // The view must fill the framebuffer, so that the finger positions below surely fall inside
    // it.
    ASSERT_EQ(window->getBounds().rightBottom, Float2(Width, Height));
    window->kovaSetLevelWindow(Float2(40, 400));
    Tool* tool = shell->getLevelWindowTool();
    shell->slotSetActiveTool(tool);
    // The press needs a frame of its own: it gives the touch its previous position, from which the
    // next frame measures the 16 pixels of the move.
    frame({down(Float2(400, 200))});
    frame({move(Float2(416, 200))});
    EXPECT_FLOAT_EQ(window->getLevel(), 57.28125f);
    EXPECT_FLOAT_EQ(window->getWindow(), 400);
    frame({up(Float2(416, 200))});
}

TEST_F(Tools, LevelWindowClampsHugeAndBrokenMovements) {
    Datum* datum = rangedPhantom();
    show(view, datum);
    GadgetRenderWindow* window = view->getRenderWindow();
    struct Case {
        const char* name;
        Float2 start;
        Float2 movement;
        Float2 levelWindow;
    };
    // With a window of 400 the level may go half a window beyond the range: at 700 + 200 = 900 the
    // window's lower edge is exactly 700, at -1000 - 200 = -1200 its upper edge is exactly -1000.
    // The window's size runs from 0.1 to 1700, and an inverted one from -0.1 to -1700, so dragging
    // down from -400 stops at -0.1 instead of turning positive.
    const Case cases[] = {
        // The window stays within the range and never flips its sign; the level keeps the
        // window touching the range.
        {"right", Float2(40, 400), Float2(1e6f, 0), Float2(Maximum + 200, 400)},
        {"left", Float2(40, 400), Float2(-1e6f, 0), Float2(Minimum - 200, 400)},
        {"down", Float2(40, 400), Float2(0, 1e6f), Float2(40, Maximum - Minimum)},
        {"up", Float2(40, 400), Float2(0, -1e6f), Float2(40, 0.1f)},
        {"inverted down", Float2(40, -400), Float2(0, 1e6f), Float2(40, -0.1f)},
        {"inverted up", Float2(40, -400), Float2(0, -1e6f), Float2(40, Minimum - Maximum)},
        {"no number", Float2(40, 400), Float2(NaN, NaN), Float2(40, 400)},
        {"infinite", Float2(40, 400), Float2(Inf, -Inf), Float2(40, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->kovaSetLevelWindow(c.start);
        SmartPointer<qen::TouchButton> touch = touchAt(Float2(0, 0), c.movement);
        shell->slotToolLevelWindow(view, touch.get());
        EXPECT_FLOAT_EQ(window->getLevel(), c.levelWindow.x);
        EXPECT_FLOAT_EQ(window->getWindow(), c.levelWindow.y);
    }
}

// ------------------------------------------------------------------------------------------------
// Thick slabs and panning

TEST_F(Tools, ThickSlices) {
    threeViews();
    struct Case {
        const char* name;
        int count;
        float from, to;
        int expected;
    };
    // A call compares the rows of the previous and the present position and changes the count by
    // one at most, however many rows lie between: 39 to 81 crosses from row 0 to row 2 but takes 2
    // to 3. The count stays within 0 and 5, and 41 to 79 stays in row 1 and changes nothing.
    const Case cases[] = {
        {"two rows down in one frame", 0, 39, 81, 1},
        {"down", 2, 39, 81, 3},
        {"down from five", 5, 39, 81, 5},
        {"up from one", 1, 81, 39, 0},
        {"up while off", 0, 81, 39, 0},
        {"within one row", 2, 41, 79, 2},
        {"a million rows down", 3, 0, 1e9f, 4},
        {"a million rows up", 3, 1e9f, 0, 2},
        {"no number", 3, NaN, 81, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (View* v : {view, second, third})
            v->getRenderWindow()->kovaSetThickSlices(c.count);
        SmartPointer<qen::TouchButton> touch = touchAt(Float2(300, c.from), Float2(300, c.to));
        // The third view sends, yet the active view's set changes, as with the level/window drag.
        // Panning differs: there the sender itself moves.
        shell->slotToolThickSlices(third, touch.get());
        EXPECT_EQ(view->getRenderWindow()->kovaGetThickSlices(), c.expected);
        EXPECT_EQ(second->getRenderWindow()->kovaGetThickSlices(), c.expected);
        EXPECT_EQ(third->getRenderWindow()->kovaGetThickSlices(), c.count) << "another set";
    }
}

TEST_F(Tools, PanningMovesTheSendingView) {
    threeViews();
    // Reads the display's origin in millimetres from the renderer's geometry and keeps its first
    // two components, the ones a pan in the picture plane shifts.
    const auto origin = [](View* v) {
        const auto o = v->getRenderWindow()->getToolkitRenderer()->GetDisplayGeometry()->GetOriginInMM();
        return Float2(float(o[0]), float(o[1]));
    };
    const Float2 before = origin(third), other = origin(view);
    // Millimetres per pixel, which turns the finger's pixels into the shift of the origin.
    const double scale = third->getRenderWindow()->kova2dGetScale();
    // Ten pixels right and five up, since y grows downwards on the screen. The expected shift is
    // -10 * scale in x and, with the display's y pointing up, -5 * scale in y.
    SmartPointer<qen::TouchButton> touch = touchAt(Float2(300, 200), Float2(310, 195));
    shell->slotToolMove(third, touch.get());
    // The image follows the finger: the display's origin moves against x and with y (y up).
    EXPECT_NEAR(origin(third).x, before.x - 10 * scale, 1e-3);
    EXPECT_NEAR(origin(third).y, before.y - 5 * scale, 1e-3);
    EXPECT_EQ(origin(view), other) << "only the sending view moves";
    const Float2 moved = origin(third);
    // No movement, a NaN and an infinity must all leave the origin exactly as it was. A broken
    // value that got into the origin would stay there, as later drags add to it.
    for (const Float2& broken : {Float2(0, 0), Float2(NaN, 1), Float2(Inf, 0)}) {
        touch = touchAt(Float2(300, 200), Float2(300, 200) + broken);
        shell->slotToolMove(third, touch.get());
        EXPECT_EQ(origin(third), moved);
    }
}

// ------------------------------------------------------------------------------------------------
// Zoom

TEST_F(Tools, Zoom) {
    show(view, rangedPhantom());
    View* other = addView();
    show(other, rangedPhantom(2));
    // In the view area, so the shell's frames build its scene.
    shell->getViewArea()->insertChild(other->getGUI());
    GadgetRenderWindow* window = view->getRenderWindow();
    struct Step {
        int mode;
        const char* icon;
    };
    // The cycle in the order of the presses, starting from mode 0. It does not follow the numbers:
    // 4 comes before 3, and 3 leads back to 0.
    const Step steps[] = {{1, "icon-zoom-1to1.png"},
                          {2, "icon-zoom-1to2.png"},
                          {4, "icon-zoom-1to4.png"},
                          {3, "icon-zoom-real.png"},
                          {0, "icon-zoom-free.png"}};
    ASSERT_EQ(window->getZoomMode(), 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mode);
        // This frame builds the scenes still waiting, so that the pending scene found after the
        // command can come only from the command.
        frame({});
        ASSERT_FALSE(other->getRenderWindow()->isScenePending());
        shell->slotToggleZoomMode();
        EXPECT_EQ(window->getZoomMode(), s.mode);
        EXPECT_EQ(shell->getZoomEntry()->m_icon->m_sprite.get(), system().getSprite(s.icon));
        EXPECT_TRUE(other->getRenderWindow()->isScenePending()) << "every view is redrawn";
        EXPECT_EQ(other->getRenderWindow()->getZoomMode(), 0) << "only the active view zooms";
    }
    // A mode outside the cycle has no successor, so the command falls back to mode 0 and its icon.
    window->setZoomMode(7);
    shell->slotToggleZoomMode();
    EXPECT_EQ(window->getZoomMode(), 0);
    EXPECT_EQ(shell->getZoomEntry()->m_icon->m_sprite.get(), system().getSprite("icon-zoom-free.png"));
    // Without an active view the command changes nothing.
    shell->setActiveView(nullptr);
    shell->slotToggleZoomMode();
    EXPECT_EQ(window->getZoomMode(), 0);
    EXPECT_EQ(other->getRenderWindow()->getZoomMode(), 0);
    EXPECT_EQ(shell->getZoomEntry()->m_icon->m_sprite.get(), system().getSprite("icon-zoom-free.png"));
}

TEST_F(Tools, ZoomEntryStepsTheModeAndLeavesTheMenuOpen) {
    show(view, rangedPhantom());
    frame({}, 600);
    shell->slotOpenToolsMenu();
    // The menu needs frames to open and settle; the tap below aims at the entry's bounds at that
    // moment.
    for (int i = 0; i < 30; ++i)
        frame({});
    ASSERT_TRUE(shell->getZoomEntry()->isActive());
    tap(centre(shell->getZoomEntry()->getBounds()));
    EXPECT_EQ(view->getRenderWindow()->getZoomMode(), 1);
    // Unlike a tool's entry, which closes the menu, this one leaves it open so the mode can be
    // stepped again.
    EXPECT_TRUE(shell->getToolsMenu()->isActive());
}

// ------------------------------------------------------------------------------------------------
// Commands

TEST_F(Tools, ToolsAreAddedWithTheirEntries) {
    const Tool* tools[] = {shell->getLevelWindowTool(), shell->getPanningTool(), shell->getThickSlicesTool()};
    const char* icons[] = {"icon-levelwindow.png", "icon-move.png", "icon-thickslices.png"};
    // Checked fatally because the loop below indexes the list with the same three positions as the
    // two arrays here.
    ASSERT_EQ(shell->getTools().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(icons[i]);
        ASSERT_NE(tools[i], nullptr);
        EXPECT_EQ(shell->getTools()[i].get(), tools[i]) << "in order of addition";
        EXPECT_STREQ(tools[i]->getDynamicClassName(), "Tool");
        EXPECT_EQ(tools[i]->icon.get(), system().getSprite(icons[i]));
        ASSERT_TRUE(tools[i]->menuEntry);
        EXPECT_EQ(tools[i]->menuEntry->m_icon->m_sprite.get(), system().getSprite(icons[i]));
    }
    // The shell's accessor and the tool must name the same gadget; hiding the entry through one is
    // then seen through the other.
    EXPECT_EQ(shell->getThickSlicesToolEntry(), shell->getThickSlicesTool()->menuEntry.get());
    EXPECT_EQ(shell->getDefaultTool(), shell->getPanningTool());
    // The sign-in reset the screens, which chose the default tool.
    EXPECT_EQ(shell->getActiveTool(), shell->getDefaultTool());
}

// Adding an annotation in 3D, choosing a tool from the menu, and the reset.
TEST_F(Tools, Commands) {
    Datum* datum = rangedPhantom();
    show(view, datum);
    frame({}, 600);
    // Mode 3 is the 3D mode, in which the command adds nothing. Cine is started as well, to show
    // that stopping it does not depend on an annotation being added.
    view->getRenderWindow()->setViewMode(3);
    view->setCineRunning(true);
    int kind = qen::DatumExtAnno::Measurement;
    shell->slotAddAnnotation(kind);
    EXPECT_TRUE(datum->ext->annotations.empty()) << "no annotation in 3D";
    EXPECT_FALSE(view->isCineRunning()) << "cine stops all the same";
    // Back to the mode the view can be annotated in, so the rest of the test does not run in 3D.
    view->getRenderWindow()->setViewMode(0);

    shell->slotOpenToolsMenu();
    for (int i = 0; i < 30; ++i)
        frame({});
    Tool* tool = shell->getLevelWindowTool();
    ASSERT_TRUE(tool->menuEntry->isActive());
    tap(centre(tool->menuEntry->getBounds()));
    EXPECT_EQ(shell->getActiveTool(), tool);
    EXPECT_EQ(shell->getToolButton()->m_icon->m_sprite, tool->icon);
    EXPECT_FALSE(shell->getToolsMenu()->isActive()) << "a tool entry closes the menu";

    // Moves the switch away from 1, so that finding 1 after resetAll() shows the reset at work.
    // The active tool has likewise been moved off the default above.
    shell->slotSwitchInformationLayer();
    ASSERT_EQ(shell->getInformationLayerSwitch(), 0);
    shell->resetAll();
    EXPECT_EQ(shell->getActiveTool(), shell->getPanningTool());
    EXPECT_EQ(shell->getToolButton()->m_icon->m_sprite, shell->getPanningTool()->icon);
    EXPECT_EQ(shell->getInformationLayerSwitch(), 1);
}

TEST_F(Tools, InformationButtonFlipsTheSwitch) {
    ASSERT_EQ(shell->getInformationLayerSwitch(), 1);
    // Sends the button's signal directly, without a touch, so the test covers the connection to
    // the switch and not the hit test.
    shell->getInformationButton()->signalClicked.send();
    EXPECT_EQ(shell->getInformationLayerSwitch(), 0);
    shell->getInformationButton()->signalClicked.send();
    EXPECT_EQ(shell->getInformationLayerSwitch(), 1);
}

TEST_F(Tools, AnnotationsStopCineAndGoWithTheDeleteButton) {
    Datum* datum = rangedPhantom();
    show(view, datum);
    int kind = qen::DatumExtAnno::Measurement;
    view->setCineRunning(true);
    shell->slotAddAnnotation(kind);
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(datum->ext->annotations.size(), 1u);
    EXPECT_EQ(datum->ext->annotations.front()->type, qen::DatumExtAnno::Measurement);
    EXPECT_FALSE(view->isCineRunning());

    // The selected annotation goes with the delete button.
    ASSERT_TRUE(view->getAnnotationController()->selected);
    // The button removes the selected annotation. Nothing here selects one, so adding it must have
    // done so.
    shell->getDeleteAnnotationButton()->signalClicked.send();
    EXPECT_TRUE(datum->ext->annotations.empty());
}

TEST_F(Tools, CineCommands) {
    show(view, rangedPhantom());
    // Shown and running are separate states. The toggle flips what is shown and stops the playing,
    // while stopDicomCinePlaying() stops the playing and leaves the controls shown.
    view->setCineRunning(true);
    shell->slotToggleCineMode();
    EXPECT_TRUE(view->isCineShown());
    EXPECT_FALSE(view->isCineRunning());
    view->setCineRunning(true);
    shell->stopDicomCinePlaying();
    EXPECT_FALSE(view->isCineRunning());
    EXPECT_TRUE(view->isCineShown());
    shell->slotToggleCineMode();
    EXPECT_FALSE(view->isCineShown());
}

TEST_F(Tools, LevelWindowPresetShortcuts) {
    show(view, rangedPhantom());
    GadgetRenderWindow* window = view->getRenderWindow();
    // Values that belong to none of the presets, so that the first shortcut must visibly change
    // both.
    window->kovaSetLevelWindow(Float2(1, 2));
    shell->slotLWPFullPressed();
    // The full preset spans the phantom's range: the level is (-1000 + 700) / 2 = -150 and the
    // window 700 + 1000 = 1700. The inverted one keeps the level and negates the window.
    EXPECT_EQ(window->kovaGetLevelWindow(), Float2(-150, 1700));
    shell->slotLWPFullInvertPressed();
    EXPECT_EQ(window->kovaGetLevelWindow(), Float2(-150, -1700));
    shell->slotLWPDefaultPressed();
    EXPECT_EQ(window->kovaGetLevelWindow(), Float2(40, 400));
}

TEST_F(Tools, ThickSlicesToolGivesWayWhereTheViewForbidsIt) {
    show(view, rangedPhantom(1, qen::test::PhantomDatumOptions().withPolicyWords({"disableThickslices"})));
    Tool* tool = shell->getThickSlicesTool();
    shell->slotSetActiveTool(tool);
    // The state is judged after a whole frame, so the test leaves open whether the slot or the
    // frame turns the tool down.
    frame({}, 600);
    EXPECT_EQ(shell->getActiveTool(), shell->getDefaultTool());
    EXPECT_FALSE(shell->getThickSlicesToolEntry()->isActive());
}

TEST_F(Tools, APresentationStateSavedForSharingTakesNoTool) {
    Datum* datum = rangedPhantom();
    show(view, datum);
    Tool* tool = shell->getLevelWindowTool();
    shell->slotSetActiveTool(tool);
    // A frame without the flag first, to show that the tool stays chosen on this datum; the
    // fallback after the next frame is then due to the flag alone.
    frame({}, 600);
    ASSERT_EQ(shell->getActiveTool(), tool);
    // Added with |= so the datum's other flags stay as they are.
    datum->flags |= Datum::FlagSharedPresentationState;
    frame({});
    EXPECT_EQ(shell->getActiveTool(), shell->getDefaultTool());
    EXPECT_FALSE(shell->getToolButton()->isActive());
}

// ------------------------------------------------------------------------------------------------
// The picture

class ToolsPicture : public qen::test::ViewDrawingTest {
protected:
    // The grey at the pixel that shows the world point's projection onto the view's plane, and
    // the HU of the phantom there.
    int greyAt(const qen::test::RGBAPicture& picture, const kova::Point3D& world, int& hu) {
        // Receives the point the chosen pixel really shows, which can lie slightly off `world`.
        // The HU is taken there, so grey and HU describe the same place. One channel is enough, as
        // a grey pixel has equal ones.
        kova::Point3D shown;
        const int grey = pixelShowing(picture, world, shown)[0];
        hu = kova::test::Phantom::hu(shown);
        return grey;
    }
};

TEST_F(ToolsPicture, LevelWindowDrag) {
    Datum* datum = phantom();
    datum->ext->image->minScalar = Minimum;
    datum->ext->image->maxScalar = Maximum;
    view->setDatum(datum, defaults());
    GadgetRenderWindow* window = view->getRenderWindow();
    window->setBounds(qen::Rect{Float2(0, 0), Float2(Size, Size)});
    // Layout and timer are run by hand after the bounds are set, because no shell frame does it in
    // this test. The level/window is set last, so neither can change it.
    window->validateLayout();
    window->onTimer(1);
    window->kovaSetLevelWindow(Float2(40, 400));
    // Inside the water, clear of the ball and the rod.
    const kova::Point3D water = kova::test::Phantom::centre() + kova::test::V(0, 20, 0);
    int hu = 0;
    const qen::test::RGBAPicture before = frame();
    // By the formula at the end of the test: (0 - (40 - 200)) / 400 * 255 = 102.
    EXPECT_NEAR(greyAt(before, water, hu), 102, 2);
    // Both expected greys are worked out for 0 HU, so a point outside the water would make them
    // meaningless.
    ASSERT_EQ(hu, 0);

    Tool* tool = shell->getLevelWindowTool();
    shell->slotSetActiveTool(tool);
    SmartPointer<qen::TouchButton> touch = touchAt(Float2(100, 100), Float2(116, 100));
    // Sends the tool's own signal, so the drag reaches the level/window slot through the
    // connection made when the tool was added, not by a direct call.
    tool->signalUsed.send(view, touch.get());
    // Fatal, so a drag that went astray is reported as such and not as a picture that does not
    // match.
    ASSERT_FLOAT_EQ(window->getLevel(), 57.28125f);
    const qen::test::RGBAPicture after = frame();
    EXPECT_TRUE(qen::test::matchesGolden("tools_lw_drag", after));
    // grey = (HU - (L - W / 2)) / W * 255: (0 - (57.28 - 200)) / 400 * 255 = 91.
    EXPECT_NEAR(greyAt(after, water, hu), 91, 2);
}

} // namespace
} // namespace shell_tools_test
