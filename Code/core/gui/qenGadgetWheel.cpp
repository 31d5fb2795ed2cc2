// qen::GadgetWheel: layout of strip, arrows and drum; the touch and timer passes that turn the
// drum; step reporting; and the drawing of the drum's lines as on a cylinder.
#include "core/gui/qenGadgetWheel.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qen {

namespace {

// One drum line: 4 × 8 pixels of LA8, white, with a transparent outer ring around 2 × 6 opaque
// pixels, so the line keeps soft edges at any size.
// clang-format off
const unsigned char g_lineData[4 * 8 * 2] = {
    255, 0, 255, 0,   255, 0,   255, 0,
    255, 0, 255, 255, 255, 255, 255, 0,
    255, 0, 255, 255, 255, 255, 255, 0,
    255, 0, 255, 255, 255, 255, 255, 0,
    255, 0, 255, 255, 255, 255, 255, 0,
    255, 0, 255, 255, 255, 255, 255, 0,
    255, 0, 255, 255, 255, 255, 255, 0,
    255, 0, 255, 0,   255, 0,   255, 0,
};
// clang-format on

// Touches held longer than this on an arrow accelerate the drum; shorter ones are taps.
constexpr uint32_t TapMilliseconds = 200;
// After a touch, the drum's touch area reaches one unit further for this long.
constexpr uint32_t WideDrumMilliseconds = 2000;
// Touch value of a touch taken on an arrow (drum touches keep 0).
constexpr int32_t ArrowTouch = 1;
// Phase units per pixel of drag, times A: three steps per A.
constexpr float DragPhasePerUnit = 12288.0f;
constexpr int DrumLines = 22;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

Rect grown(const Rect& r, float by) {
    return Rect{Float2(r.leftTop.x - by, r.leftTop.y - by),
                Float2(r.rightBottom.x + by, r.rightBottom.y + by)};
}

uint32_t now() {
    return internal::g_system ? internal::g_system->getTime() : 0;
}

uint32_t frameTime() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

} // namespace

GadgetWheel::GadgetWheel() {
    m_nextArrow.setSprite("icon-arrow-left.png");
    m_nextArrow.m_scale = 0.8f;
    m_previousArrow.setSprite("icon-arrow-left.png");
    m_previousArrow.m_scale = 0.8f;
    m_drumFrame.setSprite("border-bright.png");
    m_drumFrame.m_borderMode = RectActor::BorderNine;
    m_background.setSprite("border-dark.png");
    m_line.m_sprite = Sprite::createFromExternal(4, 8, 202, g_lineData);
    // Half a texel inside each edge, unsnapped: the stretched line keeps anti-aliased edges.
    m_line.m_source = Rect{Float2(0.125f, 0.0625f), Float2(0.875f, 0.9375f)};
    m_line.m_pixelSnap = false;
}

GadgetWheel::~GadgetWheel() = default;

void GadgetWheel::onLayout() {
    Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    const float E = th ? float(th->m_sizeE) : 0.0f;
    const float L = m_bounds.leftTop.x, T = m_bounds.leftTop.y;
    const float R = m_bounds.rightBottom.x, B = m_bounds.rightBottom.y;
    const float W = R - L, H = B - T;
    m_horizontal = W > H;
    Rect previous, next;
    if (m_horizontal) {
        const float right = L + std::min(W, 8.5f * A);
        m_wheelRect = Rect{Float2(L, B - A), Float2(right, B)};
        previous = Rect{Float2(L, B - A), Float2(L + A, B)};
        next = Rect{Float2(right - A, B - A), Float2(right, B)};
        m_drumRect = Rect{Float2(L + A, B - A + A / 8), Float2(right - A, B - A / 8)};
        m_background.m_borderMode = RectActor::BorderHorizontal;
    } else {
        const float top = B - std::min(H, 8.5f * A);
        m_wheelRect = Rect{Float2(L, top), Float2(L + A, B)};
        previous = Rect{Float2(L, top), Float2(L + A, top + A)};
        next = Rect{Float2(L, B - A), Float2(L + A, B)};
        m_drumRect = Rect{Float2(L + A / 8, top + A), Float2(L + A - A / 8, B - A)};
        m_background.m_borderMode = RectActor::BorderVertical;
    }
    m_wheelTouchRect = grown(m_wheelRect, E);
    m_drumTouchRect = grown(m_drumRect, E);
    m_previousTouchRect = grown(previous, E);
    m_nextTouchRect = grown(next, E);
    m_background.m_bounds = m_wheelRect;
    m_drumFrame.m_bounds = m_drumRect;
    m_previousArrow.m_bounds = previous;
    m_nextArrow.m_bounds = next;
    // One arrow picture pointing outwards at both ends.
    m_previousArrow.m_orientation = m_horizontal ? 0 : 1;
    m_nextArrow.m_orientation = m_horizontal ? 2 : 3;
    m_line.m_orientation = m_horizontal ? 0 : 1;
}

