// qen::ZadiviVavivu's gadget tree: the root's children on their layers, the tools menu's rows and
// what closes it, the interface update's rules from the views and the logic, the change log
// built from its translation, and the side menu's user name. Touches go through the shell's own
// touch pass in whole main-loop steps.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetChangelog.h"
#include "core/gui/qenGadgetFeature.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenGadgetToolBar.h"
#include "core/gui/qenGadgetWheel.h"
#include "core/io/qenResourceDirectory.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenNotification.h"
#include "core/system/qenTouchState.h"
#include "glue-opengl/qenGLFunctions.h"
#include "pellix-client/inbox/qenMessagingContext.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetAlert.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetSidemenu.h"
#include "pellix-client/qenGadgetSliceScrollbar.h"
#include "pellix-client/qenGadgetTimeline.h"
#include "pellix-client/qenGadgetWelcome.h"
#include "pellix-client/qenViewFixture.h"
#include "pellix-common/qenGadgetPellixAbout.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixViewerLogic.h"
#include "phone/qenGadgetPhoneCall.h"
#include "repo/qenGadgetDicomMetaInput.h"
#include "support/qenGLTestContext.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenLogLines.h"
#include "support/qenTouchDriver.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::Gadget;
using qen::GadgetButton;
using qen::ZadiviVavivu;

Float2 middle(const qen::Rect& r) {
    return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
}

class ShellGUITest : public qen::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // The widgets' sizes (A 40, B 8, ...), as the device's screen would set them.
        qen::test::setWidgetTheme(system().getTheme());
    }
    // A finger snapshot into the System's touches, then one main-loop step that runs the shell's
    // touch pass.
    void touchStep(uint64_t ms, std::initializer_list<qen::test::Finger> fingers) {
        qen::SmartPointer<qen::TouchState::RawTouchList> list(new qen::TouchState::RawTouchList());
        for (const qen::test::Finger& f : fingers)
            list->touches.push_back(
                {reinterpret_cast<const void*>(f.id), f.position, uint32_t(ms), f.flags, 0});
        system().getTouchState()->pushRawTouchList(list.get());
        activeStep(ms);
    }
    void tap(Float2 at) {
        touchStep(clock, {{1, at}});
        clock += 16;
        touchStep(clock, {});
        clock += 1000;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            activeStep(clock);
            clock += 16;
        }
    }
    static Float2 centre(const qen::Rect& r) {
        return Float2((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
    }
    // The list closed, so the views count.
    void closeList() { shell->getPatientList()->getGUI()->setActive(false); }

    uint64_t clock = 5000;
};

TEST_F(ShellGUITest, TreeLayers) {
    // Class and layer of the root's children built so far; the rows of screens that later work
    // builds are added with them.
    struct Row {
        const char* className;
        int layer;
    };
    const Row expected[] = {
        {"GadgetSecureLogin", 21},
        {"Gadget", 0} /* workspace */,
        {"GadgetAlert", 2},
        {"GadgetWelcome", 1},
        {"GadgetViewBack", 3},
        {"GadgetGSDFCalibration", 25},
        {"GadgetDicomMetaInput", 10},
        {"GadgetSidemenu", 12},
        {"GadgetHelp", 24},
        {"GadgetDropdown", 24},
        {"GadgetNotification", 19},
        {"GadgetChangelog", 15},
        {"GadgetPellixAbout", 16},
        {"GadgetAbout", 17} /* privacy statement */,
        {"GadgetAbout", 16} /* imprint */,
        {"GadgetDatumAudioRecorder", 11},
        {"GadgetAbout", 16} /* environment warning */,
        {"GadgetTreeList", 8} /* inbox list */,
        {"GadgetCamera", 14} /* the inbox list's camera */,
        {"GadgetTreeList", 4} /* level/window presets */,
        {"GadgetLWEdit", 7},
        {"GadgetTreeList", 5} /* volume-rendering presets */,
        {"GadgetTreeList", 4} /* annotation list */,
        {"GadgetAnnotEdit", 7},
        {"GadgetMenu", 6},
        {"GadgetStructuredReportDialog", 9},
        {"GadgetDialog", 22},
        {"GadgetDialog", 20},
        {"GadgetPhoneCall", 23},
    };
    const Gadget* root = shell->getRoot();
    std::vector<std::pair<std::string, int>> children;
    for (Gadget* child : root->m_children)
        children.emplace_back(child->getDynamicClassName(), child->getLayer());
    ASSERT_EQ(children.size(), std::size(expected));
    // Each row once, with its layer.
    std::vector<bool> used(children.size(), false);
    for (const Row& row : expected) {
        bool found = false;
        for (size_t i = 0; i < children.size() && !found; ++i)
            if (!used[i] && children[i].first == row.className && children[i].second == row.layer)
                used[i] = found = true;
        EXPECT_TRUE(found) << row.className << " on layer " << row.layer;
    }
    // Drawn from the lowest layer up, so the highest takes touches first.
    for (size_t i = 1; i < children.size(); ++i)
        EXPECT_LE(children[i - 1].second, children[i].second) << children[i].first;
    EXPECT_EQ(shell->getWorkspace()->m_children.size(), 4u);
}

TEST_F(ShellGUITest, DicomFormHasTheMainRepositoryAndTheSignedInUser) {
    qen::GadgetDicomMetaInput* form = nullptr;
    for (Gadget* child : shell->getRoot()->m_children)
        if (auto* found = dynamic_cast<qen::GadgetDicomMetaInput*>(child))
            form = found;
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isActive());
    EXPECT_FALSE(form->isVisible()) << "hidden without a fade";
    EXPECT_EQ(form->m_repository.get(), logic->m_repository.get());
    EXPECT_EQ(form->m_userGUID, logic->m_localUserGUID);
    EXPECT_NE(form->m_userGUID, qen::GUID());
}

