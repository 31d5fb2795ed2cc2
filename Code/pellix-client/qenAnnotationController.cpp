// qen::AnnotationController: adding, naming, selecting and deleting the annotations of a view's
// shown item, and the state of the shell's annotation buttons. Handles are placed in view pixels
// and stored in world millimetres through the display geometry of the view's 2D renderer.
#include "pellix-client/qenAnnotationController.h"

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/rendering/qenPrimActor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenAnnotationList.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "repo/qenDatum.h"

#include <cmath>

namespace qen {

// Creates annotations in the middle of the visible slice and manages their selection, naming and
// removal. Positions are laid out in view pixels, converted to world coordinates by the display
// geometry and stored in the annotation with its slice and view mode, so selecting it later can
// bring that slice back. The shown item's list owns the annotations, while the controller keeps
// only a weak selection. Each change to that list first marks the shell's annotation list window
// for a refresh.
WeakPointer<Sprite> AnnotationController::s_spriteTouchHandle;

namespace {

// The translation key of each kind's name, by type 1-7.
const char* nameKey(DatumExtAnno::Type type) {
    switch (type) {
    case DatumExtAnno::Note:
        return "note";
    case DatumExtAnno::Measurement:
        return "measurement";
    case DatumExtAnno::Arrow:
        return "arrow";
    case DatumExtAnno::Angle:
        return "angle";
    case DatumExtAnno::RegionOfInterest:
        return "roi-single-line";
    case DatumExtAnno::RemoteAngle:
        return "remote-angle-single-line";
    case DatumExtAnno::LengthRatio:
        return "length-ratio-single-line";
    }
    // Reached by a value outside the enumerators; addAnnotation takes the null as an unsupported
    // type and adds nothing.
    return nullptr;
}

} // namespace

AnnotationController::AnnotationController(View* owner)
    : view(owner) {
    const char* placeholder = tr("insert-note");
    placeholderText = placeholder ? placeholder : "";
    if (System* system = internal::g_system)
        s_spriteTouchHandle = system->getSprite("icon-measurement-handle.png");
}

AnnotationController::~AnnotationController() = default;

Datum* AnnotationController::datum() const {
    View* owner = view.get();
    return owner ? owner->getDatum() : nullptr;
}

// Looked up afresh on each call, as the view, its window or the renderer may be absent; callers
// must handle null.
kova::DisplayGeometry* AnnotationController::display() const {
    View* owner = view.get();
    GadgetRenderWindow* window = owner ? owner->getRenderWindow() : nullptr;
    kova::VtkPropRenderer* renderer = window ? window->getToolkitRenderer() : nullptr;
    return renderer ? renderer->GetDisplayGeometry() : nullptr;
}

bool AnnotationController::isOnShownSlice(const DatumExtAnno& annotation) const {
    View* owner = view.get();
    GadgetRenderWindow* window = owner ? owner->getRenderWindow() : nullptr;
    // Both comparisons are exact, which works because addAnnotation stores the window's own values
    // and select hands the same ones back.
    return window && annotation.viewMode == window->kovaGetViewMode() &&
           annotation.slicePosition == window->kovaGetCurrentSlicePosition();
}

Float2 AnnotationController::screenPoint(const Float2& world) const {
    const kova::DisplayGeometry* geometry = display();
    if (!geometry)
        return Float2(NAN, NAN);
    kova::Point2D inMM, at;
    inMM[0] = world.x;
    inMM[1] = world.y;
    geometry->WorldToDisplay(inMM, at);
    const float height = float(geometry->GetDisplayHeight());
    // Display y grows upwards and screen y downwards, hence the flip. With a height of 400 and an
    // origin of (100, 50), display point (20, 300) becomes screen point (120, 150).
    return Float2(float(at[0]) + origin.x, height - float(at[1]) + origin.y);
}

Float2 AnnotationController::worldPoint(const Float2& screen) const {
    const kova::DisplayGeometry* geometry = display();
    if (!geometry)
        return Float2(NAN, NAN);
    const float height = float(geometry->GetDisplayHeight());
    kova::Point2D at, inMM;
    at[0] = screen.x - origin.x;
    // Undoes the flip in screenPoint: with height 400 and origin y 50, screen y 150 gives display
    // y 300 again.
    at[1] = height - (screen.y - origin.y);
    geometry->DisplayToWorld(at, inMM);
    return Float2(float(inMM[0]), float(inMM[1]));
}

void AnnotationController::markAnnotationListForRebuild() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    if (AnnotationList* list = shell ? shell->getAnnotationList() : nullptr)
        list->markForRefresh();
}

