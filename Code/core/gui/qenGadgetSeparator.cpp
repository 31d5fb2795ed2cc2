// qen::GadgetSeparator: the line's colour, place and drawing.
#include "core/gui/qenGadgetSeparator.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

namespace qen {

GadgetSeparator::GadgetSeparator() {
    // The grey preset at 0.3 of its alpha.
    m_line.m_color =
        Float4(ColorPreset::Gray.x, ColorPreset::Gray.y, ColorPreset::Gray.z, ColorPreset::Gray.w * 0.3f);
    m_line.m_shadow = true;
}

GadgetSeparator::~GadgetSeparator() = default;

// The height of the given bounds is ignored; the separator reports its own in m_layoutBounds. With
// a pixel scale of 2, m_sizeA of 40 and bounds from 0 to 400 across, it is 4 high and the line
// runs from 20 to 380. Without a theme it is 2 high and has no inset.
void GadgetSeparator::onLayout() {
    const Theme* th = internal::g_system ? internal::g_system->getTheme() : nullptr;
    const float A = th ? float(th->m_sizeA) : 0.0f;
    const float height = 2.0f * float(th ? th->m_pixelScale : 1);
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y, x1 = m_bounds.rightBottom.x;
    m_layoutBounds = Rect{Float2(x0, y0), Float2(x1, y0 + height)};
    m_line.m_bounds = Rect{Float2(x0 + A / 2, y0), Float2(x1 - A / 2, y0 + height)};
}

void GadgetSeparator::onRender(Renderer* r) {
    if (r && !r->isClipEmpty())
        m_line.onRender(r);
}

} // namespace qen