TEST_F(ShellGUITest, HighestLayerTakesTheTouchFirst) {
    frames(2);
    closeList();
    // The message dialog (22) lies over the tools menu (6): a tap on the menu's place reaches the
    // dialog, which is modal.
    shell->slotOpenToolsMenu();
    shell->getMessageDialog()->activate();
    frames(30);
    qen::GadgetMenu* menu = shell->getToolsMenu();
    tap(centre(shell->getZoomEntry()->getBounds()));
    EXPECT_TRUE(menu->isActive()) << "the dialog above took the touch";
}

TEST_F(ShellGUITest, TreeMenu) {
    qen::GadgetMenu* menu = shell->getToolsMenu();
    struct Row {
        const char* key;
        const char* help;
    };
    // The entries' help keys in the menu's order (titles carry none).
    const Row rows[] = {
        {"level-window", "help-levelwindow-tool"},
        {"panning", "help-panning-tool"},
        {"thick-slices", "help-thickslices-tool"},
        {"cine", "help-cine"},
        {"Zoom", nullptr},
        {"create-report", nullptr},
        {"measurement", "help-measurement-button"},
        {"note", "help-note-button"},
        {"arrow", "help-arrow-button"},
        {"roi", "help-roi-button"},
        {"angle", "help-angle-button"},
        {"remote-angle", "help-remote-angle-button"},
        {"length-ratio", "help-length-ratio-button"},
        {"save-as-key-image-to-pacs", "help-save-presentation-state"},
        {"annotation-list", "help-annot-list"},
    };
    std::vector<GadgetButton*> entries;
    std::vector<Gadget*> stack{menu->m_content.get()};
    while (!stack.empty()) {
        Gadget* g = stack.back();
        stack.pop_back();
        for (auto it = g->m_children.rbegin(); it != g->m_children.rend(); ++it)
            stack.push_back(*it);
        if (auto* button = dynamic_cast<GadgetButton*>(g))
            entries.push_back(button);
    }
    ASSERT_EQ(entries.size(), std::size(rows));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        if (rows[i].help) {
            ASSERT_TRUE(entries[i]->m_infotip);
            EXPECT_EQ(entries[i]->m_infotip->m_resource, rows[i].help);
        } else {
            EXPECT_TRUE(!entries[i]->m_infotip || entries[i]->m_infotip->m_resource.empty());
        }
    }
    EXPECT_FALSE(shell->getZoomEntry()->m_text->m_visible) << "the zoom entry's label is hidden";
    EXPECT_FLOAT_EQ(entries[10]->m_icon->m_scale, 1.0f) << "angle at scale 1";
    EXPECT_FLOAT_EQ(entries[6]->m_icon->m_scale, 0.8f);
}

