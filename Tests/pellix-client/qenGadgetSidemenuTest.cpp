// qen::GadgetSidemenu: the panel beside the menu button (A 40, B 8, test font), the globe placed
// left of the status block, the status read from a real logic on every drawn frame, and the
// touches that close the menu without reaching what lies below; and its picture.
#include "pellix-client/qenGadgetSidemenu.h"

#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetChangelog.h"
#include "pellix-client/qenViewFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix-common/qenGadgetPellixAbout.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "net/qenPeer.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using qen::Float2;
using qen::Float4;
using qen::Gadget;
using qen::GadgetButton;
using qen::GadgetSidemenu;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

::testing::AssertionResult colorIs(const Float4& actual, const Float4& expected) {
    if (std::fabs(actual.x - expected.x) < 1e-5f && std::fabs(actual.y - expected.y) < 1e-5f &&
        std::fabs(actual.z - expected.z) < 1e-5f && std::fabs(actual.w - expected.w) < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

// A logic over a fresh working directory; no user is needed for the status texts.
struct LogicRig {
    LogicRig() {
        temp.makeDirectory("work");
        logic = new qen::PellixViewerLogic((temp / "work").c_str(), nullptr, &loginUI);
    }
    ~LogicRig() {
        logic->m_peer = nullptr;
        logic = nullptr;
    }
    // A connection that is ready (no network under it: quality 0.25).
    void connect() {
        logic->m_serverURL = "qsp://pacs.org";
        logic->m_peer = new qen::Peer(nullptr, nullptr, true);
        logic->m_peer->state = qen::Peer::Ready;
    }

    qen::test::TemporaryDirectory temp;
    qen::test::FakeLoginUI loginUI;
    SmartPointer<qen::PellixViewerLogic> logic;
};

class Sidemenu : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        qen::test::useTestTextFont(system().getTheme());
        system().getTheme()->m_minSide = 1000;
        root->setBounds(rect(0, 0, 1280, 1024));
        button = new Gadget();
        root->insertChild(button.get());
        menu = new GadgetSidemenu();
        root->insertChild(menu.get());
        menu->setActiveSkipAnim(true);
        // The root hands its bounds to every child; the button then takes its own place.
        root->validateLayout();
        button->setBounds(rect(0, 0, 40, 40));
        button->validateLayout();
        menu->trackGadget(button.get());
        menu->validateLayout();
    }
    void relayout() {
        menu->postLayout();
        menu->validateLayout();
    }
    // The inner edges of the panel.
    float x0() const { return menu->panelRect.leftTop.x + B; }
    float x1() const { return menu->panelRect.rightBottom.x - B; }
    float y0() const { return menu->panelRect.leftTop.y + B; }

    SmartPointer<Gadget> button;
    SmartPointer<GadgetSidemenu> menu;
};

TEST_F(Sidemenu, Layout) {
    EXPECT_EQ(menu->getDynamicClassName(), std::string("GadgetSidemenu"));
    EXPECT_FALSE(menu->isBlockingUnderlying());
    ASSERT_EQ(menu->entries.size(), 5u);
    EXPECT_EQ(menu->entries[0], menu->settingsEntry.get());
    EXPECT_EQ(menu->entries[4], menu->imprintEntry.get());

    // Five entries: 3.5 A + 5 A high, 9 A wide, beside the button.
    const Rect P = menu->panelRect;
    EXPECT_FLOAT_EQ(P.width(), 360);
    EXPECT_FLOAT_EQ(P.height(), 340);
    EXPECT_TRUE(rectIs(menu->frame->m_bounds, P));
    EXPECT_TRUE(rectIs(menu->m_layoutBounds, P));
    EXPECT_TRUE(rectIs(menu->shade->m_bounds, menu->getBounds()));
    EXPECT_TRUE(P.leftTop.x >= 40 || P.leftTop.y >= 40) << "clear of the button";

    EXPECT_TRUE(rectIs(menu->logoutButton->getBounds(), rect(x1() - 60, y0() + 10, x1(), y0() + 50)));
    EXPECT_TRUE(rectIs(menu->userIcon->m_bounds, rect(x0(), y0(), x0() + 40, y0() + 60)));
    EXPECT_TRUE(rectIs(menu->userName->m_bounds, rect(x0() + 48, y0(), x1() - 68, y0() + 60)));
    const float sb = menu->statusText->m_bounds.rightBottom.y;
    EXPECT_FLOAT_EQ(menu->statusText->m_bounds.leftTop.y, y0() + 60);
    EXPECT_TRUE(rectIs(menu->separator->m_bounds, rect(x0(), sb, x1(), sb + 2)));
    float y = sb + 2 + B;
    for (GadgetButton* entry : menu->entries) {
        EXPECT_TRUE(rectIs(entry->getBounds(), rect(x0(), y, x1(), y + A)));
        y += A;
    }

    // One entry hidden: A shorter, the rows close up.
    menu->calibrationEntry->setActive(false);
    menu->validateLayout();
    EXPECT_FLOAT_EQ(menu->panelRect.height(), 300);
    y = menu->separator->m_bounds.rightBottom.y + B;
    for (GadgetButton* entry : {menu->settingsEntry.get(), menu->aboutEntry.get(), menu->changelogEntry.get(),
                                menu->imprintEntry.get()}) {
        EXPECT_TRUE(rectIs(entry->getBounds(), rect(x0(), y, x1(), y + A)));
        y += A;
    }

    // A narrow screen: the shorter side less A.
    system().getTheme()->m_minSide = 300;
    relayout();
    EXPECT_FLOAT_EQ(menu->panelRect.width(), 260);
}

