// qen::GadgetHelp: placement beside the tracked gadget by its shape, the last place kept when
// none is free, obstacles from the avoided gadgets (dead ones dropped), closing on a new touch
// that still reaches the gadget below, on back, and after the tracked gadget died, and the
// single dirty mark for tracking the same gadget again.
#include "core/gui/qenGadgetHelp.h"

#include "core/gui/qenTheme.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenTestTextFont.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

namespace {

using qen::Float2;
using qen::Gadget;
using qen::GadgetHelp;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

// Claims every new touch in its bounds.
class Claimer : public Gadget {
public:
    void onTouch(qen::TouchState* t) override {
        while (t->acquireBegin(this, m_bounds, false))
            ++claimed;
    }
    int claimed = 0;
};

class GadgetHelpTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        beginStep(1000);
        qen::Theme* theme = system().getTheme();
        theme->m_sizeA = 16;     // inner margin 4
        theme->m_pixelScale = 1; // gap 2
        help = new GadgetHelp();
        help->m_text->setFont(qen::test::makeTestTextFont().get());
        help->m_text->setText("abc"); // 30 × 20 in the test font
        help->setBounds(rect(0, 0, 400, 400));
    }
    // The bubble's size around the text: the text's size plus the margin on both sides.
    Float2 bubbleSize() {
        const Float2 text = help->m_text->getActualSize();
        return Float2(text.x + 8, text.y + 8);
    }

    SmartPointer<GadgetHelp> help;
};

TEST_F(GadgetHelpTest, PlacesTheBubbleBesideTheGadgetByItsShape) {
    struct Case {
        const char* name;
        Rect target;
        bool below; // else to the right, tops aligned
    };
    const Case cases[] = {
        {"wide at the top: below, left aligned", rect(100, 0, 200, 20), true},
        {"tall at the top: right", rect(100, 0, 120, 100), false},
        {"square at the top: right", rect(100, 0, 150, 50), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<Gadget> target(new Gadget());
        target->setBounds(c.target);
        help->trackGadget(target.get());
        help->validateLayout();
        const Float2 size = bubbleSize();
        ASSERT_GT(size.x, 8);
        const Float2 at = c.below ? Float2(c.target.leftTop.x, c.target.rightBottom.y + 2)
                                  : Float2(c.target.rightBottom.x + 2, c.target.leftTop.y);
        const Rect expected{at, at + size};
        EXPECT_TRUE(rectIs(help->m_bubbleRect, expected));
        EXPECT_TRUE(rectIs(help->m_bubble->m_bounds, expected));
        EXPECT_TRUE(rectIs(help->m_text->m_bounds, Rect{at + Float2(4, 4), at + size - Float2(4, 4)}));
        EXPECT_TRUE(rectIs(help->m_highlight->m_bounds, c.target));
        // 0.75 × 400 − 16.
        EXPECT_EQ(help->m_text->m_wordWrap, 284);
    }
}

TEST_F(GadgetHelpTest, KeepsTheLastPlaceWhenNoneIsFree) {
    SmartPointer<Gadget> full(new Gadget());
    full->setBounds(rect(0, 0, 400, 400));
    help->trackGadget(full.get());
    help->validateLayout();
    EXPECT_TRUE(rectIs(help->m_bubbleRect, Rect{}));

    SmartPointer<Gadget> small(new Gadget());
    small->setBounds(rect(100, 0, 200, 20));
    help->trackGadget(small.get());
    help->validateLayout();
    const Rect placed = help->m_bubbleRect;
    ASSERT_FALSE(rectIs(placed, Rect{}));
    small->setBounds(rect(0, 0, 400, 400));
    small->validateLayout(); // bounds changed: bit 8 marks the bubble dirty
    EXPECT_TRUE(help->m_layoutDirty);
    help->validateLayout();
    EXPECT_TRUE(rectIs(help->m_bubbleRect, placed));
}

TEST_F(GadgetHelpTest, AvoidsLiveGadgetsAndDropsDeadOnes) {
    SmartPointer<Gadget> target(new Gadget());
    target->setBounds(rect(100, 100, 200, 120));
    SmartPointer<Gadget> above(new Gadget());
    above->setBounds(rect(0, 0, 400, 99));
    SmartPointer<Gadget> dead(new Gadget());
    dead->setBounds(rect(0, 121, 400, 400));
    help->m_avoid[1] = dead.get();
    help->m_avoid[2] = above.get();
    dead = nullptr;
    help->trackGadget(target.get());
    help->validateLayout();
    // Above is covered; the dead gadget below no longer counts.
    EXPECT_EQ(help->m_bubbleRect.leftTop, Float2(100, 122));
    EXPECT_EQ(help->m_avoid.size(), 1u);
    EXPECT_EQ(help->m_avoid.count(2), 1u);
}

TEST_F(GadgetHelpTest, TrackingTheSameGadgetAgainMarksNothing) {
    SmartPointer<Gadget> target(new Gadget());
    help->trackGadget(target.get());
    EXPECT_TRUE(help->m_layoutDirty);
    help->validateLayout();
    help->trackGadget(target.get());
    EXPECT_FALSE(help->m_layoutDirty);
    // The registration follows the gadget's activity and laid-out bounds only.
    target->setLayoutHintSize(Float2(3, 3));
    EXPECT_FALSE(help->m_layoutDirty);
    target->deactivate();
    EXPECT_TRUE(help->m_layoutDirty);
    help->validateLayout();
    // Another gadget drops the registration on the first.
    SmartPointer<Gadget> other(new Gadget());
    help->trackGadget(other.get());
    help->validateLayout();
    target->activate();
    EXPECT_FALSE(help->m_layoutDirty);
}

TEST_F(GadgetHelpTest, DismissingTapAlsoReachesTheGadgetBelow) {
    SmartPointer<Gadget> root(new Gadget());
    root->setBounds(rect(0, 0, 400, 400));
    Claimer* below = new Claimer();
    root->insertChild(below);
    help->setLayer(24);
    help->m_interactive = true;
    root->insertChild(help.get());
    help->trackGadget(below);
    qen::test::TouchDriver driver;
    driver.pass(root.get(), {{1, Float2(10, 10)}});
    EXPECT_FALSE(help->isActive());
    EXPECT_EQ(below->claimed, 1);
    driver.pass(root.get(), {});
}

TEST_F(GadgetHelpTest, ClosesOnBackAndAfterItsGadgetDied) {
    help->onBack();
    EXPECT_FALSE(help->isActive());
    help->activate();
    // Not interactive: touches pass it by while its gadget lives.
    SmartPointer<Gadget> root(new Gadget());
    root->insertChild(help.get());
    Gadget* target = new Gadget();
    target->setBounds(rect(100, 0, 200, 20));
    root->insertChild(target);
    help->trackGadget(target);
    help->validateLayout();
    const Rect placed = help->m_bubbleRect;
    qen::test::TouchDriver driver;
    driver.pass(root.get(), {{1, Float2(10, 10)}});
    driver.pass(root.get(), {});
    EXPECT_TRUE(help->isActive());
    root->removeChild(target);
    help->postLayout();
    help->validateLayout();
    EXPECT_TRUE(rectIs(help->m_bubbleRect, placed));
    EXPECT_TRUE(help->isActive());
    driver.pass(root.get(), {{1, Float2(300, 300)}});
    EXPECT_FALSE(help->isActive());
    driver.pass(root.get(), {});
}

} // namespace
