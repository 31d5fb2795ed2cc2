// qen::GadgetScrollarea: the view and scrollbar layout, the scroll touch, the inertia and spring
// step, and the clipped drawing of the content.
#include "core/gui/qenGadgetScrollarea.h"

#include "core/gui/qenGadgetHelp.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Decay of the velocity towards the drag, and at the ends, per 60 Hz frame.
constexpr float SpringBase = 0.85f;
// Decay of a free fling per 60 Hz frame.
constexpr float FlingBase = 0.97f;
// A touch's first milliseconds move the content fully; by 80 ms its inertia no longer does.
constexpr float TouchInertiaFade = 80.0f;
// Offsets and steps closer than this are done.
constexpr float RestDistance = 0.01f;

// Null while no system exists. Callers then count theme sizes as 0 and the pixel scale as 1, so
// layout and touch still work with finite numbers.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

} // namespace

GadgetScrollarea::GadgetScrollarea()
    : m_scrollbar(new GadgetInteractiveScrollbar()) {
    if (const Theme* t = theme())
        m_scrollbarInset = t->m_sizeG / 2;
    m_scrollbar->m_trackActor.m_visible = false;
    m_scrollbar->m_thumbActor.m_color = Float4(1.0f, 1.0f, 1.0f, 0.5f);
    m_scrollbar->setSingleTapMode(2);
    m_scrollbar->setDoubleTapMode(2);
    m_scrollbar->signalPositionChanged.connect(this, &GadgetScrollarea::slotPositionChanged);
}

GadgetScrollarea::~GadgetScrollarea() = default;

// The search starts at the parent, so a scroll area that asks gets the one around it and not
// itself; with nested areas the nearest wins.
GadgetScrollarea* Gadget::findParentGadgetScrollarea() {
    for (Gadget* g = m_parent; g; g = g->m_parent)
        if (GadgetScrollarea* area = dynamic_cast<GadgetScrollarea*>(g))
            return area;
    return nullptr;
}

Gadget* GadgetScrollarea::content() const {
    return m_children.empty() ? nullptr : m_children.front();
}

// The scrollbar counts down from the content's top while the offset is negative below it, hence
// the sign: a window start of 120 becomes offset -120.
void GadgetScrollarea::slotPositionChanged(float, float start, float) {
    m_scrollOffset = -start;
    layoutInnerGadget();
}

// The range needs current heights, so the layout is validated first. Content of 1000 in a view of
// 400 allows offsets from -600 to 0; content shorter than the view allows 0 alone. A NaN would
// pass through std::clamp and stay in the offset.
void GadgetScrollarea::setVerticalPositionClamped(float y) {
    if (std::isnan(y))
        return;
    validateLayout();
    const float range = std::max(0.0f, m_contentHeight - m_viewRect.height());
    m_scrollOffset = std::clamp(y, -range, 0.0f);
    layoutInnerGadget();
}

// r is compared with the view where it lies now, with the present scrolling included. In a view
// from 100 to 500, an r from 480 to 560 reaches 60 below, so the offset drops by 60. The result is
// not clamped here; an overshoot is drawn back by the spring in onTimer.
void GadgetScrollarea::revealBounds(const Rect& r) {
    validateLayout();
    const float below = r.rightBottom.y - m_viewRect.rightBottom.y;
    const float above = m_viewRect.leftTop.y - r.leftTop.y;
    if (below > 0 && above > 0)
        return;
    if (above > 0)
        m_scrollOffset += above;
    else if (below > 0)
        m_scrollOffset -= below;
    layoutInnerGadget();
}

bool GadgetScrollarea::scrollByWheel(int32_t turn) {
    validateLayout();
    if (!m_scrollable)
        return false;
    const Theme* t = theme();
    const float unit = t ? float(t->m_sizeA) : 0.0f;
    // Without this the next onTimer would carry on the old fling from the new place.
    m_velocity = 0;
    // The turn is divided as a float so that parts of a notch count: with a unit of 40, half a
    // notch scrolls 40 pixels.
    setVerticalPositionClamped(m_scrollOffset +
                               float(turn) / float(TouchState::WheelNotch) * WheelNotchUnits * unit);
    m_scrollbar->updateLastAction();
    return true;
}

