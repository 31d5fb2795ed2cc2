// qen::GadgetAbout: the panel on phone and wide screens, button widths from their labels (test
// font: 10 px per letter, the last one 8 px), the caption between the buttons, the side column
// that narrows the scroll area, back presses with and without a receiver, the modal touch pass
// (buttons first, nothing beneath), and the embedded form without veil, panel or swallowing.
#include "core/gui/qenGadgetAbout.h"

#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::Float2;
using qen::GadgetAbout;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::rect;
using qen::test::rectIs;

// Places the dialog and a touch-recording gadget as siblings under one root, so a test can tell
// whether a touch went past the dialog.
class GadgetAboutTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        font = qen::test::makeTestTextFont();
        below = new qen::test::TouchCatcher();
        root->insertChild(below.get());
        about = new GadgetAbout();
        about->setLayer(10);
        for (qen::GadgetButton* b :
             {about->m_button1.get(), about->m_button2.get(), about->m_button3.get()}) {
            // Widths follow from the labels, so each button needs the test font before the first
            // layout for the expected pixels to hold.
            b->m_text->setFont(font.get());
            b->setContent("ok", nullptr);
        }
        root->insertChild(about.get());
        root->setBounds(rect(0, 0, 768, 1024));
        // The dialog is laid out by its own call after the root, so its inner rectangles are ready
        // when a test starts.
        root->validateLayout();
        about->validateLayout();
    }
    void layout(const qen::Rect& bounds) {
        about->setBounds(bounds);
        about->validateLayout();
    }
    SmartPointer<qen::BitmapFont> font;
    SmartPointer<qen::test::TouchCatcher> below;
    SmartPointer<GadgetAbout> about;
};

