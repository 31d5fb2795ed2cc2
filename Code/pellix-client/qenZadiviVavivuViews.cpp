// qen::ZadiviVavivu: view management. Which view is active, adding, closing and maximising views,
// loading an inbox item into the active view's set, series and slice stepping through that set,
// and the bookkeeping other screens call (rebuilds, resets, deleting an item, quick hangings).
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetMaximize.h"
#include "core/gui/qenGadgetWheel.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenAnnotationList.h"
#include "pellix-client/qenGadgetMessageOverlay.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetTimeline.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenRepository.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qen {

namespace {

// The overlay texts of the quick hanging; the user sees them as they are.
constexpr const char* HangingLoaded = "Hanging loaded";
constexpr const char* HangingSaved = "Hanging saved";
constexpr const char* HangingNotSaved = "Hanging NOT saved";

int viewLimit() {
    Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    return theme ? theme->m_maxViews : 0;
}

void deselectAnnotation(View* view) {
    if (view && view->getAnnotationController())
        view->getAnnotationController()->deselect();
}

// The views of the active view's set in set order, copied: loading an item can change the set's
// list (a view leaving the list takes itself out of its set).
Vector<View*> setOf(View* active) {
    Vector<View*> views;
    if (active && active->getCoactingSet())
        views = active->getCoactingSet()->m_views;
    return views;
}

// The message overlay of the view shows text now and the next frames are drawn (the overlay
// stamps the change with the frame time).
void showNotice(View* view, const char* text) {
    if (GadgetMessageOverlay* overlay = view->getMessageOverlay())
        overlay->setMessage(text);
}

} // namespace

void ZadiviVavivu::setActiveView(View* view) {
    if (view == m_activeView)
        return;
    deselectAnnotation(m_activeView);
    m_activeView = view;
    m_annotationList->markForRefresh();
}

void ZadiviVavivu::loadDatum(Datum* datum) {
    // The set's views may be the item's only holders through this call.
    const SmartPointer<Datum> keep(datum);
    for (View* view : setOf(m_activeView))
        view->setDatum(datum, View::ViewParameters());
    m_annotationList->deactivate();
}

void ZadiviVavivu::slotAddView() {
    if (int(m_views.size()) >= viewLimit() || !m_activeView)
        return;
    View* active = m_activeView;
    GadgetRenderWindow* activeWindow = active->getRenderWindow();

    SmartPointer<View> view(new View(this));
    m_views.push_back(view);
    m_viewArea->insertChild(view->getGUI());

    View::ViewParameters parameters;
    parameters.viewMode = activeWindow->kovaGetViewMode();
    parameters.slicePosition = activeWindow->kovaGetCurrentSlicePosition();
    parameters.level = activeWindow->getLevel();
    parameters.window = activeWindow->getWindow();
    parameters.thickSlices = activeWindow->kovaGetThickSlices();
    parameters.auxiliaryDatum = active->getAuxiliaryDatum();
    view->setDatum(active->getDatum(), parameters);

    m_timeline->getSlider()->signalPositionChanged.connect(view.get(), &View::slotSetTime);
    postAllUpdate();
}

void ZadiviVavivu::slotRemoveView() {
    // Deferred: the touch that pressed the view's close button is still being handled.
    internal::g_system->deferredMainThreadCall.add(this, &ZadiviVavivu::closeActiveView);
}

void ZadiviVavivu::closeActiveView() {
    closeView(m_activeView);
}

void ZadiviVavivu::closeView(View* view) {
    // Only a view of the list: anything else would be erased from a list that never held it
    // and could leave no view active.
    auto listed = std::find_if(m_views.begin(), m_views.end(),
                               [view](const SmartPointer<View>& v) { return v.get() == view; });
    if (!view || listed == m_views.end())
        return;
    // Held through the close: the list's reference goes below.
    const SmartPointer<View> keep(view);

    view->setDatum(nullptr, View::ViewParameters());
    if (m_views.size() == 1) {
        // The last view stays, empty, and the inbox shows at once.
        Gadget* inbox = m_patientList->getGUI();
        if (auto* animated = dynamic_cast<GadgetAnimColor*>(inbox))
            animated->setActiveSkipAnim(true);
        else
            inbox->activate();
        m_patientList->selectInbox();
        return;
    }

    if (view == m_activeView) {
        deselectAnnotation(view);
        m_activeView = nullptr;
        m_annotationList->markForRefresh();
    }
    if (m_maximiser->m_overlay.get() == view->getGUI())
        m_maximiser->setOverlay(nullptr);
    m_viewArea->removeChild(view->getGUI());
    if (ViewSet* set = view->getCoactingSet())
        set->erase(view);

    // Looked up again: unloading may have changed the list.
    listed = std::find_if(m_views.begin(), m_views.end(),
                          [view](const SmartPointer<View>& v) { return v.get() == view; });
    if (listed != m_views.end())
        m_views.erase(listed);
    if (!m_activeView && !m_views.empty())
        setActiveView(m_views.front().get());
    postAllUpdate();

    // A caller further up this step (a touch, a button) may still use the view.
    view->takeTimedReference();
}

