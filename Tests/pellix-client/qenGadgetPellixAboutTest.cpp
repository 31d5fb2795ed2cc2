// qen::GadgetPellixAbout: the statement inside the tips, the mark chosen by the flag, the manual's
// address taken once (no Manual button without one), the navigation between the two pages, and its main
// page's picture.
#include "pellix-common/qenGadgetPellixAbout.h"

#include "core/system/qenSystem.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Float4;
using qen::GadgetPellixAbout;
using qen::SmartPointer;
using qen::test::rect;

std::vector<std::string> g_opened;

class About : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        qen::test::useTestTextFont(system().getTheme());
        for (auto [key, text] : kTexts)
            qen::Object::setTr(key, text);
        g_opened.clear();
        system().delegateOpenBrowserWithURL.connect(+[](const char* url) { g_opened.emplace_back(url); });
    }
    void TearDown() override {
        system().delegateOpenBrowserWithURL.clear();
        for (auto [key, text] : kTexts)
            qen::Object::setTr(key, nullptr);
        WidgetTest::TearDown();
    }
    SmartPointer<GadgetPellixAbout> make(bool flag) {
        SmartPointer<GadgetPellixAbout> about(new GadgetPellixAbout(flag));
        root->insertChild(about.get());
        root->setBounds(rect(0, 0, 800, 600));
        return about;
    }

    static constexpr std::pair<const char*, const char*> kTexts[] = {
        {"tips", "# Tips\n\n%s\n\nSwipe to scroll."}, {"intended-use", "For viewing medical images."},
        {"disclaimer", "Not for diagnosis."},         {"product-manual-url", "https://example.org/manual/en"},
        {"client-license", "Licence terms"},          {"close", "Close"},
    };
};

TEST_F(About, About) {
    struct Case {
        bool flag;
        const char* statement;
        const char* mark;
    };
    for (const Case& c : {Case{true, "For viewing medical images.", "icon-ce.png"},
                          Case{false, "Not for diagnosis.", "icon-no-ce.png"}}) {
        SCOPED_TRACE(c.flag);
        SmartPointer<GadgetPellixAbout> about = make(c.flag);
        qen::TextActor* text = about->mainPage->m_text->m_text.get();
        EXPECT_EQ(text->getText(), std::string("# Tips\n\n") + c.statement + "\n\nSwipe to scroll.");
        EXPECT_EQ(text->getParser(), qen::TextActor::ParserMarkdown);
        // Sprites are shared by name.
        EXPECT_EQ(about->markLabel->m_icon->m_sprite.get(), system().getSprite(c.mark));
        EXPECT_TRUE(about->markLabel->m_icon->m_visible);
        EXPECT_FALSE(about->markLabel->m_text->m_visible);
        EXPECT_EQ(about->markLabel->m_parent, about->mainPage->m_sideColumn.get());
        EXPECT_EQ(about->legalPage->m_text->m_text->getText(), "Licence terms");
        EXPECT_EQ(about->legalPage->m_text->m_text->getParser(), qen::TextActor::ParserPlainLines);
        root->removeChild(about.get());
    }
}

TEST_F(About, ATipsTranslationWithOtherConversionsIsNotUsedAsFormat) {
    qen::Object::setTr("tips", "%d tips %s");
    qen::test::LogLines log;
    for (int i = 0; i < 2; ++i) {
        SmartPointer<GadgetPellixAbout> about = make(true);
        EXPECT_EQ(about->mainPage->m_text->m_text->getText(), "NOTR:tips For viewing medical images.");
        root->removeChild(about.get());
    }
    // Once per key and run: a test before this one in the same process may have had it.
    EXPECT_LE(log.count(1, "[TR] format mismatch tips"), 1);
}

