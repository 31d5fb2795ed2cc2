// qen::RectSearch and qen::RectSearchDropdown: the three stages of the popup search (flush
// positions, sliding runs, centred positions) with their priorities, and the drop-down's choice
// of side.
#include "core/rendering/qenRectSearch.h"

#include "core/system/qenLogging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qen {

namespace {

bool finite(float v) {
    return std::isfinite(v);
}

} // namespace

bool RectSearch::acceptable(float x, float y) const {
    const float w = m_size.x;
    const float h = m_size.y;
    if (!(x >= m_area.leftTop.x && y >= m_area.leftTop.y && x + w <= m_area.rightBottom.x &&
          y + h <= m_area.rightBottom.y))
        return false;
    for (const Rect& o : m_obstacles) {
        // Closed intervals: touching an obstacle's edge counts as covering it.
        const bool clear =
            o.leftTop.x > x + w || o.rightBottom.x < x || o.leftTop.y > y + h || o.rightBottom.y < y;
        if (!clear)
            return false;
    }
    return true;
}

bool RectSearch::consider(float x, float y, int priority) {
    if (priority <= m_bestPriority || !acceptable(x, y))
        return false;
    m_bestPriority = priority;
    m_bestPosition = Float2(x, y);
    return true;
}

void RectSearch::slide(bool horizontal, float from, float to, float step, float fixed, int priority) {
    if (priority <= m_bestPriority)
        return;
    // Positions are counted rather than accumulated, so the run ends after a bounded number of
    // steps whatever the magnitudes. Positions outside the area can never be taken: the run
    // starts at the first one that may lie inside it and stops at the first one beyond it.
    const float low = horizontal ? m_area.leftTop.x : m_area.leftTop.y;
    const float high =
        (horizontal ? m_area.rightBottom.x : m_area.rightBottom.y) - (horizontal ? m_size.x : m_size.y);
    const double span = double(to) - double(from);
    const double stride = double(step);
    const double count = std::ceil(span / stride); // positions while short of `to`
    double first = 0;
    if (stride > 0 && double(low) > double(from))
        first = std::floor((double(low) - double(from)) / stride);
    else if (stride < 0 && double(high) < double(from))
        first = std::floor((double(high) - double(from)) / stride);
    for (double i = std::max(first, 0.0); i < count; ++i) {
        const float p = float(double(from) + i * stride);
        if (stride > 0 ? p > high : p < low)
            return;
        if (horizontal ? consider(p, fixed, priority) : consider(fixed, p, priority))
            return;
    }
}

bool RectSearch::search(Rect& out) {
    m_bestPriority = -1;
    const Rect& a = m_area;
    const Rect& t = m_target;
    const float w = m_size.x;
    const float h = m_size.y;
    if (!a.isFinite() || !t.isFinite() || !finite(w) || !finite(h) || !finite(m_gap) || !(a.width() > 0) ||
        !(a.height() > 0))
        return false;
    float s = m_step;
    if (!(s > 0) || !finite(s)) {
        QEN_LOG_WARNING << "qen::RectSearch::search: step " << s << " searched as 1";
        s = 1;
    }
    const float g = m_gap;
    const float L = t.leftTop.x, T = t.leftTop.y, R = t.rightBottom.x, B = t.rightBottom.y;
    const float xLeft = L - g - w;
    const float xRight = R + g;
    const float yAbove = T - g - h;
    const float yBelow = B + g;
    const float xCentre = (a.leftTop.x + a.rightBottom.x - w) / 2;
    const float yCentre = (a.leftTop.y + a.rightBottom.y - h) / 2;
    const bool wide = (R - L) > (B - T);
    // Priorities of the positions along the target's long side and its short side.
    const int along = wide ? 6 : 5;
    const int beside = wide ? 5 : 6;

    // Stage 1: flush with the target's edges.
    consider(L, yAbove, along);
    consider(R - w, yAbove, along);
    consider(xRight, T, beside);
    consider(xRight, B - h, beside);
    consider(L, yBelow, along);
    consider(R - w, yBelow, along);
    consider(xLeft, T, beside);
    consider(xLeft, B - h, beside);

    // Stage 2: sliding clockwise around the target, corner to corner.
    if (m_bestPriority < 0) {
        const int rows = wide ? 4 : 3;
        const int columns = wide ? 3 : 4;
        slide(true, xLeft, xRight, s, yAbove, rows);
        slide(false, yAbove, yBelow, s, xRight, columns);
        slide(true, xRight, xLeft, -s, yBelow, rows);
        slide(false, yBelow, yAbove, -s, xLeft, columns);
    }

    // Stage 3: centred in the area; here a wide target prefers the sides.
    if (m_bestPriority < 0) {
        const int vertical = wide ? 1 : 2;
        const int horizontal = wide ? 2 : 1;
        consider(xCentre, yAbove, vertical);
        consider(xCentre, yBelow, vertical);
        consider(xLeft, yCentre, horizontal);
        consider(xRight, yCentre, horizontal);
    }

    if (m_bestPriority < 0)
        return false;
    out = Rect{m_bestPosition, Float2(m_bestPosition.x + w, m_bestPosition.y + h)};
    return true;
}

bool RectSearchDropdown::search(Rect& out) {
    m_below = false;
    m_above = false;
    const float L = m_target.leftTop.x, T = m_target.leftTop.y, B = m_target.rightBottom.y;
    const float w = m_size.x;
    const float h = m_size.y;
    const float g = m_gap;
    float x = L;
    float right = L + w;
    if (right > m_area.rightBottom.x) {
        right = m_area.rightBottom.x;
        x = std::max(m_area.rightBottom.x - w, m_area.leftTop.x);
    }
    const float roomAbove = (T - g) - std::max(T - g - h, m_area.leftTop.y);
    const float roomBelow = std::min(B + g + h, m_area.rightBottom.y) - (B + g);
    if (roomAbove - roomBelow > 1) {
        m_above = true;
        out = Rect{Float2(x, std::max(T - g - h, m_area.leftTop.y)), Float2(right, T - g)};
    } else {
        m_below = true;
        out = Rect{Float2(x, B + g), Float2(right, std::min(B + g + h, m_area.rightBottom.y))};
    }
    return true;
}

} // namespace qen
