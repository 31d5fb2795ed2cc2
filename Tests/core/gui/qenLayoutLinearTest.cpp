// qen::LayoutLinear: rows and columns in all four directions, the slot a fading child gives up,
// halves rounded away from zero, the default size, invisible children, and the re-layout on a
// child's hint change and fade step.
#include "core/gui/qenLayoutLinear.h"

#include "core/gui/qenGadgetAnimColor.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qen::Float2;
using qen::Gadget;
using qen::GadgetAnimColor;
using qen::LayoutLinear;
using qen::Rect;
using qen::SmartPointer;
using qen::test::GadgetRow;
using qen::test::rect;
using qen::test::rectIs;

// Checks how LayoutLinear lines up children along one axis and what extent it reports in
// m_layoutBounds. Each child takes its hint size, or the default size, along the axis and the full
// bounds across it; the next one starts after that size plus the spacing. Tests build a layout
// with linear(), hand it to a GadgetRow's parent, set bounds and validate. The clock is started in
// SetUp() because the fixture runs on frame steps.
class LayoutLinearTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        beginStep(1000);
    }
    // Returned as a SmartPointer, so the layout lives through the setLayout() call that takes its
    // raw pointer; from then on the parent holds it.
    SmartPointer<LayoutLinear> linear(int direction, float spacing, float defaultSize = 0) {
        SmartPointer<LayoutLinear> layout(new LayoutLinear());
        layout->m_direction = direction;
        layout->m_spacing = spacing;
        layout->m_defaultSize = defaultSize;
        return layout;
    }
};

TEST_F(LayoutLinearTest, PlacesTwoChildrenInEveryDirection) {
    struct Case {
        int direction;
        Rect first, second, extent;
    };
    // Bounds (0, 0, 200, 100); children 50 × 30 and 50 × 30; spacing 10.
    const Case cases[] = {
        {0, rect(0, 0, 50, 100), rect(60, 0, 110, 100), rect(0, 0, 120, 100)},
        {1, rect(150, 0, 200, 100), rect(90, 0, 140, 100), rect(80, 0, 200, 100)},
        {2, rect(0, 0, 200, 30), rect(0, 40, 200, 70), rect(0, 0, 200, 80)},
        {3, rect(0, 70, 200, 100), rect(0, 30, 200, 60), rect(0, 20, 200, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        GadgetRow row;
        row.parent->setLayout(linear(c.direction, 10).get());
        row.addSized(50, 30);
        row.addSized(50, 30);
        row.parent->setBounds(rect(0, 0, 200, 100));
        row.parent->validateLayout();
        EXPECT_TRUE(rectIs(row.children[0]->getBounds(), c.first));
        EXPECT_TRUE(rectIs(row.children[1]->getBounds(), c.second));
        EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, c.extent));
    }
}

TEST_F(LayoutLinearTest, FadingChildGivesUpThatShareOfItsSlot) {
    GadgetRow row;
    row.parent->setLayout(linear(0, 10).get());
    GadgetAnimColor* fading = new GadgetAnimColor();
    row.add(fading);
    fading->setLayoutHintSize(Float2(50, 20));
    row.addSized(50, 20);
    // Alpha whose clamped factor is 0.5: halfway between the visible and the opaque threshold.
    const float alpha = qen::AnimColor::kVisibleAlpha + 0.5f / qen::AnimColor::kFactorScale;
    // Current and wanted alpha are set alike, so the fade is at rest and the factor stays at 0.5.
    fading->m_animColor.m_curColor.w = alpha;
    fading->m_animColor.m_wantColor.w = alpha;
    ASSERT_NEAR(fading->m_animColor.getClampedAnimFactor(), 0.5f, 1e-6f);
    row.parent->setBounds(rect(0, 0, 200, 40));
    row.parent->validateLayout();
    EXPECT_TRUE(rectIs(fading->getBounds(), rect(0, 0, 50, 40)));
    // The fading child keeps its width of 50, but its slot shrinks to (50 + 10) × 0.5 = 30, where
    // the next child starts. The extent is then 30 + 60 = 90.
    EXPECT_TRUE(rectIs(row.children[1]->getBounds(), rect(30, 0, 80, 40)));
    EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, rect(0, 0, 90, 40)));
}

