// qen::GadgetRenderWindow::onTouch: the touches that begin on a view become view actions. A double
// tap resets the view (or restores the presentation state it shows); in 2D one finger is handed to
// the shell's active tool, two fingers pan and pinch the display geometry; in 3D one finger turns
// the camera and two fingers zoom and roll it; four fingers swiping vertically send a step on
// signalSwipe. Mouse pointers (other platform layers, and the desktop's buttons and wheel) pan,
// zoom and turn the slice wheel.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenRotationMotionSwiveller.h"
#include "pellix-client/qenTiltMotionSlicer.h"
#include "pellix-client/qenTool.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtPresentationState.h"

#include <vtkCamera.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <cmath>
#include <vector>

namespace qen {

namespace {

// Raw touch flags of pointer input (a mouse rather than a finger).
constexpr uint32_t FlagPrimaryButton = 0x02;
constexpr uint32_t FlagSecondaryButton = 0x04;
constexpr uint32_t FlagPointer = TouchState::RawFlagSecondary;
constexpr uint32_t FlagWheel = TouchState::RawFlagWheel;

// A pinch step whose distance ratio lies outside (MinPinchRatio, MaxPinchRatio) is a finger
// that jumped, not a pinch: it is ignored for that frame.
constexpr float MinPinchRatio = 0.25f;
constexpr float MaxPinchRatio = 4.0f;
constexpr double DegreesPerPixel = 0.5;
constexpr double DegreesPerRadian = 57.29577951308232;
constexpr double PointerZoomBase = 1.01;
// One wheel notch of the platform is worth 120; a notch turns the slice wheel by one slice.
constexpr float WheelNotch = float(TouchState::WheelNotch);
// The swipe threshold in theme sizes A: vertical movement summed over the four fingers.
constexpr float SwipeSizesA = 8;

Float2 movement(const TouchButton* touch) {
    return touch->position - touch->previousPosition;
}

float length(const Float2& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

} // namespace

// This frame's touches of the gadget: the fingers in the order the touch state returned them,
// and the last pointer of each kind.
struct GadgetRenderWindow::FrameTouches {
    std::vector<TouchButton*> fingers;
    TouchButton* zoomPointer = nullptr;
    TouchButton* panPointer = nullptr;
    TouchButton* wheelPointer = nullptr;
    Float2 meanMovement{0, 0};

