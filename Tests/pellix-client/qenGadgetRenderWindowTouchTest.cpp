// qen::GadgetRenderWindow::onTouch through the real input path: SDL events of the desktop's mouse
// and of a (virtual) touch screen go into qen::LinuxInput, and whole main-loop steps of the shell
// run its touch pass over the view. It proves:
// - DoubleTap: a presentation-state view restores the state; a "PDF" series returns to slice 0;
//   any other series to the middle slice, slabs off, the default window, swivel and tilt off.
// - TwoFingers: whole-pixel pans at the pixel-exact zooms (halves away from zero, no zoom); pinch
//   zoom about the midpoint in "free", a step of ratio 4 or 0.25 ignored; no double tap.
// - Swipe: four fingers past 8 x size A send one step and are released; a fifth finger clears
//   the sum; three fingers do nothing.
// - OneFinger: the active tool's signal with the view and the touch; nothing without a tool.
// - Volume: the camera's elevation and azimuth, pinch zoom and roll with its sign.
// - Pointers: a wheel notch, the right button's pan, Ctrl+left's zoom about the press point.
// - Not claimed and bad input: a view without an image, touches outside, a dead owner, NaN
//   positions, a zero-distance pinch, huge wheel deltas.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStepper.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenTouchState.h"
#include "glue-linux/qenLinuxInput.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenRotationMotionSwiveller.h"
#include "pellix-client/qenShellInputSteps.h"
#include "pellix-client/qenTiltMotionSlicer.h"
#include "pellix-client/qenTool.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtPresentationState.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <climits>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace render_window_touch_test {
namespace {

using qen::Datum;
using qen::Float2;
using qen::GadgetRenderWindow;
using qen::SmartPointer;
using qen::View;

// Powers of two, so finger positions (fractions of the framebuffer) come back as exact pixels.
constexpr int Width = 1024;
constexpr int Height = 512;
constexpr int SizeA = 20; // swipe threshold 160 pixels

// Claims every touch that reaches it; placed below the views, it sees what they leave.
class TouchTaker : public qen::Gadget {
    QEN_OBJECT(TouchTaker)
public:
    void onTouch(qen::TouchState* touches) override {
        while (touches->acquireBegin(this, true))
            ++began;
    }
    int began = 0;
};

class RenderWindowTouchTest : public qen::test::ShellInputSteps<qen::test::ViewTest> {
protected:
    void SetUp() override {
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        system().processFramebufferSizeChange(Width, Height);
        system().getTheme()->m_sizeA = SizeA;
        // The inbox would lie over the views.
        shell->getPatientList()->getGUI()->setActive(false);
        taker = new TouchTaker;
        taker->setLayer(-100);
        shell->getRoot()->insertChild(taker.get());
    }
    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        ShellInputSteps::TearDown();
    }

    // The shell's view showing datum in the mode, after one whole step.
    GadgetRenderWindow* show(Datum* datum, int mode = 0, int zoomMode = 0) {
        View::ViewParameters parameters = defaults();
        parameters.viewMode = mode;
        view->setDatum(datum, parameters);
        GadgetRenderWindow* window = view->getRenderWindow();
        window->setZoomMode(zoomMode);
        // Long after any earlier touch, so no tap continues one of them.
        frame({}, 600);
        EXPECT_EQ(window->getBounds().rightBottom, Float2(Width, Height));
        return window;
    }

    static SDL_Event finger(Uint32 type, SDL_FingerID id, Float2 pixel) {
        return ShellInputSteps::finger(type, id, pixel, Float2(Width, Height));
    }
    static SDL_Event down(SDL_FingerID id, Float2 p) { return finger(SDL_FINGERDOWN, id, p); }
    static SDL_Event move(SDL_FingerID id, Float2 p) { return finger(SDL_FINGERMOTION, id, p); }
    static SDL_Event up(SDL_FingerID id, Float2 p) { return finger(SDL_FINGERUP, id, p); }
    static SDL_Event button(Uint32 type, Uint8 which, Float2 p) { return mouseButton(type, p, which); }
    // A double click of the left button (a finger) at p: two taps of 40 ms, 60 ms apart.
    void doubleClick(Float2 p) {
        frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, p)});
        frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, p)}, 40);
        frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, p)}, 60);
        frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, p)}, 40);
    }

    static kova::DisplayGeometry* display(GadgetRenderWindow* window) {
        return window->getToolkitRenderer()->GetDisplayGeometry();
    }
    // The display's origin in display units (the shown area's lower left).
    static Float2 origin(GadgetRenderWindow* window) {
        const kova::DisplayGeometry* d = display(window);
        const kova::Vector2D mm = d->GetOriginInMM();
        const double scale = d->GetScaleFactorMMPerDisplayUnit();
        return Float2(float(mm[0] / scale), float(mm[1] / scale));
    }
    static vtkCamera* camera(GadgetRenderWindow* window) {
        return window->getToolkitWindow()
            ->GetVtkRenderWindow()
            ->GetRenderers()
            ->GetFirstRenderer()
            ->GetActiveCamera();
    }
    // The world point (millimetres) under a framebuffer pixel of the window.
    static Float2 worldUnder(GadgetRenderWindow* window, Float2 pixel) {
        Float2 world;
        window->kova2dDisplayToWorld(pixel - window->getBounds().leftTop, world);
        return world;
    }

    const Float2 middle{512, 256};
    SmartPointer<TouchTaker> taker;
};

