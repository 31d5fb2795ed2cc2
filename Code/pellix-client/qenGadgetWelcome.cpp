// qen::GadgetWelcome: placement beside the tracked gadget and the pulse.
#include "pellix-client/qenGadgetWelcome.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Activity (4) and laid-out bounds (8) of the tracked gadget.
constexpr int kTrackMask = 12;

// Null until the system object exists, so callers must do without fonts and sizes; onLayout then
// uses 0 for both spacings.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

float finiteOrZero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

GadgetWelcome::GadgetWelcome() {
    m_layer = Layer;
    arrow.setSprite("icon-arrow.png");
    arrow.m_scaleMode = RectActor::ScaleFit;
    label.setText(tr("start"));
    if (const Theme* t = theme())
        label.setFont(t->m_fontMedium.get());
    label.setHorizontalAlign(TextActor::AlignCenter);
    label.setVerticalAlign(TextActor::AlignInkCenter);
    label.m_shadow = true;
    setActive(false);
}

GadgetWelcome::~GadgetWelcome() {
    // Ends the tracking by the same route as a change of target; with nothing tracked the call
    // returns early.
    trackGadget(nullptr);
}

void GadgetWelcome::trackGadget(Gadget* gadget) {
    if (gadget == trackedGadget.get())
        return;
    retrack(trackedGadget, gadget, kTrackMask);
}

void GadgetWelcome::onLayout() {
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    const float B = t ? float(t->m_sizeB) : 0.0f;
    float top = 0, right = 0, bottom = 0;
    if (Gadget* tracked = trackedGadget.get()) {
        // Brings the tracked gadget's own layout up to date first, since the bounds read next are
        // a result of it.
        tracked->validateLayout();
        const Rect& extent = tracked->m_layoutBounds;
        // A broken extent (NaN, upside down) still gives the hint a finite place.
        top = finiteOrZero(extent.leftTop.y);
        right = finiteOrZero(extent.rightBottom.x);
        // Keeps the height from going negative: a top of 50 with a bottom of 20 gives 50, an empty
        // but ordered rectangle.
        bottom = std::max(top, finiteOrZero(extent.rightBottom.y));
    }
    const float arrowLeft = right + B;
    const float arrowRight = arrowLeft + A;
    arrow.m_bounds = Rect{Float2(arrowLeft, top), Float2(arrowRight, bottom)};
    const float labelLeft = arrowRight + B;
    // The width of the text is not known yet, so the label gets a zero-width box at its final
    // place, is measured, and then gets its real right edge.
    label.setBounds(Rect{Float2(labelLeft, top), Float2(labelLeft, bottom)});
    const float width = finiteOrZero(label.getActualSize().x);
    label.setBounds(Rect{Float2(labelLeft, top), Float2(labelLeft + width, bottom)});
}

float GadgetWelcome::pulseBrightness(uint32_t milliseconds) {
    // 6.282 radians over 4096 ms.
    const double phase = double(milliseconds & 0xFFF) * 0.0015336914;
    // Maps the sine's -1 to 1 onto 0.125 to 1; the root then gives about 0.354 to 1. At 0 ms the
    // value is 0.5625 and the result 0.75; near 1024 ms it peaks at 1.
    const double v = std::clamp((std::sin(phase) + 1.0) * 0.4375 + 0.125, 0.0, 1.0);
    return float(std::sqrt(v));
}

void GadgetWelcome::onRender(Renderer* r) {
    if (!r)
        return;
    // Paired with the popColor at the end; a return added between the two would leave the colour
    // on the renderer's stack.
    r->pushColor(m_animColor.getColor());
    System* system = internal::g_system;
    const uint32_t now = system ? system->getTime() : 0;
    const float c = pulseBrightness(now);
    arrow.m_color = Float4(c, c, c, 1);
    label.m_color = Float4(c, c, c, 1);
    // The pulse is a visible change: without it the main loop would drop to idle frames. Under a
    // screen it changes nothing anyone sees.
    if (system && m_active && !m_covered)
        system->changeStamp = now;
    if (!r->isClipEmpty())
        label.onRender(r);
    if (!r->isClipEmpty())
        arrow.onRender(r);
    r->popColor();
}

void GadgetWelcome::onTouch(TouchState*) {}

void GadgetWelcome::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
}

void GadgetWelcome::setActive(bool active) {
    GadgetAnimColor::setActive(active);
}

} // namespace qen
