// qen::GadgetRenderWindow: the view's controls that the rest of the viewer calls — level and
// window, thick slabs, slice stepping, the zoom modes with their fixed scales, and the conversions
// between display, world, index and presentation-state coordinates.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "core-kova/kovaResliceMethodProperty.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStepper.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// A spacing the fixed zooms and the presentation-state conversions can divide by.
bool usableSpacing(double spacing) {
    // Infinity would pass the > 0 test alone, and dividing by it would turn every coordinate into
    // 0, so both tests are needed.
    return std::isfinite(spacing) && spacing > 0;
}

// The display height in display units, for flipping between the gadget's y (down from the top)
// and the toolkit's (up from the bottom).
float displayHeight(const kova::DisplayGeometry* display) {
    return float(display->GetSizeInDisplayUnits()[1]);
}

} // namespace

// Gate for code that divides by the spacing or the value scale: null means no image or numbers it
// cannot use, and callers then leave their output or state as it was. A negative scale passes,
// since only zero breaks the division.
const DatumExtImage* GadgetRenderWindow::usableImage() {
    const Datum* datum = shownDatum();
    const DatumExtImage* image = datum ? datum->ext->image.get() : nullptr;
    if (!image)
        return nullptr;
    const bool usable = usableSpacing(image->spacing[0]) && usableSpacing(image->spacing[1]) &&
                        std::isfinite(image->scaleScalar) && image->scaleScalar != 0 &&
                        std::isfinite(image->biasScalar);
    if (usable)
        return image;
    // Only the last warned item is remembered, so repeated calls for one broken item log once, and
    // a different broken item logs again.
    if (m_brokenSeriesWarnedItem != datum->datumGUID) {
        QEN_LOG_WARNING << "[PELLIX] spacing or value mapping of " << datum->asLogTag(false)
                        << " unusable, no fixed zoom and level/window bounds kept";
        m_brokenSeriesWarnedItem = datum->datumGUID;
    }
    return nullptr;
}

// ------------------------------------------------------------------------------------------------
// Level/window

void GadgetRenderWindow::applyLevelWindow(float level, float window) {
    // Level and window are recorded before the mapping is checked, so later relative adjustments
    // start from the requested values even when the bounds could not follow.
    m_level = level;
    m_window = window;
    const Datum* datum = shownDatum();
    double scale = 1, bias = 0;
    if (datum && datum->ext->image) {
        // A broken mapping would hand the mapper a division by zero or NaN bounds: the bounds it
        // has stay.
        const DatumExtImage* image = usableImage();
        if (!image)
            return;
        scale = image->scaleScalar;
        bias = image->biasScalar;
    }
    // The mapper's bounds are stored values, so real = stored * scale + bias is solved for stored.
    // With scale 1, bias -1024, level 40 and window 400 the bounds are 864 and 1264. A negative
    // window swaps them, which is how an inverted grey scale is carried. The sums run in double
    // and are narrowed only at the end.
    m_lowerBound = float((double(level) - double(window) / 2 - bias) / scale);
    m_upperBound = float((double(level) + double(window) / 2 - bias) / scale);
    m_levelWindowPending = true;
}

void GadgetRenderWindow::kovaSetLevelWindow(const Float2& lw) {
    if (!shownDataNode())
        return;
    applyLevelWindow(lw.x, lw.y);
}

void GadgetRenderWindow::kovaSetLevelWindowPreset(const Float2& lw) {
    const Datum* datum = shownDatum();
    // Inversion is expressed purely as a negative window: a preset of 60/400 on an inverted item
    // becomes 60/-400, and applyLevelWindow then yields swapped bounds.
    const bool inverted = datum && datum->ext->dicom && datum->ext->dicom->windowInverted != 0;
    kovaSetLevelWindow(Float2(lw.x, inverted ? -lw.y : lw.y));
}

bool GadgetRenderWindow::kovaSetLevelWindowPreset(bool fullRange, bool invert) {
    const Datum* datum = shownDatum();
    if (!datum || !datum->getDataNode())
        return false;
    // These values stand if getLevelWindow leaves its arguments unset.
    double level = 1024, window = 4096;
    datum->getLevelWindow(fullRange, invert, level, window);
    applyLevelWindow(float(level), float(window));
    // True says that the item had a data node and the level and window were recorded; the bounds
    // may still be the old ones if applyLevelWindow found the value mapping unusable.
    return true;
}