void expectNear(const Float2& actual, const Float2& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

// ------------------------------------------------------------------------------------------------
// Double tap

TEST_F(RenderWindowTouchTest, DoubleTapOnASeriesResetsTheView) {
    struct Case {
        const char* name;
        const char* modality;
        int zoomMode;
        int expectedSlice;
    };
    const Case cases[] = {
        {"CT: the middle slice", "CT", 0, 24},
        {"CT at 1:1: the middle slice, the fixed scale again", "CT", 1, 24},
        {"a document: its first page", "OT PDF", 0, 0},
    };
    uint64_t serial = 1;
    for (const Case& c : cases) {
        GadgetRenderWindow* window =
            show(phantom(qen::test::PhantomDatumOptions().withModality(c.modality), serial++), 0, c.zoomMode);
        window->kovaSetCurrentSlicePosition(10);
        window->kovaSetThickSlices(3);
        window->kovaSetLevelWindow(Float2(7, 9));
        window->kova2dMoveByPixels(Float2(30, 40));
        shell->getTiltMotionSlicer()->setEnabled(true);
        shell->getRotationMotionSwiveller()->setEnabled(true);
        frame({});

        doubleClick(middle);
        EXPECT_EQ(window->kovaGetCurrentSlicePosition(), c.expectedSlice) << c.name;
        EXPECT_EQ(window->kovaGetThickSlices(), 0) << c.name;
        expectNear(window->kovaGetLevelWindow(), Float2(40, 400), 0, c.name);
        EXPECT_FALSE(shell->getTiltMotionSlicer()->isEnabled()) << c.name;
        EXPECT_FALSE(shell->getRotationMotionSwiveller()->isEnabled()) << c.name;
        if (c.zoomMode == 1) {
            EXPECT_FLOAT_EQ(window->kova2dGetScale(), 1.0f) << c.name;
        }
        EXPECT_EQ(taker->began, 0) << c.name;
    }
}

TEST_F(RenderWindowTouchTest, DoubleTapOnAPresentationStateRestoresTheState) {
    Datum* series = phantom();
    Datum* state = repository->acquireDatum(qen::test::guidOf(0x5057, 90));
    state->ext->dicom = new qen::DatumExtDICOM;
    SmartPointer<qen::DatumExtPresentationState> presentation(new qen::DatumExtPresentationState);
    qen::DatumExtPresentationState::Reference reference;
    reference.datumGUID = series->datumGUID;
    reference.slice = 12;
    reference.viewMode = 1;
    reference.thickSlices = 3;
    presentation->qenReferences.push_back(reference);
    presentation->level = 50.25;
    presentation->window = 350.5;
    state->ext->presentationState = presentation;
    state->grantAccess(user);

    view->setDatum(state, defaults());
    GadgetRenderWindow* window = view->getRenderWindow();
    frame({});
    ASSERT_EQ(view->getAuxiliaryDatum(), state);
    window->kovaSelectViewMode(0);
    window->kovaSetCurrentSlicePosition(3);
    window->kovaSetThickSlices(0);
    window->kovaSetLevelWindow(Float2(7, 9));
    frame({});

    doubleClick(middle);
    EXPECT_EQ(view->getDatum(), series);
    EXPECT_EQ(view->getAuxiliaryDatum(), state);
    EXPECT_EQ(window->kovaGetViewMode(), 1);
    EXPECT_EQ(window->kovaGetCurrentSlicePosition(), 12);
    EXPECT_EQ(window->kovaGetThickSlices(), 3);
    expectNear(window->kovaGetLevelWindow(), Float2(50.25f, 350.5f), 0, "the state's window");
}

// ------------------------------------------------------------------------------------------------
// Two fingers

TEST_F(RenderWindowTouchTest, TwoFingersAtPixelExactZoomPanByWholePixelsAndNeverZoom) {
    GadgetRenderWindow* window = show(phantom(), 0, 1);
    ASSERT_FLOAT_EQ(window->kova2dGetScale(), 1.0f);
    struct Step {
        Float2 finger0, finger1; // movements this frame
        Float2 shift;            // of the display origin, in display units
    };
    const Step steps[] = {
        // Mean (3.5, 1.75): (-4, 2); the distance changes, which would be a pinch in "free".
        {{3, 1.5f}, {4, 2}, {-4, 2}},
        // Mean (-2.5, -0.5): (3, -1), halves away from zero.
        {{-2, -0.5f}, {-3, -0.5f}, {3, -1}},
        // Mean (0.25, 0): nothing.
        {{0.5f, 0}, {0, 0}, {0, 0}},
    };
    Float2 a(400, 200), b(600, 300);
    frame({down(1, a), down(2, b)});
    for (const Step& s : steps) {
        const Float2 before = origin(window);
        a += s.finger0;
        b += s.finger1;
        frame({move(1, a), move(2, b)});
        expectNear(origin(window) - before, s.shift, 1e-3f, "whole pixels");
        EXPECT_FLOAT_EQ(window->kova2dGetScale(), 1.0f);
    }
    frame({up(1, a), up(2, b)});
}

TEST_F(RenderWindowTouchTest, PinchZoomsAboutTheMidpointUnlessTheStepJumps) {
    GadgetRenderWindow* window = show(phantom());
    struct Case {
        float from, to; // half distances of the two fingers
        float zoom;     // expected scale change (old / new)
    };
    const Case cases[] = {{50, 100, 2}, {50, 200, 1}, {200, 50, 1}, {100, 50, 0.5f}, {100, 99, 0.99f}};
    const Float2 centre(500, 260);
    SDL_FingerID id = 1;
    for (const Case& c : cases) {
        const float scale = window->kova2dGetScale();
        const Float2 world = worldUnder(window, centre);
        frame({down(id, centre + Float2(-c.from, 0)), down(id + 1, centre + Float2(c.from, 0))}, 600);
        frame({move(id, centre + Float2(-c.to, 0)), move(id + 1, centre + Float2(c.to, 0))});
        EXPECT_NEAR(scale / window->kova2dGetScale(), c.zoom, 1e-4f) << c.from << " -> " << c.to;
        expectNear(worldUnder(window, centre), world, 1e-3f, "the midpoint stays");
        frame({up(id, centre + Float2(-c.to, 0)), up(id + 1, centre + Float2(c.to, 0))});
        id += 2;
    }
}

TEST_F(RenderWindowTouchTest, TwoFingersNeverEndADoubleTap) {
    GadgetRenderWindow* window = show(phantom());
    window->kovaSetLevelWindow(Float2(7, 9));
    const Float2 a(400, 200), b(600, 200);
    for (int tap = 0; tap < 2; ++tap) {
        frame({down(1, a), down(2, b)}, 60);
        frame({up(1, a), up(2, b)}, 40);
    }
    expectNear(window->kovaGetLevelWindow(), Float2(7, 9), 0, "no reset");
}

// ------------------------------------------------------------------------------------------------
// Four and three fingers

TEST_F(RenderWindowTouchTest, FourFingersSwipeOnceAndAreReleased) {
    GadgetRenderWindow* window = show(phantom());
    std::vector<int> steps;
    window->signalSwipe.connect([&](int direction) { steps.push_back(direction); });
    for (const float dy : {30.f, -30.f}) {
        steps.clear();
        Float2 f[4] = {{300, 250}, {400, 250}, {500, 250}, {600, 250}};
        frame({down(1, f[0]), down(2, f[1]), down(3, f[2]), down(4, f[3])}, 600);
        // 4 x 30 = 120 a frame: past 160 in the second.
        for (int i = 0; i < 4; ++i) {
            for (Float2& p : f)
                p.y += dy;
            frame({move(1, f[0]), move(2, f[1]), move(3, f[2]), move(4, f[3])});
        }
        ASSERT_EQ(steps, std::vector<int>{dy > 0 ? 1 : -1});
        // Released: nobody owns them any more.
        for (const auto& touch : system().getTouchState()->getAllTouches().active)
            EXPECT_EQ(touch->owner.get(), nullptr);
        frame({up(1, f[0]), up(2, f[1]), up(3, f[2]), up(4, f[3])});
    }
}

TEST_F(RenderWindowTouchTest, AFifthFingerClearsTheSwipe) {
    GadgetRenderWindow* window = show(phantom());
    int steps = 0;
    window->signalSwipe.connect([&](int) { ++steps; });
    Float2 f[4] = {{300, 250}, {400, 250}, {500, 250}, {600, 250}};
    const auto moveAll = [&](float dy) {
        for (Float2& p : f)
            p.y += dy;
        frame({move(1, f[0]), move(2, f[1]), move(3, f[2]), move(4, f[3])});
    };
    frame({down(1, f[0]), down(2, f[1]), down(3, f[2]), down(4, f[3])});
    moveAll(30);
    EXPECT_EQ(window->getSwipeAccumulator(), Float2(0, 120));
    frame({down(5, Float2(700, 250))});
    EXPECT_EQ(window->getSwipeAccumulator(), Float2(0, 0));
    frame({up(5, Float2(700, 250))});
    moveAll(30); // 120 again, not 240
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(window->getSwipeAccumulator(), Float2(0, 120));
}

TEST_F(RenderWindowTouchTest, ThreeFingersDoNothing) {
    for (const int mode : {0, 3}) {
        GadgetRenderWindow* window = show(phantom({}, uint64_t(mode + 1)), mode);
        const Float2 before = origin(window);
        const float scale = window->kova2dGetScale();
        double position[3];
        camera(window)->GetPosition(position);
        Float2 f[3] = {{300, 250}, {400, 250}, {500, 300}};
        frame({down(1, f[0]), down(2, f[1]), down(3, f[2])}, 600);
        for (int i = 0; i < 3; ++i) {
            f[0] += Float2(10, 5);
            f[1] += Float2(-7, 9);
            f[2] += Float2(3, 12);
            frame({move(1, f[0]), move(2, f[1]), move(3, f[2])});
        }
        frame({up(1, f[0]), up(2, f[1]), up(3, f[2])});
        EXPECT_EQ(origin(window), before) << mode;
        EXPECT_EQ(window->kova2dGetScale(), scale) << mode;
        double after[3];
        camera(window)->GetPosition(after);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(after[i], position[i]) << mode;
    }
}

// ------------------------------------------------------------------------------------------------
// One finger

TEST_F(RenderWindowTouchTest, OneFingerGoesToTheActiveTool) {
    GadgetRenderWindow* window = show(phantom());
    struct Use {
        View* view;
        Float2 position, previous;
    };
    std::vector<Use> uses;
    SmartPointer<qen::Tool> tool(new qen::Tool);
    tool->name = "tool-pan";
    tool->signalUsed.connect([&](View* v, qen::TouchButton* touch) {
        uses.push_back({v, touch->position, touch->previousPosition});
    });

    // No tool: nothing happens. The sign-in left the default tool active; none is chosen here.
    qen::Tool* none = nullptr;
    shell->slotSetActiveTool(none);
    ASSERT_EQ(shell->getActiveTool(), nullptr);
    const Float2 before = origin(window);
    frame({down(1, Float2(300, 200))});
    frame({move(1, Float2(310, 205))});
    frame({up(1, Float2(310, 205))});
    EXPECT_EQ(origin(window), before);

    qen::Tool* chosen = tool.get();
    shell->slotSetActiveTool(chosen);
    EXPECT_EQ(shell->getActiveTool(), tool.get());
    frame({down(1, Float2(300, 200))}, 600);
    frame({move(1, Float2(310, 205))});
    ASSERT_FALSE(uses.empty());
    EXPECT_EQ(uses.back().view, view);
    EXPECT_EQ(uses.back().position, Float2(310, 205));
    EXPECT_EQ(uses.back().previous, Float2(300, 200));
    EXPECT_EQ(origin(window), before) << "the finger itself moves nothing";
}

// ------------------------------------------------------------------------------------------------
// 3D

// The angle in degrees between the camera's direction from the focal point before and after.
double turnedDegrees(const double before[3], const double after[3]) {
    double dot = 0, a = 0, b = 0;
    for (int i = 0; i < 3; ++i) {
        dot += before[i] * after[i];
        a += before[i] * before[i];
        b += after[i] * after[i];
    }
    return std::acos(std::clamp(dot / std::sqrt(a * b), -1.0, 1.0)) * 180 / M_PI;
}

void fromFocalPoint(vtkCamera* camera, double out[3]) {
    double position[3], focal[3];
    camera->GetPosition(position);
    camera->GetFocalPoint(focal);
    for (int i = 0; i < 3; ++i)
        out[i] = position[i] - focal[i];
}

double dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST_F(RenderWindowTouchTest, OneFingerTurnsTheVolumeCamera) {
    GadgetRenderWindow* window = show(phantom(), 3);
    vtkCamera* cam = camera(window);
    struct Case {
        Float2 drag;
        double degrees;
        bool up;        // the camera moves along the view-up (elevation), else sideways (azimuth)
        double towards; // sign of that movement along the view-up or the turn about it
    };
    // Finger down by 10: elevation +5 degrees (the camera rises); right by 10: azimuth -5.
    const Case cases[] = {{{0, 10}, 5, true, 1}, {{10, 0}, 5, false, -1}, {{0, -4}, 2, true, -1}};
    Float2 p(500, 250);
    frame({down(1, p)});
    for (const Case& c : cases) {
        double before[3], viewUp[3], after[3];
        fromFocalPoint(cam, before);
        cam->GetViewUp(viewUp);
        p += c.drag;
        frame({move(1, p)});
        fromFocalPoint(cam, after);
        EXPECT_NEAR(turnedDegrees(before, after), c.degrees, 1e-3);
        if (c.up) {
            double moved[3] = {after[0] - before[0], after[1] - before[1], after[2] - before[2]};
            EXPECT_GT(dot(moved, viewUp) * c.towards, 0);
        } else {
            // The turn about the view-up, by the right-hand rule.
            const double cross[3] = {before[1] * after[2] - before[2] * after[1],
                                     before[2] * after[0] - before[0] * after[2],
                                     before[0] * after[1] - before[1] * after[0]};
            EXPECT_GT(dot(cross, viewUp) * c.towards, 0);
        }
        // The view-up stays perpendicular to the direction of view.
        double up[3];
        cam->GetViewUp(up);
        EXPECT_NEAR(dot(up, after) / std::sqrt(dot(after, after)), 0, 1e-6);
    }
}

TEST_F(RenderWindowTouchTest, TwoFingersZoomAndRollTheVolumeCamera) {
    GadgetRenderWindow* window = show(phantom(), 3);
    vtkCamera* cam = camera(window);
    const auto size = [&] {
        return cam->GetParallelProjection() ? cam->GetParallelScale() : cam->GetViewAngle();
    };

    // Apart to twice the distance: zoom by 2, no roll.
    const Float2 m(500, 250);
    double roll = cam->GetRoll();
    double before = size();
    frame({down(1, m + Float2(50, 0)), down(2, m - Float2(50, 0))});
    frame({move(1, m + Float2(100, 0)), move(2, m - Float2(100, 0))});
    EXPECT_NEAR(before / size(), 2, 1e-6);
    EXPECT_NEAR(cam->GetRoll(), roll, 1e-6);

    // Turned by 30 degrees (clockwise on the screen, y down) at the same distance: roll -30.
    roll = cam->GetRoll();
    before = size();
    const float c = std::cos(float(M_PI) / 6), s = std::sin(float(M_PI) / 6);
    frame({move(1, m + Float2(100 * c, 100 * s)), move(2, m - Float2(100 * c, 100 * s))});
    EXPECT_NEAR(std::remainder(cam->GetRoll() - roll, 360.0), -30, 1e-2);
    EXPECT_NEAR(before / size(), 1, 1e-4);
    // And back: +30.
    frame({move(1, m + Float2(100, 0)), move(2, m - Float2(100, 0))});
    EXPECT_NEAR(std::remainder(cam->GetRoll() - roll, 360.0), 0, 1e-2);

    // A jump to four times the distance is not a pinch.
    before = size();
    frame({move(1, m + Float2(400, 0)), move(2, m - Float2(400, 0))});
    EXPECT_NEAR(before / size(), 1, 1e-9);
}

// ------------------------------------------------------------------------------------------------
// Pointers

TEST_F(RenderWindowTouchTest, WheelNotchesAccelerateTheSliceWheel) {
    GadgetRenderWindow* window = show(phantom());
    std::vector<float> sent;
    window->signalWheelAcceleration.connect([&](float value) { sent.push_back(value); });
    frame({mouseWheel(1, middle)});
    frame({mouseWheel(-3, middle)});
    // A broken device's delta is clamped by the input, and only scaled here.
    frame({mouseWheel(INT_MAX, middle)});
    EXPECT_EQ(sent, (std::vector<float>{1.0f, -3.0f, float(qen::LinuxInput::MaxWheelNotches)}));
}

TEST_F(RenderWindowTouchTest, RightButtonDragMovesTheDisplay) {
    GadgetRenderWindow* window = show(phantom());
    const Float2 before = origin(window);
    frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, Float2(400, 200))});
    frame({mouseMotion(Float2(430, 180))});
    expectNear(origin(window) - before, Float2(-30, -20), 1e-3f, "MoveBy(-dx, dy)");
    frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, Float2(430, 180))});
}