TEST_F(ShellGUITest, ZoomLeavesTheMenuOpenOtherEntriesCloseIt) {
    closeList();
    view->setDatum(phantom(), defaults());
    frames(3);
    qen::GadgetMenu* menu = shell->getToolsMenu();
    shell->slotOpenToolsMenu();
    frames(30);
    ASSERT_TRUE(shell->getZoomEntry()->isActive());
    tap(centre(shell->getZoomEntry()->getBounds()));
    EXPECT_TRUE(menu->isActive()) << "Zoom leaves the menu open";
    frames(30);
    tap(centre(shell->getCineEntry()->getBounds()));
    EXPECT_FALSE(menu->isActive()) << "any other entry closes it";
}

TEST_F(ShellGUITest, SingleEmptyViewShowsTheWelcomeScreen) {
    frames(2);
    EXPECT_TRUE(shell->getWelcomeScreen()->isActive());
    // The inbox list lies over it while shown.
    EXPECT_EQ(shell->getWelcomeScreen()->isCovered(), shell->getPatientList()->getGUI()->isActive());
    closeList();
    frames(2);
    EXPECT_FALSE(shell->getWelcomeScreen()->isCovered());
    // The test server is not the demo server: no links.
    const bool demo = logic->isDemoServer();
    for (GadgetButton* link :
         {shell->getHomepageButton(), shell->getFeedbackButton(), shell->getSocialLinkButton(0),
          shell->getSocialLinkButton(1), shell->getSocialLinkButton(2)})
        EXPECT_EQ(link->isActive(), demo);
    EXPECT_EQ(shell->getImprint()->m_button1->isActive(), demo);
    // With a datum the welcome screen goes.
    view->setDatum(phantom(), defaults());
    frames(2);
    EXPECT_FALSE(shell->getWelcomeScreen()->isActive());
    EXPECT_FALSE(shell->getHomepageButton()->isActive());
}