void ZadiviVavivu::closeAllViews() {
    while (m_activeView && (m_activeView->getDatum() || m_views.size() > 1)) {
        const size_t before = m_views.size();
        closeView(m_activeView);
        // The last view, cleared, ends the loop; so does a view that would not unload.
        if (m_views.size() == before && (m_views.size() > 1 || m_activeView->getDatum()))
            break;
    }
}

void ZadiviVavivu::resetAll() {
    closeAllViews();
    m_patientList->resetAll();
    m_informationLayer = 1;
    Tool* tool = m_defaultTool;
    slotSetActiveTool(tool);
    if (m_environmentWarning)
        m_environmentWarning->deactivate();
}

void ZadiviVavivu::slotMaximizeView() {
    if (m_activeView)
        m_maximiser->setOverlay(m_activeView->getGUI());
}

void ZadiviVavivu::slotMinimizeView() {
    m_maximiser->setOverlay(nullptr);
}

void ZadiviVavivu::stepSeries(bool forward) {
    const GUID user = m_logic->m_localUserGUID;
    Repository* repository = m_logic->m_repository.get();
    for (View* view : setOf(m_activeView)) {
        Datum* shown = view->getDatum();
        if (!shown)
            continue;
        Datum* found =
            forward ? m_patientList->findNextSeries(shown, user) : m_patientList->findPrevSeries(shown, user);
        Datum* next = found && repository ? repository->getDatum(found->datumGUID) : nullptr;
        if (!next || !next->hasAccess(user))
            continue;
        View::ViewParameters parameters;
        parameters.viewMode = view->getRenderWindow()->kovaGetViewMode();
        view->setDatum(next, parameters);
    }
}

void ZadiviVavivu::slotNextSeries() {
    stepSeries(true);
}

void ZadiviVavivu::slotPrevSeries() {
    stepSeries(false);
}

Vector<View*> ZadiviVavivu::slicePropagationViews() const {
    Vector<View*> moved;
    View* active = m_activeView;
    if (!active)
        return moved;
    const int activeMode = active->getRenderWindow()->kovaGetViewMode();
    for (View* view : setOf(active)) {
        // The same item in another mode shows this plane through its cross lines instead.
        if (view == active || view->getDatum() != active->getDatum() ||
            view->getRenderWindow()->kovaGetViewMode() == activeMode)
            moved.push_back(view);
    }
    return moved;
}

void ZadiviVavivu::slotSliceStep(int step) {
    bool movedAny = false;
    for (View* view : slicePropagationViews()) {
        deselectAnnotation(view);
        if (view->getRenderWindow()->kovaAdjustCurrentSlicePosition(step))
            movedAny = true;
    }
    if (!movedAny && m_sliceWheel)
        m_sliceWheel->stopWheel(false);
}

void ZadiviVavivu::slotAbsoluteSlice(float total, float from, float to) {
    (void)total;
    (void)to;
    // A broken scrollbar value must not become an undefined integer conversion.
    if (!m_activeView || !std::isfinite(from))
        return;
    const double target = std::clamp(std::trunc(double(from)), double(INT_MIN), double(INT_MAX));
    const double delta = target - double(m_activeView->getRenderWindow()->kovaGetCurrentSlicePosition());
    const int step = int(std::clamp(delta, double(INT_MIN), double(INT_MAX)));
    for (View* view : slicePropagationViews()) {
        deselectAnnotation(view);
        view->getRenderWindow()->kovaAdjustCurrentSlicePosition(step);
    }
}

void ZadiviVavivu::postAllUpdate() {
    for (const SmartPointer<View>& view : m_views)
        if (view && view->getRenderWindow())
            view->getRenderWindow()->postUpdate(false);
}

void ZadiviVavivu::resetViews(unsigned int) {
    for (const SmartPointer<View>& view : m_views)
        if (view && view->getRenderWindow())
            view->getRenderWindow()->kovaSelectViewMode(view->getRenderWindow()->kovaGetViewMode());
}

void ZadiviVavivu::deleteDatum(Datum* datum) {
    if (!datum)
        return;
    const SmartPointer<Datum> keep(datum);
    slotAboutToDelete(datum);
    m_logic->deleteImageLocal(datum);
}

void ZadiviVavivu::slotNeedRerender(Datum* datum) {
    for (const SmartPointer<View>& view : m_views)
        if (view && datum && view->getDatum() == datum)
            view->postRerender();
}

void ZadiviVavivu::slotLoadQuickHanging(const Item* hanging) {
    if (!hanging || !m_activeView)
        return;
    // Held: the restore may change which views exist.
    const SmartPointer<View> active(m_activeView);
    active->deserializeFromItem(*hanging);
    showNotice(active.get(), HangingLoaded);
}

void ZadiviVavivu::slotSaveQuickHanging(bool saved) {
    if (m_activeView)
        showNotice(m_activeView, saved ? HangingSaved : HangingNotSaved);
}

} // namespace qen
