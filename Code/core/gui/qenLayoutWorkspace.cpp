// qen::LayoutWorkspace: cuts the bounds into top bar, tool strip, side strip and main area by
// the theme's strip size and the interface orientation.
#include "core/gui/qenLayoutWorkspace.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetToolBar.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

namespace qen {

// Cuts a rectangle in stages: strips() takes the top bar over the full width and the tool strip
// from what is left, then computeLayout() may take a thinner side strip from the main area before
// the four children get their bounds. Both read the theme size and rotation from the System and
// use 0 for each without one. With F = 60, orientation 3 and bounds (0, 0) to (800, 480), the
// tools get (740, 60) to (800, 480) and the main area ends at x = 740.
LayoutWorkspace::Strips LayoutWorkspace::strips(const Rect& b) {
    System* system = internal::g_system;
    const float F = system ? float(system->getTheme()->m_sizeF) : 0.0f;
    const int orientation = system ? system->interfaceRotation : 0;
    const float x0 = b.leftTop.x, y0 = b.leftTop.y, x1 = b.rightBottom.x, y1 = b.rightBottom.y;
    Strips result;
    result.top = Rect{Float2(x0, y0), Float2(x1, y0 + F)};
    Rect& main = result.main;
    main = Rect{Float2(x0, y0 + F), Float2(x1, y1)};
    if (orientation == 3) {
        result.tools = Rect{Float2(x1 - F, main.leftTop.y), Float2(x1, y1)};
        main.rightBottom.x = x1 - F;
    } else if (orientation == 1) {
        result.tools = Rect{Float2(x0, main.leftTop.y), Float2(x0 + F, y1)};
        main.leftTop.x = x0 + F;
    } else {
        result.tools = Rect{Float2(main.leftTop.x, y1 - F), Float2(main.rightBottom.x, y1)};
        main.rightBottom.y = y1 - F;
    }
    return result;
}

void LayoutWorkspace::computeLayout(Gadget* g) {
    const size_t count = g->m_children.size();
    // The iterator below is dereferenced four times with no end check, so this test has to come
    // first.
    if (count != 4) {
        QEN_LOG_ERROR << "workspace layout contains " << int(count) << " gadgets, expected 4";
        return;
    }
    System* system = internal::g_system;
    const float F = system ? float(system->getTheme()->m_sizeF) : 0.0f;
    const int orientation = system ? system->interfaceRotation : 0;
    const bool landscape = orientation == 1 || orientation == 3;
    const float s = 0.4f * F;
    const Strips cut = strips(g->m_bounds);
    const Rect& top = cut.top;
    const Rect& tools = cut.tools;
    Rect main = cut.main;

    auto it = g->m_children.begin();
    Gadget* mainGadget = *it++;
    Gadget* toolGadget = *it++;
    Gadget* topGadget = *it++;
    Gadget* sideGadget = *it;
    Rect side;
    // A hidden side strip leaves the main area whole, yet still gets the default rectangle below,
    // so it doesn't keep the bounds of an earlier pass.
    if (sideGadget->isVisible()) {
        // The strip is 0.4 F thick, 24 for F = 60, and lies along the bottom of the main area in
        // landscape, otherwise along its right side.
        if (landscape) {
            side = Rect{Float2(main.leftTop.x, main.rightBottom.y - s), main.rightBottom};
            main.rightBottom.y -= s;
        } else {
            side = Rect{Float2(main.rightBottom.x - s, main.leftTop.y), main.rightBottom};
            main.rightBottom.x -= s;
        }
    }
    mainGadget->setBounds(main);
    toolGadget->setBounds(tools);
    topGadget->setBounds(top);
    sideGadget->setBounds(side);
    if (GadgetToolBar* toolBar = dynamic_cast<GadgetToolBar*>(toolGadget))
        toolBar->setLandscape(landscape);
}

} // namespace qen
