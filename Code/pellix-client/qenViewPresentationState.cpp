// qen::View: presentation states made from what the view shows: the slice, area and
// level/window of the transversal image, and the annotations of that slice turned into the
// state's graphic and text objects, saved as a new data item of the shown item's repository.
//
// The annotations that went into a saved state leave the shown item only once the state is in
// the repository: a save that fails keeps them editable. Annotation texts and patient values
// never reach a log line.
#include "core/rendering/qenBubbleActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetMessageOverlay.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenRepository.h"

namespace qen {

namespace {

using GraphicObject = DatumExtPresentationState::GraphicObject;
using TextObject = DatumExtPresentationState::TextObject;

// The text actor an annotation drew in that slot: a plain text actor, or a note's bubble text.
TextActor* drawnTextActor(const DatumExtAnno& annotation, int slot) {
    Object* object = annotation.renderObjects[slot].get();
    if (TextActor* text = dynamic_cast<TextActor*>(object))
        return text;
    if (BubbleActor* bubble = dynamic_cast<BubbleActor*>(object))
        return &bubble->m_text;
    return nullptr;
}

Float2 handle(const DatumExtAnno& annotation, size_t index) {
    return annotation.handles[index]->position;
}

} // namespace

DatumExtPresentationState* View::getExtPresentationState() const {
    return m_auxiliaryDatum ? m_auxiliaryDatum->ext->presentationState.get() : nullptr;
}

const char* View::presentationStateRefusal() const {
    const Datum* shown = m_datum.get();
    if (!shown)
        return nullptr;
    if (!shown->ext->dicom)
        return "key-image-without-dicom";
    // The state takes a copy of the series' policy, whose pool says where it goes: to the
    // archive as a key image, to the share pool as a shared view.
    if (!shown->ext->policy)
        return "key-image-without-policy";
    return nullptr;
}

const char* View::refusePresentationState() {
    const char* reason = presentationStateRefusal();
    if (reason)
        QEN_LOG_INFO << "[PELLIX] " << m_datum->asLogTag(false) << "no presentation state: the series has no "
                     << (m_datum->ext->dicom ? "policy" : "DICOM record");
    return reason;
}

SmartPointer<Datum> View::generatePresentationState(Rect& area) {
    Datum* shown = m_datum.get();
    if (!shown || presentationStateRefusal())
        return nullptr;
    PellixViewerLogic* viewerLogic = logic();
    if (!viewerLogic)
        return nullptr;

    SmartPointer<Datum> datum =
        shown->cloneMetaDataForAuthor(viewerLogic->m_localUserGUID, viewerLogic->getUserDisplayName());
    if (!datum || !datum->ext->dicom)
        return nullptr;
    datum->ext->dicom->modality = "PR";

    SmartPointer<DatumExtPresentationState> state(new DatumExtPresentationState);
    // A state saved from a state keeps what that one showed, through the objects' item forms.
    if (const DatumExtPresentationState* previous = getExtPresentationState()) {
        state->deserializeTextObjectsFromItem(previous->serializeTextObjectsToItem());
        state->deserializeGraphicObjectsFromItem(previous->serializeGraphicObjectsToItem());
    }

    const DatumExtDICOM& dicom = *shown->ext->dicom;
    state->referencedSeriesUID = dicom.seriesInstanceUID;
    state->referencedSopClassUid = dicom.sopClassUid;

    DatumExtPresentationState::Reference reference;
    reference.datumGUID = shown->datumGUID;
    reference.slice = m_renderWindow->kovaGetCurrentSlicePosition();
    reference.thickSlices = m_renderWindow->kovaGetThickSlices();
    reference.viewMode = m_renderWindow->kovaGetViewMode();
    state->qenReferences.push_back(reference);

    if (area.rightBottom.x - area.leftTop.x == 0) {
        Rect world;
        m_renderWindow->kova2dGetDisplayedAreaInWorld(world);
        m_renderWindow->kova2dWorldToIndex_PRESENTATION_STATES(world.leftTop, area.leftTop);
        m_renderWindow->kova2dWorldToIndex_PRESENTATION_STATES(world.rightBottom, area.rightBottom);
    }
    state->topLeftX = area.leftTop.x;
    state->topLeftY = area.leftTop.y;
    state->bottomRightX = area.rightBottom.x;
    state->bottomRightY = area.rightBottom.y;

    const Float2 levelWindow = m_renderWindow->kovaGetLevelWindow();
    state->level = levelWindow.x;
    state->window = levelWindow.y;

    datum->ext->presentationState = state;
    convertAnnotations(shown, state.get());
    // The state goes to the archive and to other users: it leaves in a shape they can read.
    state->sanitizeObjects();
    datum->increaseVersion(true);
    return datum;
}

SmartPointer<Datum> View::savePresentationState(String name, Rect& area) {
    Datum* shown = m_datum.get();
    if (!shown)
        return nullptr;
    const SmartPointer<Datum> keepShown(shown);
    if (const char* reason = refusePresentationState()) {
        m_messageOverlay->setMessage(tr(reason));
        return nullptr;
    }
    SmartPointer<Datum> datum = generatePresentationState(area);
    Repository* repository = shown->repository;
    PellixViewerLogic* viewerLogic = logic();
    if (!datum || !repository || !viewerLogic) {
        m_messageOverlay->setMessage(tr("presentation-state-save-error"));
        return nullptr;
    }
    const GUID user = viewerLogic->m_localUserGUID;
    datum->ext->presentationState->contentDescription = std::move(name);
    datum->datumGUID = internal::g_system->generateGUID();
    repository->addDatum(datum.get());
    datum->grantAccess(user);
    m_messageOverlay->setMessage(tr("presentation-state-saved"));
    datum->increaseVersion(true);
    datum->setUploadMetaUserGUID(user);
    datum->markForUpdateInStore();
    datum->setCreatorUser(user, viewerLogic->getUserDisplayName().c_str());

    // Only now that the state holds them do the converted annotations leave the series.
    removeAnnotationsOfShownSlice(shown);
    return datum;
}

bool View::isOnShownSlice(const DatumExtAnno& annotation) const {
    return annotation.slicePosition == m_renderWindow->kovaGetCurrentSlicePosition() &&
           annotation.viewMode == m_renderWindow->kovaGetViewMode();
}

void View::convertAnnotations(Datum* datum, DatumExtPresentationState* state) {
    if (!datum || !state)
        return;
    for (const SmartPointer<DatumExtAnno>& annotation : datum->ext->annotations)
        if (annotation && isOnShownSlice(*annotation))
            convertExtAnno(annotation.get(), state);
}

void View::removeAnnotationsOfShownSlice(Datum* datum) {
    bool removed = false;
    auto& annotations = datum->ext->annotations;
    for (auto it = annotations.begin(); it != annotations.end();) {
        if (*it && isOnShownSlice(**it)) {
            it = annotations.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        m_annotationController->deselect();
}

Float2 View::toPresentationState(const Float2& world) {
    Float2 out(NAN, NAN);
    m_renderWindow->kova2dWorldToIndex_PRESENTATION_STATES(world, out);
    return out;
}

void View::appendTextObject(DatumExtPresentationState* state, const String& text, const TextActor* actor,
                            const Float2& anchor) {
    TextObject object;
    object.text = text;
    if (!actor) {
        object.topLeft = object.bottomRight = toPresentationState(anchor);
    } else {
        // The actor's rectangle is on the screen; the render window counts from its own corner.
        const Float2 corner = m_renderWindow->getBounds().leftTop;
        Float2 world0, world1;
        m_renderWindow->kova2dDisplayToWorld(actor->m_bounds.leftTop - corner, world0);
        m_renderWindow->kova2dDisplayToWorld(actor->m_bounds.rightBottom - corner, world1);
        object.topLeft = toPresentationState(world0);
        object.bottomRight = toPresentationState(world1);
    }
    state->textObjects.push_back(std::move(object));
}

void View::convertExtAnno(DatumExtAnno* annotation, DatumExtPresentationState* state) {
    if (!annotation || !state)
        return;
    const DatumExtAnno& a = *annotation;
    if (a.handles.size() < size_t(DatumExtAnno::getHandleCount(a.type)) || a.handles.empty())
        return;
    for (const SmartPointer<DatumExtAnno::Handle>& h : a.handles)
        if (!h)
            return;

    auto graphic = [&](int32_t type, std::initializer_list<Float2> world) -> GraphicObject& {
        GraphicObject object;
        object.type = type;
        for (const Float2& point : world)
            object.points.push_back(toPresentationState(point));
        state->graphicObjects.push_back(std::move(object));
        return state->graphicObjects.back();
    };

    switch (a.type) {
    case DatumExtAnno::Note:
        appendTextObject(state, a.text, drawnTextActor(a, 0), handle(a, 0));
        break;
    case DatumExtAnno::Measurement: {
        graphic(DatumExtPresentationState::TypePolyline, {handle(a, 0), handle(a, 1)});
        TextObject text;
        text.text = String::format("%.2fmm", double(a.getLengthInMM()));
        text.topLeft = toPresentationState(handle(a, 0));
        text.bottomRight = toPresentationState(handle(a, 1));
        state->textObjects.push_back(std::move(text));
        break;
    }
    case DatumExtAnno::Arrow:
        graphic(DatumExtPresentationState::TypeArrow, {handle(a, 0), handle(a, 1)});
        break;
    case DatumExtAnno::Angle: {
        GraphicObject& object = graphic(DatumExtPresentationState::TypePointList,
                                        {handle(a, 0), handle(a, 1), handle(a, 0), handle(a, 2)});
        // The arc, as the drawing left it in world millimetres, one segment per pair.
        for (size_t i = 1; i < a.outline.size(); ++i) {
            object.points.push_back(toPresentationState(a.outline[i - 1]));
            object.points.push_back(toPresentationState(a.outline[i]));
        }
        appendTextObject(state, a.text, drawnTextActor(a, 0), handle(a, 0));
        break;
    }
    case DatumExtAnno::RegionOfInterest: {
        GraphicObject& object = graphic(DatumExtPresentationState::TypePointList, {});
        // The pixel outline is in index coordinates of the plane.
        for (const Float2& index : a.outline) {
            Float2 world(NAN, NAN);
            m_renderWindow->kova2dIndexToWorld(index, world);
            object.points.push_back(toPresentationState(world));
        }
        appendTextObject(state, a.text, drawnTextActor(a, 0), handle(a, 0));
        break;
    }
    case DatumExtAnno::RemoteAngle:
        graphic(DatumExtPresentationState::TypePointList,
                {handle(a, 0), handle(a, 1), handle(a, 2), handle(a, 3)});
        appendTextObject(state, a.text, drawnTextActor(a, 0), handle(a, 0));
        break;
    case DatumExtAnno::LengthRatio:
        graphic(DatumExtPresentationState::TypePointList,
                {handle(a, 0), handle(a, 1), handle(a, 2), handle(a, 3)});
        appendTextObject(state, a.extraText, drawnTextActor(a, 1), handle(a, 2));
        appendTextObject(state, a.text, drawnTextActor(a, 0), handle(a, 0));
        break;
    default:
        break;
    }
}

} // namespace qen
