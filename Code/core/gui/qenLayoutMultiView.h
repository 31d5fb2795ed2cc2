// qen::LayoutMultiView: splits the bounds among up to four visible image views and tells each
// which edges of its frame to draw, leaving out the edges where two views meet. In landscape the
// split follows the device's rotation, so the first view keeps its physical corner.
#pragma once

#include "core/gui/qenLayout.h"

namespace qen {

class LayoutMultiView : public Layout {
    QEN_OBJECT(LayoutMultiView)
public:
    // Sets the bounds and m_frameEdges of each visible child; a fifth or later visible child
    // gets the all-zero rectangle and no edges. The laid-out bounds stay the bounds.
    void computeLayout(Gadget* g) override;
};

} // namespace qen
