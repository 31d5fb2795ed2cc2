// qen::View: construction, loading a data item with its parameters and access policy, the
// repository's slice questions and the coact toggle. The restore from a hanging item is in
// qenViewHanging.cpp.
#include "pellix-client/qenView.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetWheel.h"
#include "core/system/qenLogging.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetMessageOverlay.h"
#include "pellix-client/qenGadgetPresentationState.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetStructuredReport.h"
#include "pellix-client/qenLWPresetList.h"
#include "pellix-client/qenVRPresetList.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenRepository.h"

#include <cstring>

namespace qen {

namespace {

// The DICOM tag (0018,1063) Frame Time: a series that carries it plays as cine.
constexpr uint32_t TagFrameTime = 0x00181063;

// Dialog layout of the shell's user messages: the text with an OK button.
constexpr int MessageLayout = 5;

// An item without an image record gives false, so a caller that needs an image must test for it
// separately, as applyPolicy() does.
bool isStackOf2DImages(const Datum* datum) {
    const DatumExtImage* image = datum->ext->image.get();
    return image && (image->dimensionInterpretation == 1 || image->dimensionInterpretation == 2);
}

} // namespace

// The shell may be null: the view then has its gadgets, but the buttons that need the shell, its
// lists or its slice wheel stay unconnected. With a shell, its patient list, preset lists and
// slice wheel are fetched here, so they must exist before the first view is made.
View::View(ZadiviVavivu* shell)
    : m_shell(shell)
    , m_coactingSet(new ViewSet) {
    // A view is a member of exactly one set from the start, alone at first. slotToggleCoacting()
    // and the destructor rely on this when they erase the view from its set.
    m_coactingSet->m_views.push_back(this);
    m_container = new Gadget;
    m_renderWindow = new GadgetRenderWindow(this);
    m_container->insertChild(m_renderWindow.get());
    m_presentationStateOverlay = new GadgetPresentationState(this);
    m_container->insertChild(m_presentationStateOverlay.get());
    m_structuredReport = new GadgetStructuredReport(this);
    m_container->insertChild(m_structuredReport.get());
    m_annotationController = new AnnotationController(this);
    m_informationLayer = new GadgetInformationLayer(this);
    m_container->insertChild(m_informationLayer.get());

    GadgetInformationLayer* layer = m_informationLayer.get();
    layer->viewModeButton->signalClicked.connect(m_renderWindow.get(),
                                                 &GadgetRenderWindow::kovaSelectNextViewMode);
    if (shell) {
        layer->viewModeButton->signalClicked.connect(shell, &ZadiviVavivu::postAllUpdate);
        layer->splitButton->signalClicked.connect(shell, &ZadiviVavivu::slotAddView);
        layer->closeButton->signalClicked.connect(shell, &ZadiviVavivu::slotRemoveView);
        layer->closeButton->signalClicked.connect(shell, &ZadiviVavivu::slotToggleCineMode);
    }
    // Connected even without a shell, since the slot belongs to the view and copes with a missing
    // shell itself.
    layer->coactButton->signalClicked.connect(this, &View::slotToggleCoacting);
    if (shell) {
        layer->maximizeButton->signalClicked.connect(shell, &ZadiviVavivu::slotMaximizeView);
        layer->minimizeButton->signalClicked.connect(shell, &ZadiviVavivu::slotMinimizeView);
        layer->inboxButton->signalClicked.connect(shell->getPatientList(), &PatientList::selectInbox);
        layer->previousSeriesButton->signalClicked.connect(shell, &ZadiviVavivu::slotPrevSeries);
        layer->nextSeriesButton->signalClicked.connect(shell, &ZadiviVavivu::slotNextSeries);
        layer->nextPresentationStateButton->signalClicked.connect(shell,
                                                                  &ZadiviVavivu::slotNextPresentationState);
        layer->vrPresetsButton->signalClicked.connect(shell->getVRPresetList(), &VRPresetList::activate);
        layer->lwPresetsButton->signalClicked.connect(shell->getLWPresetList(), &LWPresetList::activate);
        m_renderWindow->signalWheelAcceleration.connect(shell->getSliceWheel(),
                                                        &GadgetWheel::slotExternalWheelAccelerate);
    }

    m_messageOverlay = new GadgetMessageOverlay;
    m_container->insertChild(m_messageOverlay.get());
}

View::~View() {
    // An item must never list a dead view as its user: the shell clears a view before it drops
    // it, and whatever it did not clear goes here.
    // Straight to the items: the shell may be on its way out.
    if (m_auxiliaryDatum)
        m_auxiliaryDatum->removeDatumUser(this);
    if (m_datum)
        m_datum->removeDatumUser(this);
    // The set holds plain pointers: the view leaves it before it goes.
    m_coactingSet->erase(this);
    // The members go in reverse order of declaration.
}

Datum* View::getDatum() const {
    return m_datum.get();
}

Datum* View::getAuxiliaryDatum() const {
    return m_auxiliaryDatum.get();
}

kova::DataNode* View::getDataNode() const {
    return m_datum ? m_datum->getDataNode() : nullptr;
}

// Null for a view without a shell. Callers must check it, except showPresentationState(), which
// setDatum() reaches only after its own check.
PellixViewerLogic* View::logic() const {
    return m_shell ? m_shell->getLogic() : nullptr;
}

// The counterpart of loadDatum() in setDatum(). Without a logic the view at least takes itself off
// the item's users. The item must not be null, and the caller clears its own member afterwards.
void View::unload(Datum* datum) {
    if (PellixViewerLogic* viewerLogic = logic())
        viewerLogic->unloadDatum(datum, this);
    else
        datum->removeDatumUser(this);
}

// Replaces what the view shows. The order is: release the old items, reset the permissions, check
// access, apply the policy, load, then set up the display from the parameters. A null item just
// empties the view. A presentation state takes a detour through showPresentationState(), which
// calls back here with the series it refers to.
void View::setDatum(Datum* datum, const ViewParameters& parameters) {
    // The arguments may be held only by this view (a parameter record of a member, the item
    // itself): keep both alive through the call.
    const SmartPointer<Datum> keep(datum);
    const ViewParameters given = parameters;

    // The auxiliary item goes first, even when the main item stays the same, so setting the same
    // series again without a state removes the state that was shown with it.
    if (m_auxiliaryDatum) {
        unload(m_auxiliaryDatum.get());
        m_auxiliaryDatum = nullptr;
    }
    // Only an item that already has its data node counts as shown. The same item without one runs
    // through the whole method again, so its load can be tried anew.
    if (m_datum && m_datum->getDataNode() && m_datum.get() == datum)
        return;

    // Everything is allowed again before the new item's policy is read. applyPolicy() only takes
    // permissions away, so without this reset the limits of the previous item would carry over.
    m_multipleViewsAllowed = m_mprAllowed = m_thickSlicesAllowed = true;
    m_measurementAllowed = m_levelWindowPresetsAllowed = true;
    if (m_shell)
        m_shell->postAllUpdate();
    m_renderWindow->postUpdate(true);
    m_annotationController->deselect();

    // A presentation state held in m_datum was not loaded through this member, since its branch
    // below returns before loadDatum(). It is therefore replaced without an unload.
    if (m_datum && !m_datum->ext->presentationState) {
        unload(m_datum.get());
        m_datum = nullptr;
    }
    m_datum = datum;
    if (!datum)
        return;

    const DatumExtDICOM* dicom = datum->ext->dicom.get();
    m_cineShown = dicom && !dicom->getExtraTagAsString(TagFrameTime).empty();
    m_cineRunning = false;

    PellixViewerLogic* viewerLogic = logic();
    // Without a logic or a local user the item stays set, but it is neither loaded nor marked as
    // viewed, and the parameters are not used.
    if (!viewerLogic || viewerLogic->m_localUserGUID == GUID())
        return;
    const GUID user = viewerLogic->m_localUserGUID;
    // The access check comes before the policy, the viewed mark and the load. On refusal nothing
    // has been loaded yet, so clearing the member is enough and no unload is needed.
    if (!datum->hasAccess(user)) {
        m_datum = nullptr;
        return;
    }
    applyPolicy(datum);
    datum->setAsViewedBy(user);

    if (datum->ext->presentationState) {
        showPresentationState(datum, given);
        return;
    }

    if (!viewerLogic->loadDatum(datum, this)) {
        m_datum = nullptr;
        return;
    }
    // A structured report is shown as text, so the view mode, level and window, slice and
    // auxiliary item given by the caller do not apply to it.
    if (datum->ext->structuredReport) {
        m_presentationLocked = true;
        m_structuredReport->setupText();
        return;
    }
    m_presentationLocked = (datum->flags & Datum::FlagSharedPresentationState) != 0;

    // A stack of 2D images is forced to mode 0 whatever the caller asks for. For other items -1
    // means no preference and lets leastUsedViewMode() choose.
    int viewMode = given.viewMode;
    if (isStackOf2DImages(datum))
        viewMode = 0;
    else if (viewMode == -1)
        viewMode = leastUsedViewMode(datum);
    m_renderWindow->setViewMode(viewMode);
    // The reset comes before the settings below, so that the displayed area, level and window,
    // slice and thickness given by the caller are applied on top of it.
    m_renderWindow->kovaResetAll();

    m_auxiliaryDatum = given.auxiliaryDatum;
    if (m_auxiliaryDatum)
        viewerLogic->loadDatum(m_auxiliaryDatum.get(), this);

    // An area with no width or no height means that none was given, which is how a default
    // rectangle leaves the window's own area in place.
    if (given.displayedArea.width() != 0 && given.displayedArea.height() != 0)
        m_renderWindow->setPendingDisplayedArea(given.displayedArea);
    // Either sign of zero counts as zero.
    if (given.level != 0 || given.window != 0)
        m_renderWindow->kovaSetLevelWindow(Float2(given.level, given.window));
    m_renderWindow->setPendingSlicePosition(given.slicePosition);
    // A negative value means that the caller gave no thickness; 0 is a real setting and is passed
    // on.
    if (given.thickSlices >= 0)
        m_renderWindow->kovaSetThickSlices(given.thickSlices);
}

// Unknown words are skipped, so a policy may hold entries that this view does not know. The flags
// are only ever cleared here, which is why setDatum() sets them to true beforehand.
void View::applyPolicy(Datum* datum) {
    if (const DatumExtPolicy* policy = datum->ext->policy.get()) {
        // Policy words are text elements one after another; the first element of another kind
        // ends them.
        int position = 0;
        while (const char* word = policy->policies.decodeElementAsCStr(position)) {
            if (std::strcmp(word, "disableMultiview") == 0)
                m_multipleViewsAllowed = false;
            else if (std::strcmp(word, "disableMPR") == 0)
                m_mprAllowed = false;
            else if (std::strcmp(word, "disableThickslices") == 0)
                m_thickSlicesAllowed = false;
            else if (std::strcmp(word, "disableMeasurements") == 0)
                m_measurementAllowed = false;
            else if (std::strcmp(word, "disableLevelWindowPresets") == 0)
                m_levelWindowPresetsAllowed = false;
        }
    }
    // This part runs with or without a policy record: thick slices also need an image that is
    // neither a 2D stack nor RGB8.
    const DatumExtImage* image = datum->ext->image.get();
    if (!image || isStackOf2DImages(datum) || image->internalFormat == DatumExtImage::FormatRGB8)
        m_thickSlicesAllowed = false;
}

// Counts the modes in which the other views show the same item and returns the least used one; a
// tie goes to the lowest number. If two others use mode 0 and one uses mode 1, the counts are 2,
// 1, 0, 0 and the result is 2. With no other view on the item it is 0.
int View::leastUsedViewMode(Datum* datum) const {
    int counts[4] = {};
    if (m_shell)
        for (const SmartPointer<View>& other : m_shell->getViews())
            if (other && other.get() != this && other->getDatum() == datum) {
                const int mode = other->m_renderWindow->kovaGetViewMode();
                if (mode >= 0 && mode < 4)
                    ++counts[mode];
            }
    int best = 0;
    for (int mode = 1; mode < 4; ++mode)
        if (counts[mode] < counts[best])
            best = mode;
    return best;
}

// Shows a state by showing its series with the state as auxiliary item. It runs inside setDatum()
// and calls it again, which replaces m_datum; the outer call's keep pointer holds the state alive
// meanwhile. The caller has already checked that there is a logic with a local user.
void View::showPresentationState(Datum* state, const ViewParameters& parameters) {
    PellixViewerLogic* viewerLogic = logic();
    Repository* repository = state->repository;
    SmartPointer<Datum> series;
    if (repository)
        series =
            repository->clientGetReferencedDatumForPresentationState(viewerLogic->m_localUserGUID, state);
    // A state that refers to a state (or to itself) is not followed: that would never end.
    const bool nested = m_presentationStateDepth > 0 || (series && series->ext->presentationState);
    // A missing series and a nested state both empty the view and show the same message; only the
    // nested case is logged.
    if (!series || nested) {
        if (nested)
            QEN_LOG_WARNING << "[PELLIX] presentation state refers to another presentation state";
        if (m_shell && m_shell->getMessageDialog())
            m_shell->getMessageDialog()->popup(tr("missing-series"), GadgetDialog::Layout(MessageLayout));
        setDatum(nullptr, ViewParameters());
        return;
    }

    // The state came from the archive or another user: its objects are made fit to draw
    // before the overlay reads them.
    state->ext->presentationState->sanitizeObjects();

    ViewParameters copy = parameters;
    // The depth is raised around the inner setDatum() calls, so a state met on that way is refused
    // above. Both branches must reach the decrement below, or later states would be refused as
    // nested.
    ++m_presentationStateDepth;
    // Fills in the slice, mode and thickness of the copy. If that fails, the series is still
    // shown, but with default parameters and without the state.
    if (!state->ext->presentationState->getReferencedSlices(series.get(), copy.slicePosition, copy.viewMode,
                                                            copy.thickSlices)) {
        m_messageOverlay->setMessage(tr("missing-slice"));
        setDatum(series.get(), ViewParameters());
    } else {
        const DatumExtPresentationState& presentation = *state->ext->presentationState;
        copy.auxiliaryDatum = state;
        // The four numbers are two corners: x and y the left top, z and w the right bottom.
        const Float4 area = presentation.getDisplayedAreaWorld(series.get());
        copy.displayedArea.leftTop = Float2(area.x, area.y);
        copy.displayedArea.rightBottom = Float2(area.z, area.w);
        copy.level = float(presentation.level);
        copy.window = float(presentation.window);
        setDatum(series.get(), copy);
    }
    --m_presentationStateDepth;
}

// Mode 0 counts slices from the other end than the render window does: with 40 slices, position 0
// is reported as 39 and position 39 as 0. Modes 1 and 2 pass the position on as it is, and any
// other mode has no slice and gives -1.
int View::DatumUserView_getSlice() {
    const int mode = m_renderWindow->kovaGetViewMode();
    if (mode == 1 || mode == 2)
        return m_renderWindow->kovaGetCurrentSlicePosition();
    if (mode == 0)
        return m_renderWindow->kovaGetNumberOfSlices() - m_renderWindow->kovaGetCurrentSlicePosition() - 1;
    return -1;
}

// For modes 0 to 2 the axis is 2 minus the mode. Other modes give -1, matching
// DatumUserView_getSlice().
int View::DatumUserView_getAxis() {
    switch (m_renderWindow->kovaGetViewMode()) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 2:
        return 0;
    default:
        return -1;
    }
}

