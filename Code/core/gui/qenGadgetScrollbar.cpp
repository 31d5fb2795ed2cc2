// qen::GadgetScrollbar: the window's clamping, the track and thumb geometry, and the fade that
// follows the last action.
#include "core/gui/qenGadgetScrollbar.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// A bar stays bright this long after a change or a user action.
constexpr uint32_t BrightAfterAction = 300;
// Alpha of a bar that can scroll but has not moved for a while.
constexpr float DimmedAlpha = 0.33f;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

uint32_t frameTime() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

Rect rectOf(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

} // namespace

GadgetScrollbar::GadgetScrollbar() {
    m_trackActor.m_color = ColorPreset::White;
    m_trackActor.m_visible = false;
    m_thumbActor.m_color = Float4(1.0f, 1.0f, 1.0f, 0.5f);
    // Both actors may be handed around by reference; a passing reference must not delete a member.
    m_trackActor.increaseReferenceCount();
    m_thumbActor.increaseReferenceCount();
    m_fadeColor.setColor(Float4(1.0f, 1.0f, 1.0f, 0.0f));
    m_fadeColor.enableAnimation();
    applyOrientation();
}

GadgetScrollbar::~GadgetScrollbar() = default;

void GadgetScrollbar::setHorizontal(bool h) {
    if (h == m_horizontal)
        return;
    m_horizontal = h;
    applyOrientation();
}

void GadgetScrollbar::applyOrientation() {
    const Theme* t = theme();
    const float G = t ? float(t->m_sizeG) : 0.0f;
    m_thumbActor.setSprite(m_horizontal ? "icon-scrollbar-horizontal.png" : "icon-scrollbar-vertical.png");
    m_thumbActor.m_borderMode = m_horizontal ? RectActor::BorderHorizontal : RectActor::BorderVertical;
    m_thumbActor.m_scaleMode = RectActor::ScaleFixedSize;
    m_thumbActor.m_targetSize = m_horizontal ? Float2(2 * G, G) : Float2(G, 2 * G);
    postLayout();
}

void GadgetScrollbar::setPosition(float total, float start, float end) {
    if (!std::isfinite(total) || !std::isfinite(start) || !std::isfinite(end) || total < 0)
        return;
    start = std::clamp(start, 0.0f, total);
    end = std::clamp(end, 0.0f, total);
    if (total == m_total && start == m_windowStart && end == m_windowEnd)
        return;
    m_total = total;
    m_windowStart = start;
    m_windowEnd = end;
    m_lastAction = frameTime();
    postLayout();
}

void GadgetScrollbar::updateLastAction() {
    m_lastAction = frameTime();
}

bool GadgetScrollbar::canScroll() const {
    return double(m_windowStart) > 0.01 || double(m_windowEnd) < double(m_total) - 0.01;
}

float GadgetScrollbar::trackLength() const {
    return m_horizontal ? m_bounds.width() : m_bounds.height();
}

float GadgetScrollbar::trackStart() const {
    return m_horizontal ? m_bounds.leftTop.x : m_bounds.leftTop.y;
}

float GadgetScrollbar::thumbMinimum() const {
    const Theme* t = theme();
    const float p = t ? float(t->m_pixelScale) : 1.0f;
    const float G = t ? float(t->m_sizeG) : 0.0f;
    const float A = t ? float(t->m_sizeA) : 0.0f;
    // The thumb is drawn p short of its length at either end.
    return m_touchSizedThumb ? std::max(G, A) + 2 * p : G + 2 * p;
}

float GadgetScrollbar::thumbLength() const {
    // Without a total the window is the whole content.
    const float shown = m_total > 0 ? (m_windowEnd - m_windowStart) / m_total : 1.0f;
    return std::max(trackLength() * shown, thumbMinimum());
}

float GadgetScrollbar::thumbCentre() const {
    const float L = trackLength();
    const float half = thumbLength() / 2;
    const float window = m_windowEnd - m_windowStart;
    // Over the window's centre. A touch-sized thumb, often longer than its window, travels the
    // track less its own length instead: it reaches the track's ends at the content's ends and
    // keeps pace with a pointer that drags it (where it is not longer, the place is the same).
    float c = m_total > 0 ? L * (m_windowStart + m_windowEnd) / (2 * m_total) : L / 2;
    if (m_touchSizedThumb && m_total > window)
        c = half + (L - 2 * half) * m_windowStart / (m_total - window);
    // A track shorter than the thumb keeps the thumb's top at the track's start.
    return std::max(std::min(c, L - half), half);
}

void GadgetScrollbar::onLayout() {
    const Theme* t = theme();
    const float p = t ? float(t->m_pixelScale) : 1.0f;
    const float top = trackStart();
    const float middle = m_horizontal ? (m_bounds.leftTop.y + m_bounds.rightBottom.y) / 2
                                      : (m_bounds.leftTop.x + m_bounds.rightBottom.x) / 2;
    const float half = thumbLength() / 2;
    const float c = thumbCentre();
    const float from = top + c - half + p;
    const float to = top + c + half - p;
    if (m_horizontal) {
        m_trackActor.m_bounds =
            rectOf(m_bounds.leftTop.x, middle - 2 * p, m_bounds.rightBottom.x, middle + 2 * p);
        m_thumbActor.m_bounds = rectOf(from, middle - p, to, middle + p);
    } else {
        m_trackActor.m_bounds =
            rectOf(middle - 2 * p, m_bounds.leftTop.y, middle + 2 * p, m_bounds.rightBottom.y);
        m_thumbActor.m_bounds = rectOf(middle - p, from, middle + p, to);
    }
}

void GadgetScrollbar::onRender(Renderer* r) {
    if (canScroll()) {
        const bool bright = frameTime() - m_lastAction < BrightAfterAction || m_alwaysVisible;
        m_fadeColor.setColor(Float4(1.0f, 1.0f, 1.0f, bright ? 1.0f : DimmedAlpha));
    } else {
        m_fadeColor.setOpaque(false);
    }
    if (!r)
        return;
    r->pushColor(m_fadeColor.getColor());
    if (!r->isClipEmpty())
        m_trackActor.onRender(r);
    if (!r->isClipEmpty())
        m_thumbActor.onRender(r);
    r->popColor();
}

} // namespace qen