void GadgetWheel::reportSteps(int64_t n) {
    System* system = internal::g_system;
    if (system) {
        system->changeStamp = system->frameTime.load();
        // Landscape right turns the screen over: the finger's positive direction runs backwards
        // through the range.
        if (system->interfaceRotation == 3)
            n = -n;
    }
    n = std::clamp<int64_t>(n, -2147483647, 2147483647);
    signalStep.send(int(n));
}

void GadgetWheel::addPhase(int64_t delta) {
    const int64_t p = int64_t(m_phase) + delta;
    // Floor division: negative phases step down.
    int64_t n = p / StepPhase;
    if (p % StepPhase < 0)
        --n;
    m_phase = int32_t(p - n * StepPhase);
    if (n != 0)
        reportSteps(n);
}

void GadgetWheel::stopWheel(bool centre) {
    const float speed = m_speed;
    m_speed = 0;
    m_phase = centre ? 2048 : speed > 0 ? StepPhase - 1 : 0;
}

void GadgetWheel::slotExternalWheelAccelerate(float amount) {
    // Held within ±2^40 phase units (about 268 million steps), which no source reaches, so the
    // conversion stays defined.
    const double units = std::trunc(double(amount) * StepPhase);
    if (!(units == units))
        return;
    addPhase(int64_t(std::clamp(units, -1099511627776.0, 1099511627776.0)));
}

void GadgetWheel::onTouch(TouchState* t) {
    System* system = internal::g_system;
    if (!t || !system)
        return;
    Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;

    bool taken = false;
    for (const Rect* area : {&m_nextTouchRect, &m_previousTouchRect}) {
        while (TouchButton* touch = t->acquireBegin(this, *area, false)) {
            touch->value = ArrowTouch;
            taken = true;
        }
    }
    // Shortly after a touch the drum reaches further away from the screen's edge, where the
    // thumb tends to slide.
    Rect drumArea = m_drumTouchRect;
    if (now() - m_lastInteraction < WideDrumMilliseconds) {
        if (system->interfaceRotation == 1)
            drumArea.rightBottom.x += A;
        else if (system->interfaceRotation == 3)
            drumArea.leftTop.x -= A;
        else
            drumArea.leftTop.y -= A;
    }
    while (TouchButton* touch = t->acquireBegin(this, drumArea, false)) {
        touch->value = 0;
        taken = true;
    }
    if (taken) {
        m_lastInteraction = frameTime();
        signalTouched.send();
    }

    // Released arrows: a short tap steps once; any release stops the drum in the middle.
    t->clearIterated();
    int count = 0;
    const struct {
        const Rect* area;
        int step;
    } arrows[] = {{&m_nextTouchRect, 1}, {&m_previousTouchRect, -1}};
    for (const auto& arrow : arrows) {
        while (TouchButton* touch = t->iterateOwnedEnd(this, *arrow.area)) {
            if (touch->value != ArrowTouch)
                continue;
            m_phase = 2048;
            m_speed = 0;
            if (touch->endTime - touch->beginTime < TapMilliseconds)
                count += arrow.step;
            break;
        }
    }
    if (count != 0) {
        reportSteps(count);
        return;
    }

    // Drag: the first finger on the strip turns the drum with it (no fling).
    t->clearIterated();
    while (TouchButton* touch = t->iterateOwned(this, m_wheelTouchRect)) {
        // A lifted finger keeps its last movement in its positions; it did not move again.
        if (touch->ended)
            continue;
        if (touch->value == ArrowTouch &&
            (m_nextTouchRect.contains(touch->position) || m_previousTouchRect.contains(touch->position)))
            break;
        if (A > 0) {
            const float moved = m_horizontal ? touch->position.x - touch->previousPosition.x
                                             : touch->position.y - touch->previousPosition.y;
            // Positions are floats: a drag of a third of a unit can arrive a few millionths of
            // a pixel short, a hair below 4096 units. A sixty-fourth of a phase unit (far below
            // anything the drum shows) is allowed before truncating, so it still makes its step.
            const float exact = moved * DragPhasePerUnit / A;
            const float units = std::trunc(exact + std::copysign(1.0f / 64, exact));
            if (std::isfinite(units))
                addPhase(int64_t(std::clamp(units, -1.0e12f, 1.0e12f)));
        }
        break;
    }
}

