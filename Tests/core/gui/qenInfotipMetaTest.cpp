// Long-press help: the press timing (more than 1000 ms, once per press, restarted by a release),
// the help text's lookup order by language and kind, the default text, the language codes that
// never enter a resource name, a help text of the shipped package, and the release of every touch
// when the help shows.
#include "core/gui/qenInfotipMeta.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetHelp.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenApplication.h"
#include "core/system/qenLogging.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenBuffer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Gadget;
using qen::GadgetHelp;
using qen::InfotipMeta;
using qen::SmartPointer;
using qen::TextActor;

class InfotipTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        ASSERT_TRUE(system().resourceLocator->addResourceDirectory(resources.path().c_str(), 0));
        help = new GadgetHelp();
        system().getApplication()->setHelpGadget(help.get());
        help->setActiveSkipAnim(false);
        gadget = new Gadget();
    }
    void TearDown() override {
        system().getApplication()->setHelpGadget(nullptr);
        FrameClockTest::TearDown();
    }
    // Holds the gadget from `from` to `to` ms, one timer tick per 16 ms and one at `to`.
    bool holdShowsHelp(uint64_t from, uint64_t to) {
        bool shown = false;
        for (uint64_t t = from;; t = std::min(t + 16, to)) {
            beginStep(t);
            gadget->infotipTick(true);
            shown = shown || help->isActive();
            if (t == to)
                break;
        }
        return shown;
    }

    qen::test::TemporaryDirectory resources;
    SmartPointer<GadgetHelp> help;
    SmartPointer<Gadget> gadget;
};

TEST_F(InfotipTest, PressFiresOnceOnTheFirstTickAfterOneSecond) {
    struct Tick {
        uint32_t time;
        bool pressed;
        bool fires;
    };
    const Tick ticks[] = {
        {5000, true, false},  // press seen
        {6000, true, false},  // exactly 1000 ms
        {6001, true, true},   // the first tick after
        {6100, true, false},  // once per press
        {6200, false, false}, // released
        {6300, true, false},  // a new press starts the count again
        {7300, true, false},  {7301, true, true},
    };
    beginStep(5000);
    InfotipMeta meta;
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.time);
        beginStep(tick.time);
        EXPECT_EQ(meta.processTick(tick.pressed), tick.fires);
    }
}

TEST_F(InfotipTest, PressTimeCountsAcrossTheClockWrap) {
    InfotipMeta meta;
    meta.m_pressStart = 0xFFFFFF00u;
    system().frameTime = 0x000000F0u; // 0x1F0 = 496 ms later
    EXPECT_FALSE(meta.processTick(true));
    system().frameTime = 0x00000300u; // 1024 ms later
    EXPECT_TRUE(meta.processTick(true));
}

