// qen::LayoutShellRoot: the shell's root gadget gives every screen the whole window, except the
// inbox list, which lies between the workspace's top bar and tool strip: the tool button, the
// main-menu button with its connection dot and the back-to-view button stay in sight and within
// reach while the list is open, and no part of the list lies over them.
#pragma once

#include "core/gui/qenLayout.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class LayoutShellRoot : public Layout {
    QEN_OBJECT(LayoutShellRoot)
public:
    // `betweenBars` (a child of the laid-out gadget, a list whose panel lies half a unit inside
    // its bounds) gets bounds that put its panel on the main area of the workspace's strips; the
    // other visible children the whole bounds. The laid-out bounds stay the bounds.
    explicit LayoutShellRoot(Gadget* betweenBars);
    void computeLayout(Gadget* g) override;
    // Where a child of the laid-out gadget belongs within the gadget's bounds.
    Rect boundsOf(const Gadget* child, const Rect& bounds) const;

private:
    WeakPointer<Gadget> m_betweenBars;
};

} // namespace qen
