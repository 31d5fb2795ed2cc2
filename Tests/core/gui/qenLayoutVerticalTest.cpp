// qen::LayoutVertical: children measured at zero height and stacked with their heights rounded
// up, the extent without trailing spacing, plain and invisible children.
#include "core/gui/qenLayoutVertical.h"

#include "support/qenLayoutTestSupport.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using qen::Gadget;
using qen::LayoutVertical;
using qen::SmartPointer;
using qen::test::GadgetRow;
using qen::test::MeasuredGadget;
using qen::test::rect;
using qen::test::rectIs;

class LayoutVerticalTest : public qen::test::SystemTest {
protected:
    // The local SmartPointer holds the layout while the raw pointer goes to setLayout; after the
    // return, only the parent's own hold keeps it alive.
    GadgetRow stack(float spacing) {
        GadgetRow row;
        SmartPointer<LayoutVertical> layout(new LayoutVertical());
        layout->m_spacing = spacing;
        row.parent->setLayout(layout.get());
        return row;
    }
};

TEST_F(LayoutVerticalTest, StacksMeasuredChildrenWithHeightsRoundedUp) {
    GadgetRow row = stack(4);
    // The rectangles hold edges, not sizes. 10.2 is rounded up to 11, the next child starts at 11
    // + 4 = 15 and ends at 15 + 20 = 35, where the extent ends too, with no spacing after the last
    // child.
    row.add(new MeasuredGadget(10.2f));
    row.add(new MeasuredGadget(20));
    row.parent->setBounds(rect(0, 0, 100, 500));
    row.parent->validateLayout();
    EXPECT_TRUE(rectIs(row.children[0]->getBounds(), rect(0, 0, 100, 11)));
    EXPECT_TRUE(rectIs(row.children[1]->getBounds(), rect(0, 15, 100, 35)));
    EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, rect(0, 0, 100, 35)));
}

TEST_F(LayoutVerticalTest, PlainInvisibleAndNaNChildrenTakeNoHeight) {
    GadgetRow row = stack(4);
    // A plain gadget and a NaN height count as zero high but still take a spacing: from the top at
    // 10 the tops are 10, 10 + 4 = 14 and 14 + 4 = 18, and the last child ends at 28. The
    // deactivated child is passed over entirely, without height or spacing, and its bounds stay as
    // they were.
    row.add(new Gadget());
    Gadget* hidden = row.add(new MeasuredGadget(50));
    row.add(new MeasuredGadget(std::nanf("")));
    row.add(new MeasuredGadget(10));
    hidden->deactivate();
    row.parent->setBounds(rect(5, 10, 105, 500));
    row.parent->validateLayout();
    EXPECT_TRUE(rectIs(row.children[0]->getBounds(), rect(5, 10, 105, 10)));
    EXPECT_TRUE(rectIs(hidden->getBounds(), rect(0, 0, 0, 0)));
    EXPECT_TRUE(rectIs(row.children[2]->getBounds(), rect(5, 14, 105, 14)));
    EXPECT_TRUE(rectIs(row.children[3]->getBounds(), rect(5, 18, 105, 28)));
    EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, rect(5, 10, 105, 28)));
}

TEST_F(LayoutVerticalTest, EmptyStackEndsAtItsTop) {
    GadgetRow row = stack(4);
    // Without children there is no trailing spacing to take off, so the bottom is the top, 20, and
    // not 20 - 4 = 16.
    row.parent->setBounds(rect(0, 20, 50, 90));
    row.parent->validateLayout();
    EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, rect(0, 20, 50, 20)));
    EXPECT_STREQ(LayoutVertical().getDynamicClassName(), "LayoutVertical");
}

} // namespace
