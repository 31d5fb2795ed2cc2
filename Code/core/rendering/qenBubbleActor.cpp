// qen::BubbleActor: the box is centred over the pointer, which hangs from its bottom edge down to
// the tip; the text sits inside margin plus padding.
#include "core/rendering/qenBubbleActor.h"

#include "core/rendering/qenRenderer.h"

#include <cmath>

namespace qen {

Rect BubbleActor::getBoundingBox() {
    const Float2 text = m_text.getActualSize();
    const float width = text.x + 2 * (m_margin.x + m_padding.x);
    const float height = text.y + 2 * (m_margin.y + m_padding.y);
    const float left = m_tip.x + (m_pointerSize.x - width) / 2;
    const float top = m_tip.y - height - m_pointerSize.y;
    return Rect{Float2(left, top), Float2(left + width, top + height)};
}

void BubbleActor::onRender(Renderer* renderer) {
    if (!renderer)
        return;
    const Float2 text = m_text.getActualSize();
    const Rect box = getBoundingBox();
    const Float2 pointerLeft(m_tip.x + 0.2f * m_pointerSize.x, m_tip.y - m_pointerSize.y);
    const Float2 pointerRight(m_tip.x + 0.5f * m_pointerSize.x, m_tip.y - m_pointerSize.y);
    // A tip, spacing or pointer size that is not a number places nothing.
    if (!box.isFinite() || !Rect{pointerLeft, pointerRight}.isFinite() || !std::isfinite(m_tip.x) ||
        !std::isfinite(m_tip.y))
        return;

    renderer->pushColor(m_color);
    renderer->drawRectInternal(box);
    renderer->drawTriangleInternal(m_tip, pointerLeft, pointerRight);
    renderer->popColor();

    const Float2 textLeftTop = box.leftTop + m_margin + m_padding;
    m_text.setBounds(Rect{textLeftTop, textLeftTop + text});
    m_text.m_shadow = true;
    if (!renderer->isClipEmpty())
        m_text.onRender(renderer);
}

} // namespace qen
