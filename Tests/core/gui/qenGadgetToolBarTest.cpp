// qen::GadgetToolBar: the border left out on the side away from the screen's edge, the row or
// column chosen by shape with the groups packed at the ends (or swapped), the middle gadget in
// the gap between the groups, and the landscape flag the workspace layout sets.
#include "core/gui/qenGadgetToolBar.h"

#include "core/gui/qenLayoutWorkspace.h"
#include "core/gui/qenTheme.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

namespace {

using qen::Float2;
using qen::Gadget;
using qen::GadgetToolBar;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

class GadgetToolBarTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        qen::Theme* theme = system().getTheme();
        theme->m_sizeA = 40;
        theme->m_sizeB = 8;
        theme->m_sizeF = 48; // inset (48 - 40) / 2 = 4
        // The bounds in the tests are measured against this 400 by 800 screen: a bar touches an
        // edge when its side is at 0, 400 or 800.
        system().processFramebufferSizeChange(400, 800);
        bar = new GadgetToolBar();
    }
    // The group keeps the new button alive, so the returned pointer is good only as long as the
    // bar that holds the group.
    Gadget* add(Gadget& group) {
        Gadget* button = new Gadget();
        group.insertChild(button);
        return button;
    }
    // The bar goes first because its layout decides where the two groups lie; the groups then
    // place their buttons from that. In the other order the buttons' bounds could still reflect
    // the bar's previous place.
    void layout(const Rect& bounds) {
        bar->setBounds(bounds);
        bar->validateLayout();
        bar->m_first.validateLayout();
        bar->m_second.validateLayout();
    }

    SmartPointer<GadgetToolBar> bar;
};