void AnnotationController::removeFromList(Datum* datum, DatumExtAnno* annotation) {
    List<SmartPointer<DatumExtAnno>>& list = datum->ext->annotations;
    for (auto entry = list.begin(); entry != list.end(); ++entry) {
        if (entry->get() == annotation) {
            list.erase(entry);
            // Stops at once because erasing invalidates the iterator. The list's reference goes
            // with the entry, so a caller that still needs the annotation must hold its own.
            return;
        }
    }
}

// Gaps are reused: with "Arrow 1" and "Arrow 3" present the result is "Arrow 2". The search ends
// because a finite list can take only finitely many numbers.
String AnnotationController::uniqueName(const Datum* datum, const String& base) {
    for (int n = 1;; ++n) {
        const String name = base + String::format(" %d", n);
        // std::string's comparison is byte-wise: no collation, no case folding.
        bool taken = false;
        for (const SmartPointer<DatumExtAnno>& each : datum->ext->annotations)
            taken = taken || each->name == name;
        if (!taken)
            return name;
    }
}

void AnnotationController::addAnnotation(DatumExtAnno::Type type) {
    Datum* shown = datum();
    if (!shown)
        return;
    const char* key = nameKey(type);
    if (!key) {
        QEN_LOG_ERROR << "annotation type not supported";
        return;
    }
    // Not null here, since datum() finds an item only through a live view.
    View* owner = view.get();
    GadgetRenderWindow* window = owner->getRenderWindow();
    kova::DisplayGeometry* geometry = display();
    if (!window || !geometry)
        return;

    const float W = float(geometry->GetDisplayWidth());
    const float H = float(geometry->GetDisplayHeight());
    const float cx = W * 0.5f;
    const float cy = H * 0.5f;
    // Handles spread along the longer side only. A 600 by 400 view gives dx 100 and dy 0, so a
    // measurement runs from (200, 200) to (400, 200).
    const float dx = W > H ? W * (1.0f / 6.0f) : 0.0f;
    const float dy = W > H ? 0.0f : H * (1.0f / 6.0f);

    SmartPointer<DatumExtAnno> annotation(new DatumExtAnno(type));
    annotation->slicePosition = window->kovaGetCurrentSlicePosition();
    annotation->viewMode = window->kovaGetViewMode();

    // A view point (x, y down) is the display point (x, H - y).
    auto place = [&](size_t handle, float x, float y) {
        // The annotation's own handle count is the limit; an index beyond it is ignored.
        if (handle >= annotation->handles.size())
            return;
        kova::Point2D at, world;
        at[0] = x;
        // Only the flip is needed: these points are relative to the view, so origin plays no part
        // as it does in worldPoint.
        at[1] = H - y;
        geometry->DisplayToWorld(at, world);
        annotation->handles[handle]->position = Float2(float(world[0]), float(world[1]));
    };
    switch (type) {
    case DatumExtAnno::Note:
        place(0, cx, cy);
        break;
    case DatumExtAnno::Measurement:
    case DatumExtAnno::Arrow:
        place(0, cx - dx, cy - dy);
        place(1, cx + dx, cy + dy);
        break;
    case DatumExtAnno::Angle:
        // In a 600 by 400 view s is 40, which puts handle 0 at (200, 200) and the other two at
        // (400, 240) and (400, 160). The portrait branch turns the figure upright, with handle 0
        // at the bottom.
        if (W >= H) {
            const float s = H * 0.1f;
            place(0, cx - dx, cy - dy);
            place(1, cx + dx, cy + dy + s);
            place(2, cx + dx, cy + dy - s);
        } else {
            const float s = W * 0.1f;
            place(0, cx + dx, cy + dy);
            place(1, cx - dx + s, cy - dy);
            place(2, cx - dx - s, cy - dy);
        }
        break;
    case DatumExtAnno::RegionOfInterest:
        place(0, cx, cy);
        // The two outer handles lie a sixth of the width right of the centre and a sixth of the
        // height above it: in a 600 by 400 view, (400, 200) and (300, 133.3).
        place(1, W * (2.0f / 3.0f), cy);
        place(2, cx, H * (1.0f / 3.0f));
        annotation->statisticsDirty = true;
        break;
    case DatumExtAnno::RemoteAngle:
    case DatumExtAnno::LengthRatio:
        // Handles 0 and 1 form one line, 2 and 3 a parallel one, 2s apart. At 600 by 400 they run
        // from x 200 to 400 at y 160 and y 240; at 400 by 600 they stand at x 160 and x 240.
        if (W >= H) {
            const float s = H * 0.1f;
            place(0, cx - dx, cy - dy - s);
            place(1, cx + dx, cy + dy - s);
            place(2, cx - dx, cy - dy + s);
            place(3, cx + dx, cy + dy + s);
        } else {
            const float s = W * 0.1f;
            place(0, cx + dx - s, cy + dy);
            place(1, cx - dx - s, cy - dy);
            place(2, cx + dx + s, cy + dy);
            place(3, cx - dx + s, cy - dy);
        }
        break;
    }

    const char* base = tr(key);
    annotation->name = uniqueName(shown, base ? String(base) : String());
    markAnnotationListForRebuild();
    shown->ext->annotations.push_back(annotation);
    // The selection is weak, so it is the list's reference that keeps the annotation alive once
    // this method returns.
    selected = annotation.get();
    // A new note is there to be written: typing goes into it at once, as after a double tap.
    if (type == DatumExtAnno::Note)
        openNoteKeyboard(*annotation);
}

