// qen::Rect: a rectangle of framebuffer pixels, origin at the top left, y downwards.
//
// Nothing normalises a reversed rectangle: the width and height are then negative.
#pragma once

#include "core/types/qenMath.h"

#include <cmath>

namespace qen {

struct Rect {
    Float2 leftTop;
    Float2 rightBottom;

    static const char* getStaticClassName() { return "Rect"; }
    // The script class: the corners as Float2 views (defined by the script binding).
    static void bindSqVM(qenSq::Object* scriptClass);

    float width() const { return rightBottom.x - leftTop.x; }
    float height() const { return rightBottom.y - leftTop.y; }
    // All four coordinates are numbers and not infinite.
    bool isFinite() const {
        return std::isfinite(leftTop.x) && std::isfinite(leftTop.y) && std::isfinite(rightBottom.x) &&
               std::isfinite(rightBottom.y);
    }
    // Both edges count as inside; a NaN coordinate is inside no rectangle.
    bool contains(const Float2& point) const {
        return point.x >= leftTop.x && point.x <= rightBottom.x && point.y >= leftTop.y &&
               point.y <= rightBottom.y;
    }
};

// A coordinate in whole pixels as gadgets that clip to their own rectangle take it: 0.5 added to
// a non-negative and taken from a negative value, then truncated toward zero (halves away from
// zero). Values beyond ±2^30 are held there and NaN reads as 0, so the conversion is defined.
inline int wholePixel(float v) {
    if (!(v == v))
        return 0;
    const float limit = 1073741824.0f;
    v = v < -limit ? -limit : v > limit ? limit : v;
    return int(v >= 0 ? v + 0.5f : v - 0.5f);
}

// The rectangle in whole pixels (x0, y0, x1, y1), each coordinate as wholePixel takes it.
inline IVec4<int> wholePixels(const Rect& r) {
    return IVec4<int>(wholePixel(r.leftTop.x), wholePixel(r.leftTop.y), wholePixel(r.rightBottom.x),
                      wholePixel(r.rightBottom.y));
}

} // namespace qen
