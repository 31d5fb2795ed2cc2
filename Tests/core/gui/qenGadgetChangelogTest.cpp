// qen::GadgetChangelog, qen::GadgetFeature and qen::GadgetSeparator: cards read from their
// descriptions (key, icon name, translation, resources in a temporary resource directory), the
// warnings and silent refusals of bad descriptions, the illustration size on two framebuffers,
// the card and separator heights, the screen's panel around one illustration, its column of
// cards, its close button, back presses and modal touch pass.
#include "core/gui/qenGadgetChangelog.h"

#include "core/gui/qenGadgetFeature.h"
#include "core/gui/qenGadgetSeparator.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenLogging.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetChangelog;
using qen::GadgetFeature;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

// The translations the cards read; each test removes them again.
const char* const kTranslations[][2] = {
    {"feature-search", "Search\nFind {b}studies{/b} by name."},
    {"feature-compare", "Compare two series side by side"}, // no newline
    {"feature-bare", "Bare\nabcd"},
};

// Builds changelog cards and their screen against a small set of translations and resource files,
// then compares fields and rectangles with worked-out values. SetUp must come first: it installs
// the test font, fixes the framebuffer at 640 × 1136, from which the illustration size follows,
// and registers a temporary directory where icons and illustrations are looked up. A card resolves
// its description in its constructor, so a test changes translations or files before creating one.
// Rectangles are valid only after setBounds() and validateLayout(). The expected numbers use the
// unit A, which is 40, and G, which is 24.
class GadgetChangelogTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        font = qen::test::useTestTextFont(system().getTheme());
        system().getTheme()->m_fontLarge = font;
        system().framebufferWidth = 640;
        system().framebufferHeight = 1136;
        for (const char* name : {"icon-magnifier.png", "image-feature-search.png"})
            resources.write(name, "not read: only found");
        system().resourceLocator->addResourceDirectory(resources.path().c_str(), 1000);
        for (const auto& t : kTranslations)
            qen::Object::setTr(t[0], t[1]);
    }
    // Translations are set through a static call and would outlive the test. Removing them by key
    // also clears a text that a test replaced under the same key.
    void TearDown() override {
        for (const auto& t : kTranslations)
            qen::Object::setTr(t[0], nullptr);
        FrameClockTest::TearDown();
    }

    SmartPointer<qen::BitmapFont> font;
    qen::test::TemporaryDirectory resources;
};

// The part before the comma is the key: it selects the translation "feature-search" and the file
// "image-feature-search.png". The part after it, trimmed, names "icon-magnifier.png". The
// translation is split at its newline into title and body, and the body keeps its markup tags in
// getText().
TEST_F(GadgetChangelogTest, CardReadsKeyIconTranslationAndIllustration) {
    SmartPointer<GadgetFeature> card(new GadgetFeature("search, magnifier"));
    ASSERT_TRUE(card->m_valid);
    EXPECT_EQ(card->m_title->getText(), "Search");
    EXPECT_EQ(card->m_body->getText(), "Find {b}studies{/b} by name.");
    EXPECT_EQ(card->m_title->getParser(), qen::TextActor::ParserMarkup);
    EXPECT_EQ(card->m_body->getParser(), qen::TextActor::ParserMarkdown);
    EXPECT_TRUE(card->m_hasIcon);
    EXPECT_TRUE(card->m_hasImage);
    EXPECT_EQ(card->m_icon->m_sprite.get(), system().getSprite("icon-magnifier.png"));
    EXPECT_EQ(card->m_image->m_sprite.get(), system().getSprite("image-feature-search.png"));
    EXPECT_TRUE(card->m_icon->m_prefetch);
    EXPECT_EQ(card->m_image->m_scaleMode, qen::RectActor::ScaleFit);
    // Icon, title, illustration, box, frame, body.
    EXPECT_EQ(card->m_children.size(), 6u);
}

