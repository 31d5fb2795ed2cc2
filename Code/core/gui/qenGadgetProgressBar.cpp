// qen::GadgetProgressBar: the fraction of the range, the fill's geometry and colour, the
// percentage text and the drawing.
#include "core/gui/qenGadgetProgressBar.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

#include <cmath>

namespace qen {

namespace {

// No part of the nine-part picture is left out (none of the four part bits).
constexpr int AllParts = 16;

void configureBorder(RectActor* actor) {
    actor->setSprite("border-white-filled.png");
    actor->m_borderMode = RectActor::BorderNine;
    actor->m_borderMask = AllParts;
    actor->m_visible = true;
}

// a − b in 32-bit integers: wraps as the machine's 32-bit subtraction does, without overflow.
int32_t difference32(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}

} // namespace

GadgetProgressBar::GadgetProgressBar()
    : m_text(new TextActor())
    , m_emptyColor(ColorPreset::Primary)
    , m_fullColor(ColorPreset::Primary)
    , m_background(new RectActor())
    , m_fill(new RectActor()) {
    if (internal::g_system)
        m_text->setFont(internal::g_system->getTheme()->m_fontSmall.get());
    m_text->m_color = ColorPreset::White;
    m_text->setHorizontalAlign(TextActor::AlignCenter);
    m_text->setVerticalAlign(TextActor::AlignCenter);
    configureBorder(m_background.get());
    m_background->m_color = ColorPreset::NotSoDarkGray;
    configureBorder(m_fill.get());
}

GadgetProgressBar::~GadgetProgressBar() = default;

void GadgetProgressBar::onTouch(TouchState* t) {
    Gadget::onTouch(t);
}

void GadgetProgressBar::onTimer(float dt) {
    Gadget::onTimer(dt);
}

float GadgetProgressBar::fraction() const {
    const float f = float(difference32(m_value, m_minimum)) / float(difference32(m_maximum, m_minimum));
    // 0 / 0 is no progress; ±infinity clamps like any other value out of range.
    if (std::isnan(f))
        return 0.0f;
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

void GadgetProgressBar::onLayout() {
    Gadget::onLayout();
    const Rect& b = m_bounds;
    m_background->m_bounds = b;
    const float inset = b.height() * 0.125f;
    const float f = fraction();
    // The fill stays opaque whatever the end colours' alpha.
    m_fill->m_color =
        Float4((1 - f) * m_emptyColor.x + f * m_fullColor.x, (1 - f) * m_emptyColor.y + f * m_fullColor.y,
               (1 - f) * m_emptyColor.z + f * m_fullColor.z, 1.0f);
    m_fill->m_bounds =
        Rect{Float2(b.leftTop.x + inset, b.leftTop.y + inset),
             Float2(b.leftTop.x + inset + f * (b.width() - 2 * inset), b.rightBottom.y - inset)};
    // Halves away from zero.
    const int percent = int(std::lround(f * 100.0f));
    m_text->setText(String::format("%d %%", percent));
    m_text->setBounds(b);
}

void GadgetProgressBar::onRender(Renderer* r) {
    if (!r || r->isClipEmpty())
        return;
    m_background->onRender(r);
    if (r->isClipEmpty())
        return;
    m_fill->onRender(r);
    if (r->isClipEmpty())
        return;
    m_text->onRender(r);
}

void GadgetProgressBar::setValue(int v) {
    m_value = v;
    onLayout();
    signalValueChanged.send(v);
}

} // namespace qen