TEST_F(ShellGUITest, UpdateGUIFollowsTheActiveView) {
    closeList();
    struct Case {
        const char* name;
        int dimensionInterpretation;
        int viewMode;
        bool sliceable;
    };
    const Case cases[] = {
        {"volume, transversal", 0, 0, true},
        {"frames of time", 1, 0, false},
        {"volume in 3D only", 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qen::Datum* datum =
            phantom(qen::test::PhantomDatumOptions().withDimensionInterpretation(c.dimensionInterpretation));
        datum->ext->dicom->sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
        view->setDatum(datum, defaults());
        frames(2);
        view->getRenderWindow()->setViewMode(c.viewMode);
        frames(1);
        EXPECT_EQ(shell->getSliceWheel()->isActive(), c.sliceable);
        EXPECT_FALSE(shell->getTimeline()->isActive());
        EXPECT_EQ(shell->getCineEntry()->isActive(), c.sliceable);
        EXPECT_EQ(shell->getSliceScrollbar()->isActive(), c.sliceable);
        EXPECT_TRUE(shell->getToolButton()->isActive());
        EXPECT_TRUE(shell->getInformationButton()->isActive());
        EXPECT_TRUE(shell->getTiltButton()->isActive());
        EXPECT_TRUE(shell->getSaveKeyImageEntry()->isActive()) << "a DICOM object";
    }
    // Without a datum: nothing to slice, no tools.
    view->setDatum(nullptr, defaults());
    frames(2);
    EXPECT_FALSE(shell->getToolButton()->isActive());
    EXPECT_FALSE(shell->getSliceScrollbar()->isActive());
    EXPECT_FLOAT_EQ(shell->getSliceScrollbar()->m_total, 1);
    EXPECT_FLOAT_EQ(shell->getSliceScrollbar()->m_windowStart, 0);
    EXPECT_FLOAT_EQ(shell->getSliceScrollbar()->m_windowEnd, 1);
}

TEST_F(ShellGUITest, ScrollbarShowsTheCurrentSlice) {
    closeList();
    qen::test::PhantomDatumOptions options;
    options.size = {32, 32, 64};
    view->setDatum(phantom(options), defaults());
    frames(3);
    qen::GadgetRenderWindow* window = view->getRenderWindow();
    ASSERT_EQ(window->kovaGetNumberOfSlices(), 64);
    window->kovaSetCurrentSlicePosition(10);
    frames(1);
    qen::GadgetSliceScrollbar* scrollbar = shell->getSliceScrollbar();
    EXPECT_TRUE(scrollbar->isActive());
    EXPECT_FLOAT_EQ(scrollbar->m_total, 64);
    EXPECT_FLOAT_EQ(scrollbar->m_windowStart, 10);
    EXPECT_FLOAT_EQ(scrollbar->m_windowEnd, 11);
}

TEST_F(ShellGUITest, ZoomEntryIcon) {
    closeList();
    view->setDatum(phantom(), defaults());
    frames(2);
    struct Case {
        int mode;
        const char* icon;
        bool secondary;
    };
    const Case cases[] = {{0, "icon-zoom-free.png", false}, {1, "icon-zoom-1to1.png", true},
                          {2, "icon-zoom-1to2.png", true},  {3, "icon-zoom-real.png", true},
                          {4, "icon-zoom-1to4.png", true},  {7, "icon-zoom-free.png", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        view->getRenderWindow()->setZoomMode(c.mode);
        frames(1);
        GadgetButton* zoom = shell->getZoomEntry();
        ASSERT_TRUE(zoom->isActive());
        EXPECT_EQ(zoom->m_icon->m_sprite.get(), system().getSprite(c.icon));
        EXPECT_TRUE(zoom->m_normalFrontColor ==
                    (c.secondary ? qen::ColorPreset::Secondary : qen::ColorPreset::White));
    }
}

TEST_F(ShellGUITest, AnnotationButtonsFollowTheActiveViewsAnnotations) {
    closeList();
    view->setDatum(phantom(), defaults());
    frames(2);
    EXPECT_FALSE(shell->getAnnotationListEntry()->isActive()) << "no annotation yet";
    EXPECT_FALSE(shell->getDeleteAnnotationButton()->isActive());
    view->getAnnotationController()->addAnnotation(qen::DatumExtAnno::Measurement);
    frames(1);
    EXPECT_TRUE(shell->getAnnotationListEntry()->isActive());
    EXPECT_TRUE(shell->getDeleteAnnotationButton()->isActive()) << "the new one is selected";
    view->getAnnotationController()->deselect();
    frames(1);
    EXPECT_TRUE(shell->getAnnotationListEntry()->isActive());
    EXPECT_FALSE(shell->getDeleteAnnotationButton()->isActive());
    // The patient list in front hides both.
    view->getAnnotationController()->addAnnotation(qen::DatumExtAnno::Note);
    shell->getPatientList()->getGUI()->setActive(true);
    frames(1);
    EXPECT_FALSE(shell->getAnnotationListEntry()->isActive());
    EXPECT_FALSE(shell->getDeleteAnnotationButton()->isActive());
}

TEST_F(ShellGUITest, SharedPresentationStateHidesTheToolButton) {
    closeList();
    qen::Datum* datum = phantom();
    datum->flags |= qen::Datum::FlagSharedPresentationState;
    view->setDatum(datum, defaults());
    frames(2);
    EXPECT_FALSE(shell->getToolButton()->isActive());
}

TEST_F(ShellGUITest, AlertForTwoPatients) {
    closeList();
    qen::View* second = addView();
    qen::Datum* first = phantom({}, 1);
    view->setDatum(first, defaults());
    second->setDatum(phantom({}, 2), defaults());
    frames(2);
    EXPECT_FALSE(shell->getAlert()->isActive()) << "one patient";
    qen::Datum* other = phantom({}, 3);
    other->ext->dicom->patientID = "PH-0002";
    second->setDatum(other, defaults());
    frames(2);
    EXPECT_TRUE(shell->getAlert()->isActive()) << "two patients";
    shell->getPatientList()->getGUI()->setActive(true);
    frames(1);
    EXPECT_FALSE(shell->getAlert()->isActive()) << "hidden while the inbox list is shown";
}

TEST(ShellConnectionDot, RedToGreenClamped) {
    const struct {
        float q;
        Float4 colour;
    } cases[] = {{0.25f, Float4(0.75f, 0.25f, 0, 1)},
                 {0, Float4(1, 0, 0, 1)},
                 {1, Float4(0, 1, 0, 1)},
                 {2, Float4(0, 1, 0, 1)},
                 {-1, Float4(1, 0, 0, 1)},
                 {std::numeric_limits<float>::quiet_NaN(), Float4(1, 0, 0, 1)}};
    for (const auto& c : cases) {
        const Float4 colour = ZadiviVavivu::connectionDotColor(c.q);
        EXPECT_FLOAT_EQ(colour.x, c.colour.x) << c.q;
        EXPECT_FLOAT_EQ(colour.y, c.colour.y) << c.q;
        EXPECT_FLOAT_EQ(colour.z, c.colour.z) << c.q;
        EXPECT_FLOAT_EQ(colour.w, c.colour.w) << c.q;
    }
}

// The change log's cards come from the lines of its translation, which must be in place before
// the shell is built.
class ShellChangelogTest : public qen::test::ShellTest {
protected:
    void TearDown() override {
        qen::Object::setTr("changelog", nullptr);
        qen::Object::setTr("feature-search", nullptr);
        qen::Object::setTr("feature-export", nullptr);
        ShellTest::TearDown();
    }
    size_t cards(ZadiviVavivu* shell) {
        size_t count = 0;
        for (Gadget* g : shell->getChangeLog()->m_content->m_children)
            count += dynamic_cast<qen::GadgetFeature*>(g) != nullptr;
        return count;
    }
};

TEST_F(ShellChangelogTest, BlankLinesMakeNoCard) {
    qen::Object::setTr("changelog", "  \r\n\n \t \r");
    ZadiviVavivu* shell = boot();
    EXPECT_EQ(cards(shell), 0u);
    EXPECT_FALSE(shell->hasChangeLogEntries());
    EXPECT_FALSE(shell->getChangeLog()->isActive());
}

TEST_F(ShellChangelogTest, TwoLinesMakeTwoCards) {
    qen::Object::setTr("feature-search", "Search\nFind **anything**.");
    qen::Object::setTr("feature-export", "Export\nSend it on.");
    qen::Object::setTr("changelog", "  search  \r\nexport\n\n");
    ZadiviVavivu* shell = boot();
    EXPECT_EQ(cards(shell), 2u);
    EXPECT_TRUE(shell->hasChangeLogEntries());
}

TEST_F(ShellChangelogTest, LongLineMakesOneCard) {
    const std::string key(10000, 'k');
    qen::Object::setTr(("feature-" + key).c_str(), "Long\nbody");
    qen::Object::setTr("changelog", key.c_str());
    ZadiviVavivu* shell = boot();
    EXPECT_EQ(cards(shell), 1u);
    qen::Object::setTr(("feature-" + key).c_str(), nullptr);
}

// About, opened from the side menu as a user does, tells a desktop's user what the mouse does.
TEST_F(ShellGUITest, AboutTipsNameTheMouseActions) {
    closeList();
    view->setDatum(phantom(), defaults());
    // The metrics of a desktop's screen, so every screen has its full layout.
    system().getTheme()->setDevice(96, 17, 800, 600);
    frames(30);
    tap(centre(shell->getMainMenuButton()->getBounds()));
    frames(30);
    ASSERT_TRUE(shell->getSidemenu()->isActive());
    tap(centre(shell->getSidemenu()->aboutEntry->getBounds()));
    frames(2);
    ASSERT_TRUE(shell->getAboutScreen()->isActive());
    const std::string tips = shell->getAboutScreen()->mainPage->m_text->m_text->getText().c_str();
    for (const char* named : {"mouse wheel", "right button", "Ctrl+drag", "double-click", "Escape"})
        EXPECT_NE(tips.find(named), std::string::npos) << named << " in:\n" << tips;
    for (const char* touchOnly : {"Swipe", "swipe", "Pinch", "pinch", "finger", "Tap ", "tap "})
        EXPECT_EQ(tips.find(touchOnly), std::string::npos) << touchOnly << " in:\n" << tips;
}

// No English text the client ships asks a desktop's user for a touch gesture.
TEST_F(ShellGUITest, ShippedTextsNameNoTouchGestures) {
    const std::filesystem::path base = std::filesystem::path(qen::getBuildResourceDirectory()) / "res-base";
    ASSERT_TRUE(std::filesystem::is_directory(base)) << base;
    const std::regex gesture("\\b(tap|taps|tapping|swipe|swipes|swiping|pinch|pinching|finger|fingers)\\b",
                             std::regex::icase);
    int texts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(base)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 7 || name.compare(name.size() - 7, 7, ".en.txt") != 0)
            continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++texts;
        EXPECT_FALSE(std::regex_search(text, gesture)) << name << ": " << text;
    }
    EXPECT_GT(texts, 100) << "the English texts were found";
}