TEST_F(GadgetToolBarTest, LeavesOutTheBorderFacingAwayFromTheEdge) {
    struct Case {
        const char* name;
        Rect bounds;
        int edgeMask;
        int mask;
    };
    // With an edge mask of 16 the bar works out the border mask from its place; the 5 in the last
    // row is passed on unchanged, although the same bounds give 1 in the first. Where a bar
    // touches several edges its shape decides: the one at the top left is 48 wide and 700 high, so
    // it counts as a left bar (8) and not as a top one (2). Touching all four edges gives 0.
    const Case cases[] = {
        {"bottom, full width", rect(0, 752, 400, 800), 16, 1},
        {"right edge", rect(352, 48, 400, 800), 16, 4},
        {"top left, narrow", rect(0, 0, 48, 700), 16, 8},
        {"top, full width", rect(0, 0, 400, 48), 16, 2},
        {"the whole screen", rect(0, 0, 400, 800), 16, 0},
        {"chosen by the owner", rect(0, 752, 400, 800), 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needs no postLayout, as each row's bounds differ from those of the row before.
        bar->m_edgeMask = c.edgeMask;
        layout(c.bounds);
        EXPECT_EQ(bar->m_background.m_borderMask, c.mask);
        EXPECT_TRUE(rectIs(bar->m_background.m_bounds, c.bounds));
    }
}

TEST_F(GadgetToolBarTest, PacksTheGroupsAtTheEndsByShape) {
    Gadget* a = add(bar->m_first);
    Gadget* b = add(bar->m_first);
    Gadget* z = add(bar->m_second);
    struct Case {
        const char* name;
        Rect bounds;
        bool swap;
        Rect a, b, z;
    };
    // In the row, a starts at the inset, 4, and ends at 44; b follows after the spacing of 8, at
    // 52; z ends at 400 - 4 = 396. Swapping moves the first group to the far end and also mirrors
    // it: a stays outermost at 356 and b lies inward at 308. The column does the same downwards
    // from 48 + 4 = 52.
    const Case cases[] = {
        {"row", rect(0, 752, 400, 800), false, rect(4, 756, 44, 796), rect(52, 756, 92, 796),
         rect(356, 756, 396, 796)},
        {"row, swapped", rect(0, 752, 400, 800), true, rect(356, 756, 396, 796), rect(308, 756, 348, 796),
         rect(4, 756, 44, 796)},
        {"column", rect(352, 48, 400, 800), false, rect(356, 52, 396, 92), rect(356, 100, 396, 140),
         rect(356, 756, 396, 796)},
        {"column, swapped", rect(352, 48, 400, 800), true, rect(356, 756, 396, 796), rect(356, 708, 396, 748),
         rect(356, 52, 396, 92)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->m_swapEnds = c.swap;
        // Writing m_swapEnds doesn't mark the layout dirty by itself, and each swapped row reuses
        // the bounds of the row before it, so the new layout has to be asked for.
        bar->postLayout();
        layout(c.bounds);
        EXPECT_TRUE(rectIs(a->getBounds(), c.a));
        EXPECT_TRUE(rectIs(b->getBounds(), c.b));
        EXPECT_TRUE(rectIs(z->getBounds(), c.z));
    }
}

TEST_F(GadgetToolBarTest, TheMiddleGadgetFillsTheGapBetweenTheGroups) {
    SmartPointer<Gadget> middle(new Gadget());
    struct Case {
        const char* name;
        int firstCount, secondCount;
        bool fullHeight, swap;
        Rect bounds;
        Rect middle;
    };
    // Groups extend to their trailing spacing: two buttons end at 100, one starts at 348.
    const Case cases[] = {
        {"between both groups", 2, 1, false, false, rect(0, 752, 400, 800), rect(100, 756, 348, 796)},
        {"full height", 2, 1, true, false, rect(0, 752, 400, 800), rect(100, 752, 348, 800)},
        {"no first group: from the inset edge", 0, 1, false, false, rect(0, 752, 400, 800),
         rect(4, 756, 348, 796)},
        {"no groups", 0, 0, false, false, rect(0, 752, 400, 800), rect(4, 756, 396, 796)},
        {"swapped", 2, 1, false, true, rect(0, 752, 400, 800), rect(52, 756, 300, 796)},
        {"column", 2, 1, false, false, rect(352, 48, 400, 800), rect(356, 148, 396, 748)},
        {"column, full width", 2, 1, true, false, rect(352, 48, 400, 800), rect(352, 148, 400, 748)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bar for each row, so the buttons of earlier rows don't add up. The middle gadget
        // is shared, but no row expects the same rectangle as the one before, so bounds left over
        // from an earlier row can't pass.
        bar = new GadgetToolBar();
        for (int i = 0; i < c.firstCount; ++i)
            add(bar->m_first);
        for (int i = 0; i < c.secondCount; ++i)
            add(bar->m_second);
        bar->m_middle = middle;
        bar->m_middleFullHeight = c.fullHeight;
        bar->m_swapEnds = c.swap;
        layout(c.bounds);
        EXPECT_TRUE(rectIs(middle->getBounds(), c.middle));
    }
}

TEST_F(GadgetToolBarTest, AddingAButtonLaysTheBarOutAgain) {
    SmartPointer<Gadget> middle(new Gadget());
    bar->m_middle = middle;
    add(bar->m_first);
    layout(rect(0, 752, 400, 800));
    // One button ends at 44, and the spacing of 8 after it makes 52; the second button moves this
    // on by 48.
    EXPECT_EQ(middle->getBounds().leftTop.x, 52);
    add(bar->m_first);
    // The group's new extent tells the bar.
    bar->m_first.validateLayout();
    EXPECT_TRUE(bar->m_layoutDirty);
    bar->validateLayout();
    EXPECT_EQ(middle->getBounds().leftTop.x, 100);
}

TEST_F(GadgetToolBarTest, TheWorkspaceTellsItsToolBarAboutLandscape) {
    SmartPointer<Gadget> screen(new Gadget());
    // The temporary pointer lets go of the layout at the end of this statement, so from then on
    // the screen's own reference keeps it alive.
    screen->setLayout(SmartPointer<qen::LayoutWorkspace>(new qen::LayoutWorkspace()).get());
    screen->insertChild(new Gadget());
    screen->insertChild(bar.get());
    screen->insertChild(new Gadget());
    screen->insertChild(new Gadget());
    screen->setBounds(rect(0, 0, 400, 800));
    // The order alternates between landscape and portrait, so the flag has to flip at every step
    // and a stale value fails. The screen stays 400 by 800 throughout, which shows that the flag
    // follows the rotation and not the shape.
    for (int orientation : {1, 0, 3, 2}) {
        SCOPED_TRACE(orientation);
        system().interfaceRotation = orientation;
        screen->postLayout();
        screen->validateLayout();
        EXPECT_EQ(bar->m_landscape, orientation == 1 || orientation == 3);
    }
}

} // namespace
