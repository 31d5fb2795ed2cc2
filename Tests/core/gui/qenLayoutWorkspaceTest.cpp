// qen::LayoutWorkspace: the top bar, tool strip, side strip and main area for each orientation,
// with the side strip shown and hidden, and the refusal of any child count but four.
#include "core/gui/qenLayoutWorkspace.h"

#include "core/gui/qenTheme.h"
#include "core/system/qenLogging.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

namespace {

using qen::Gadget;
using qen::LayoutWorkspace;
using qen::Rect;
using qen::SmartPointer;
using qen::test::GadgetRow;
using qen::test::rect;
using qen::test::rectIs;

class LayoutWorkspaceTest : public qen::test::SystemTest {
protected:
    // The theme is reached through system(), so the base class has to set up first. The size of 50
    // also gives the height of the top bar and the thickness of the tool strip expected below.
    void SetUp() override {
        SystemTest::SetUp();
        system().getTheme()->m_sizeF = 50; // side strip 0.4 × 50 = 20
    }
    GadgetRow workspace(int children) {
        GadgetRow row;
        // The temporary SmartPointer dies at the end of this statement, so the parent must have
        // taken its own hold on the layout within setLayout.
        row.parent->setLayout(SmartPointer<LayoutWorkspace>(new LayoutWorkspace()).get());
        for (int i = 0; i < children; ++i)
            row.add(new Gadget());
        return row;
    }
};

TEST_F(LayoutWorkspaceTest, CutsTheStripsByOrientation) {
    // The fields follow the order of the children: 0 is the main area, 1 the tool strip, 2 the top
    // bar and 3 the side strip.
    struct Case {
        int orientation;
        bool side;
        Rect main, tools, top, sideStrip;
    };
    // Bounds (0, 0, 400, 300).
    const Case cases[] = {
        {0, false, rect(0, 50, 400, 250), rect(0, 250, 400, 300), rect(0, 0, 400, 50), rect(0, 0, 0, 0)},
        {0, true, rect(0, 50, 380, 250), rect(0, 250, 400, 300), rect(0, 0, 400, 50),
         rect(380, 50, 400, 250)},
        {2, true, rect(0, 50, 380, 250), rect(0, 250, 400, 300), rect(0, 0, 400, 50),
         rect(380, 50, 400, 250)},
        {1, false, rect(50, 50, 400, 300), rect(0, 50, 50, 300), rect(0, 0, 400, 50), rect(0, 0, 0, 0)},
        {1, true, rect(50, 50, 400, 280), rect(0, 50, 50, 300), rect(0, 0, 400, 50), rect(50, 280, 400, 300)},
        {3, false, rect(0, 50, 350, 300), rect(350, 50, 400, 300), rect(0, 0, 400, 50), rect(0, 0, 0, 0)},
        {3, true, rect(0, 50, 350, 280), rect(350, 50, 400, 300), rect(0, 0, 400, 50),
         rect(0, 280, 350, 300)},
    };
    // The top bar takes y 0 to 50 in each case. Orientations 0 and 2 put the tools at the bottom
    // and the side strip at the right, from 400 - 20 = 380. Orientations 1 and 3 put the tools at
    // the left or right, and the side strip below the main area, from 300 - 20 = 280. A hidden
    // side strip gives its 20 back to the main area.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " side " << c.side);
        // The rotation is set before validateLayout, which has to pick the arrangement from it.
        system().interfaceRotation = c.orientation;
        GadgetRow row = workspace(4);
        // Bounds other than zero show that the layout itself resets a hidden side strip to an
        // empty rectangle. Without them the expected zeros could be mere initial values.
        row.children[3]->setBounds(rect(1, 2, 3, 4));
        if (!c.side)
            row.children[3]->deactivate();
        row.parent->setBounds(rect(0, 0, 400, 300));
        row.parent->validateLayout();
        EXPECT_TRUE(rectIs(row.children[0]->getBounds(), c.main));
        EXPECT_TRUE(rectIs(row.children[1]->getBounds(), c.tools));
        EXPECT_TRUE(rectIs(row.children[2]->getBounds(), c.top));
        EXPECT_TRUE(rectIs(row.children[3]->getBounds(), c.sideStrip));
        EXPECT_TRUE(rectIs(row.parent->m_layoutBounds, rect(0, 0, 400, 300)));
    }
}

TEST_F(LayoutWorkspaceTest, RefusesAnyCountButFourAndMovesNothing) {
    // Counts on both sides of four are tried, and zero, where the loops over the children do
    // nothing and only the log line is checked.
    for (int count : {0, 3, 5}) {
        SCOPED_TRACE(count);
        // A new log for each count, so that the line is counted once per refused layout and not
        // summed over the loop.
        qen::test::LogLines log;
        GadgetRow row = workspace(count);
        for (Gadget* child : row.children)
            child->setBounds(rect(1, 2, 3, 4));
        row.parent->setBounds(rect(0, 0, 400, 300));
        row.parent->validateLayout();
        for (Gadget* child : row.children)
            EXPECT_TRUE(rectIs(child->getBounds(), rect(1, 2, 3, 4)));
        const std::string expected =
            "workspace layout contains " + std::to_string(count) + " gadgets, expected 4";
        EXPECT_EQ(log.count(qen::logging::Error, expected), 1);
    }
}

} // namespace