TEST_F(GadgetAboutTest, PanelIsCentredAndHeldToTwentyFourUnits) {
    struct Case {
        const char* name;
        qen::Rect bounds;
        qen::Rect panel;
    };
    // Centred in 768 × 1024, the panel spans 38.4 to 729.6 across and 153.6 to 870.4 down, rounded
    // to 38, 730, 154 and 870. On the wide screen 0.9 × 2048 = 1843.2 exceeds the limit, so 960 is
    // used: (2048 - 960) / 2 = 544. The last row is the phone moved by (100, 50).
    const Case cases[] = {
        // 0.9 × 768 = 691.2 (below 24 A = 960) and 0.7 × 1024 = 716.8, in whole pixels.
        {"phone", rect(0, 0, 768, 1024), rect(38, 154, 730, 870)},
        {"wide", rect(0, 0, 2048, 1024), rect(544, 154, 1504, 870)},
        {"offset", rect(100, 50, 868, 1074), rect(138, 204, 830, 920)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout(c.bounds);
        EXPECT_TRUE(rectIs(about->m_panel->m_bounds, c.panel));
        EXPECT_TRUE(rectIs(about->m_veil.m_bounds, c.bounds));
        // The content is half a unit inside the panel, above the button row.
        const qen::Rect& p = c.panel;
        // The 1.25 A kept free at the bottom holds the button row of height A and a gap of a
        // quarter unit. On the phone the content is 58 to 710 across and 174 to 800 down.
        EXPECT_TRUE(rectIs(about->m_scrollarea->getBounds(),
                           rect(p.leftTop.x + A / 2, p.leftTop.y + A / 2, p.rightBottom.x - A / 2,
                                p.rightBottom.y - A / 2 - 1.25f * A)));
    }
}

TEST_F(GadgetAboutTest, ButtonsAreAtLeastTwoUnitsWideAndFitTheirLabels) {
    struct Case {
        const char* label;
        float width;
    };
    // Labels of 18 px and 198 px: 2A, and 2B + 198.
    const Case cases[] = {{"ab", 2 * A}, {"abcdefghijklmnopqrst", 2 * B + 198}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        about->m_button1->setContent(c.label, nullptr);
        about->m_button2->setContent(c.label, nullptr);
        about->m_button3->setContent(c.label, nullptr);
        // The bounds are the ones from SetUp, so they give no reason for a new layout; the changed
        // labels have to request it.
        about->postLayout();
        layout(rect(0, 0, 768, 1024));
        const float left = 38 + A / 2, right = 730 - A / 2, bottom = 870 - A / 2;
        EXPECT_TRUE(rectIs(about->m_button1->getBounds(), rect(left, bottom - A, left + c.width, bottom)));
        EXPECT_TRUE(rectIs(about->m_button2->getBounds(),
                           rect(left + c.width + B, bottom - A, left + 2 * c.width + B, bottom)));
        // Button 3 is placed from the right edge, unlike the first two, which run from the left
        // with B between them. The caption takes what remains.
        EXPECT_TRUE(rectIs(about->m_button3->getBounds(), rect(right - c.width, bottom - A, right, bottom)));
        // The caption from button 2 to a unit before button 3.
        EXPECT_TRUE(rectIs(about->m_caption->m_bounds,
                           rect(left + 2 * c.width + B, bottom - A, right - c.width - A, bottom)));
        // Content set with a null icon must hide the icon gadget.
        EXPECT_FALSE(about->m_button1->m_icon->m_visible);
    }
}

TEST_F(GadgetAboutTest, SideColumnNarrowsTheScrollArea) {
    // Copied by value, so it keeps the old rectangle when the layout below changes the scroll
    // area.
    const qen::Rect without = about->m_scrollarea->getBounds();
    SmartPointer<qen::Gadget> extra(new qen::Gadget());
    about->m_sideColumn->insertChild(extra.get());
    about->postLayout();
    about->validateLayout();
    const qen::Rect with = about->m_scrollarea->getBounds();
    // The column takes 1.5 A and a gap of a quarter unit separates it from the text. An empty
    // column takes nothing, as the earlier panel test shows.
    EXPECT_EQ(with.rightBottom.x, without.rightBottom.x - 1.75f * A);
    EXPECT_TRUE(
        rectIs(about->m_sideColumn->getBounds(), rect(without.rightBottom.x - 1.5f * A, without.leftTop.y,
                                                      without.rightBottom.x, without.rightBottom.y)));
    // The column stacks its gadgets 1.5 A tall from its top.
    about->m_sideColumn->validateLayout();
    EXPECT_TRUE(rectIs(extra->getBounds(), rect(without.rightBottom.x - 1.5f * A, without.leftTop.y,
                                                without.rightBottom.x, without.leftTop.y + 1.5f * A)));
}

TEST_F(GadgetAboutTest, BackClosesThroughTheSignalWhenConnected) {
    about->onBack();
    EXPECT_FALSE(about->isActive()) << "nothing connected: fades out";
    // The first back press left the dialog inactive, so it is activated again; otherwise the last
    // check could not tell who closed it.
    about->setActive(true);
    int closes = 0;
    about->signalClose.connect([&] { ++closes; });
    about->onBack();
    EXPECT_EQ(closes, 1);
    // With a receiver connected, onBack() only emits the signal and leaves the active state alone.
    EXPECT_TRUE(about->isActive()) << "a receiver decides";
}

TEST_F(GadgetAboutTest, ModalDialogGivesTouchesToItsButtonsAndNothingBeneath) {
    int clicks = 0;
    about->m_button1->signalClicked.connect([&] { ++clicks; });
    tapAt(centre(about->m_button1->getBounds()));
    EXPECT_EQ(clicks, 1);
    // Clears whatever the tap on the button left, so the count below belongs to the tap on the
    // veil alone.
    below->seen = 0;
    // On the veil: swallowed, and not even seen as begun below.
    tapAt(Float2(5, 5));
    EXPECT_EQ(below->taken, 0);
    EXPECT_EQ(below->seen, 0);
    // On the text: the scroll area's.
    tapAt(centre(about->m_scrollarea->getBounds()));
    EXPECT_EQ(below->taken, 0);
}

TEST_F(GadgetAboutTest, EmbeddedDialogFillsItsBoundsAndLetsTouchesThrough) {
    // Set before the layout, which depends on it: the panel then takes the full bounds instead of
    // the centred share.
    about->m_embedded = true;
    layout(rect(100, 200, 500, 600));
    EXPECT_TRUE(rectIs(about->m_panel->m_bounds, rect(100, 200, 500, 600)));
    EXPECT_TRUE(
        rectIs(about->m_contentRect, rect(100 + A / 2, 200 + A / 2, 500 - A / 2, 600 - A / 2 - 1.25f * A)));
    qen::test::RecordingRenderer renderer;
    renderer.start();
    // Ends the fade, so the missing veil and panel cannot be put down to a transparent dialog.
    about->m_animColor.skipAnimation();
    about->forwardRender(&renderer);
    // Veil and panel would both have exactly the dialog's bounds here, so one comparison rules out
    // either.
    for (const qen::test::RecordedDraw& d : renderer.draws)
        EXPECT_FALSE(rectIs(d.rect, rect(100, 200, 500, 600))) << "no veil or panel";
    // Outside the embedded bounds, which start at (100, 200). The modal form would have swallowed
    // this touch.
    tapAt(Float2(5, 5));
    EXPECT_EQ(below->taken, 1);
}

TEST_F(GadgetAboutTest, DrawsTheVeilBlackAtThreeQuarters) {
    qen::test::RecordingRenderer renderer;
    renderer.start();
    about->m_animColor.skipAnimation();
    about->forwardRender(&renderer);
    ASSERT_FALSE(renderer.draws.empty());
    // The veil must come first, as anything drawn before it would be darkened by it.
    const qen::test::RecordedDraw& veil = renderer.draws.front();
    EXPECT_TRUE(rectIs(veil.rect, rect(0, 0, 768, 1024)));
    EXPECT_EQ(veil.tint, qen::Float4(0, 0, 0, 0.75f));
}

TEST_F(GadgetAboutTest, BodyTextScrollsInsideTheContent) {
    about->m_text->m_text->setFont(font.get());
    std::string body;
    // About 70 lines of 20 px: taller than the 626 px of content.
    for (int i = 0; i < 800; ++i)
        body += "abcd ";
    about->m_text->setText(body.c_str());
    // New text changes the height of the body, so the dialog is laid out again, and then the
    // scroll area, which decides whether it can scroll.
    about->postLayout();
    about->validateLayout();
    about->m_scrollarea->validateLayout();
    EXPECT_TRUE(about->m_scrollarea->m_scrollable);
    // Being too tall must not shift the text sideways: its left edge stays at that of the content.
    EXPECT_EQ(about->m_text->getBounds().leftTop.x, about->m_contentRect.leftTop.x);
}

} // namespace
