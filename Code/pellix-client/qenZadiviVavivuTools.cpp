// qen::ZadiviVavivu's tools and view commands: the tools menu's three drag tools (level/window,
// panning, thick slabs) and the commands that buttons and menu entries run on the active view:
// cine, zoom modes, annotations, the information-layer switch and the level/window shortcuts.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenTool.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewSet.h"
#include "repo/qenDatumExtAnno.h"

#include <cmath>

namespace qen {

namespace {

// The view mode in which annotations are not drawn.
constexpr int ViewMode3D = 3;
// The drag step per pixel of the level/window tool, and the step beyond which it grows quadratically.
constexpr float LevelWindowPerPixel = 0.125f;
// The most slabs a drag reaches.
constexpr int MaxThickSlices = 5;

bool isFinite(const Float2& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

Float2 movement(const TouchButton* touch) {
    return touch ? touch->position - touch->previousPosition : Float2(0, 0);
}

float boosted(float d) {
    return std::abs(d) > 1 ? std::abs(d) * d : d;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Tools

Tool* ZadiviVavivu::addTool(int row, const char* text, const char* icon, const char* help) {
    SmartPointer<Tool> tool(new Tool);
    tool->name = text ? text : "";
    m_tools.push_back(tool);
    tool->menuEntry = m_toolsMenu->addEntry(row, text, icon, help);
    // The same sprite the entry loaded by name.
    tool->icon = tool->menuEntry->m_icon ? tool->menuEntry->m_icon->m_sprite : nullptr;
    tool->menuEntry->signalClicked.connectUserData(this, &ZadiviVavivu::slotSetActiveTool, tool.get());
    return tool.get();
}

void ZadiviVavivu::slotSetActiveTool(Tool*& tool) {
    m_activeTool = tool;
    if (tool && m_toolButton && m_toolButton->m_icon)
        m_toolButton->m_icon->m_sprite = tool->icon;
}

Float2 ZadiviVavivu::levelWindowDelta(const Float2& movement) {
    // Computed in float: a step that is not finite (or overflows) changes nothing.
    const Float2 delta(boosted(movement.x * LevelWindowPerPixel), boosted(movement.y * LevelWindowPerPixel));
    return isFinite(movement) && isFinite(delta) ? delta : Float2(0, 0);
}

void ZadiviVavivu::slotToolLevelWindow(View*, TouchButton* touch) {
    // The active view's whole set follows, whichever of its views the finger is on.
    ViewSet* set = m_activeView ? m_activeView->getCoactingSet() : nullptr;
    const Float2 d = movement(touch);
    if (!set || !isFinite(d))
        return;
    const Float2 delta = levelWindowDelta(d);
    for (View* view : set->m_views)
        if (GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr)
            window->kovaRelativeAdjustLevelWindow(delta);
}

void ZadiviVavivu::slotToolMove(View* view, TouchButton* touch) {
    GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr;
    const Float2 d = movement(touch);
    // A movement that is no number would leave the display geometry's origin undefined.
    if (window && isFinite(d) && (d.x != 0 || d.y != 0))
        window->kova2dMoveByPixels(d);
}

void ZadiviVavivu::slotToolThickSlices(View*, TouchButton* touch) {
    ViewSet* set = m_activeView ? m_activeView->getCoactingSet() : nullptr;
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    const float c = theme ? float(theme->m_sizeC) : 0.0f;
    if (!set || !touch || !(c > 0) || !std::isfinite(touch->position.y) ||
        !std::isfinite(touch->previousPosition.y))
        return;
    // Grid rows crossed in this frame; taken in floating point, so no position overflows an int.
    const double rows =
        std::trunc(double(touch->position.y) / c) - std::trunc(double(touch->previousPosition.y) / c);
    if (std::abs(rows) < 1)
        return;
    for (View* view : set->m_views) {
        GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr;
        if (!window)
            continue;
        const int n = window->kovaGetThickSlices();
        // One slab per frame however many rows the finger crossed; below 1 switches slabs off.
        const int next = rows > 0 ? (n < MaxThickSlices ? n + 1 : n) : (n >= 0 ? n - 1 : n);
        window->kovaSetThickSlices(next);
    }
}

// ------------------------------------------------------------------------------------------------
// View commands

void ZadiviVavivu::slotToggleCineMode() {
    if (!m_activeView)
        return;
    // The timeline or the wheel follows in the next interface update.
    m_activeView->setCineShown(!m_activeView->isCineShown());
    m_activeView->setCineRunning(false);
}

void ZadiviVavivu::stopDicomCinePlaying() {
    if (m_activeView)
        m_activeView->setCineRunning(false);
}

int ZadiviVavivu::nextZoomMode(int mode) {
    switch (mode) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    case 4:
        return 3;
    default:
        return 0;
    }
}

const char* ZadiviVavivu::zoomModeIcon(int mode) {
    switch (mode) {
    case 1:
        return "icon-zoom-1to1.png";
    case 2:
        return "icon-zoom-1to2.png";
    case 3:
        return "icon-zoom-real.png";
    case 4:
        return "icon-zoom-1to4.png";
    default:
        return "icon-zoom-free.png";
    }
}

void ZadiviVavivu::slotToggleZoomMode() {
    GadgetRenderWindow* window = m_activeView ? m_activeView->getRenderWindow() : nullptr;
    if (!window)
        return;
    const int mode = nextZoomMode(window->getZoomMode());
    window->setZoomMode(mode);
    m_zoomIcon = zoomModeIcon(mode);
    if (m_zoomEntry && m_zoomEntry->m_icon)
        m_zoomEntry->m_icon->setSprite(m_zoomIcon);
    // The image node's interpolation changes with the mode: every scene is built again.
    postAllUpdate();
}

void ZadiviVavivu::slotAddAnnotation(int& kind) {
    stopDicomCinePlaying();
    GadgetRenderWindow* window = m_activeView ? m_activeView->getRenderWindow() : nullptr;
    AnnotationController* annotations = m_activeView ? m_activeView->getAnnotationController() : nullptr;
    if (window && annotations && window->kovaGetViewMode() != ViewMode3D)
        annotations->addAnnotation(DatumExtAnno::Type(kind));
}

void ZadiviVavivu::slotDeleteAnnotation() {
    if (AnnotationController* annotations = m_activeView ? m_activeView->getAnnotationController() : nullptr)
        annotations->slotDeleteSelectedAnnotation();
}

void ZadiviVavivu::slotSwitchInformationLayer() {
    m_informationLayer = m_informationLayer ? 0 : 1;
}

void ZadiviVavivu::slotLWPDefaultPressed() {
    if (GadgetRenderWindow* window = m_activeView ? m_activeView->getRenderWindow() : nullptr)
        window->kovaSetLevelWindowPreset(false, false);
}

void ZadiviVavivu::slotLWPFullPressed() {
    if (GadgetRenderWindow* window = m_activeView ? m_activeView->getRenderWindow() : nullptr)
        window->kovaSetLevelWindowPreset(true, false);
}

void ZadiviVavivu::slotLWPFullInvertPressed() {
    if (GadgetRenderWindow* window = m_activeView ? m_activeView->getRenderWindow() : nullptr)
        window->kovaSetLevelWindowPreset(true, true);
}

} // namespace qen
