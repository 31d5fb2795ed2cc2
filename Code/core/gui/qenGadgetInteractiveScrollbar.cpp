// qen::GadgetInteractiveScrollbar: holding a touch, the absolute and relative scrolling modes,
// snapping, and the label beside the thumb.
#include "core/gui/qenGadgetInteractiveScrollbar.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Measured in the units of frameTime, against the last action recorded by the scrollbar.
constexpr uint32_t LabelBrightAfterAction = 300;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

uint32_t frameTime() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

// Keeps a window of its length inside [0, total].
void keepInside(float total, float& start, float& end) {
    // Expects a window no longer than total. With total 10, a window of 8 to 12 becomes 6 to 10. A
    // longer window would still stick out at one end, which is why the scrolling methods check
    // hasScrollRange() first.
    const float length = end - start;
    if (start < 0) {
        start = 0;
        end = length;
    } else if (end > total) {
        start = total - length;
        end = total;
    }
}

// Shrinks [from, to] to `size` at its start (alignment 1), its end (2) or its middle (0); any
// other alignment logs `warning` and centres.
void narrowByAlignment(float& from, float& to, float size, int align, const char* warning) {
    // For a range of 0 to 100 and a size of 40, alignment 1 gives 0 to 40, alignment 2 gives 60 to
    // 100 and alignment 0 gives 30 to 70.
    if (align != 0 && align != 1 && align != 2) {
        QEN_LOG_WARNING << warning;
        align = 0;
    }
    if (align == 1) {
        to = from + size;
    } else if (align == 2) {
        from = to - size;
    } else {
        const float middle = (from + to) / 2;
        from = middle - size / 2;
        to = middle + size / 2;
    }
}

} // namespace

GadgetInteractiveScrollbar::GadgetInteractiveScrollbar()
    : m_label(new TextActor())
    , m_labelBackground(new RectActor()) {
    const Theme* t = theme();
    if (t)
        m_label->setFont(t->m_fontSmall.get());
    m_label->setHorizontalAlign(TextActor::AlignCenter);
    m_label->setVerticalAlign(TextActor::AlignCenter);
    m_label->m_visible = false;

    const float C = t ? float(t->m_sizeC) : 0.0f;
    m_labelBackground->setSprite("border-white-filled.png");
    m_labelBackground->m_borderMode = RectActor::BorderNine;
    m_labelBackground->m_scaleMode = RectActor::ScaleFixedSize;
    m_labelBackground->m_targetSize = Float2(C, C);
    m_labelBackground->m_color = ColorPreset::Black;
    m_labelBackground->m_color.w *= 0.9f;
    m_labelBackground->m_visible = false;

    m_labelColor.enableAnimation();
    // No touch is held yet, so this also stores 0 and 1 as the user's window.
    setPosition(1, 0, 1);
}

GadgetInteractiveScrollbar::~GadgetInteractiveScrollbar() = default;

void GadgetInteractiveScrollbar::setPosition(float total, float start, float end) {
    // The caller's start and end are replaced while a finger is down, so an owner that reports an
    // older position cannot pull the thumb away from it. Outside a touch only finite values are
    // remembered, which keeps a NaN from coming back as the user's window during a later touch.
    if (heldTouch()) {
        start = m_userStart;
        end = m_userEnd;
    } else if (std::isfinite(start) && std::isfinite(end)) {
        m_userStart = start;
        m_userEnd = end;
    }
    GadgetScrollbar::setPosition(total, start, end);
}

// Connects one of the two tap slots to a scrolling method of this bar. The slot is touched only
// for a known mode, so a refused one leaves it as it was.
bool GadgetInteractiveScrollbar::bindMode(Delegate<void()>& slot, int mode) {
    switch (mode) {
    case 1:
        slot.connect(this, &GadgetInteractiveScrollbar::scrollRelative);
        return true;
    case 2:
        slot.connect(this, &GadgetInteractiveScrollbar::scrollAbsolute);
        return true;
    default:
        QEN_LOG_ERROR << "mode not supported";
        return false;
    }
}

void GadgetInteractiveScrollbar::setSingleTapMode(int mode) {
    bindMode(m_delegateSingleTap, mode);
}