// What's new in the side menu opens the change log this client ships: a card for every line,
// each with a title and a text (a malformed one would be dropped with a warning).
TEST_F(ShellChangelogTest, WhatsNewShowsTheShippedReleaseNotes) {
    auto read = [](const std::string& key) {
        const std::string path =
            std::string(qen::getBuildResourceDirectory()) + "/res-base/tr-" + key + ".en.txt";
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // Read from the package itself: another test of this process may have replaced the texts.
    const std::string lines = read("changelog");
    std::vector<std::string> keys;
    std::istringstream stream(lines);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            keys.push_back(line.substr(0, line.find(',')));
    ASSERT_GE(keys.size(), 3u) << lines;
    for (const std::string& key : keys) {
        const std::string feature = read("feature-" + key);
        EXPECT_NE(feature.find('\n'), std::string::npos) << key << ": a title line and a text";
        qen::Object::setTr(("feature-" + key).c_str(), feature.c_str());
    }
    qen::Object::setTr("changelog", lines.c_str());
    qen::test::LogLines log;
    ZadiviVavivu* shell = boot();
    EXPECT_EQ(cards(shell), keys.size());
    EXPECT_EQ(log.count(qen::logging::Warning, "is incorrectly formatted"), 0);
    signInLocally(shell->getLogic());
    shell->getSidemenu()->changelogEntry->signalClicked.send();
    EXPECT_TRUE(shell->getChangeLog()->isActive());
    for (const std::string& key : keys)
        qen::Object::setTr(("feature-" + key).c_str(), nullptr);
}

TEST_F(ShellGUITest, SideMenuShowsTheDisplayNameLiterally) {
    shell->updateSidemenu();
    EXPECT_EQ(shell->getSidemenu()->getUserLoginName(), "ann") << "no display name: the user name";
    logic->m_options.clear();
    logic->m_options.addString("user_displayname");
    logic->m_options.addString("Evil{color:red}^{tr:patient-noid}");
    shell->updateSidemenu();
    EXPECT_EQ(shell->getSidemenu()->getUserLoginName(),
              qen::util::escapeMarkup("Evil{color:red}^{tr:patient-noid}"));
    EXPECT_EQ(shell->getSidemenu()->getUserLoginName().find("{color"), std::string::npos);
}

// The bars stay in sight beside the open list: the menu button (settings, sign-out) answers a
// click with the list open as with it closed, while a tap on the list's panel stays the list's.
TEST_F(ShellGUITest, MenuButtonOpensTheSideMenuOverTheOpenList) {
    // Bars of their own height, as on a screen, and the button's size from the unit A (the shell
    // was built before the fixture set the theme's sizes).
    qen::test::WidgetThemeSizes sizes;
    sizes.f = 48;
    qen::test::setWidgetTheme(system().getTheme(), sizes);
    shell->getMainMenuButton()->setLayoutHintSize(Float2(2.5f * float(sizes.a), 2.5f * float(sizes.a)));
    for (bool listOpen : {true, false}) {
        SCOPED_TRACE(listOpen ? "list open" : "list closed");
        shell->getPatientList()->getGUI()->setActive(listOpen);
        frames(30);
        ASSERT_FALSE(shell->getSidemenu()->isActive());
        const qen::Rect button = shell->getMainMenuButton()->getBounds();
        ASSERT_GT(button.width(), 0.0f);
        tap(centre(button));
        frames(30);
        EXPECT_TRUE(shell->getSidemenu()->isActive());
        shell->getSidemenu()->setActive(false);
        frames(30);
    }
    // The panel keeps its touches: a tap on its empty rows opens nothing beneath.
    shell->getPatientList()->getGUI()->setActive(true);
    frames(30);
    tap(centre(shell->getPatientList()->getGUI()->m_contentArea));
    frames(30);
    EXPECT_TRUE(shell->getPatientList()->getGUI()->isActive());
    EXPECT_FALSE(shell->getSidemenu()->isActive());
}

TEST_F(ShellGUITest, OpenURLOnlyForResourceKeys) {
    static std::vector<std::string> opened;
    opened.clear();
    system().delegateOpenBrowserWithURL.connect(+[](const char* url) { opened.push_back(url); });
    qen::Object::setTr("product-homepage-url", "https://example.org/");
    shell->slotOpenURL("product-homepage-url");
    shell->slotOpenURL("no-such-key-here");
    shell->slotOpenURL(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.org/");
    system().delegateOpenBrowserWithURL.clear();
    qen::Object::setTr("product-homepage-url", nullptr);
}

// The signed-in shell at 512 x 384 with the tools menu open over an empty view, drawn by the
// shell's own OpenGL renderer.
TEST_F(ShellChangelogTest, PictureOfTheOpenMenu) {
    qen::test::GLTestContext context;
    std::string why;
    if (!context.open(why))
        QEN_SKIP_WITHOUT_DRAWING(why);
    context.setTarget(512, 384);
    system().processFramebufferSizeChange(512, 384);
    system().delegateBindFramebuffer.connect(&context, &qen::test::GLTestContext::bindTarget);
    qen::test::useGeneratedFonts(system());
    qen::test::setWidgetTheme(system().getTheme());
    ZadiviVavivu* shell = boot(false);
    signInLocally(shell->getLogic());
    // A returning user: the environment was accepted before, no warning over the menu.
    shell->getLogic()->acceptCurrentEnviroment();
    shell->getEnvironmentWarning()->setActiveSkipAnim(false);
    shell->getPatientList()->getGUI()->setActive(false);
    shell->slotOpenToolsMenu();
    for (uint64_t t = 1000; t <= 3000; t += 100)
        activeStep(t);
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("shell_menu_open", picture));
    // The menu's panel is drawn (not the black of the empty view) where its title row lies.
    const qen::Rect& panel = shell->getToolsMenu()->m_panel->m_bounds;
    EXPECT_GT(panel.width(), 0);
    const qen::test::RGBA inside = picture.pixel(int(panel.leftTop.x) + 4, int(middle(panel).y));
    EXPECT_GT(inside[0] + inside[1] + inside[2], 0);
    ZadiviVavivu::releaseSingleton();
    system().delegateBindFramebuffer.clear();
    system().signalFreeCaches.send();
    context.close();
}

class CallScreenPictureTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qen::test::useGeneratedFonts(system());
        system().getTheme()->m_fontLarge = system().getFont("font-tahoma-20");
        qen::test::setWidgetTheme(system().getTheme());
        beginStep(1000);
    }
};