bool GadgetRenderWindow::kovaResetLevelWindow() {
    return kovaSetLevelWindowPreset(false, false);
}

// Works from the current m_level and m_window, so successive drags accumulate. Non-finite deltas
// are dropped here because a NaN stored once would spoil each later adjustment.
void GadgetRenderWindow::kovaRelativeAdjustLevelWindow(const Float2& delta) {
    const Datum* datum = shownDatum();
    const DatumExtImage* image = datum && datum->getDataNode() ? datum->ext->image.get() : nullptr;
    if (!image || !std::isfinite(delta.x) || !std::isfinite(delta.y))
        return;
    const float minimum = float(image->minScalar), maximum = float(image->maxScalar);
    const float range = maximum - minimum;
    if (!std::isfinite(range) || range < 0)
        return;
    // Sensitivity grows with the image's value range: a range of 4096 gives 1 + 8 = 9 grey values
    // per unit of delta, while a nearly constant image still moves by about 1.
    const float factor = 1 + range / 512;
    float level = m_level + factor * delta.x;
    float window = m_window + factor * delta.y;
    // Dragging never flips the grey scale.
    window = m_window >= 0 ? std::max(window, 0.1f) : std::min(window, -0.1f);
    // A constant image (range below 0.1) keeps the smallest window rather than collapsing it.
    const float widest = std::max(range, 0.1f);
    // Limits the width to the value range in both signs, so an inverted window stays inverted.
    // Because widest is at least 0.1, this cannot undo the minimum width set just above.
    window = std::max(std::min(window, widest), -widest);
    // The window may leave the value range but always touches it.
    const float half = std::abs(window) / 2;
    // With a minimum of -1000 and a window of 400, the level stops at -1200, where the window's
    // upper edge just reaches the darkest value.
    if (level + half < minimum)
        level = minimum - half;
    if (level - half > maximum)
        level = maximum + half;
    applyLevelWindow(level, window);
}

// ------------------------------------------------------------------------------------------------
// Thick slabs and slices

void GadgetRenderWindow::kovaSetThickSlices(int count) {
    kova::DataNode* plane = getPlaneNode();
    if (count < 1) {
        // The count stays, so switching back on needs only the method.
        plane->SetProperty("reslice.thickslices", kova::ResliceMethodProperty::New(0));
    } else {
        plane->SetProperty("reslice.thickslices", kova::ResliceMethodProperty::New(1));
        plane->SetProperty("reslice.thickslices.num", kova::IntProperty::New(count));
    }
    // The plane's properties alone do not redo the slice, so an update is sent after both are set.
    // The annotations are only marked here; onRender recomputes them once after drawing, however
    // many changes came before.
    getToolkitRenderer()->SendUpdateSlice();
    m_annotationsStale = true;
}

int GadgetRenderWindow::kovaGetThickSlices() {
    kova::DataNode* plane = getPlaneNode();
    const auto* method =
        dynamic_cast<const kova::ResliceMethodProperty*>(plane->GetProperty("reslice.thickslices"));
    // The count property outlives switching off, so the method decides first; reading the count
    // alone would report a slab that is no longer drawn.
    if (!method || method->GetValueAsId() == 0)
        return 0;
    const auto* count = dynamic_cast<const kova::IntProperty*>(plane->GetProperty("reslice.thickslices.num"));
    return count ? count->GetValue() : 0;
}

int GadgetRenderWindow::kovaGetCurrentSlicePosition() {
    return int(getSliceNavigationController()->GetSlice()->GetPos());
}

int GadgetRenderWindow::kovaGetNumberOfSlices() {
    return int(getSliceNavigationController()->GetSlice()->GetSteps());
}

void GadgetRenderWindow::kovaSetCurrentSlicePosition(int slice) {
    // A negative slice is raised to 0 before the cast, which would otherwise wrap it to a huge
    // unsigned position.
    getSliceNavigationController()->GetSlice()->SetPos(unsigned(std::max(slice, 0)));
}

bool GadgetRenderWindow::kovaAdjustCurrentSlicePosition(int step) {
    const int count = kovaGetNumberOfSlices();
    const int current = kovaGetCurrentSlicePosition();
    // std::clamp needs its lower bound not above its upper one; with no slices the upper bound
    // would be -1.
    if (count <= 0)
        return false;
    // In 64 bits, so a step of INT_MAX cannot overflow.
    const long long wanted =
        std::clamp(static_cast<long long>(current) + step, 0LL, static_cast<long long>(count) - 1);
    const int next = int(wanted);
    kovaSetCurrentSlicePosition(next);
    // Tells the caller whether the view moved: with 20 slices, a step of 5 from slice 18 lands on
    // 19 and returns true, and the next such step returns false.
    return next != current;
}