TEST_F(RenderWindowTouchTest, CtrlLeftDragZoomsAboutThePressPointInFreeZoomOnly) {
    for (const int zoomMode : {0, 1}) {
        GadgetRenderWindow* window = show(phantom({}, uint64_t(zoomMode + 1)), 0, zoomMode);
        const Float2 press(300, 200);
        const float scale = window->kova2dGetScale();
        const Float2 world = worldUnder(window, press);
        SDL_SetModState(KMOD_CTRL);
        frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, press)}, 600);
        frame({mouseMotion(press + Float2(25, -10))});
        frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, press + Float2(25, -10))});
        SDL_SetModState(KMOD_NONE);
        const float expected = zoomMode == 0 ? float(std::pow(1.01, 10)) : 1.0f;
        EXPECT_NEAR(scale / window->kova2dGetScale(), expected, 1e-5f) << zoomMode;
        expectNear(worldUnder(window, press), world, 1e-3f, "the press point stays");
    }
}

// ------------------------------------------------------------------------------------------------
// Not claimed, and bad input

TEST_F(RenderWindowTouchTest, TouchesOnAViewWithoutAnImageAreNotClaimed) {
    frame({});
    frame({down(1, middle)});
    frame({up(1, middle)});
    EXPECT_EQ(taker->began, 1) << "no item";

    Datum* datum = phantom();
    show(datum);
    frame({down(1, middle)}, 600);
    frame({up(1, middle)});
    EXPECT_EQ(taker->began, 1) << "the view's own";

    datum->ext->image = nullptr;
    frame({down(1, middle)}, 600);
    frame({up(1, middle)});
    EXPECT_EQ(taker->began, 2) << "no image extension";
}

