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

} // namespace qen
