// qen::LayoutMultiView: the split of one to four views by count, aspect and orientation.
#include "core/gui/qenLayoutMultiView.h"

#include "core/gui/qenGadget.h"
#include "core/system/qenSystem.h"
#include "core/types/qenContainers.h"

#include <cmath>

namespace qen {

namespace {

// Collects the visible children in order, picks the set of rectangles and edge masks for their
// count, and hands entry i to the i-th of them. Hidden children use up no place, so hiding one
// moves those behind it forward. In the masks 1 stands for the top edge, 2 for the bottom, 4 for
// the left and 8 for the right; an edge shared with a neighbour is missing, so the upper of two
// stacked views has 13 = 1 + 4 + 8.
struct Place {
    Rect rect;
    int edges;
};

} // namespace

void LayoutMultiView::computeLayout(Gadget* g) {
    Vector<Gadget*> views;
    for (Gadget* child : g->m_children)
        if (child->isVisible())
            views.push_back(child);
    const size_t n = views.size();
    if (n == 0)
        return;

    const Rect& b = g->m_bounds;
    const float x0 = b.leftTop.x, y0 = b.leftTop.y, x1 = b.rightBottom.x, y1 = b.rightBottom.y;
    // Neighbours share this one rounded middle, so they meet without a gap or overlap at odd sizes
    // too: 0 to 1125 gives 563, a left view 563 wide and a right one 562.
    const float mx = std::round((x0 + x1) * 0.5f);
    const float my = std::round((y0 + y1) * 0.5f);
    const bool wide = (x1 - x0) > (y1 - y0);
    const int orientation = internal::g_system ? internal::g_system->interfaceRotation : 0;
    auto rect = [](float a, float b2, float c, float d) { return Rect{Float2(a, b2), Float2(c, d)}; };

    Place places[4];
    if (n == 1) {
        places[0] = {b, 15};
    } else if (n == 2) {
        if (!wide) {
            places[0] = {rect(x0, y0, x1, my), 13};
            places[1] = {rect(x0, my, x1, y1), 14};
        } else if (orientation == 3) {
            places[0] = {rect(x0, y0, mx, y1), 7};
            places[1] = {rect(mx, y0, x1, y1), 11};
        } else {
            places[0] = {rect(mx, y0, x1, y1), 11};
            places[1] = {rect(x0, y0, mx, y1), 7};
        }
    } else if (n == 3) {
        if (!wide) {
            places[0] = {rect(x0, y0, mx, my), 5};
            places[1] = {rect(mx, y0, x1, my), 9};
            places[2] = {rect(x0, my, x1, y1), 14};
        } else if (orientation == 3) {
            // The upright arrangement turned a quarter: its top left view comes to the bottom
            // left, its top right one to the top left, and its full-width view becomes the right
            // half. The branch below turns it the other way.
            places[0] = {rect(x0, my, mx, y1), 6};
            places[1] = {rect(x0, y0, mx, my), 5};
            places[2] = {rect(mx, y0, x1, y1), 11};
        } else {
            places[0] = {rect(mx, y0, x1, my), 9};
            places[1] = {rect(mx, my, x1, y1), 10};
            places[2] = {rect(x0, y0, mx, y1), 7};
        }
    } else {
        places[0] = {rect(x0, y0, mx, my), 5};
        places[1] = {rect(mx, y0, x1, my), 9};
        places[2] = {rect(x0, my, mx, y1), 6};
        places[3] = {rect(mx, my, x1, y1), 10};
    }
    for (size_t i = 0; i < n; ++i) {
        // The system shows at most four views; any further one is parked out of sight.
        const Place place = i < 4 ? places[i] : Place{Rect{}, 0};
        views[i]->setBounds(place.rect);
        views[i]->m_frameEdges = place.edges;
    }
}

} // namespace qen
