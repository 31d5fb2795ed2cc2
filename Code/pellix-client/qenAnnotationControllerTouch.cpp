// qen::AnnotationController::onTouch: picking an annotation by touch, dragging the selected
// annotation's handles and opening the keyboard on a note. A handle owns the touch that began
// within the touch radius around it for the life of that touch, so a drag continues when the
// finger leaves the radius; a frame whose touch lies outside the view moves nothing.
#include "core-kova/kovaDisplayGeometry.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenBubbleActor.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "pellix-client/qenAnnotationController.h"
#include "repo/qenDatum.h"

#include <cfloat>
#include <cmath>

namespace qen {

namespace {

float length(const Float2& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// The note's bubble, made by its first draw; null before.
BubbleActor* bubbleOf(DatumExtAnno& note) {
    return dynamic_cast<BubbleActor*>(note.renderObjects[0].get());
}

bool isMove(const Float2& delta) {
    return std::isfinite(delta.x) && std::isfinite(delta.y) && (delta.x != 0 || delta.y != 0);
}

} // namespace

float AnnotationController::handleTouchRadius(const Theme& theme) {
    return 1.37f * float(theme.m_sizeA) + 4.0f * float(theme.m_sizeB / 2);
}

DatumExtAnno* AnnotationController::getClosestAnnotation(const Float2& q) {
    Datum* shown = datum();
    kova::DisplayGeometry* geometry = display();
    if (!shown || !geometry)
        return nullptr;
    DatumExtAnno* closest = nullptr;
    float best = FLT_MAX;
    for (const SmartPointer<DatumExtAnno>& annotation : shown->ext->annotations) {
        if (!annotation || !isOnShownSlice(*annotation))
            continue;
        const float distance = annotation->getDistanceFromPoint(geometry, q);
        // Strictly nearer: on equal distances the earlier one stays.
        if (distance <= DatumExtAnno::PickLimit && distance < best) {
            best = distance;
            closest = annotation.get();
        }
    }
    return closest;
}

bool AnnotationController::isClosestAnnotation(float x, float y, void* controller) {
    AnnotationController* self = static_cast<AnnotationController*>(controller);
    DatumExtAnno* candidate = self->touchCandidate.get();
    return candidate && self->getClosestAnnotation(Float2(x, y) - self->origin) == candidate;
}

void AnnotationController::onTouch(TouchState* ts) {
    Datum* shown = datum();
    if (!shown || !ts)
        return;
    const SmartPointer<Datum> keep(shown);

    // 1. The annotation a touch begins on becomes the selection.
    TouchButton* picking = nullptr;
    for (const SmartPointer<DatumExtAnno>& annotation : shown->ext->annotations) {
        if (!annotation || !isOnShownSlice(*annotation))
            continue;
        TouchButton* t = nullptr;
        switch (annotation->type) {
        case DatumExtAnno::Note:
            // A note is hit through its drawn bubble only.
            if (BubbleActor* bubble = bubbleOf(*annotation)) {
                bubble->m_tip = screenPoint(annotation->handles[0]->position);
                t = ts->checkBegin(bubble->getBoundingBox(), false);
            }
            break;
        case DatumExtAnno::Measurement:
        case DatumExtAnno::Arrow:
        case DatumExtAnno::Angle:
        case DatumExtAnno::RegionOfInterest:
        case DatumExtAnno::RemoteAngle:
        case DatumExtAnno::LengthRatio:
            touchCandidate = annotation.get();
            t = ts->checkBegin(&AnnotationController::isClosestAnnotation, this, false);
            break;
        default:
            QEN_LOG_ERROR << "annotation type not supported";
            break;
        }
        if (t) {
            selected = annotation.get();
            picking = t;
            break;
        }
    }
    touchCandidate = nullptr;

    // 2. The selected annotation's handles take and follow their touches.
    DatumExtAnno* chosen = selected.get();
    if (chosen && isOnShownSlice(*chosen)) {
        const SmartPointer<DatumExtAnno> keepChosen(chosen);
        editSelected(ts, *chosen);
    }

    // 3. A touch that begins elsewhere in the view ends the selection; the touch that just
    // picked an annotation (on its line, off its handles) keeps it selected.
    TouchButton* elsewhere = ts->checkBegin(bounds, false);
    if (elsewhere && elsewhere != picking && selected) {
        selected = nullptr;
        if (System* system = internal::g_system)
            system->hideKeyboard(this);
    }
}

bool AnnotationController::serveHandle(TouchState* ts, DatumExtAnno::Handle* handle, const Float2& p,
                                       Float2& delta) {
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    if (theme && std::isfinite(p.x) && std::isfinite(p.y))
        ts->acquireBegin(handle, p, handleTouchRadius(*theme), false);
    TouchButton* t = ts->iterateOwned(handle);
    // A touch that ends has made its last move in the pass before: its positions are those of
    // that move, and applying them again would jump the handle by the last step once more.
    if (!t || t->ended || !bounds.contains(t->position))
        return false;
    delta = t->position - t->previousPosition;
    return isMove(delta);
}

void AnnotationController::editSelected(TouchState* ts, DatumExtAnno& annotation) {
    kova::DisplayGeometry* geometry = display();
    if (!geometry)
        return;
    Float2 delta;
    switch (annotation.type) {
    case DatumExtAnno::Note: {
        DatumExtAnno::Handle* anchor = annotation.handles[0].get();
        if (BubbleActor* bubble = bubbleOf(annotation)) {
            bubble->m_tip = screenPoint(anchor->position);
            ts->acquireBegin(anchor, bubble->getBoundingBox(), false);
        }
        TouchButton* t = ts->iterateOwned(anchor);
        if (!t)
            return;
        if (t->isDoubleTapEnd()) {
            openNoteKeyboard(annotation);
            return;
        }
        if (!t->ended && bounds.contains(t->position)) {
            delta = t->position - t->previousPosition;
            if (isMove(delta))
                annotation.moveByOffset(geometry, delta, 0, 1);
        }
        return;
    }
    case DatumExtAnno::Measurement:
    case DatumExtAnno::Arrow:
    case DatumExtAnno::RemoteAngle:
    case DatumExtAnno::LengthRatio: {
        const int count = DatumExtAnno::getHandleCount(annotation.type) == 4 ? 4 : 2;
        for (int i = 0; i < count; ++i) {
            DatumExtAnno::Handle* handle = annotation.handles[size_t(i)].get();
            if (serveHandle(ts, handle, screenPoint(handle->position), delta))
                annotation.moveByOffset(geometry, delta, i, 1);
        }
        return;
    }
    case DatumExtAnno::Angle: {
        for (int i : {1, 2}) {
            DatumExtAnno::Handle* handle = annotation.handles[size_t(i)].get();
            if (serveHandle(ts, handle, screenPoint(handle->position), delta))
                annotation.moveByOffset(geometry, delta, i, 1);
        }
        // The vertex carries the whole angle.
        DatumExtAnno::Handle* vertex = annotation.handles[0].get();
        if (serveHandle(ts, vertex, screenPoint(vertex->position), delta))
            annotation.moveByOffset(geometry, delta, 0, 3);
        return;
    }
    case DatumExtAnno::RegionOfInterest:
        editRegionOfInterest(ts, annotation);
        return;
    }
    QEN_LOG_ERROR << "annotation type not supported";
}

void AnnotationController::editRegionOfInterest(TouchState* ts, DatumExtAnno& annotation) {
    Float2 p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = screenPoint(annotation.handles[size_t(i)]->position);
    Float2 delta;
    for (int i : {2, 1, 0}) {
        if (!serveHandle(ts, annotation.handles[size_t(i)].get(), p[i], delta))
            continue;
        Float2 moved[3] = {p[0], p[1], p[2]};
        if (i == 0) {
            for (Float2& point : moved)
                point += delta;
        } else {
            // The dragged axis turns and stretches; the other turns with it, perpendicular and
            // of its own length. A drag onto the centre leaves no direction: nothing moves.
            const int other = 3 - i;
            moved[i] += delta;
            const Float2 axis = moved[i] - moved[0];
            const float axisLength = length(axis);
            if (!(axisLength > 0) || !std::isfinite(axisLength))
                continue;
            const Float2 v = axis * (1.0f / axisLength);
            const Float2 across = i == 2 ? Float2(-v.y, v.x) : Float2(v.y, -v.x);
            moved[other] = moved[0] + across * length(p[other] - p[0]);
        }
        for (int k = 0; k < 3; ++k) {
            if (moved[k] == p[k])
                continue;
            p[k] = moved[k];
            annotation.handles[size_t(k)]->position = worldPoint(p[k]);
        }
        annotation.statisticsDirty = true;
    }
}

} // namespace qen