bool View::isPresentationStatePossible() {
    return m_renderWindow->kovaGetViewMode() == 0;
}

void View::postRerender() {
    m_renderWindow->kovaPostRerender();
}

// Only marks the statistics as out of date; nothing is computed here. The marks are on the item's
// own annotations, so they are not limited to this view.
void View::forceRecomputeOfAnnotations() {
    if (!m_datum)
        return;
    for (const SmartPointer<DatumExtAnno>& annotation : m_datum->ext->annotations)
        if (annotation)
            annotation->statisticsDirty = true;
}

// Moves the view into the active view's set, or out of it when it is already there. With A active
// in {A} and B in {B}, the first toggle on B gives {A, B}, the second gives {A} and {B}. Toggling
// the active view itself always puts it in a new set of its own, and the others stay together.
void View::slotToggleCoacting() {
    View* active = m_shell ? m_shell->getActiveView() : nullptr;
    const SmartPointer<ViewSet> activeSet(active ? active->m_coactingSet : nullptr);
    // This pointer keeps the old set alive while the member is assigned anew. The view must leave
    // the old set before it joins another, or it would be listed in two.
    const SmartPointer<ViewSet> own = m_coactingSet;
    own->erase(this);
    if (!activeSet || own == activeSet) {
        m_coactingSet = new ViewSet;
        m_coactingSet->m_views.push_back(this);
    } else {
        m_coactingSet = activeSet;
        activeSet->m_views.push_back(this);
    }
}

} // namespace qen
