// qen::LayoutVertical: a stack of full-width children, each as tall as it says it needs once
// laid out at zero height (texts report their wrapped height), so a column of paragraphs grows
// with its contents.
#pragma once

#include "core/gui/qenLayout.h"

namespace qen {

class LayoutVertical : public Layout {
    QEN_OBJECT(LayoutVertical)
public:
    // Measures each visible child by laying it out at zero height, then gives it its height
    // rounded up; the laid-out bounds end at the last child's bottom (no trailing spacing).
    void computeLayout(Gadget* g) override;

    float m_spacing = 0;
};

} // namespace qen