TEST_F(Sidemenu, NothingTrackedNothingMoves) {
    const Rect before = menu->panelRect;
    const Rect entry = menu->aboutEntry->getBounds();
    menu->trackGadget(nullptr);
    menu->setBounds(rect(500, 500, 1280, 1024));
    menu->validateLayout();
    EXPECT_TRUE(rectIs(menu->panelRect, before));
    EXPECT_TRUE(rectIs(menu->aboutEntry->getBounds(), entry));
    // A menu that never tracked anything stays unplaced.
    SmartPointer<GadgetSidemenu> fresh(new GadgetSidemenu());
    fresh->setBounds(rect(0, 0, 800, 600));
    fresh->validateLayout();
    EXPECT_TRUE(rectIs(fresh->panelRect, Rect()));
}

TEST_F(Sidemenu, NoPlaceOrBrokenTargetKeepsThePreviousPanel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Rect target;
        Rect area;
    };
    const Case cases[] = {
        {"target not a number", rect(nan, nan, nan, nan), rect(0, 0, 1280, 1024)},
        {"target inverted", rect(40, 40, 0, 0), rect(0, 0, 1280, 1024)},
        {"area too small", rect(0, 0, 40, 40), rect(0, 0, 200, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect before = menu->panelRect;
        button->m_layoutBounds = c.target;
        menu->m_bounds = c.area;
        relayout();
        EXPECT_TRUE(menu->panelRect.isFinite());
        EXPECT_TRUE(menu->frame->m_bounds.isFinite());
        EXPECT_TRUE(menu->separator->m_bounds.isFinite());
        if (std::string(c.name) != "target inverted") {
            EXPECT_TRUE(rectIs(menu->panelRect, before));
        }
    }
}

TEST_F(Sidemenu, Icon) {
    const Rect& status = menu->statusText->m_bounds;
    const float cy = (status.leftTop.y + status.rightBottom.y) / 2;
    EXPECT_TRUE(rectIs(menu->connectionIcon->m_bounds, rect(x0(), cy - 10, x0() + 20, cy + 10)));
    EXPECT_FLOAT_EQ(status.leftTop.x, x0() + 28);
    EXPECT_FLOAT_EQ(status.rightBottom.x, x1());
    EXPECT_EQ(menu->statusText->m_wordWrap, int(x1() - x0() - 28));
}

TEST_F(Sidemenu, Status) {
    LogicRig rig;
    qen::Object::setTr("disconnected", "Offline");
    qen::Object::setTr("connected-to", "On");
    qen::Object::setTr("not-responding", "(slow)");
    qen::Object::setTr("down-active", "One download");
    qen::Object::setTr("downs-active", "%d downloads");
    menu->setLogic(rig.logic.get());
    qen::test::RecordingRenderer renderer;
    renderer.start();

    // Before connecting: red, the connection status alone.
    menu->forwardRender(&renderer);
    EXPECT_EQ(menu->statusText->getText(), "Offline");
    EXPECT_TRUE(colorIs(menu->connectionIcon->m_color, qen::ColorPreset::Red));
    const float oneLine = menu->statusText->m_bounds.height();

    // Connected, nothing downloading: no line break appended.
    rig.connect();
    const float q = rig.logic->getConnectionQuality();
    ASSERT_FLOAT_EQ(q, 0.25f);
    menu->forwardRender(&renderer);
    EXPECT_EQ(menu->statusText->getText(), "On qsp://pacs.org (slow)");
    EXPECT_TRUE(colorIs(menu->connectionIcon->m_color,
                        qen::ColorPreset::Green * q + qen::ColorPreset::Red * (1 - q)));

    // Downloads: a second line; the block grows and the entries move down.
    const float settingsTop = menu->settingsEntry->getBounds().leftTop.y;
    rig.logic->m_activeDownloads = 2;
    menu->forwardRender(&renderer);
    EXPECT_EQ(menu->statusText->getText(), "On qsp://pacs.org (slow)\n2 downloads");
    EXPECT_FLOAT_EQ(menu->statusText->m_bounds.height(), oneLine + 20);
    EXPECT_FLOAT_EQ(menu->settingsEntry->getBounds().leftTop.y, settingsTop + 20);

    for (const char* key : {"disconnected", "connected-to", "not-responding", "down-active", "downs-active"})
        qen::Object::setTr(key, nullptr);
}

TEST_F(Sidemenu, WithoutLogicTheGlobeIsRedAndNoStatusShows) {
    qen::test::RecordingRenderer renderer;
    renderer.start();
    menu->forwardRender(&renderer);
    EXPECT_TRUE(colorIs(menu->connectionIcon->m_color, qen::ColorPreset::Red));
    EXPECT_EQ(menu->statusText->getText(), "");
}

TEST_F(Sidemenu, Touches) {
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher());
    below->setLayer(0);
    root->insertChild(below.get());
    below->setBounds(rect(0, 0, 1280, 1024));

    // On the panel but on no button (the user icon): swallowed, the menu stays.
    tapAt(centre(menu->userIcon->m_bounds));
    EXPECT_TRUE(menu->isActive());
    EXPECT_EQ(below->taken, 0);

    // Outside: the menu closes and the touch goes nowhere else.
    tapAt(Float2(1200, 1000));
    EXPECT_FALSE(menu->isActive());
    EXPECT_EQ(below->taken, 0);

    // An entry closes the menu before the receivers connected later run.
    menu->setActiveSkipAnim(true);
    int clicks = 0;
    bool activeWhenClicked = true;
    menu->aboutEntry->signalClicked.connect([&] {
        ++clicks;
        activeWhenClicked = menu->isActive();
    });
    tapAt(centre(menu->aboutEntry->getBounds()));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(activeWhenClicked);
    EXPECT_FALSE(menu->isActive());
    EXPECT_EQ(below->taken, 0);

    // The logout button closes it too.
    menu->setActiveSkipAnim(true);
    tapAt(centre(menu->logoutButton->getBounds()));
    EXPECT_FALSE(menu->isActive());

    // Back closes.
    menu->setActiveSkipAnim(true);
    menu->onBack();
    EXPECT_FALSE(menu->isActive());
}

