// qen::GadgetLabel: content showing and hiding text and icon, the four layouts' rectangles, the
// badge bubble around its text (squared when narrow) and its hiding, and the actors' order.
#include "core/gui/qenGadgetLabel.h"

#include "core/gui/qenGadgetActorProxy.h"
#include "core/gui/qenTheme.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenTestTextFont.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::Float2;
using qen::GadgetLabel;
using qen::Rect;
using qen::SmartPointer;
using qen::Sprite;
using qen::test::rect;
using qen::test::rectIs;

// Gives a label content, a layout choice and bounds on a known theme and font, then compares its
// actors' rectangles and visibility with worked-out values. SetUp fills in the theme before it
// creates the label, and layOut runs the layout at once, so the tests can read m_bounds right
// after it without a frame. The table tests build a new label for each case, because rectangles
// left by an earlier case would otherwise remain.
class GadgetLabelTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        beginStep(1000);
        font = qen::test::makeTestTextFont();
        // Layout 2 leaves two of these lines for the text: 2 × 20 = 40, so in bounds that end at y
        // 120 the text starts at 80.
        system().getTheme()->m_fontSmall = font; // line height 20
        system().getTheme()->m_pixelScale = 2;
        label = new GadgetLabel();
        label->m_text->setFont(font.get());
        sprite = Sprite::createFromExternal(1, 1, 204, pixel);
    }
    void layOut(const Rect& bounds) {
        label->setBounds(bounds);
        label->validateLayout();
    }

    // Declared first and therefore destroyed last, after the sprite made from it and the label
    // that may still hold that sprite.
    unsigned char pixel[4] = {255, 255, 255, 255};
    SmartPointer<qen::BitmapFont> font;
    SmartPointer<GadgetLabel> label;
    SmartPointer<Sprite> sprite;
};

TEST_F(GadgetLabelTest, ContentShowsTextOrIcon) {
    EXPECT_FALSE(label->m_icon->m_visible);
    // Clears the dirty flag first, so that the flag found below can only come from setContent.
    label->validateLayout();
    label->setContent("OK", nullptr);
    EXPECT_TRUE(label->m_layoutDirty);
    EXPECT_TRUE(label->m_text->m_visible);
    EXPECT_FALSE(label->m_icon->m_visible);
    EXPECT_EQ(std::string(label->m_text->getText()), "OK");
    label->setContent(nullptr, sprite.get());
    EXPECT_FALSE(label->m_text->m_visible);
    EXPECT_TRUE(label->m_icon->m_visible);
    EXPECT_EQ(label->m_icon->m_sprite.get(), sprite.get());
    EXPECT_EQ(std::string(label->m_text->getText()), "OK"); // the old text stays
    label->setContent("again", nullptr);
    EXPECT_EQ(label->m_icon->m_sprite.get(), sprite.get()); // the old sprite stays
}

