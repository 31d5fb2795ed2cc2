// qen::LayoutGrid: cells in rows, one row per layer of children, so owners group their
// children into rows by giving them layers. The first child of a row sets its height and pitch.
#pragma once

#include "core/gui/qenLayout.h"

namespace qen {

class LayoutGrid : public Layout {
    QEN_OBJECT(LayoutGrid)
public:
    // A cell is always m_cellWidth wide; a positive hint width of a row's first child changes
    // only the column pitch, a positive hint height the cell height and the row pitch. The
    // laid-out bounds reach the farthest cell.
    void computeLayout(Gadget* g) override;

    float m_cellWidth = 0;
    float m_cellHeight = 0;
    float m_spacingX = 0;
    float m_spacingY = 0;
};

} // namespace qen