// ------------------------------------------------------------------------------------------------
// Zoom

void GadgetRenderWindow::setZoomMode(ZoomMode mode) {
    // Choosing the current mode again must do nothing, otherwise reselecting free zoom would
    // discard the user's slab and level/window through the resets below.
    if (mode == m_zoomMode)
        return;
    m_zoomMode = mode;
    if (mode != 0) {
        // A fixed mode is only requested here; the flag defers the fitting instead of touching the
        // display geometry at once.
        m_zoomFitPending = true;
        return;
    }
    kovaSelectViewMode(m_viewMode);
    kovaSetThickSlices(0);
    kovaResetLevelWindow();
}

String GadgetRenderWindow::getZoomText() const {
    switch (m_zoomMode) {
    case 0:
        return "free";
    case 1:
        return "1:1";
    case 2:
        return "1:2";
    case 3:
        return "real";
    case 4:
        return "1:4";
    default:
        return String();
    }
}

// Millimetres per display unit for a fixed mode, or 0 when there is none, which applyFixedZoom
// takes as "leave the view alone". Mode 3 needs the theme's dpi and no image: 96 dpi gives 25.4 /
// 96, about 0.265 mm.
float GadgetRenderWindow::getZoomModeScale(ZoomMode mode) {
    if (mode == 3) {
        System* system = internal::g_system;
        const float dpi = system ? system->getTheme()->m_dpi : 0;
        return dpi > 0 && std::isfinite(dpi) ? 25.4f / dpi : 0;
    }
    if (mode != 1 && mode != 2 && mode != 4)
        return 0;
    const DatumExtImage* image = usableImage();
    if (!image)
        return 0;
    // The finer spacing sets the scale. With 0.5 mm pixels, mode 4 gives 0.125 mm per display
    // unit, so a stored pixel spans four units.
    const float spacing = float(std::min(image->spacing[0], image->spacing[1]));
    return spacing / float(mode == 1 ? 1 : mode);
}

void GadgetRenderWindow::applyFixedZoom() {
    const float scale = getZoomModeScale(m_zoomMode);
    const DatumExtImage* image = scale > 0 ? usableImage() : nullptr;
    if (!image)
        return;
    kova::DisplayGeometry* display = getToolkitRenderer()->GetDisplayGeometry();
    // Origin and scale are set together only when the scale differs, so a view the user has panned
    // at the fixed zoom is not recentred. The tolerance absorbs float rounding.
    if (std::abs(float(display->GetScaleFactorMMPerDisplayUnit()) - scale) <= 0.0001f)
        return;
    // The new scale must be in place before WorldToDisplay, which measures the image in display
    // units for the centring below.
    display->SetScaleFactor(scale);
    kova::Vector2D imageMM, imageDisplay;
    imageMM[0] = float(image->extents[0] * image->spacing[0]);
    imageMM[1] = float(image->extents[1] * image->spacing[1]);
    display->WorldToDisplay(imageMM, imageDisplay);
    // Centred with its edges on whole display units (halves away from zero), so each stored pixel
    // covers whole screen pixels.
    kova::Vector2D origin;
    // The origin is the display's corner relative to the image: an 800 unit wide display and a 512
    // unit wide image give -144, a margin of 144 on each side.
    origin[0] = std::round((float(display->GetDisplayWidth()) - float(imageDisplay[0])) * -0.5f);
    origin[1] = std::round((float(display->GetDisplayHeight()) - float(imageDisplay[1])) * -0.5f);
    display->SetOriginInDisplayUnits(origin);
}

float GadgetRenderWindow::kova2dGetScale() const {
    return float(getToolkitRenderer()->GetDisplayGeometry()->GetScaleFactorMMPerDisplayUnit());
}

void GadgetRenderWindow::kova2dMoveByPixels(const Float2& d) {
    kova::Vector2D shift;
    // Moving the content right means moving the visible area left, hence the negated x. For y that
    // reversal and the opposite direction of the gadget's y axis cancel, so the sign stays.
    shift[0] = -d.x;
    shift[1] = d.y;
    getToolkitRenderer()->GetDisplayGeometry()->MoveBy(shift);
}