TEST_F(GadgetLabelTest, LayoutsPlaceIconAndText) {
    struct Case {
        const char* name;
        int layout;
        bool icon;
        Rect bounds;
        Rect iconRect, textRect;
    };
    // The icon beside the text is a square on the shorter side of the bounds: 100 × 40 gives an
    // icon 40 wide at the left and text from x 50, while 40 × 100 puts the square at y 80 to 120
    // with the text above. Without an icon its rectangle stays at the zeros of a new label, since
    // the layout does not place it.
    const Case cases[] = {
        {"fill", 1, true, rect(10, 20, 110, 60), rect(10, 20, 110, 60), rect(10, 20, 110, 60)},
        {"0 fills too", 0, true, rect(10, 20, 110, 60), rect(10, 20, 110, 60), rect(10, 20, 110, 60)},
        {"unknown fills", 9, true, rect(10, 20, 110, 60), rect(10, 20, 110, 60), rect(10, 20, 110, 60)},
        {"icon above two small lines", 2, true, rect(10, 20, 110, 120), rect(10, 20, 110, 80),
         rect(10, 80, 110, 120)},
        {"beside, wide", 3, true, rect(10, 20, 110, 60), rect(10, 20, 50, 60), rect(50, 20, 110, 60)},
        {"beside, tall: icon at the bottom", 3, true, rect(10, 20, 50, 120), rect(10, 80, 50, 120),
         rect(10, 20, 50, 80)},
        {"beside without icon: text fills", 3, false, rect(10, 20, 110, 60), rect(0, 0, 0, 0),
         rect(10, 20, 110, 60)},
        {"side icon", 4, true, rect(10, 20, 110, 60), rect(10, 20, 75, 60), rect(10, 20, 110, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        label = new GadgetLabel();
        // Set for all cases, but it shows in layout 4 alone: the side icon is a square of the
        // height 40 at the right edge, from x 70, and the main icon runs 5 further, to 75, beneath
        // it.
        label->m_frontExtension = 5;
        label->setContent("Hi", c.icon ? sprite.get() : nullptr);
        label->setFrontLayout(GadgetLabel::Layout(c.layout));
        layOut(c.bounds);
        EXPECT_TRUE(rectIs(label->m_icon->m_bounds, c.iconRect));
        EXPECT_TRUE(rectIs(label->m_text->m_bounds, c.textRect));
        EXPECT_TRUE(rectIs(label->m_background->m_bounds, c.bounds));
        EXPECT_TRUE(rectIs(label->m_layoutBounds, c.bounds));
        if (c.layout == 4) {
            EXPECT_TRUE(rectIs(label->m_sideIcon->m_bounds, rect(70, 20, 110, 60)));
        }
    }
}

TEST_F(GadgetLabelTest, BadgeBubbleIsPaddedAndSquaredWhenNarrow) {
    struct Case {
        const char* text;
        bool squared;
    };
    for (const Case& c : {Case{"7", true}, Case{"12345", false}}) {
        SCOPED_TRACE(c.text);
        label = new GadgetLabel();
        label->m_badgeText->setFont(font.get());
        // Moves the badge off the label's centre, far enough that the bubble passes the top edge:
        // a text 20 high gives a bubble from y -4 to 24. The badge is not clamped to the bounds.
        label->m_badgeOffset = Float2(30, -10);
        label->setBadgeText(c.text);
        EXPECT_TRUE(label->m_badge->m_visible);
        layOut(rect(0, 0, 100, 40));
        const Float2 size = label->m_badgeText->getActualSize();
        ASSERT_GT(size.x, 0);
        // Centre (50, 20) + offset (30, -10).
        EXPECT_TRUE(rectIs(label->m_badgeText->m_bounds,
                           rect(80 - size.x / 2, 10 - size.y / 2, 80 + size.x / 2, 10 + size.y / 2)));
        const Rect bubble = label->m_badge->m_bounds;
        // Pixel scale 2: 4 × 2 on each side, 2 × 2 above and below.
        EXPECT_FLOAT_EQ(bubble.height(), size.y + 8);
        // The width is never less than the height. With glyphs 8 wide and 10 apart, "7" needs 8 +
        // 16 = 24, less than the height 28, and becomes 28 × 28; "12345" needs 48 + 16 = 64 and
        // keeps it.
        EXPECT_FLOAT_EQ(bubble.width(), c.squared ? size.y + 8 : size.x + 16);
        EXPECT_FLOAT_EQ((bubble.leftTop.x + bubble.rightBottom.x) / 2, 80);
        EXPECT_FLOAT_EQ((bubble.leftTop.y + bubble.rightBottom.y) / 2, 10);
    }
}

TEST_F(GadgetLabelTest, EmptyBadgeTextHidesTheBadgeWithoutRelayout) {
    label->setBadgeText("3");
    layOut(rect(0, 0, 100, 40));
    for (const char* text : {"", static_cast<const char*>(nullptr)}) {
        // Shows the badge again and lays it out in each round, so the second text also has
        // something to hide and a dirty flag afterwards could only come from that call.
        label->setBadgeText("3");
        label->validateLayout();
        label->setBadgeText(text);
        EXPECT_FALSE(label->m_badge->m_visible);
        EXPECT_FALSE(label->m_badgeText->m_visible);
        EXPECT_FALSE(label->m_layoutDirty);
    }
}

TEST_F(GadgetLabelTest, ActorsAreChildrenInDrawingOrder) {
    std::vector<qen::Actor*> expected = {label->m_background.get(), label->m_icon.get(),
                                         label->m_sideIcon.get(),   label->m_text.get(),
                                         label->m_badge.get(),      label->m_badgeText.get()};
    std::vector<qen::Actor*> actual;
    // The cast is unchecked and holds only while all children are actor proxies; a child of
    // another type would make this read invalid.
    for (qen::Gadget* child : label->m_children)
        actual.push_back(static_cast<qen::GadgetActorProxy*>(child)->m_actor.get());
    EXPECT_EQ(actual, expected);
    // Compares addresses, not colours: icon and text point at the same m_frontColor inside the
    // label, so one animated colour drives both.
    EXPECT_EQ(label->m_background->m_animColor, &label->m_backColor);
    EXPECT_EQ(label->m_icon->m_animColor, &label->m_frontColor);
    EXPECT_EQ(label->m_text->m_animColor, &label->m_frontColor);
}

} // namespace