// A ringing call over white: the backdrop leaves a quarter of the white, the panel in grey, the
// caller's name in the primary colour.
TEST_F(CallScreenPictureTest, Ringing) {
    qen::SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(qen::Rect{Float2(0, 0), Float2(400, 300)});
    qen::SmartPointer<qen::GadgetPhoneCall> call(new qen::GadgetPhoneCall());
    call->delegateContactName.connect([](const qen::GUID&) { return qen::String("Alice"); });
    root->insertChild(call.get());
    qen::GUID caller;
    caller.setWord(0, 5);
    call->selectPartner(caller, qen::GUID());
    call->m_animColor.skipAnimation();
    // One frame only: the icons load now rather than in a later step.
    call->getAcceptButton()->m_icon->m_prefetch = false;
    call->getCancelButton()->m_icon->m_prefetch = false;
    setTarget(400, 300);
    beginFrame(Float4(1, 1, 1, 1));
    root->forwardRender(renderer.get());
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("call_ringing", picture));
    for (const Float2& p : {Float2(5, 5), Float2(395, 295), Float2(200, 20)}) {
        const qen::test::RGBA pixel = picture.pixel(int(p.x), int(p.y));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], 64, 2) << "backdrop over white at " << p.x << "," << p.y;
    }
    // Inside the panel, away from texts and buttons: not the backdrop's grey.
    const qen::Rect& panel = call->getPanelRect();
    const qen::test::RGBA inside = picture.pixel(int(panel.leftTop.x) + 6, int(middle(panel).y));
    EXPECT_GT(inside[0], 80);
}