// ------------------------------------------------------------------------------------------------
// Coordinates

void GadgetRenderWindow::kova2dDisplayToWorld(const Float2& in, Float2& out) const {
    const kova::DisplayGeometry* display = getToolkitRenderer()->GetDisplayGeometry();
    kova::Point2D toolkit, world;
    toolkit[0] = in.x;
    // In a display 600 units high, a gadget y of 100 is 500 for the toolkit. kova2dWorldToDisplay
    // applies the same flip on its way out, so the two undo each other.
    toolkit[1] = displayHeight(display) - in.y;
    display->DisplayToWorld(toolkit, world);
    out = Float2(float(world[0]), float(world[1]));
}

void GadgetRenderWindow::kova2dWorldToDisplay(const Float2& in, Float2& out) const {
    const kova::DisplayGeometry* display = getToolkitRenderer()->GetDisplayGeometry();
    kova::Point2D world, toolkit;
    world[0] = in.x;
    world[1] = in.y;
    display->WorldToDisplay(world, toolkit);
    out = Float2(float(toolkit[0]), displayHeight(display) - float(toolkit[1]));
}

void GadgetRenderWindow::kova2dIndexToWorld(const Float2& in, Float2& out) const {
    const kova::PlaneGeometry* plane = getToolkitRenderer()->GetCurrentWorldPlaneGeometry();
    // Without a plane geometry out keeps what the caller put there, and nothing is reported;
    // callers should initialise it.
    if (!plane)
        return;
    kova::Point2D index, world;
    index[0] = in.x;
    index[1] = in.y;
    plane->IndexToWorld(index, world);
    out = Float2(float(world[0]), float(world[1]));
}

void GadgetRenderWindow::kova2dDisplayToIndex(const Float2& in, Float2& out) const {
    const kova::PlaneGeometry* plane = getToolkitRenderer()->GetCurrentWorldPlaneGeometry();
    if (!plane)
        return;
    Float2 world;
    kova2dDisplayToWorld(in, world);
    kova::Point2D worldPoint, index;
    worldPoint[0] = world.x;
    worldPoint[1] = world.y;
    plane->WorldToIndex(worldPoint, index);
    out = Float2(float(index[0]), float(index[1]));
}

void GadgetRenderWindow::kova2dIndexToDisplay(const Float2& in, Float2& out) const {
    // Checked here as well, because kova2dIndexToWorld would return without filling world and the
    // second conversion would then write a meaningless out.
    if (!getToolkitRenderer()->GetCurrentWorldPlaneGeometry())
        return;
    Float2 world;
    kova2dIndexToWorld(in, world);
    kova2dWorldToDisplay(world, out);
}

// Uses the image's own spacing and height instead of the plane geometry, and flips y: with 512
// rows and 0.5 mm spacing, a world y of 56 becomes 512 - 112 = row 400. Out is untouched when the
// image is unusable.
void GadgetRenderWindow::kova2dWorldToIndex_PRESENTATION_STATES(const Float2& in, Float2& out) {
    const DatumExtImage* image = usableImage();
    if (!image)
        return;
    out = Float2(float(double(in.x) / image->spacing[0]),
                 float(double(image->extents[1]) - double(in.y) / image->spacing[1]));
}

void GadgetRenderWindow::kova2dIndexToDisplay_PRESENTATION_STATES(const Float2& in, Float2& out) {
    const DatumExtImage* image = usableImage();
    if (!image)
        return;
    // Exact reverse of the mapping above, so row 400 returns to (512 - 400) * 0.5 = 56 mm; both
    // must change together, or stored shapes would shift when drawn.
    const Float2 world(float(double(in.x) * image->spacing[0]),
                       float((double(image->extents[1]) - double(in.y)) * image->spacing[1]));
    kova2dWorldToDisplay(world, out);
}

void GadgetRenderWindow::kova2dGetDisplayedAreaInWorld(Rect& r) const {
    const kova::DisplayGeometry* display = getToolkitRenderer()->GetDisplayGeometry();
    const kova::Vector2D origin = display->GetOriginInMM();
    const kova::Vector2D size = display->GetSizeInMM();
    // No y flip here: the values are world millimetres with y upwards, so leftTop holds the
    // smaller y, the lower edge on screen.
    r.leftTop = Float2(float(origin[0]), float(origin[1]));
    r.rightBottom = Float2(float(origin[0] + size[0]), float(origin[1] + size[1]));
}

} // namespace qen
