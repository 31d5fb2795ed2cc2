// qen::DatumExtAnno: picking and dragging in screen pixels over a view's display geometry.
#include "core-kova/kovaDisplayGeometry.h"
#include "repo/qenDatumExtAnno.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace qen {

namespace {

// The handle's place on the screen (top-left origin, y downwards).
Float2 screenPoint(const kova::DisplayGeometry& geometry, float height, const Float2& world) {
    kova::Point2D inMM;
    inMM[0] = world.x;
    inMM[1] = world.y;
    kova::Point2D display;
    geometry.WorldToDisplay(inMM, display);
    return {display[0], height - display[1]};
}

float squaredLength(const Float2& v) {
    return v.x * v.x + v.y * v.y;
}

} // namespace

float DatumExtAnno::getDistanceFromPoint(kova::DisplayGeometry* geometry, const Float2& touch) const {
    if (!geometry || handles.empty())
        return FLT_MAX;
    const float height = float(geometry->GetDisplayHeight());
    const auto nearestHandle = [&] {
        float best = FLT_MAX;
        for (const SmartPointer<Handle>& handle : handles)
            best = std::min(best, squaredLength(touch - screenPoint(*geometry, height, handle->position)));
        return best;
    };
    switch (type) {
    case Note:
        return squaredLength(touch - screenPoint(*geometry, height, handles[0]->position));
    case Measurement:
    case Arrow: {
        if (handles.size() < 2)
            return nearestHandle();
        const Float2 a = screenPoint(*geometry, height, handles[0]->position);
        const Float2 b = screenPoint(*geometry, height, handles[1]->position);
        const float length = std::sqrt(squaredLength(b - a));
        // A line of length 0 has no foot to lie on it.
        if (!(length > 0))
            return nearestHandle();
        const Float2 direction = (b - a) * (1.0f / length);
        const Float2 fromStart = touch - a;
        const float foot = fromStart.x * direction.x + fromStart.y * direction.y;
        if (foot >= 0 && foot <= length)
            return squaredLength(fromStart - direction * foot);
        return nearestHandle();
    }
    default:
        return nearestHandle();
    }
}

void DatumExtAnno::moveByOffset(kova::DisplayGeometry* geometry, const Float2& offset, int first, int count) {
    if (!geometry || count <= 0 || !std::isfinite(offset.x) || !std::isfinite(offset.y))
        return;
    // Only the handles that exist: the range is clamped to them.
    const int64_t begin = std::max<int64_t>(first, 0);
    const int64_t end = std::min<int64_t>(int64_t(first) + count, int64_t(handles.size()));
    for (int64_t i = begin; i < end; ++i) {
        Float2& position = handles[size_t(i)]->position;
        kova::Point2D inMM;
        inMM[0] = position.x;
        inMM[1] = position.y;
        kova::Point2D display;
        geometry->WorldToDisplay(inMM, display);
        // A screen offset has y downwards, the display y upwards.
        display[0] += offset.x;
        display[1] -= offset.y;
        geometry->DisplayToWorld(display, inMM);
        position = {inMM[0], inMM[1]};
    }
}

} // namespace qen