TEST_F(InfotipTest, HelpTextFollowsLanguageThenEnglishMarkdownBeforeText) {
    struct Case {
        const char* name;
        const char* language;
        std::vector<const char*> files;
        const char* shown; // null: the default text
        TextActor::Parser parser;
    };
    const Case cases[] = {
        {"language markdown first",
         "de",
         {"R.de.msm", "R.de.txt", "R.en.msm", "R.en.txt"},
         "R.de.msm",
         TextActor::ParserMarkdown},
        {"language text second",
         "de",
         {"R.de.txt", "R.en.msm", "R.en.txt"},
         "R.de.txt",
         TextActor::ParserPlainLines},
        {"English markdown third", "de", {"R.en.msm", "R.en.txt"}, "R.en.msm", TextActor::ParserMarkdown},
        {"English text last", "de", {"R.en.txt"}, "R.en.txt", TextActor::ParserPlainLines},
        {"none: the default text", "de", {}, nullptr, TextActor::ParserPlainLines},
        {"no language: English only", "", {"R..msm", "R.en.txt"}, "R.en.txt", TextActor::ParserPlainLines},
        {"a code with other characters is not used",
         "x y",
         {"R.x y.msm", "R.en.txt"},
         "R.en.txt",
         TextActor::ParserPlainLines},
        {"a code with dots is not used",
         "..",
         {"R....msm", "R.en.txt"},
         "R.en.txt",
         TextActor::ParserPlainLines},
        {"letters, digits, - and _ are used",
         "zh-Hant_2",
         {"R.zh-Hant_2.txt", "R.en.msm"},
         "R.zh-Hant_2.txt",
         TextActor::ParserPlainLines},
    };
    uint64_t now = 10000;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A resource name of its own per case ("R" becomes "R0", "R1", ...), so files of earlier
        // cases cannot answer.
        const std::string resource = "R" + std::to_string(index++);
        auto named = [&resource](const char* file) { return resource + std::string(file).substr(1); };
        for (const char* file : c.files)
            resources.write(named(file), "text of " + named(file));
        system().language = c.language;
        gadget = new Gadget();
        gadget->setHelpResource(resource.c_str());
        help->setActiveSkipAnim(false);
        help->m_text->setText("stale");
        help->m_text->setParser(TextActor::ParserMarkup);
        ASSERT_TRUE(holdShowsHelp(now, now + 1100));
        now += 5000;
        const std::string expected =
            c.shown ? "text of " + named(c.shown) : gadget->tr("default-button-help-text");
        EXPECT_EQ(std::string(help->m_text->getText()), expected);
        EXPECT_EQ(help->m_text->getParser(), c.parser);
        EXPECT_EQ(help->m_trackedGadget.get(), gadget.get());
    }
}

// The program's own package ships the help texts: a button's key reaches its text there, not the
// default.
TEST_F(InfotipTest, ShippedHelpTextReachesTheBubble) {
    system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    // The default as shipped, read past the process-wide cache of translations, which may hold
    // an earlier test's miss.
    qen::Buffer defaultText;
    ASSERT_TRUE(defaultText.loadFromResource("tr-default-button-help-text.en.txt", true));
    const std::string fallback(reinterpret_cast<const char*>(defaultText.data()), defaultText.length());
    system().language = "en";
    gadget->setHelpResource("help-edit-button");
    ASSERT_TRUE(holdShowsHelp(1000, 2100));
    const std::string shown(help->m_text->getText());
    EXPECT_NE(shown, "");
    EXPECT_NE(shown, fallback);
    EXPECT_EQ(help->m_text->getParser(), TextActor::ParserPlainLines);
}

TEST_F(InfotipTest, MissingHelpTextsLogNothing) {
    qen::test::LogLines log;
    system().language = "de";
    gadget->setHelpResource("help-missing-button");
    ASSERT_TRUE(holdShowsHelp(1000, 2100));
    EXPECT_EQ(log.count(qen::logging::Error, "help-missing-button"), 0);
}

TEST_F(InfotipTest, ShowingHelpReleasesEveryTouch) {
    qen::test::TouchDriver driver;
    SmartPointer<Gadget> root(new Gadget());
    beginStep(1000);
    driver.pass(root.get(), {{1, qen::Float2(5, 5)}, {2, qen::Float2(50, 50)}});
    qen::TouchState* touches = driver.touches();
    ASSERT_EQ(touches->getAllTouches().active.size(), 2u);
    for (const auto& touch : touches->getAllTouches().active)
        touch->owner = gadget.get();
    ASSERT_TRUE(holdShowsHelp(1000, 2100));
    for (const auto& touch : touches->getAllTouches().active)
        EXPECT_EQ(touch->owner.get(), nullptr);
}

TEST_F(InfotipTest, NothingShowsWhenSwitchedOffOrWithoutABubble) {
    gadget->m_infotipEnabled = false;
    EXPECT_FALSE(holdShowsHelp(1000, 3000));
    gadget->m_infotipEnabled = true;
    SmartPointer<GadgetHelp> kept = help;
    system().getApplication()->setHelpGadget(nullptr);
    EXPECT_FALSE(holdShowsHelp(4000, 6000));
    EXPECT_FALSE(kept->isActive());
}

} // namespace
