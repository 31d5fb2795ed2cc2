// qen::GadgetPresentationState: the overlay's frame. Points of the state are image pixels of the
// referenced slice (rows from the top); the render window turns them into its own display
// pixels, and the gadget adds its top-left corner to reach the screen.
#include "pellix-client/qenGadgetPresentationState.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtPresentationState.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Null before the system exists, so callers check the result before reading sizes or fonts.
const Theme* theme() {
    System* system = internal::g_system;
    return system ? system->getTheme() : nullptr;
}

// False as soon as one coordinate is NaN or infinite.
bool isFinite(const Float2& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

GadgetPresentationState::GadgetPresentationState(View* view)
    : GadgetView(view) {}

GadgetPresentationState::~GadgetPresentationState() = default;

bool GadgetPresentationState::isShownSlice() const {
    View* view = getView();
    if (!view)
        return false;
    Datum* datum = view->getDatum();
    DatumExtPresentationState* state = view->getExtPresentationState();
    GadgetRenderWindow* window = view->getRenderWindow();
    if (!datum || !state || !window)
        return false;
    // The call fills all three values, and a false result means there is nothing to compare, so
    // the overlay stays hidden.
    int slice = -1, axis = -1, thickSlices = -1;
    if (!state->getReferencedSlices(datum, slice, axis, thickSlices))
        return false;
    // All three must match exactly. A state made for slice 12 on axis 0 disappears at slice 13,
    // and also on slice 12 once the thick-slab count differs.
    return slice == window->kovaGetCurrentSlicePosition() && axis == int(window->kovaGetViewMode()) &&
           thickSlices == window->kovaGetThickSlices();
}

void GadgetPresentationState::onRender(Renderer* renderer) {
    if (!renderer || !isShownSlice())
        return;
    const Rect& bounds = getBounds();
    // Keeps the drawing inside this view, since image points outside the visible part map beyond
    // its edges. Every path after this push must reach the popClip at the end, so a new early
    // return belongs above it.
    renderer->pushClip(IVec4<int>(int(std::lround(bounds.leftTop.x)), int(std::lround(bounds.leftTop.y)),
                                  int(std::lround(bounds.rightBottom.x)),
                                  int(std::lround(bounds.rightBottom.y))));
    // Done in every drawn frame because the actors hold screen positions, which go stale with each
    // zoom, pan or layout change.
    setupActors();
    if (!renderer->isClipEmpty())
        m_areaOutline.onRender(renderer);
    if (!renderer->isClipEmpty())
        m_graphics.onRender(renderer);
    // Texts come last so that they lie over the outline and the lines.
    for (TextActor& text : m_textActors)
        if (!renderer->isClipEmpty() && text.m_visible)
            text.onRender(renderer);
    renderer->popClip();
}

void GadgetPresentationState::setupActors() {
    setupGraphicObjectActor();

    View* view = getView();
    DatumExtPresentationState* state = view ? view->getExtPresentationState() : nullptr;
    GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr;
    if (state && window) {
        const Float2 corner = getBounds().leftTop;
        const Float4 area = state->getDisplayedAreaWorld(view->getDatum());
        Float2 a, b;
        window->kova2dWorldToDisplay(Float2(area.x, area.y), a);
        window->kova2dWorldToDisplay(Float2(area.z, area.w), b);
        // The mapped corners can arrive in either order, so minimum and maximum restore a proper
        // rectangle: a = (200, 50) and b = (40, 180) give (40, 50) to (200, 180), then shifted by
        // the gadget's corner.
        m_areaOutline.m_bounds = Rect{Float2(std::min(a.x, b.x), std::min(a.y, b.y)) + corner,
                                      Float2(std::max(a.x, b.x), std::max(a.y, b.y)) + corner};
        m_areaOutline.m_outline = true;
        m_areaOutline.m_color = ColorPreset::Primary;
        // Scales the alpha that the line above has just reset. Without that reset the outline
        // would fade further with every frame.
        m_areaOutline.m_color.w *= 0.7f;
    }

    setupTextActor();
}

void GadgetPresentationState::setupGraphicObjectActor() {
    // The actor outlives the frame, so the old points must go first or the list would grow with
    // each one.
    m_graphics.m_points.clear();
    m_graphics.m_shadow = true;
    m_graphics.m_color = ColorPreset::Primary;
    m_graphics.m_mode = PrimActor::ModeLines;

    View* view = getView();
    DatumExtPresentationState* state = view ? view->getExtPresentationState() : nullptr;
    GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr;
    if (!state || !window)
        return;

    // An arrow head keeps the theme's size A on the screen whatever the zoom: its length in
    // image pixels is A over the screen size of one image pixel.
    const Theme* t = theme();
    const float sizeA = t ? float(t->m_sizeA) : 0.0f;
    // Mapping the pixels (0, 0) and (1, 1) measures the zoom per axis. With origin (10, 10), unit
    // (12, 12) and a size A of 40, an arrow head is 40 / 2 = 20 image pixels long, which the
    // conversion below turns back into 40 on the screen.
    Float2 origin, unit;
    window->kova2dIndexToDisplay_PRESENTATION_STATES(Float2(0, 0), origin);
    window->kova2dIndexToDisplay_PRESENTATION_STATES(Float2(1, 1), unit);
    const Float2 arrowSize(sizeA / (unit.x - origin.x), sizeA / (unit.y - origin.y));

    // A copy per object: the stored object keeps its cache as it came.
    DatumExtPresentationState::GraphicObject copy;
    // The copy is reused between passes, so its type, points and cached points are all overwritten
    // before the calculation; a field left out would carry over from the previous object.
    for (const DatumExtPresentationState::GraphicObject& object : state->graphicObjects) {
        copy.type = object.type;
        copy.points = object.points;
        copy.cachedPoints = object.cachedPoints;
        copy.calculateCachedPoints(arrowSize);
        m_graphics.m_points.insert(m_graphics.m_points.end(), copy.cachedPoints.begin(),
                                   copy.cachedPoints.end());
    }

    const Float2 corner = getBounds().leftTop;
    // Runs once, after all objects are collected: up to here the points are image pixels, and each
    // is replaced in place by its screen position.
    for (Float2& point : m_graphics.m_points) {
        Float2 display(NAN, NAN);
        window->kova2dIndexToDisplay_PRESENTATION_STATES(point, display);
        point = display + corner;
    }
}

void GadgetPresentationState::setupTextActor() {
    View* view = getView();
    DatumExtPresentationState* state = view ? view->getExtPresentationState() : nullptr;
    GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr;
    // Without a state the count is 0, which drops the texts of an earlier one.
    const size_t count = state ? state->textObjects.size() : 0;
    // Grown by copies of a fresh actor, shrunk from the end.
    m_textActors.resize(count);
    if (!state || !window)
        return;

    const Theme* t = theme();
    const Float2 corner = getBounds().leftTop;
    for (size_t i = 0; i < count; ++i) {
        const DatumExtPresentationState::TextObject& object = state->textObjects[i];
        // Actors are matched to text objects by index alone and may have shown another text
        // before, so each property is set again.
        TextActor& text = m_textActors[i];
        text.setText(object.text.c_str());
        text.m_color = ColorPreset::Primary;
        if (t)
            text.setFont(t->m_fontSmall.get());
        text.m_shadow = true;
        text.setHorizontalAlign(TextActor::AlignCenter);
        text.setVerticalAlign(TextActor::AlignCenter);
        // Starting from NaN means that a corner the conversion leaves unset fails the finite check
        // below instead of passing as (0, 0).
        Float2 a(NAN, NAN), b(NAN, NAN);
        window->kova2dIndexToDisplay_PRESENTATION_STATES(object.topLeft, a);
        window->kova2dIndexToDisplay_PRESENTATION_STATES(object.bottomRight, b);
        // A box that is no place on the screen draws nothing.
        text.m_visible = isFinite(a) && isFinite(b);
        // A hidden actor keeps its former bounds, which does no harm because onRender skips it;
        // visibility is decided afresh on each rebuild.
        if (text.m_visible)
            text.setBounds(Rect{a + corner, b + corner});
    }
}

} // namespace qen
