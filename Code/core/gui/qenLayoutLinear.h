// qen::LayoutLinear: a row or column of children, each at its hint size (or a default size),
// whose fading children give up their slot gradually so the ones behind slide over them.
#pragma once

#include "core/gui/qenLayout.h"

namespace qen {

class LayoutLinear : public Layout {
    QEN_OBJECT(LayoutLinear)
public:
    enum Direction : int { LeftToRight = 0, RightToLeft = 1, TopToBottom = 2, BottomToTop = 3 };

    // Hint-size changes (2) and fade steps (16) of a child lay the row out again.
    int notificationMask() override { return 18; }
    // Each visible child gets its full size on the cursor, then the cursor moves by the child's
    // fade factor times its size and the spacing. The laid-out bounds reach the final cursor.
    void computeLayout(Gadget* g) override;

    int m_direction = LeftToRight;
    // Width and height of a child without a hint size.
    float m_defaultSize = 0;
    float m_spacing = 0;
};

} // namespace qen
