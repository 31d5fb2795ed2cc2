// qen::GadgetWindow: the frame's clamping into the bounds, its drag and its recentring.
#include "core/gui/qenGadgetWindow.h"

#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Raw flag of a touch that carries a scroll amount instead of a finger.
constexpr uint32_t kScrollFlag = 16;

// v clamped into [lo, hi], where a NaN value takes `otherwise` before clamping and lo wins over
// a smaller hi.
float clampNumber(float v, float lo, float hi, float otherwise) {
    if (std::isnan(v))
        v = otherwise;
    return std::max(std::min(v, hi), lo);
}

// A coordinate that is not a number counts as 0, so a frame never becomes NaN.
float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

GadgetWindow::GadgetWindow() = default;

GadgetWindow::Metrics* GadgetWindow::getMetricsByOrientation() {
    return m_bounds.width() > m_bounds.height() ? &m_metricsLandscape : &m_metricsPortrait;
}

void GadgetWindow::onLayout() {
    const float x0 = finiteOrZero(m_bounds.leftTop.x);
    const float y0 = finiteOrZero(m_bounds.leftTop.y);
    const float x1 = std::max(x0, finiteOrZero(m_bounds.rightBottom.x));
    const float y1 = std::max(y0, finiteOrZero(m_bounds.rightBottom.y));
    const float W = x1 - x0;
    const float H = y1 - y0;
    if (m_dockBottom) {
        const float B = internal::g_system ? float(internal::g_system->getTheme()->m_sizeB) : 0.0f;
        m_metricsPortrait.offset = m_metricsLandscape.offset = Float2(B / 2, H - B);
        m_dockBottom = false;
    }
    Metrics& m = W > H ? m_metricsLandscape : m_metricsPortrait;
    const float sx = clampNumber(m.size.x, 0, W, 0);
    const float sy = clampNumber(m.size.y, 0, H, 0);
    m.size = Float2(sx, sy);
    const float hx = std::round(sx / 2);
    const float hy = std::round(sy / 2);
    const float cx = (x0 + x1) / 2;
    const float cy = (y0 + y1) / 2;
    // The lower limit wins over the upper one: a frame of odd width whose half rounds up would
    // otherwise start a pixel before the bounds.
    const float ox = clampNumber(m.offset.x, x0 - cx + hx, x1 - hx - cx, 0);
    const float oy = clampNumber(m.offset.y, y0 - cy + hy, y1 - hy - cy, 0);
    m.offset = Float2(ox, oy);
    m_frame = Rect{Float2(cx - hx + ox, cy - hy + oy), Float2(cx - hx + ox + sx, cy - hy + oy + sy)};
}

void GadgetWindow::onTouch(TouchState* t) {
    if (!m_movable || !t)
        return;
    while (t->acquireBegin(this, m_frame, true)) {
    }
    Metrics* m = getMetricsByOrientation();
    Float2 sum(0, 0);
    int count = 0;
    t->clearIterated();
    while (TouchButton* touch = t->iterateOwned(this, m_frame)) {
        if (touch->flags & kScrollFlag)
            break;
        // A finger lifted in this pass keeps its last movement in its positions; it did not
        // move again, and counting it would throw the frame on release.
        if (touch->ended)
            continue;
        sum.x += touch->position.x - touch->previousPosition.x;
        sum.y += touch->position.y - touch->previousPosition.y;
        ++count;
    }
    if (count > 0 && (sum.x != 0 || sum.y != 0)) {
        m->offset.x += sum.x / float(count);
        m->offset.y += sum.y / float(count);
        postLayout();
    }
}

void GadgetWindow::setActive(bool active) {
    if (!m_active && active && !m_keepPosition) {
        m_metricsPortrait.offset = Float2(0, 0);
        m_metricsLandscape.offset = Float2(0, 0);
    }
    GadgetAnimColor::setActive(active);
}

} // namespace qen