// The offset keeps its fraction and is rounded for placing the content alone, so slow steps add up
// while the content sits on whole pixels: -10.4 places it at -10, and another -0.2 moves it to
// -11. The scrollbar gets the unrounded window, 120 to 520 for offset -120 in a view of 400.
void GadgetScrollarea::layoutInnerGadget() {
    if (!m_scrollable)
        m_scrollOffset = 0;
    if (Gadget* c = content()) {
        const float dy = std::round(m_scrollOffset);
        c->setBounds(Rect{m_viewRect.leftTop + Float2(0, dy), m_viewRect.rightBottom + Float2(0, dy)});
    }
    if (m_scrollable)
        m_scrollbar->setPosition(m_contentHeight, -m_scrollOffset, m_viewRect.height() - m_scrollOffset);
}

float GadgetScrollarea::scrollbarWidth() const {
    const Theme* t = theme();
    return (t ? float(t->m_sizeG / 4) : 0.0f) + float(m_scrollbarInset);
}

void GadgetScrollarea::onLayout() {
    const Theme* t = theme();
    const float strip = t ? float(t->m_sizeG / 4) : 0.0f;
    m_viewRect = m_bounds;
    m_scrollbar->setBounds(
        Rect{Float2(m_bounds.rightBottom.x - strip, m_bounds.leftTop.y), m_bounds.rightBottom});
    // The content is measured at the narrower width first, as if the scrollbar were needed. If it
    // fits, the view returns to the full bounds and layoutInnerGadget places the content again at
    // that width.
    m_viewRect.rightBottom.x -= scrollbarWidth();
    if (Gadget* c = content()) {
        c->setBounds(m_viewRect);
        // Brings m_layoutBounds up to date for the new width before its height is read.
        c->validateLayout();
        m_contentHeight = c->m_layoutBounds.height();
        m_scrollable = m_contentHeight > m_bounds.height();
    } else {
        m_contentHeight = 0;
        m_scrollable = false;
    }
    m_scrollbar->setActive(m_scrollable);
    if (!m_scrollable)
        m_viewRect = m_bounds;
    layoutInnerGadget();
}

void GadgetScrollarea::onTouch(TouchState* ts) {
    if (!ts)
        return;
    const Theme* t = theme();
    const float E = t ? float(t->m_sizeE) : 0.0f;
    const Rect area{m_bounds.leftTop - Float2(E, E), m_bounds.rightBottom + Float2(E, E)};
    if (m_scrollable)
        m_scrollbar->forwardTouch(ts);

    if (!m_scrollTouch) {
        // Velocity in pixels per frame above which content counts as moving.
        const float moving = t ? float(t->m_pixelScale) : 1.0f;
        // A touch on moving content stops it and is no tap; otherwise the content may take it.
        TouchButton* found = std::fabs(m_velocity) > moving ? ts->acquireBegin(this, area, false)
                                                            : ts->checkBegin(area, false);
        if (found) {
            m_scrollTouch = found;
            m_dragDistance = 0;
            m_dragAccum = 0;
        }
    }
    if (TouchButton* touch = m_scrollTouch.get()) {
        // The velocity survives the end of the touch, and onTimer turns it into the fling.
        if (touch->ended) {
            m_scrollTouch = nullptr;
        } else if (!touch->began) {
            const float dy = touch->position.y - touch->previousPosition.y;
            if (std::isfinite(dy)) {
                // Not clamped, so a finger can pull the content past its ends; the spring in
                // onTimer acts once the touch is gone.
                m_scrollOffset += dy;
                layoutInnerGadget();
                m_dragAccum += dy;
                if (touch->owner.get() != this) {
                    // Travel adds up without its sign, so 6 down and 6 up count as 12. With
                    // m_sizeA at 40 the touch changes owner beyond 20. This happens before the
                    // content gets its touches below, so a pressed button sees the loss in the
                    // same pass.
                    m_dragDistance += std::fabs(dy);
                    const float A = t ? float(t->m_sizeA) : 0.0f;
                    if (m_dragDistance > 0.5f * A) {
                        // A scroll is not a press: the button loses the touch, and no help shows.
                        touch->owner = this;
                        Application* app = Object::application();
                        if (GadgetHelp* help = app ? app->getHelpGadget() : nullptr) {
                            help->trackGadget(nullptr);
                            help->deactivate();
                        }
                    }
                }
            }
        }
    }

    if (Gadget* c = content()) {
        ts->pushClip(m_viewRect);
        c->forwardTouch(ts);
        ts->popClip();
    }
    // The wheel over content that scrolls scrolls it (after the content, so that a scrolling
    // gadget inside it takes the turns over itself first); over content that does not scroll it
    // stays free for the gadgets around.
    if (m_scrollable)
        while (TouchButton* turn = ts->acquireWheel(this, area))
            scrollByWheel(turn->value);
    if (m_captureTouches)
        while (ts->acquireBegin(this, area, false)) {
        }
}