    // The vector from finger 1 to finger 0 now and in the previous frame.
    Float2 spanNow() const { return fingers[0]->position - fingers[1]->position; }
    Float2 spanBefore() const { return fingers[0]->previousPosition - fingers[1]->previousPosition; }
};

void GadgetRenderWindow::onTouch(TouchState* ts) {
    const Datum* datum = shownDatum();
    // Without an image there is nothing to work: the touches are left to what lies beneath.
    if (!datum || !datum->ext->image)
        return;
    // A receiver of the signals sent below may close the view.
    const SmartPointer<GadgetRenderWindow> keep(this);
    const Rect bounds = getBounds();
    while (ts->acquireBegin(this, bounds, true)) {
    }

    while (TouchButton* ended = ts->iterateOwnedEnd(this, bounds)) {
        if (ended->isDoubleTapEnd()) {
            resetOnDoubleTap();
            return;
        }
    }

    FrameTouches frame;
    TouchButton* primary = nullptr;
    TouchButton* secondary = nullptr;
    TouchButton* wheel = nullptr;
    while (TouchButton* touch = ts->iterateOwned(this)) {
        if (!(touch->flags & FlagPointer)) {
            frame.fingers.push_back(touch);
            continue;
        }
        if (touch->flags & FlagPrimaryButton)
            primary = touch;
        else if (touch->flags & FlagSecondaryButton)
            secondary = touch;
        else if (touch->flags & FlagWheel)
            wheel = touch;
    }
    // One pointer acts at a time: a held primary button before a secondary one before the wheel.
    if (primary)
        frame.zoomPointer = primary;
    else if (secondary)
        frame.panPointer = secondary;
    else
        frame.wheelPointer = wheel;

    const size_t n = frame.fingers.size();
    if (n >= 2) {
        // Fingers of a gesture never end a double tap.
        for (TouchButton* finger : frame.fingers)
            finger->multiTouch = true;
    }
    if (n == 3) {
        m_swipeAccumulator = Float2(0, 0);
        return;
    }
    if (n == 4) {
        for (const TouchButton* finger : frame.fingers)
            m_swipeAccumulator += movement(finger);
        System* system = internal::g_system;
        const float threshold = SwipeSizesA * float(system ? system->getTheme()->m_sizeA : 0);
        int direction = 0;
        if (m_swipeAccumulator.y < -threshold)
            direction = -1;
        else if (m_swipeAccumulator.y > threshold)
            direction = 1;
        if (direction != 0) {
            m_swipeAccumulator = Float2(0, 0);
            // Released first: a receiver may end the view.
            for (TouchButton* finger : frame.fingers)
                finger->owner = nullptr;
            signalSwipe.send(direction);
        }
        return;
    }
    m_swipeAccumulator = Float2(0, 0);

    for (const TouchButton* finger : frame.fingers)
        frame.meanMovement += movement(finger);
    if (n > 0)
        frame.meanMovement = frame.meanMovement * (1.0f / float(n));

    if (m_viewMode == Volume3D)
        touchVolume(frame);
    else
        touchSlice(frame);
}

void GadgetRenderWindow::resetOnDoubleTap() {
    if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton()) {
        if (RotationMotionSwiveller* swivel = shell->getRotationMotionSwiveller())
            swivel->setEnabled(false);
        if (TiltMotionSlicer* tilt = shell->getTiltMotionSlicer())
            tilt->setEnabled(false);
    }
    View* view = getView();
    if (!view)
        return;
    Datum* auxiliary = view->getAuxiliaryDatum();
    if (auxiliary && auxiliary->ext->presentationState) {
        // Reloading the state restores its slice, view mode, slabs, area and window.
        const SmartPointer<Datum> state(auxiliary);
        view->setDatum(state.get(), View::ViewParameters());
        return;
    }
    kovaResetAll();
    const Datum* datum = shownDatum();
    if (datum && datum->ext->dicom && datum->ext->dicom->modality.contains("PDF"))
        kovaSetCurrentSlicePosition(0);
}

void GadgetRenderWindow::touchVolume(const FrameTouches& frame) {
    vtkRenderer* first = m_vtkWindow->GetRenderers()->GetFirstRenderer();
    vtkCamera* camera = first ? first->GetActiveCamera() : nullptr;
    if (!camera)
        return;
    const size_t n = frame.fingers.size();
    if (frame.zoomPointer) {
        const float dy = movement(frame.zoomPointer).y;
        if (dy != 0)
            camera->Zoom(std::pow(PointerZoomBase, double(-dy)));
    } else if (n == 2) {
        const Float2 d = frame.spanNow();
        const Float2 p = frame.spanBefore();
        const float dLength = length(d);
        const float pLength = length(p);
        if (dLength > 0 && pLength > 0 && dLength != pLength) {
            const float ratio = dLength / pLength;
            if (ratio > MinPinchRatio && ratio < MaxPinchRatio)
                camera->Zoom(ratio);
        }
        if (dLength > 0 && pLength > 0) {
            const double c = (double(p.x) * d.x + double(p.y) * d.y) / (double(pLength) * dLength);
            if (c > -1 && c < 1) {
                double angle = std::acos(c) * DegreesPerRadian;
                if (double(p.y) * d.x - double(p.x) * d.y < 0)
                    angle = -angle;
                camera->Roll(angle);
                camera->OrthogonalizeViewUp();
            }
        }
    } else if (n == 1 && (frame.meanMovement.x != 0 || frame.meanMovement.y != 0)) {
        camera->Elevation(double(frame.meanMovement.y) * DegreesPerPixel);
        camera->Azimuth(double(frame.meanMovement.x) * -DegreesPerPixel);
        camera->OrthogonalizeViewUp();
    }
}

void GadgetRenderWindow::touchSlice(const FrameTouches& frame) {
    kova::DisplayGeometry* display = getToolkitRenderer()->GetDisplayGeometry();
    // Zooms about a point of the gadget (y down from its top), which stays where it is.
    const auto zoomAbout = [&](double factor, const Float2& at) {
        const Rect& bounds = getBounds();
        kova::Point2D centre;
        centre[0] = at.x - bounds.leftTop.x;
        centre[1] = bounds.leftTop.y - at.y + float(display->GetDisplayHeight());
        display->Zoom(factor, centre);
    };
    if (TouchButton* wheel = frame.wheelPointer) {
        signalWheelAcceleration.send(float(wheel->value) / WheelNotch);
        wheel->value = 0;
    }
    if (const TouchButton* pan = frame.panPointer) {
        const Float2 d = movement(pan);
        if (d.x != 0 || d.y != 0)
            kova2dMoveByPixels(d);
        return;
    }
    if (const TouchButton* zoom = frame.zoomPointer) {
        const float dy = movement(zoom).y;
        if (m_zoomMode == 0 && dy != 0)
            zoomAbout(std::pow(PointerZoomBase, double(-dy)), zoom->startPosition);
        return;
    }
    const size_t n = frame.fingers.size();
    const Float2 mean = frame.meanMovement;
    if (n == 2) {
        const bool moved = mean.x != 0 || mean.y != 0;
        if (m_zoomMode != 0) {
            // The pixel-exact modes keep whole pixels: moved by whole display units, never zoomed.
            if (moved)
                kova2dMoveByPixels(Float2(std::round(mean.x), std::round(mean.y)));
            return;
        }
        if (moved)
            kova2dMoveByPixels(mean);
        const float dLength = length(frame.spanNow());
        const float pLength = length(frame.spanBefore());
        if (pLength > 0 && dLength != pLength) {
            const float ratio = dLength / pLength;
            if (ratio > MinPinchRatio && ratio < MaxPinchRatio)
                zoomAbout(ratio, (frame.fingers[0]->position + frame.fingers[1]->position) * 0.5f);
        }
        return;
    }
    if (n == 1) {
        ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
        if (Tool* tool = shell ? shell->getActiveTool() : nullptr)
            tool->signalUsed.send(getView(), frame.fingers[0]);
    }
}

} // namespace qen