TEST_F(GadgetChangelogTest, DescriptionWithoutCommaLooksUpAnEmptyIconName) {
    // The fixture's text for this key has no newline and would make the card invalid, so it is
    // replaced before the card is built.
    qen::Object::setTr("feature-compare", "Compare\ntwo series");
    resources.write("icon-.png", "not read: only found");
    // The blanks around the key are trimmed, otherwise the translation would not be found.
    SmartPointer<GadgetFeature> card(new GadgetFeature(" compare "));
    ASSERT_TRUE(card->m_valid);
    EXPECT_EQ(card->m_title->getText(), "Compare");
    // "icon-.png" was looked up and found; no illustration for compare.
    EXPECT_TRUE(card->m_hasIcon);
    EXPECT_EQ(card->m_icon->m_sprite.get(), system().getSprite("icon-.png"));
    EXPECT_FALSE(card->m_hasImage);
    EXPECT_EQ(card->m_children.size(), 5u);
}

// An empty key is refused silently, while a key whose translation is absent or has no newline logs
// one warning that names it. Either way the card stays without children.
TEST_F(GadgetChangelogTest, BadDescriptionsMakeInvalidCards) {
    struct Case {
        const char* description;
        bool warns;
    };
    const Case cases[] = {
        {"compare", true},         // translation without a newline
        {"nothing-here, x", true}, // no translation: "NOTR:"
        {",,,", false},            // no key: silent
        {"   ", false},            //
        {" , magnifier", false},   //
        {"", false},               //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Has to exist before the card, because the warning is logged in the card's constructor.
        qen::test::LogLines log;
        SmartPointer<GadgetFeature> card(new GadgetFeature(c.description));
        EXPECT_FALSE(card->m_valid);
        EXPECT_TRUE(card->m_children.empty());
        // Without a comma find() returns npos and substr() takes the whole text, so "compare" is
        // its own key.
        const std::string key = qen::String(c.description).substr(0, std::string(c.description).find(','));
        const std::string warning = "feature " + qen::String(key).trim_spaces() + " is incorrectly formatted";
        EXPECT_EQ(log.count(qen::logging::Warning, warning), c.warns ? 1 : 0);
        if (!c.warns) {
            // Looks for the shared part of the message, so a warning with a different key would
            // fail the silent cases too.
            EXPECT_EQ(log.count(qen::logging::Warning, "incorrectly formatted"), 0);
        }
    }
    // Null is tested apart from the table because the loop builds strings from the description,
    // which a null pointer does not allow.
    SmartPointer<GadgetFeature> none(new GadgetFeature(nullptr));
    EXPECT_FALSE(none->m_valid);
}

// The width is the smaller of 0.75 of the framebuffer's width and 0.4875 of its height, in whole
// pixels; the height is 4/3 of that width, rounded. An empty framebuffer gives an empty size.
TEST_F(GadgetChangelogTest, IllustrationIsAThreeByFourAreaFittedToTheFramebuffer) {
    struct Case {
        int width, height;
        Float2 size;
    };
    // 0.75 × 640 = 480 < 553.8; 0.4875 × 2048 = 998.4 < 1152, and 998 × 4/3 = 1330.7.
    const Case cases[] = {
        {640, 1136, Float2(480, 640)}, {1536, 2048, Float2(998, 1331)}, {0, 0, Float2(0, 0)}};
    for (const Case& c : cases) {
        system().framebufferWidth = c.width;
        system().framebufferHeight = c.height;
        EXPECT_TRUE(GadgetChangelog::getOptimalFeatureImageSize() == c.size) << c.width << " × " << c.height;
    }
}