TEST_F(RenderWindowTouchTest, BadInputChangesNothing) {
    GadgetRenderWindow* window = show(phantom());
    const Float2 before = origin(window);
    const float scale = window->kova2dGetScale();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Far outside the view (and the framebuffer).
    frame({down(1, Float2(50000, -9000))});
    frame({move(1, Float2(50100, -9000))});
    frame({up(1, Float2(50100, -9000))});
    // NaN positions are dropped on the way in.
    frame({down(1, Float2(400, 200)), down(2, Float2(600, 200))}, 600);
    frame({move(1, Float2(nan, 200)), move(2, Float2(600, nan))});
    frame({up(1, Float2(400, 200)), up(2, Float2(600, 200))});
    // A pinch out of one point and into one point.
    frame({down(1, middle), down(2, middle)}, 600);
    frame({move(1, middle + Float2(40, 0)), move(2, middle - Float2(40, 0))});
    frame({move(1, middle), move(2, middle)});
    frame({up(1, middle), up(2, middle)});

    EXPECT_EQ(origin(window), before);
    EXPECT_EQ(window->kova2dGetScale(), scale);
}

TEST_F(RenderWindowTouchTest, ATouchWhoseViewDiedDrivesNothing) {
    show(phantom());
    View* other = addView();
    other->getGUI()->setLayer(1000);
    shell->getRoot()->insertChild(other->getGUI());
    View::ViewParameters parameters = defaults();
    other->setDatum(phantom({}, 2), parameters);
    frame({});
    frame({down(1, middle)});
    qen::TouchButton* touch = system().getTouchState()->getAllTouches().active.front().get();
    ASSERT_EQ(touch->owner.get(), other->getRenderWindow());

    // The touch that began over the other view made it the active one; the shell's own closing
    // hands that role back before the view goes.
    shell->setActiveView(view);
    other->setDatum(nullptr, defaults());
    shell->getRoot()->removeChild(other->getGUI());
    shell->getViews().pop_back();
    const Float2 before = origin(view->getRenderWindow());
    frame({move(1, middle + Float2(20, 20))});
    frame({up(1, middle + Float2(20, 20))});
    EXPECT_EQ(origin(view->getRenderWindow()), before);
}

} // namespace
} // namespace render_window_touch_test
