// qen::LayoutShellRoot: the whole window for every screen, the workspace's main area for one.
#include "pellix-client/qenLayoutShellRoot.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenLayoutWorkspace.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"

namespace qen {

LayoutShellRoot::LayoutShellRoot(Gadget* betweenBars)
    : m_betweenBars(betweenBars) {}

Rect LayoutShellRoot::boundsOf(const Gadget* child, const Rect& bounds) const {
    if (child != m_betweenBars.get())
        return bounds;
    // A list draws its panel half a unit inside its bounds: the panel itself fills the main area,
    // so nothing of the view beneath shows around it.
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    const float margin = theme ? 0.5f * float(theme->m_sizeA) : 0.0f;
    const Rect main = LayoutWorkspace::strips(bounds).main;
    return Rect{main.leftTop - Float2(margin, margin), main.rightBottom + Float2(margin, margin)};
}

void LayoutShellRoot::computeLayout(Gadget* g) {
    for (Gadget* child : g->m_children)
        if (child->isVisible())
            child->setBounds(boundsOf(child, g->m_bounds));
}

} // namespace qen