TEST_F(GadgetChangelogTest, BareCardIsTitleGapBodyAndMargin) {
    SmartPointer<GadgetFeature> card(new GadgetFeature("bare"));
    ASSERT_TRUE(card->m_valid);
    ASSERT_FALSE(card->m_hasIcon);
    // The height starts at zero: the card works out its own and reports it in m_layoutBounds.
    card->setBounds(rect(10, 20, 410, 20));
    card->validateLayout();
    // One line of the test font is shorter than A; the body's height is what its layout says.
    EXPECT_LT(card->m_title->getActualSize().y, A);
    const float body = std::trunc(card->m_body->getActualSize().y);
    // An empty body would let the rectangle checks below pass without proving anything.
    EXPECT_GT(body, 0);
    EXPECT_TRUE(rectIs(card->m_layoutBounds, rect(10, 20, 410, 20 + A + A / 2 + body + A / 2)));
    EXPECT_TRUE(rectIs(card->m_title->m_bounds, rect(10, 20, 410, 20 + A)));
    // With A = 40 the title takes 20..60 and the gap ends at y = 80. The box then runs to 100 +
    // body, which is also the card's bottom, and the text sits 10 inside it, leaving 380 of the
    // 400 for word wrap.
    const float y = 20 + A + A / 2;
    EXPECT_TRUE(rectIs(card->m_box->m_bounds, rect(10, y, 410, y + body + A / 2)));
    EXPECT_TRUE(rectIs(card->m_body->m_bounds, rect(10 + A / 4, y + A / 4, 410 - A / 4, y + body + A / 4)));
    EXPECT_TRUE(card->m_frame->m_outline);
    EXPECT_EQ(card->m_body->m_wordWrap, int(400 - A / 2));
}

TEST_F(GadgetChangelogTest, CardWithIconAndIllustration) {
    SmartPointer<GadgetFeature> card(new GadgetFeature("search, magnifier"));
    card->setBounds(rect(0, 0, 480, 0));
    card->validateLayout();
    EXPECT_TRUE(rectIs(card->m_icon->m_bounds, rect(0, 0, A, A)));
    // The icon is a 40 by 40 square and the title starts at 50, a quarter unit after it.
    EXPECT_EQ(card->m_title->m_bounds.leftTop.x, 1.25f * A);
    // The 480 × 640 illustration below title and gap, then the body.
    const float y = A + A / 2;
    // The card is as wide as the illustration, 480, so no scaling enters the numbers: it spans y
    // from 60 to 700, and the body's box follows directly.
    EXPECT_TRUE(rectIs(card->m_image->m_bounds, rect(0, y, 480, y + 640)));
    EXPECT_EQ(card->m_box->m_bounds.leftTop.y, y + 640);
}

// The height follows the theme's pixel scale, 2 at scale 1 and 4 at scale 2, while the inset of 20
// on both sides does not change with it.
TEST_F(GadgetChangelogTest, SeparatorIsTwoDevicePixelsInsetHalfAUnit) {
    for (int scale : {1, 2}) {
        system().getTheme()->m_pixelScale = scale;
        SmartPointer<qen::GadgetSeparator> separator(new qen::GadgetSeparator());
        separator->setBounds(rect(0, 100, 400, 100));
        separator->validateLayout();
        EXPECT_TRUE(rectIs(separator->m_layoutBounds, rect(0, 100, 400, 100 + 2.0f * scale)));
        EXPECT_TRUE(rectIs(separator->m_line.m_bounds, rect(A / 2, 100, 400 - A / 2, 100 + 2.0f * scale)));
        EXPECT_TRUE(separator->m_line.m_shadow);
        EXPECT_FLOAT_EQ(separator->m_line.m_color.w, 0.3f);
    }
}

// Puts the changelog screen over a gadget that counts the touches reaching it. Both are children
// of the root and cover the same 640 × 1136 area, with the screen on layer 10, so a touch counted
// below has passed through the screen.
class ChangelogScreenTest : public GadgetChangelogTest {
protected:
    void SetUp() override {
        GadgetChangelogTest::SetUp();
        below = new qen::test::TouchCatcher();
        root->insertChild(below.get());
        screen = new GadgetChangelog();
        screen->setLayer(10);
        root->insertChild(screen.get());
        root->setBounds(rect(0, 0, 640, 1136));
        root->validateLayout();
        // Panel, title, button and scroll area are placed by the screen's own layout, which needs
        // the bounds received from the root.
        screen->validateLayout();
    }
    SmartPointer<qen::test::TouchCatcher> below;
    SmartPointer<GadgetChangelog> screen;
};