void AnnotationController::select(DatumExtAnno* annotation) {
    Datum* shown = datum();
    if (!shown || !annotation)
        return;
    // Only addresses are compared, so the pointer is not dereferenced until it is known to be in
    // the shown item's list.
    bool listed = false;
    for (const SmartPointer<DatumExtAnno>& each : shown->ext->annotations)
        listed = listed || each.get() == annotation;
    if (!listed)
        return;
    selected = annotation;
    if (GadgetRenderWindow* window = view->getRenderWindow()) {
        // The view mode goes first because the stored slice position was read in that mode.
        window->kovaSelectViewMode(annotation->viewMode);
        window->kovaSetCurrentSlicePosition(annotation->slicePosition);
    }
}

void AnnotationController::deselect() {
    if (!selected)
        return;
    selected = nullptr;
    if (System* system = internal::g_system)
        system->hideKeyboard(this);
}

void AnnotationController::deleteAnnotation(DatumExtAnno* annotation) {
    Datum* shown = datum();
    if (!shown)
        return;
    markAnnotationListForRebuild();
    // The null test keeps a null argument from matching an empty selection; removeFromList then
    // gets the null instead. The selected annotation takes the other path so that its selection
    // and keyboard end too.
    if (annotation && selected.get() == annotation) {
        slotDeleteSelectedAnnotation();
        return;
    }
    removeFromList(shown, annotation);
}

void AnnotationController::slotDeleteSelectedAnnotation() {
    Datum* shown = datum();
    if (!shown || !selected)
        return;
    markAnnotationListForRebuild();
    // Held until it is unlinked: the weak selection clears before the list lets it go.
    SmartPointer<DatumExtAnno> annotation(selected.get());
    deselect();
    removeFromList(shown, annotation.get());
}

void AnnotationController::getButtonStates(bool& hasAnnotations, bool& hasSelection) {
    hasAnnotations = false;
    hasSelection = false;
    const Datum* shown = datum();
    if (!shown || shown->ext->annotations.empty())
        return;
    hasAnnotations = true;
    // The weak selection reads as false once its annotation is gone, so no separate lookup in the
    // list is made.
    hasSelection = bool(selected);
}

void AnnotationController::onLayout() {
    // Must run after each change of bounds, because screenPoint and worldPoint use this stored
    // corner and not bounds itself.
    origin = bounds.leftTop;
}

} // namespace qen