TEST_F(About, Navigation) {
    SmartPointer<GadgetPellixAbout> about = make(true);
    EXPECT_EQ(about->getDynamicClassName(), std::string("GadgetPellixAbout"));
    EXPECT_EQ(about->getLayer(), 16);
    EXPECT_FALSE(about->isBlockingUnderlying());
    EXPECT_FALSE(about->isActive());
    EXPECT_FALSE(about->mainPage->isActive());
    EXPECT_FALSE(about->legalPage->isActive());
    EXPECT_FALSE(about->legalPage->m_button1->isActive());
    EXPECT_FALSE(about->legalPage->m_button2->isActive());

    about->open();
    EXPECT_TRUE(about->isActive());
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->mainPage->isActive());
    EXPECT_FALSE(about->legalPage->isActive());

    // Manual: the address as it was when the screen was built; the screen stays.
    qen::Object::setTr("product-manual-url", "https://example.org/handbuch/de");
    about->mainPage->m_button1->signalClicked.send();
    EXPECT_EQ(g_opened, (std::vector<std::string>{"https://example.org/manual/en"}));
    EXPECT_TRUE(about->mainPage->isActive());

    // Legal: main out, legal in; its close returns to the main page.
    about->mainPage->m_button2->signalClicked.send();
    EXPECT_FALSE(about->mainPage->isActive());
    EXPECT_TRUE(about->legalPage->isActive());
    about->legalPage->m_button3->signalClicked.send();
    EXPECT_TRUE(about->mainPage->isActive());
    EXPECT_FALSE(about->legalPage->isActive());
    EXPECT_TRUE(about->isActive());

    // Close on the main page: the screen closes at once.
    about->mainPage->m_button3->signalClicked.send();
    EXPECT_FALSE(about->isActive());
    EXPECT_FALSE(about->isVisible());
    EXPECT_FALSE(about->mainPage->isActive());

    // Back on either page closes the whole screen.
    for (qen::GadgetAbout* page : {about->mainPage.get(), about->legalPage.get()}) {
        about->open();
        if (page == about->legalPage.get())
            about->mainPage->m_button2->signalClicked.send();
        ASSERT_TRUE(page->isActive());
        page->onBack();
        EXPECT_FALSE(about->isActive());
        EXPECT_FALSE(about->mainPage->isActive());
        EXPECT_FALSE(about->legalPage->isActive());
    }
}

TEST_F(About, WithoutTheManualsAddressTheFirstButtonLeadsToTheLegalPage) {
    // No address, or one of blanks only (as a text file with a line end holds it): a Manual
    // button would open nothing, so it is not offered.
    for (const char* address : {"", " \n"}) {
        SCOPED_TRACE(address);
        qen::Object::setTr("product-manual-url", address);
        SmartPointer<GadgetPellixAbout> about = make(true);
        about->open();
        about->mainPage->m_animColor.skipAnimation();
        frame({}); // laid out in the touch pass, as on screen
        EXPECT_FALSE(about->mainPage->m_button2->isActive());
        EXPECT_EQ(about->mainPage->m_button1->m_text->getText(), "Legal");
        const qen::Rect first = about->mainPage->m_button1->getBounds();
        tapAt((first.leftTop + first.rightBottom) * 0.5f);
        EXPECT_TRUE(g_opened.empty());
        EXPECT_FALSE(about->mainPage->isActive());
        EXPECT_TRUE(about->legalPage->isActive());
        root->removeChild(about.get());
    }
}

TEST_F(About, TapsOnTheClosedScreenReachTheGadgetsBelow) {
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher());
    root->insertChild(below.get());
    SmartPointer<GadgetPellixAbout> about = make(true);
    below->setBounds(rect(0, 0, 800, 600));
    tapAt(qen::Float2(400, 300));
    EXPECT_EQ(below->taken, 1);
}

class AboutPictureTest : public qen::test::WidgetGLTest {
protected:
    void SetUp() override {
        WidgetGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (auto [key, text] : kTexts)
            qen::Object::setTr(key, text);
        beginStep(1000);
    }
    void TearDown() override {
        for (auto [key, text] : kTexts)
            qen::Object::setTr(key, nullptr);
        WidgetGLTest::TearDown();
    }
    static constexpr std::pair<const char*, const char*> kTexts[] = {
        {"tips", "Tips\n===\n%s\n\n- Swipe to scroll.\n- Pinch to zoom."},
        {"intended-use", "For viewing medical images."},
        {"close", "Close"},
        {"product-manual-url", "https://example.org/manual/en"},
    };
};

// The main page over a dark screen: panel, markdown text, the mark at the right, three buttons.
TEST_F(AboutPictureTest, AboutMain) {
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(rect(0, 0, 480, 360));
    SmartPointer<GadgetPellixAbout> about(new GadgetPellixAbout(true));
    root->insertChild(about.get());
    about->open();
    about->mainPage->m_animColor.skipAnimation();
    about->markLabel->m_icon->m_prefetch = false; // drawn in this one frame
    setTarget(480, 360);
    beginFrame(Float4(0.2f, 0.2f, 0.2f, 1));
    root->forwardRender(renderer.get());
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("about_main", picture));
    // The legal page is not drawn; the Manual button's text is on the page.
    EXPECT_FALSE(about->legalPage->isVisible());
    const qen::Rect manual = about->mainPage->m_button1->getBounds();
    EXPECT_GT(manual.width(), 0);
}

} // namespace