void GadgetInteractiveScrollbar::setDoubleTapMode(int mode) {
    bindMode(m_delegateDoubleTap, mode);
}

bool GadgetInteractiveScrollbar::hasScrollRange() const {
    // Also guards the divisions by m_total in the scrolling code, as a total of zero or less gives
    // false.
    return m_total > 0 && m_windowEnd - m_windowStart < m_total;
}

void GadgetInteractiveScrollbar::applyUserWindow(float start, float end) {
    // The base version is called by name on purpose: this class's own setPosition would swap the
    // new window for the old user window while a touch is held, and the bar would not move. The
    // values are then read back from the base, so what is remembered and announced is what it
    // stored.
    GadgetScrollbar::setPosition(m_total, start, end);
    m_userStart = m_windowStart;
    m_userEnd = m_windowEnd;
    signalPositionChanged.send(m_total, m_windowStart, m_windowEnd);
}

void GadgetInteractiveScrollbar::scrollByOffset(float x) {
    if (!std::isfinite(x) || !hasScrollRange())
        return;
    float start = m_windowStart + x;
    float end = m_windowEnd + x;
    // With total 100, a window of 20 to 30 moved by 75 would reach 95 to 105 and is pushed back to
    // 90 to 100.
    keepInside(m_total, start, end);
    applyUserWindow(start, end);
}

TouchButton* GadgetInteractiveScrollbar::heldTouch() {
    TouchButton* touch = m_heldTouch.get();
    // Somebody took it (the help bubble releases every touch), or it ended unseen.
    if (touch && touch->owner.get() != this)
        m_heldTouch = nullptr;
    return m_heldTouch.get();
}

void GadgetInteractiveScrollbar::onTouch(TouchState* ts) {
    if (!ts)
        return;
    // The content can shrink during a touch; the hold is dropped then, and the user's window no
    // longer overrides setPosition.
    if (!hasScrollRange()) {
        m_heldTouch = nullptr;
        return;
    }
    TouchButton* touch = heldTouch();
    if (!touch) {
        const Theme* t = theme();
        const float E = t ? float(t->m_sizeE) : 0.0f;
        const Rect area{m_bounds.leftTop - Float2(E, E), m_bounds.rightBottom + Float2(E, E)};
        touch = ts->acquireBegin(this, area, false);
        if (!touch)
            return;
        m_heldTouch = touch;
        // Cleared for each new touch, so a double tap that ended earlier does not choose the mode
        // of this one.
        m_doubleTapActive = false;
    }
    // Handled before the modes, so the frame in which the touch ends scrolls nothing more. The
    // hold is released first, and the snapped window is then stored as the user's.
    if (touch->ended) {
        m_heldTouch = nullptr;
        if (m_snapMode) {
            // Only the start is rounded and the length is kept: 3.6 to 4.6 becomes 4 to 5.
            const float s = std::round(m_windowStart);
            const float e = s + (m_windowEnd - m_windowStart);
            GadgetScrollbar::setPosition(m_total, s, e);
            m_userStart = m_windowStart;
            m_userEnd = m_windowEnd;
        }
        return;
    }
    if (touch->began) {
        // The mode is decided once, in the frame the touch begins; later frames follow
        // m_doubleTapActive. With no double-tap mode bound, a double tap runs the single-tap mode.
        if (m_delegateDoubleTap.isConnected() && touch->isDoubleTapBegin()) {
            m_doubleTapActive = true;
            m_delegateDoubleTap.send();
        } else {
            m_delegateSingleTap.send();
        }
    } else if (m_doubleTapActive) {
        m_delegateDoubleTap.send();
    } else {
        m_delegateSingleTap.send();
    }
}

void GadgetInteractiveScrollbar::onTimer(float dt) {
    GadgetScrollbar::onTimer(dt);
}