void GadgetScrollarea::onTimer(float dt) {
    Gadget::onTimer(dt);
    // dt is a divisor and an exponent below, so zero, negative and non-finite steps are skipped;
    // the children's timers still run.
    if (dt > 0 && std::isfinite(dt)) {
        // Raising the base to dt makes the decay independent of the frame rate: two half frames
        // shrink a value exactly as much as one whole frame.
        const float a = std::pow(SpringBase, dt);
        const float b = std::pow(FlingBase, dt);
        const float y0 = m_bounds.leftTop.y;
        const float y1 = m_bounds.rightBottom.y;
        float v = m_velocity * b;
        float k = 1;
        bool changed = false;
        if (TouchButton* touch = m_scrollTouch.get()) {
            // Blends the drag, as pixels per frame, into the velocity: from rest, 20 pixels in one
            // frame give 0.15 * 20 = 3. Clearing the sum afterwards keeps a drag from counting
            // twice.
            v = a * v + (1 - a) * m_dragAccum / dt;
            m_dragAccum = 0;
            m_scrollbar->updateLastAction();
            // At a touch time of 20 the factor is 0.75, at 80 it is 0. The velocity is still
            // tracked then, ready for the release, while onTouch moves the content.
            k = std::clamp(1.0f - float(touch->touchTime()) / TouchInertiaFade, 0.0f, 1.0f);
        } else {
            // top is where the content's top lies now, bottom where it lies when the content's end
            // meets the area's end. For an area from 100 to 500, content of 1000 and offset -650,
            // top is -550 and bottom -500, so rest is -600 and one frame moves the offset to
            // -642.5. The check against y0 comes last, so content shorter than the area settles at
            // its top.
            const float top = y0 + m_scrollOffset;
            const float bottom = y1 - m_contentHeight;
            float target = top;
            if (top < bottom) {
                v *= a;
                target = bottom;
            }
            if (target > y0) {
                v *= a;
                target = y0;
            }
            const float rest = target - y0;
            const float next = a * m_scrollOffset + (1 - a) * rest;
            if (std::fabs(next - m_scrollOffset) > RestDistance) {
                m_scrollOffset = next;
                changed = true;
            } else if (m_scrollOffset != rest) {
                // Snapped onto the rest exactly; the content follows without counting as motion.
                m_scrollOffset = rest;
                layoutInnerGadget();
            }
        }
        // The velocity feeds the next frame, where a non-finite value would never decay.
        m_velocity = std::isfinite(v) ? v : 0.0f;
        const float step = k * dt * m_velocity;
        if (std::fabs(step) > RestDistance) {
            m_scrollOffset += step;
            changed = true;
        }
        if (changed) {
            if (System* system = internal::g_system)
                system->changeStamp = system->frameTime.load();
            layoutInnerGadget();
        }
    }
    if (Gadget* c = content())
        c->forwardTimer(dt);
    m_scrollbar->forwardTimer(dt);
}

void GadgetScrollarea::onRender(Renderer* r) {
    if (!r)
        return;
    if (Gadget* c = content()) {
        const float p = theme() ? float(theme()->m_pixelScale) : 1.0f;
        r->pushClip(IVec4<int>(
            int(std::round(m_viewRect.leftTop.x - p)), int(std::round(m_viewRect.leftTop.y)),
            int(std::round(m_viewRect.rightBottom.x + p)), int(std::round(m_viewRect.rightBottom.y))));
        c->forwardRender(r);
        r->popClip();
    }
    // Drawn after the content's clip is popped, since its strip lies beside the view.
    m_scrollbar->forwardRender(r);
}

} // namespace qen