TEST_F(ChangelogScreenTest, PanelHoldsOneIllustrationWithMargins) {
    // 480 + 1.5 G + A = 556 wide, 640 + 3.25 A = 770 high, centred in 640 × 1136.
    const float px0 = 42, py0 = 183, px1 = 598, py1 = 953;
    EXPECT_TRUE(rectIs(screen->m_panel->m_bounds, rect(px0, py0, px1, py1)));
    EXPECT_TRUE(rectIs(screen->m_veil->m_bounds, rect(0, 0, 640, 1136)));
    EXPECT_TRUE(
        rectIs(screen->m_title->m_bounds, rect(px0 + A / 2, py0 + A / 2, px1 - 2 * A, py0 + 1.5f * A)));
    // The button is 60 wide and 40 high and begins at x = 518, exactly where the title ends, so
    // the two never overlap.
    EXPECT_TRUE(rectIs(screen->m_closeButton->getBounds(),
                       rect(px1 - 2 * A, py0 + A / 2, px1 - A / 2, py0 + 1.5f * A)));
    const qen::Rect& area = screen->m_scrollarea->getBounds();
    // From 62 to 578 and from 253 to 933, that is 516 × 680: the 480 × 640 illustration plus 36 in
    // width and 40 in height.
    EXPECT_TRUE(rectIs(area, rect(px0 + A / 2, py0 + 1.75f * A, px1 - A / 2, py1 - A / 2)));
    EXPECT_FLOAT_EQ(area.width(), 480 + 1.5f * G);
    EXPECT_FLOAT_EQ(area.height(), 640 + A);
}

TEST_F(ChangelogScreenTest, CardsStackWithSeparatorsBetween) {
    const char* const lines[] = {"bare", "compare", "search, magnifier"};
    for (const char* line : lines) {
        SmartPointer<GadgetFeature> card(new GadgetFeature(line));
        // The separator is added only once the card is known to be valid. "compare" is dropped
        // together with its separator, which leaves two pairs, four children.
        if (card->m_valid) {
            screen->addSeparator();
            screen->addFeature(card.get());
        }
    }
    ASSERT_EQ(screen->m_content->m_children.size(), 4u);
    // An invalid card handed in anyway is not shown.
    SmartPointer<GadgetFeature> invalid(new GadgetFeature("compare"));
    screen->addFeature(invalid.get());
    screen->addFeature(nullptr);
    ASSERT_EQ(screen->m_content->m_children.size(), 4u);
    // The cards came after the layout in SetUp, so their places exist only after another pass.
    screen->m_scrollarea->validateLayout();
    std::vector<qen::Rect> placed;
    for (qen::Gadget* g : screen->m_content->m_children)
        placed.push_back(g->getBounds());
    EXPECT_EQ(std::string(screen->m_content->m_children.front()->getDynamicClassName()), "GadgetSeparator");
    EXPECT_FLOAT_EQ(placed[0].height(), 2);
    for (size_t i = 1; i < placed.size(); ++i)
        EXPECT_NEAR(placed[i].leftTop.y - placed[i - 1].rightBottom.y, 0.75f * A, 1.0f) << i;
    // The last card needs 700 for title, gap and illustration alone, more than the 680 the area
    // shows.
    EXPECT_TRUE(screen->m_scrollarea->m_scrollable);
}

TEST_F(ChangelogScreenTest, CloseButtonAndBackHideTheScreen) {
    tapAt(centre(screen->m_closeButton->getBounds()));
    EXPECT_FALSE(screen->isActive());
    screen->setActive(true);
    screen->onBack();
    EXPECT_FALSE(screen->isActive());
    screen->setActive(true);
    int closes = 0;
    // With a listener connected, going back only sends the signal and the screen stays open:
    // closing is then up to the listener. Without one, as above, the screen hides itself.
    screen->signalClose.connect([&] { ++closes; });
    screen->onBack();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(screen->isActive());
}

TEST_F(ChangelogScreenTest, NothingBeneathGetsATouch) {
    // On the veil: swallowed, and not even seen as begun below.
    tapAt(Float2(5, 5));
    // The point (5, 5) lies outside the panel, which starts at (42, 183), so it is the veil that
    // stops this touch.
    EXPECT_EQ(below->seen, 0);
    // On the column: the scroll area's.
    tapAt(Float2(320, 600));
    // Here the check is that the gadget below did not take the touch, not whether it saw it.
    EXPECT_EQ(below->taken, 0);
}

} // namespace