// The conversation rows count as read only what is in front of the user: the open list, with the
// session unlocked, the window not minimised and no screen, dialog or menu over the list. The
// rows read it through the inbox host, and a message read on screen clears the count of new
// messages that the tab and the window title show.
TEST_F(ShellGUITest, TheInboxIsInSightOnlyOpenUnlockedAndUncovered) {
    Gadget* list = shell->getPatientList()->getGUI();
    struct Row {
        const char* name;
        Gadget* cover;
        bool locked;
        bool background;
        bool listOpen;
        bool inSight;
    };
    const Row rows[] = {
        {"open list", nullptr, false, false, true, true},
        {"closed list", nullptr, false, false, false, false},
        {"locked session", nullptr, true, false, true, false},
        {"minimised window", nullptr, false, true, true, false},
        {"side menu", shell->getSidemenu(), false, false, true, false},
        {"message dialog", shell->getMessageDialog(), false, false, true, false},
        {"second dialog", shell->getSecondDialog(), false, false, true, false},
        {"about screen", shell->getAboutScreen(), false, false, true, false},
        {"calibration wizard", shell->getCalibrationWizard(), false, false, true, false},
        {"photo form", shell->getDicomForm(), false, false, true, false},
        {"environment warning", shell->getEnvironmentWarning(), false, false, true, false},
    };
    // The screens that start hidden have faded out.
    frames(60);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        list->setActive(row.listOpen);
        logic->m_localLocked = row.locked;
        system().backgroundMode = row.background;
        if (row.cover)
            row.cover->setActive(true);
        if (!row.background)
            frames(5);
        EXPECT_EQ(shell->isInboxInSight(), row.inSight);
        EXPECT_EQ(qen::messagingContext().inSight, row.inSight);
        if (row.cover)
            row.cover->setActive(false);
        system().backgroundMode = false;
        logic->m_localLocked = false;
        frames(60);
    }

    int newMessages = -1;
    logic->signalBadgeNumbersChanged.connect([&](int, int messages) { newMessages = messages; });
    logic->slotIncreaseBadgeNumber(0, 2);
    EXPECT_EQ(newMessages, 2);
    // A notification of the conversation, not shown yet, goes with the count.
    qen::GUID conversation;
    conversation.setWord(0, 0xA1);
    qen::SmartPointer<qen::Notification> notification(new qen::Notification);
    notification->extraData =
        qen::NotificationManager::makePayload(qen::NotificationManager::KindMessages, &conversation);
    logic->m_notificationManager->showNotification(notification.get(), 1);
    qen::messagingContext().readOnScreen(conversation);
    EXPECT_EQ(newMessages, 0);
    EXPECT_EQ(logic->m_notificationManager->m_pendingNotification, nullptr);
    logic->signalBadgeNumbersChanged.clear();
}

