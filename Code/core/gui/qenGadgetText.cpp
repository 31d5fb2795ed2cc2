// qen::GadgetText: the actor's set-up, the layout that measures the text at the gadget's width,
// and the drawing.
#include "core/gui/qenGadgetText.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

#include <cmath>

namespace qen {

GadgetText::GadgetText()
    : m_text(new TextActor()) {
    m_text->setHorizontalAlign(TextActor::AlignLeft);
    m_text->setVerticalAlign(TextActor::AlignTop);
    if (internal::g_system)
        m_text->setFont(internal::g_system->getTheme()->m_fontSmall.get());
    m_text->m_shadow = true;
}

void GadgetText::setText(const char* text) {
    m_text->setText(text);
    m_layoutDirty = true;
}

void GadgetText::onLayout() {
    m_text->setBounds(m_bounds);
    // A width below one pixel (or not a number) switches wrapping off.
    const float width = m_bounds.width();
    m_text->setWordWrap(width >= 1 ? int(std::fmin(width, float(1 << 30))) : 0);
    const Float2 size = m_text->getActualSize();
    m_layoutBounds = Rect{m_bounds.leftTop, m_bounds.leftTop + size};
}

void GadgetText::onRender(Renderer* r) {
    if (r && !r->isClipEmpty())
        m_text->onRender(r);
    Gadget::onRender(r);
}

} // namespace qen