TEST_F(Sidemenu, UserName) {
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        menu->setUserLoginName(name);
        EXPECT_EQ(menu->userName->getText(), "Demo");
    }
    menu->setUserLoginName("ann");
    EXPECT_EQ(menu->getUserLoginName(), "ann");

    // A display name is the server's text: its braces show as characters and style nothing.
    const char* evil = "Evil{color:red}x";
    menu->setUserLoginName(evil);
    EXPECT_EQ(menu->userName->getText().find("{color"), std::string::npos);
    qen::TextActor literal;
    literal.setFont(system().getTheme()->m_fontMedium.get());
    literal.setText(evil);
    menu->userName->setAutoSize(false);
    menu->userName->setFont(system().getTheme()->m_fontMedium.get());
    menu->userName->setWordWrap(0);
    EXPECT_FLOAT_EQ(menu->userName->getActualSize().x, literal.getActualSize().x);
}

// The shell's menu: its entries close it, then open their screens; logout signs out; the status
// comes from the shell's logic.
using SidemenuShell = qen::test::ViewTest;

TEST_F(SidemenuShell, EntriesCloseTheMenuThenAct) {
    GadgetSidemenu* menu = shell->getSidemenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getLayer(), 12);
    EXPECT_FALSE(menu->isActive());
    struct Case {
        const char* name;
        GadgetButton* entry;
        Gadget* screen;
    };
    const Case cases[] = {
        {"about", menu->aboutEntry.get(), shell->getAboutScreen()},
        {"changelog", menu->changelogEntry.get(), shell->getChangeLog()},
        {"imprint", menu->imprintEntry.get(), shell->getImprint()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu->setActiveSkipAnim(true);
        ASSERT_FALSE(c.screen->isActive());
        c.entry->signalClicked.send();
        EXPECT_FALSE(menu->isActive());
        EXPECT_TRUE(c.screen->isActive());
        c.screen->setActive(false);
    }
    EXPECT_EQ(shell->getAboutScreen()->getLayer(), 16);

    // Logout: the menu closes and the user is signed out.
    menu->setActiveSkipAnim(true);
    ASSERT_TRUE(logic->userCanAccessUI());
    menu->logoutButton->signalClicked.send();
    EXPECT_FALSE(menu->isActive());
    EXPECT_FALSE(logic->userCanAccessUI());
}

