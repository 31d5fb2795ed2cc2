// qen::LayoutGrid: walks the visible children in layer order and starts a row at each new layer.
#include "core/gui/qenLayoutGrid.h"

#include "core/gui/qenGadget.h"

#include <algorithm>

namespace qen {

namespace {
// The layer of no row yet.
constexpr int kNoRow = -9999;
} // namespace

void LayoutGrid::computeLayout(Gadget* g) {
    const Rect& b = g->m_bounds;
    const float x0 = b.leftTop.x;
    const float y0 = b.leftTop.y;
    Rect r{Float2(x0, y0), Float2(x0 + m_cellWidth, y0 + m_cellHeight)};
    float top = y0;
    int layer = kNoRow;
    float maxX = x0;
    float maxY = y0;
    float rowStep = 0;
    float columnStep = 0;
    for (Gadget* child : g->m_children) {
        if (!child->isVisible())
            continue;
        if (child->getLayer() != layer) {
            if (layer != kNoRow)
                top += rowStep;
            float w = m_cellWidth;
            float h = m_cellHeight;
            Float2 hint;
            // "Greater than 0" is false for NaN, so a NaN hint keeps the cell size.
            if (child->getLayoutHintSize(hint)) {
                if (hint.x > 0)
                    w = hint.x;
                if (hint.y > 0)
                    h = hint.y;
            }
            r = Rect{Float2(x0, top), Float2(x0 + m_cellWidth, top + h)};
            rowStep = h + m_spacingY;
            columnStep = w + m_spacingX;
            layer = child->getLayer();
        }
        child->setBounds(r);
        maxX = std::max(maxX, r.rightBottom.x);
        maxY = std::max(maxY, r.rightBottom.y);
        r.leftTop.x += columnStep;
        r.rightBottom.x += columnStep;
    }
    g->m_layoutBounds = Rect{Float2(x0, y0), Float2(maxX, maxY)};
}

} // namespace qen