void GadgetInteractiveScrollbar::scrollAbsolute() {
    TouchButton* touch = heldTouch();
    if (!touch || !hasScrollRange())
        return;
    const float pos = along(touch->position);
    if (!std::isfinite(pos))
        return;
    const float L = trackLength();
    const float length = m_windowEnd - m_windowStart;
    // Half the window's share of the track; for a touch-sized thumb half the thumb as drawn,
    // which travels the track less its length (thumbCentre), so it moves with the pointer one to
    // one even where it is longer than its window (a slice bar over hundreds of slices). A track
    // too short for that thumb falls back to the window's share.
    float h = (L / 2) * length / m_total;
    if (m_touchSizedThumb && L - thumbLength() > 0)
        h = thumbLength() / 2;
    // The stretch the thumb's centre can travel, which is the track less half a thumb at either
    // end. For a track of 200, a total of 100 and a window of 20, h is 20 and usable is 160.
    const float usable = L - 2 * h;
    if (!(usable > 0))
        return;
    const Theme* t = theme();
    const float E = t ? float(t->m_sizeE) : 0.0f;
    const float thumbFrom = m_horizontal ? m_thumbActor.m_bounds.leftTop.x : m_thumbActor.m_bounds.leftTop.y;
    const float thumbTo =
        m_horizontal ? m_thumbActor.m_bounds.rightBottom.x : m_thumbActor.m_bounds.rightBottom.y;
    float start;
    // A touch that begins clear of the thumb, by more than E, brings the thumb's centre to the
    // finger. One that begins on or near it only drags, so the thumb does not jump under a finger
    // that grabbed it off centre.
    if (touch->began && (pos < thumbFrom - E || pos > thumbTo + E)) {
        // Continuing with usable 160 and a track starting at 0, a touch at 100 gives f = (100 -
        // 20) / 160 = 0.5 and a start of 40, so the window 40 to 60 is centred under the finger.
        // The clamp covers touches in the outer half thumbs and beyond the track.
        const float f = std::clamp((pos - h - trackStart()) / usable, 0.0f, 1.0f);
        start = f * (m_total - length);
    } else {
        const float previous = along(touch->previousPosition);
        if (!std::isfinite(previous))
            return;
        // Finger travel is scaled by the scrollable content over the usable track: with the same
        // numbers, 16 pixels move the window by 16 / 160 * 80 = 8.
        start = m_windowStart + (pos - previous) / usable * (m_total - length);
    }
    float end = start + length;
    keepInside(m_total, start, end);
    applyUserWindow(start, end);
}

void GadgetInteractiveScrollbar::scrollRelative() {
    if (!heldTouch() || !hasScrollRange())
        return;
    const float n = computeScrollWindowCountFromTouchDelta();
    if (n == 0)
        return;
    const float L = trackLength();
    const float length = m_windowEnd - m_windowStart;
    // One count is worth a window length, but at least the content behind one pixel of track. With
    // total 1000, a track of 200 and a window of 1 the unit is 5, so a tiny window over long
    // content still moves noticeably.
    const float unit = L > 0 ? std::max(length, m_total / L) : length;
    float start = m_windowStart + n * unit;
    float end = start + length;
    keepInside(m_total, start, end);
    applyUserWindow(start, end);
}

float GadgetInteractiveScrollbar::computeScrollWindowCountFromTouchDelta() {
    TouchButton* touch = heldTouch();
    const Theme* t = theme();
    if (!touch || !t || !(t->m_dpi > 0))
        return 0;
    const float d = along(touch->position) - along(touch->previousPosition);
    if (d == 0 || !std::isfinite(d))
        return 0;
    const float middle = m_horizontal ? (m_bounds.leftTop.y + m_bounds.rightBottom.y) / 2
                                      : (m_bounds.leftTop.x + m_bounds.rightBottom.x) / 2;
    const System* system = internal::g_system;
    // The system is used without a test because the theme checked above can only have come from
    // it.
    const float halfScreen =
        0.5f * float(m_horizontal ? system->getFramebufferHeight() : system->getFramebufferWidth());
    const float distance = std::fabs(across(touch->position) - middle);
    // An unknown screen size counts as a finger far from the bar: the finest control.
    float r = halfScreen > 0 ? std::min(distance / halfScreen, 1.0f) : 1.0f;
    if (!std::isfinite(r))
        r = 1.0f;
    const float length = m_windowEnd - m_windowStart;
    // Blends linearly from a twentieth of the total, with the finger level with the bar, to a
    // quarter of the window length at half a screen away or more. For total 1000 and a window of
    // 20 that is 50 at the bar, 27.5 at r = 0.5 and 5 at the far end.
    const float per = (1 - r) * (0.05f * m_total - 0.25f * length) + 0.25f * length;
    // A travel of 0.2 times m_dpi is worth `per` counts: at 160 that is 32 pixels, and 16 pixels
    // give half. The sign of d carries the direction.
    return per * d / (0.2f * t->m_dpi);
}

