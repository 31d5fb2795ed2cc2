// qen::LayoutVertical: measures and stacks the visible children from the top down.
#include "core/gui/qenLayoutVertical.h"

#include "core/gui/qenGadget.h"

#include <cmath>

namespace qen {

void LayoutVertical::computeLayout(Gadget* g) {
    const Rect& b = g->m_bounds;
    Rect r{b.leftTop, Float2(b.rightBottom.x, b.leftTop.y)};
    float bottom = b.leftTop.y;
    for (Gadget* child : g->m_children) {
        if (!child->isVisible())
            continue;
        child->setBounds(r);
        child->validateLayout();
        float height = std::ceil(child->m_layoutBounds.rightBottom.y - child->m_layoutBounds.leftTop.y);
        // A child reporting no number takes no room rather than spreading NaN down the stack.
        if (std::isnan(height))
            height = 0;
        r.rightBottom.y = r.leftTop.y + height;
        child->setBounds(r);
        bottom = r.rightBottom.y;
        r.leftTop.y = r.rightBottom.y = bottom + m_spacing;
    }
    g->m_layoutBounds = Rect{b.leftTop, Float2(b.rightBottom.x, bottom)};
}

} // namespace qen