TEST_F(LayoutLinearTest, FractionalStartRoundsHalvesAwayFromZero) {
    struct Case {
        float x0;
        float expectedLeft;
    };
    // The values tell rounding rules apart: rounding halves to even would give 0 and 2 for 0.5 and
    // 2.5, and rounding halves up would give 0 for -0.5.
    for (const Case& c : {Case{0.5f, 1}, Case{-0.5f, -1}, Case{1.4f, 1}, Case{2.5f, 3}}) {
        SCOPED_TRACE(c.x0);
        GadgetRow row;
        row.parent->setLayout(linear(0, 0).get());
        row.addSized(10, 10);
        row.parent->setBounds(rect(c.x0, 0, 100, 10));
        row.parent->validateLayout();
        EXPECT_EQ(row.children[0]->getBounds().leftTop.x, c.expectedLeft);
        // The right edge is the rounded left edge plus the size, so the width stays exact. Rounded
        // by itself, -0.5 + 10 = 9.5 would give 10 instead of 9.
        EXPECT_EQ(row.children[0]->getBounds().rightBottom.x, c.expectedLeft + 10);
    }
}

TEST_F(LayoutLinearTest, InvisibleChildTakesNoSlotAndKeepsItsBounds) {
    GadgetRow row;
    row.parent->setLayout(linear(0, 10).get());
    row.addSized(50, 20);
    Gadget* hidden = row.addSized(50, 20);
    row.addSized(50, 20);
    hidden->deactivate();
    // Set to a rectangle the layout would not produce, so any write to the hidden child would
    // show.
    hidden->setBounds(rect(7, 7, 8, 8));
    row.parent->setBounds(rect(0, 0, 300, 20));
    row.parent->validateLayout();
    EXPECT_TRUE(rectIs(hidden->getBounds(), rect(7, 7, 8, 8)));
    EXPECT_TRUE(rectIs(row.children[2]->getBounds(), rect(60, 0, 110, 20)));
}

TEST_F(LayoutLinearTest, ChildWithoutHintTakesTheDefaultSizeAndNaNHintTakesNoRoom) {
    GadgetRow row;
    row.parent->setLayout(linear(2, 0, 25).get());
    row.add(new Gadget());
    // A NaN hint counts as size 0, not as a missing hint. With the default size of 25 the third
    // child would start at 50.
    row.addSized(std::nanf(""), std::nanf(""));
    row.add(new Gadget());
    row.parent->setBounds(rect(0, 0, 40, 200));
    row.parent->validateLayout();
    EXPECT_TRUE(rectIs(row.children[0]->getBounds(), rect(0, 0, 40, 25)));
    EXPECT_TRUE(rectIs(row.children[1]->getBounds(), rect(0, 25, 40, 25)));
    EXPECT_TRUE(rectIs(row.children[2]->getBounds(), rect(0, 25, 40, 50)));
    EXPECT_TRUE(row.parent->m_layoutBounds.isFinite());
}

TEST_F(LayoutLinearTest, EmptyRowReportsTheCollapsedStart) {
    GadgetRow row;
    row.parent->setLayout(linear(1, 10).get());
    row.parent->setBounds(rect(10, 20, 110, 60));
    row.parent->validateLayout();
    // Direction 1 starts at the right edge, so the empty extent collapses to x = 110 and keeps the
    // full height.
    EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, rect(110, 20, 110, 60)));
}

TEST_F(LayoutLinearTest, HintChangeAndFadeStepLayTheRowOutAgain) {
    GadgetRow row;
    row.parent->setLayout(linear(0, 0).get());
    Gadget* child = row.addSized(10, 10);
    row.parent->setBounds(rect(0, 0, 100, 10));
    row.parent->validateLayout();
    ASSERT_FALSE(row.parent->m_layoutDirty);
    child->setLayoutHintSize(Float2(20, 10));
    EXPECT_TRUE(row.parent->m_layoutDirty);
    // Clears the dirty flag, so that the next check sees only what notify() does.
    row.parent->validateLayout();
    child->notify(16);
    EXPECT_TRUE(row.parent->m_layoutDirty);
    row.parent->validateLayout();
    // Not every notification dirties the parent: 16 did, 8 does not.
    child->notify(8);
    EXPECT_FALSE(row.parent->m_layoutDirty);
    EXPECT_STREQ(LayoutLinear().getDynamicClassName(), "LayoutLinear");
}

} // namespace
