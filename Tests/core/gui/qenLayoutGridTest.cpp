// qen::LayoutGrid: one row per layer, the first child of a row setting its pitch and height,
// hint widths changing only the pitch, invisible and NaN-hinted children.
#include "core/gui/qenLayoutGrid.h"

#include "support/qenLayoutTestSupport.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using qen::Float2;
using qen::Gadget;
using qen::LayoutGrid;
using qen::Rect;
using qen::SmartPointer;
using qen::test::GadgetRow;
using qen::test::rect;
using qen::test::rectIs;

// Checks where LayoutGrid puts the children of a GadgetRow and which extent it reports in
// m_layoutBounds. Every test starts from the same grid of 50 × 30 cells with spacing 5 and 7, adds
// children with a layer number, sets the parent's bounds and validates it. Without hints, cells
// therefore repeat every 55 across and every 37 down.
class LayoutGridTest : public qen::test::SystemTest {
protected:
    GadgetRow grid() {
        GadgetRow row;
        SmartPointer<LayoutGrid> layout(new LayoutGrid());
        layout->m_cellWidth = 50;
        layout->m_cellHeight = 30;
        layout->m_spacingX = 5;
        layout->m_spacingY = 7;
        // The parent has to hold the layout itself, since the local pointer is gone once grid()
        // returns.
        row.parent->setLayout(layout.get());
        return row;
    }
};

TEST_F(LayoutGridTest, PlacesCellsInRowsByLayer) {
    struct Case {
        const char* name;
        Float2 firstHint; // of the first child; (0, 0) means none
        Rect cells[3];
        Rect extent;
    };
    // Layers 0, 0, 1 at (10, 20).
    const Case cases[] = {
        {"no hints",
         Float2(0, 0),
         {rect(10, 20, 60, 50), rect(65, 20, 115, 50), rect(10, 57, 60, 87)},
         rect(10, 20, 115, 87)},
        {"hint width 40 changes only the pitch",
         Float2(40, 0),
         {rect(10, 20, 60, 50), rect(55, 20, 105, 50), rect(10, 57, 60, 87)},
         rect(10, 20, 105, 87)},
        {"hint height 12 changes cell and row pitch",
         Float2(0, 12),
         {rect(10, 20, 60, 32), rect(65, 20, 115, 32), rect(10, 39, 60, 69)},
         rect(10, 20, 115, 69)},
        {"NaN hint keeps the cell",
         Float2(std::nanf(""), std::nanf("")),
         {rect(10, 20, 60, 50), rect(65, 20, 115, 50), rect(10, 57, 60, 87)},
         rect(10, 20, 115, 87)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GadgetRow row = grid();
        Gadget* first = row.add(new Gadget(), 0);
        // NaN compares unequal to 0, so the NaN case does reach setLayoutHintSize().
        if (c.firstHint.x != 0 || c.firstHint.y != 0)
            first->setLayoutHintSize(c.firstHint);
        row.add(new Gadget(), 0);
        row.add(new Gadget(), 1);
        row.parent->setBounds(rect(10, 20, 400, 400));
        row.parent->validateLayout();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(rectIs(row.children[size_t(i)]->getBounds(), c.cells[i])) << "cell " << i;
        EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, c.extent));
    }
}

TEST_F(LayoutGridTest, InvisibleChildTakesNoCellAndStartsNoRow) {
    GadgetRow row = grid();
    row.add(new Gadget(), 0);
    Gadget* hidden = row.add(new Gadget(), 0);
    row.add(new Gadget(), 0);
    Gadget* hiddenRow = row.add(new Gadget(), 1);
    row.add(new Gadget(), 2);
    hidden->deactivate();
    hiddenRow->deactivate();
    row.parent->setBounds(rect(0, 0, 400, 400));
    row.parent->validateLayout();
    // The third child takes the second cell, at 50 + 5 = 55, as if the hidden one were not there.
    EXPECT_TRUE(rectIs(row.children[2]->getBounds(), rect(55, 0, 105, 30)));
    // Layer 2 lands in the second row, at 30 + 7 = 37: a layer with only hidden children leaves no
    // gap.
    EXPECT_TRUE(rectIs(row.children[4]->getBounds(), rect(0, 37, 50, 67)));
    EXPECT_TRUE(rectIs(hidden->getBounds(), rect(0, 0, 0, 0)));
}

TEST_F(LayoutGridTest, EmptyGridReportsItsCorner) {
    GadgetRow row = grid();
    row.parent->setBounds(rect(3, 4, 100, 100));
    row.parent->validateLayout();
    // With no cells the extent shrinks to the left top corner of the bounds, with no width or
    // height.
    EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, rect(3, 4, 3, 4)));
}

} // namespace
