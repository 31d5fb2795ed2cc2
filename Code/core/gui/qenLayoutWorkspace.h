// qen::LayoutWorkspace: the application's main screen of four children: the main area, the tool
// strip (at the bottom in portrait, at the side towards which the device is turned in landscape),
// the top bar and an optional side strip cut from the main area.
#pragma once

#include "core/gui/qenLayout.h"
#include "core/rendering/qenRect.h"

namespace qen {

class LayoutWorkspace : public Layout {
    QEN_OBJECT(LayoutWorkspace)
public:
    // Needs exactly four children (main area, tool strip, top bar, side strip, visible or not);
    // with any other count it logs an error and moves nothing. The laid-out bounds stay the
    // bounds.
    void computeLayout(Gadget* g) override;

    // The three rectangles of bounds b in the theme's strip size and the interface orientation:
    // the top bar, the tool strip and the main area between them (the side strip not yet cut).
    struct Strips {
        Rect top;
        Rect tools;
        Rect main;
    };
    static Strips strips(const Rect& b);
};

} // namespace qen