// An established call on a desktop without sound devices: the panel grows by the notice, drawn in
// yellow between the status and the buttons, inside the panel.
TEST_F(CallScreenPictureTest, EstablishedWithoutSound) {
    qen::SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(qen::Rect{Float2(0, 0), Float2(400, 300)});
    qen::SmartPointer<qen::GadgetPhoneCall> call(new qen::GadgetPhoneCall());
    call->delegateContactName.connect([](const qen::GUID&) { return qen::String("Alice"); });
    root->insertChild(call.get());
    qen::GUID partner;
    partner.setWord(0, 5);
    call->slotInitiateCall(partner);
    call->selectPartner(partner, qen::GUID());
    call->setSoundDevices(false, false);
    call->m_animColor.skipAnimation();
    call->getAcceptButton()->m_icon->m_prefetch = false;
    call->getCancelButton()->m_icon->m_prefetch = false;
    root->validateLayout();
    setTarget(400, 300);
    beginFrame(Float4(1, 1, 1, 1));
    root->forwardRender(renderer.get());
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("call_no_sound", picture));
    const qen::Rect& notice = call->getNoticeActor()->m_bounds;
    const qen::Rect& panel = call->getPanelRect();
    ASSERT_GT(notice.height(), 0.0f);
    EXPECT_GE(notice.leftTop.y, call->getStatusActor()->m_bounds.rightBottom.y);
    EXPECT_LE(notice.rightBottom.y, call->getAcceptButton()->getBounds().leftTop.y);
    // Yellow ink in the notice's rows, none of it outside the panel.
    int yellow = 0, outside = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const qen::test::RGBA p = picture.pixel(x, y);
            if (p[0] < 150 || p[1] < 150 || p[2] > 90)
                continue;
            const bool inNotice = x >= panel.leftTop.x && x < panel.rightBottom.x && y >= notice.leftTop.y &&
                                  y < notice.rightBottom.y;
            (inNotice ? yellow : outside) += 1;
        }
    EXPECT_GT(yellow, 20) << "no notice drawn";
    EXPECT_EQ(outside, 0) << "yellow ink outside the notice";
}

} // namespace