void GadgetInteractiveScrollbar::onLayout() {
    GadgetScrollbar::onLayout();
    // Has to follow the base layout, because the label is placed from the thumb's bounds.
    layoutLabel();
}

void GadgetInteractiveScrollbar::layoutLabel() {
    if (!m_label->m_visible)
        return;
    const Theme* t = theme();
    const float C = t ? float(t->m_sizeC) : 0.0f;
    const float q = 0.25f * C;
    const float e = 0.05f * C;
    const Float2 size = m_label->getActualSize();
    const float w = size.x, h = size.y;
    const Rect& thumb = m_thumbActor.m_bounds;
    const float offset = m_labelOffset;
    Rect label;
    // The rectangle spans the thumb and leaves room for the text on both sides of it; the label's
    // alignment across the bar then decides on which side the text appears. On a vertical bar with
    // the thumb at x 300 to 310, C 40, no offset and a text 30 wide, it runs from 260 to 350.
    if (m_horizontal) {
        const float cx = (thumb.leftTop.x + thumb.rightBottom.x) / 2;
        label = Rect{Float2(cx - w / 2, thumb.leftTop.y - e - offset - h),
                     Float2(cx + w / 2, thumb.rightBottom.y + e + offset + h)};
    } else {
        const float cy = (thumb.leftTop.y + thumb.rightBottom.y) / 2;
        label = Rect{Float2(thumb.leftTop.x - q - offset - w, cy - h / 2),
                     Float2(thumb.rightBottom.x + q + offset + w, cy + h / 2)};
    }
    m_label->setBounds(label);
    Rect back{label.leftTop - Float2(q, e), label.rightBottom + Float2(q, e)};
    // The size passed on is the text plus the margin already added on both sides, 0.5 C being
    // twice q and 0.1 C twice e. In the vertical example the background spans 250 to 360 and
    // alignment 1 narrows it to 250 to 300, around a text at 260 to 290.
    if (m_labelBackground->m_visible) {
        // Across a vertical bar the background keeps the text's width at the label's side;
        // along a horizontal one its height.
        if (!m_horizontal)
            narrowByAlignment(back.leftTop.x, back.rightBottom.x, w + 0.5f * C, m_label->m_horizontalAlign,
                              "unsupported horizontal align");
        else
            narrowByAlignment(back.leftTop.y, back.rightBottom.y, h + 0.1f * C, m_label->m_verticalAlign,
                              "unsupported vertical align");
    }
    m_labelBackground->m_bounds = back;
}

void GadgetInteractiveScrollbar::onRender(Renderer* r) {
    GadgetScrollbar::onRender(r);
    // A finger resting on the bar counts as action in every frame, so the label stays bright until
    // LabelBrightAfterAction has passed since the release.
    if (heldTouch())
        updateLastAction();
    if (!canScroll() || !m_label->m_visible) {
        m_labelColor.setOpaque(false);
    } else {
        const bool bright = frameTime() - m_lastAction < LabelBrightAfterAction;
        m_labelColor.setColor(Float4(1.0f, 1.0f, 1.0f, bright ? 1.0f : 0.0f));
    }
    // The fade target is set above this test, so it follows the scroll state even when nothing is
    // drawn.
    if (!r || !m_label->m_visible)
        return;
    r->pushColor(m_labelColor.getColor());
    if (m_labelBackground->m_visible && !r->isClipEmpty())
        m_labelBackground->onRender(r);
    if (!r->isClipEmpty())
        m_label->onRender(r);
    r->popColor();
}

} // namespace qen