TEST_F(SidemenuShell, StatusComesFromTheShellsLogic) {
    qen::Object::setTr("disconnected", "Offline");
    GadgetSidemenu* menu = shell->getSidemenu();
    menu->setActiveSkipAnim(true);
    qen::test::RecordingRenderer renderer;
    renderer.start();
    menu->forwardRender(&renderer);
    EXPECT_EQ(menu->statusText->getText(), "Offline");
    qen::Object::setTr("disconnected", nullptr);
}

// The open menu over white: black shade at one half, the head with a red globe beside two status
// lines, and the five entries.
class SidemenuPictureTest : public qen::test::WidgetGLTest {
protected:
    void SetUp() override {
        WidgetGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        system().getTheme()->m_minSide = 480;
        for (auto [key, text] : {std::pair{"settings", "Settings"},
                                 {"dicom-calibration-mode-off", "Calibration off"},
                                 {"about-product", "About"},
                                 {"changelog-title", "What's new"},
                                 {"imprint", "Imprint"}})
            qen::Object::setTr(key, text);
        beginStep(1000);
    }
    void TearDown() override {
        for (const char* key : {"settings", "dicom-calibration-mode-off", "about-product", "changelog-title",
                                "imprint", "disconnected"})
            qen::Object::setTr(key, nullptr);
        WidgetGLTest::TearDown();
    }
};

TEST_F(SidemenuPictureTest, SideMenu) {
    SmartPointer<Gadget> root(new Gadget());
    root->setBounds(rect(0, 0, 480, 480));
    SmartPointer<Gadget> button(new Gadget());
    root->insertChild(button.get());
    SmartPointer<GadgetSidemenu> menu(new GadgetSidemenu());
    root->insertChild(menu.get());
    root->validateLayout();
    button->setBounds(rect(0, 0, 40, 40));
    button->validateLayout();
    menu->trackGadget(button.get());
    menu->setUserLoginName("Dr. Ann Example");
    menu->setActiveSkipAnim(true);
    menu->m_animColor.skipAnimation();
    // Long after construction: the entries' transparent backgrounds have faded in.
    for (GadgetButton* entry : menu->entries) {
        entry->m_backColor.skipAnimation();
        entry->m_icon->m_prefetch = false; // drawn in this one frame
    }
    menu->userIcon->m_prefetch = false;
    menu->logoutButton->m_icon->m_prefetch = false;
    LogicRig rig;
    // Not connected (q 0: a red globe), the status over two lines.
    qen::Object::setTr("disconnected", "Not connected\nWorking offline");
    menu->setLogic(rig.logic.get());
    setTarget(480, 480);
    beginFrame(Float4(1, 1, 1, 1));
    root->forwardRender(renderer.get());
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("side_menu", picture));
    // Shade: black at one half over white.
    const qen::test::RGBA shade = picture.pixel(470, 470);
    EXPECT_NEAR(shade[0], 127, 2);
    EXPECT_NEAR(shade[1], 127, 2);
    EXPECT_NEAR(shade[2], 127, 2);
    EXPECT_EQ(menu->statusText->getText(), "Not connected\nWorking offline");
    EXPECT_TRUE(colorIs(menu->connectionIcon->m_color, qen::ColorPreset::Red));
    // The globe's centre drawn red (no green).
    const Rect& globe = menu->connectionIcon->m_bounds;
    const qen::test::RGBA centreOfGlobe = picture.pixel(int((globe.leftTop.x + globe.rightBottom.x) / 2),
                                                        int((globe.leftTop.y + globe.rightBottom.y) / 2));
    EXPECT_GT(centreOfGlobe[0], centreOfGlobe[1] + 40);
}

} // namespace