void GadgetWheel::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
    TouchState* t = ts();
    bool braking = false;
    bool arrowTouched = false;
    m_previousArrow.m_color = ColorPreset::White;
    m_nextArrow.m_color = ColorPreset::White;
    if (t) {
        t->clearIterated();
        const struct {
            const Rect* area;
            RectActor* arrow;
            float direction;
        } arrows[] = {{&m_previousTouchRect, &m_previousArrow, -1.0f},
                      {&m_nextTouchRect, &m_nextArrow, 1.0f}};
        for (const auto& a : arrows) {
            TouchButton* touch = t->iterateOwned(this, *a.area);
            if (!touch)
                continue;
            arrowTouched = true;
            const bool held = touch->value == ArrowTouch && touch->touchTime() > TapMilliseconds;
            if (touch->value == ArrowTouch)
                a.arrow->m_color = ColorPreset::Primary;
            if (held)
                m_speed += a.direction * 100.0f * dt;
            braking = !held;
        }
        if (TouchButton* touch = t->getFirstOwned(this, m_wheelTouchRect)) {
            // A finger resting on the drum holds it.
            if (touch->touchTime() > 40)
                braking = true;
            m_lastInteraction = frameTime();
        } else if (arrowTouched) {
            m_lastInteraction = frameTime();
        }
    }
    m_speed *= std::pow(braking ? 0.75f : 0.99f, dt);
    const float brake = 5.0f * dt;
    m_speed = m_speed > 0 ? std::max(0.0f, m_speed - brake) : std::min(0.0f, m_speed + brake);
    if (std::isfinite(m_speed))
        addPhase(int64_t(std::trunc(m_speed)));
    else
        m_speed = 0;
}

void GadgetWheel::onRender(Renderer* r) {
    if (!r)
        return;
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty()) {
        m_background.onRender(r);
        m_drumFrame.onRender(r);
        m_previousArrow.onRender(r);
        m_nextArrow.onRender(r);
    }
    if (!r->isClipEmpty()) {
        const float left = m_drumRect.leftTop.x, top = m_drumRect.leftTop.y;
        const float right = m_drumRect.rightBottom.x, bottom = m_drumRect.rightBottom.y;
        const float cx = (left + right) * 0.5f, cy = (top + bottom) * 0.5f;
        const float w = right - left, h = bottom - top;
        // One step turns the drum by π/22, the spacing of its lines.
        const float phi = float(m_phase) * 0.0019975141622126102f * float(std::numbers::pi / 180.0);
        const float k = 1.0f + std::fabs(m_speed) * 0.004f;
        for (int i = 0; i < DrumLines; ++i) {
            const float angle =
                float(i) / float(DrumLines) * std::numbers::pi_v<float> - std::numbers::pi_v<float> / 2 + phi;
            const float s = sinf(angle);
            const float c = std::sqrt(std::max(0.0f, 1.0f - s * s));
            const float thickness = 1.0f + c * k;
            const float alpha = std::sqrt(c * (c + 1.0f) / (1.0f + c * k));
            const float u = (s + 1.0f) * 0.5f;
            if (m_horizontal) {
                const float x = left * (1.0f - u) + right * u;
                m_line.m_bounds =
                    Rect{Float2(x - thickness, cy - 0.4375f * h), Float2(x + thickness, cy + 0.4375f * h)};
            } else {
                const float y = top * (1.0f - u) + bottom * u;
                m_line.m_bounds =
                    Rect{Float2(cx - 0.4375f * w, y - thickness), Float2(cx + 0.4375f * w, y + thickness)};
            }
            m_line.m_color = Float4(1.0f, 1.0f, 1.0f, alpha);
            m_line.onRender(r);
        }
        m_line.m_bounds = m_horizontal ? Rect{Float2(cx - 2.25f, top), Float2(cx + 2.25f, bottom)}
                                       : Rect{Float2(left, cy - 2.25f), Float2(right, cy + 2.25f)};
        m_line.m_color = ColorPreset::Primary;
        m_line.onRender(r);
    }
    r->popColor();
}

} // namespace qen
