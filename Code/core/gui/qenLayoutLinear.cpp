// qen::LayoutLinear: places the children on a cursor that runs from the start edge in the
// layout's direction, scaled by each child's fade factor.
#include "core/gui/qenLayoutLinear.h"

#include "core/gui/qenGadgetAnimColor.h"

#include <cmath>

namespace qen {

namespace {

// How much of its slot a child takes: a fading widget only its fade factor.
float fadeFactor(Gadget* child) {
    if (GadgetAnimColor* faded = dynamic_cast<GadgetAnimColor*>(child))
        return faded->m_animColor.getClampedAnimFactor();
    return 1.0f;
}

// A size that takes no room when it is not a number.
float orZero(float size) {
    return std::isnan(size) ? 0.0f : size;
}

} // namespace

void LayoutLinear::computeLayout(Gadget* g) {
    const Rect& b = g->m_bounds;
    Rect r = b;
    switch (m_direction) {
    case RightToLeft:
        r.leftTop.x = r.rightBottom.x;
        break;
    case TopToBottom:
        r.rightBottom.y = r.leftTop.y;
        break;
    case BottomToTop:
        r.leftTop.y = r.rightBottom.y;
        break;
    default:
        r.rightBottom.x = r.leftTop.x;
        break;
    }
    Rect extent = r;
    for (Gadget* child : g->m_children) {
        if (!child->isVisible())
            continue;
        Float2 size(m_defaultSize, m_defaultSize);
        child->getLayoutHintSize(size);
        const float w = orZero(size.x);
        const float h = orZero(size.y);
        r.leftTop.x = std::round(r.leftTop.x);
        r.leftTop.y = std::round(r.leftTop.y);
        r.rightBottom.x = std::round(r.rightBottom.x);
        r.rightBottom.y = std::round(r.rightBottom.y);
        switch (m_direction) {
        case RightToLeft:
            r.leftTop.x = r.rightBottom.x - w;
            break;
        case TopToBottom:
            r.rightBottom.y = r.leftTop.y + h;
            break;
        case BottomToTop:
            r.leftTop.y = r.rightBottom.y - h;
            break;
        default:
            r.rightBottom.x = r.leftTop.x + w;
            break;
        }
        child->setBounds(r);
        const float f = fadeFactor(child);
        switch (m_direction) {
        case RightToLeft:
            r.leftTop.x = r.rightBottom.x - f * w;
            r.rightBottom.x = r.leftTop.x - f * m_spacing;
            extent.leftTop.x = r.rightBottom.x;
            break;
        case TopToBottom:
            r.rightBottom.y = r.leftTop.y + f * h;
            r.leftTop.y = r.rightBottom.y + f * m_spacing;
            extent.rightBottom.y = r.leftTop.y;
            break;
        case BottomToTop:
            r.leftTop.y = r.rightBottom.y - f * h;
            r.rightBottom.y = r.leftTop.y - f * m_spacing;
            extent.leftTop.y = r.rightBottom.y;
            break;
        default:
            r.rightBottom.x = r.leftTop.x + f * w;
            r.leftTop.x = r.rightBottom.x + f * m_spacing;
            extent.rightBottom.x = r.leftTop.x;
            break;
        }
    }
    g->m_layoutBounds = extent;
}

} // namespace qen
