// qen::GadgetTabBar: tabs packed from the start at most 3 × m_sizeA long (from the bottom in a
// column), selection with and without the signal, the neighbour taking over when the selected
// tab is hidden, the only tab never hidden, taps on tabs, positions by the tabs' order, and the
// selection marker by shape.
#include "core/gui/qenGadgetTabBar.h"

#include "core/gui/qenTheme.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetTabBar;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

class GadgetTabBarTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        qen::Theme* theme = system().getTheme();
        theme->m_sizeA = 40;
        theme->m_sizeB = 8;
        theme->m_sizeE = 8;
        beginStep(now);
        bar = new GadgetTabBar();
        bar->signalTabChanged.connect([this](int position, int previous) {
            changes.push_back({position, previous});
        });
    }
    void addTabs(int count) {
        for (int i = 0; i < count; ++i)
            bar->addTab(i, "icon-list.png");
    }
    // Lays the bar and its tab row out.
    void layout(const qen::Rect& bounds) {
        bar->setBounds(bounds);
        bar->validateLayout();
        bar->m_tabs.validateLayout();
    }

    uint64_t now = 5000;
    SmartPointer<GadgetTabBar> bar;
    std::vector<std::pair<int, int>> changes;
};

TEST_F(GadgetTabBarTest, TabsShareTheBarUpToThreeUnitsEach) {
    struct Case {
        int count;
        qen::Rect bounds;
        qen::Rect first, second;
    };
    const Case cases[] = {
        {5, rect(0, 0, 400, 40), rect(0, 0, 80, 40), rect(80, 0, 160, 40)},
        {2, rect(0, 0, 400, 40), rect(0, 0, 120, 40), rect(120, 0, 240, 40)},
        // A column fills from the bottom.
        {5, rect(0, 0, 40, 400), rect(0, 320, 40, 400), rect(0, 240, 40, 320)},
        {2, rect(0, 0, 40, 400), rect(0, 280, 40, 400), rect(0, 160, 40, 280)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.count << " tabs in " << c.bounds.width() << " x " << c.bounds.height());
        bar = new GadgetTabBar();
        addTabs(c.count);
        layout(c.bounds);
        EXPECT_TRUE(rectIs(bar->tabAt(0)->getBounds(), c.first));
        EXPECT_TRUE(rectIs(bar->tabAt(1)->getBounds(), c.second));
        EXPECT_TRUE(rectIs(bar->m_background.m_bounds, c.bounds));
    }
}

TEST_F(GadgetTabBarTest, AddedTabsAreSetUpAsIconTabs) {
    GadgetTabBar::Tab* tab = bar->addTab(3, "icon-list.png");
    EXPECT_EQ(tab->m_bar, bar.get());
    EXPECT_EQ(tab->m_index, 0);
    EXPECT_EQ(tab->getLayer(), 3);
    EXPECT_EQ(tab->m_touchMargin, 0);
    EXPECT_FALSE(tab->m_infotipEnabled);
    EXPECT_EQ(tab->m_icon->m_targetSize, Float2(32, 32));
    EXPECT_TRUE(tab->m_icon->m_visible);
    EXPECT_EQ(tab->m_badgeOffset, Float2(13, -13));
    EXPECT_EQ(bar->addTab(4, "icon-list.png")->m_index, 1);
    bar->setTabBadgeText(1, "3");
    EXPECT_TRUE(bar->tabAt(1)->m_badge->m_visible);
}

TEST_F(GadgetTabBarTest, SelectingSendsTheNewPositionAndThePreviousIndex) {
    addTabs(4);
    EXPECT_EQ(bar->getCurrentIndex(), -1);
    bar->selectTab(2, true);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(bar->getCurrentIndex(), 2);
    bar->selectTab(1, false);
    bar->selectTab(7, false); // no such tab: refused
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(bar->getCurrentIndex(), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bar->tabAt(i)->m_background->m_visible, i == 1);
    bar->deselect();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(bar->tabAt(i)->m_background->m_visible);
    EXPECT_EQ(bar->getCurrentIndex(), 1);
}

TEST_F(GadgetTabBarTest, HidingTheSelectedTabSelectsItsNeighbour) {
    addTabs(3);
    layout(rect(0, 0, 400, 40));
    struct Case {
        int selected, hidden;
        std::pair<int, int> sent;
    };
    for (const Case& c : {Case{0, 0, {1, 0}}, Case{2, 2, {1, 2}}}) {
        SCOPED_TRACE(c.hidden);
        bar->selectTab(c.selected, true);
        changes.clear();
        bar->hideTab(c.hidden);
        EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{c.sent}));
        EXPECT_EQ(bar->getCurrentIndex(), c.sent.first);
        EXPECT_FALSE(bar->tabAt(c.hidden)->isActive());
        bar->showTab(c.hidden);
        EXPECT_TRUE(bar->tabAt(c.hidden)->isActive());
    }
    // A hidden tab gives up its room at once, with no timer pass in between (a list runs none
    // for its tab bar): two tabs of 3 units from the left, no gap where the hidden one was.
    for (int hidden : {0, 1}) {
        SCOPED_TRACE(hidden);
        bar->hideTab(hidden);
        layout(rect(0, 0, 400, 40));
        const int first = hidden == 0 ? 1 : 0;
        EXPECT_TRUE(rectIs(bar->tabAt(first)->getBounds(), rect(0, 0, 120, 40)));
        EXPECT_TRUE(rectIs(bar->tabAt(2)->getBounds(), rect(120, 0, 240, 40)));
        EXPECT_FALSE(bar->tabAt(hidden)->isVisible());
        // Shown again, it takes its place back just as at once.
        bar->showTab(hidden);
        layout(rect(0, 0, 400, 40));
        EXPECT_TRUE(rectIs(bar->tabAt(hidden)->getBounds(), rect(120 * hidden, 0, 120 * (hidden + 1), 40)));
    }
}

TEST_F(GadgetTabBarTest, TheOnlyTabIsNeverHidden) {
    qen::test::LogLines log;
    addTabs(1);
    bar->selectTab(0, true);
    bar->hideTab(0);
    EXPECT_TRUE(bar->tabAt(0)->isActive());
    EXPECT_EQ(bar->getCurrentIndex(), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(log.count(qen::logging::Warning, "only tab"), 1);
}

TEST_F(GadgetTabBarTest, TappingATabSelectsItByItsPlace) {
    // Ids out of order: the tab added first (index 0, id 5) sits second.
    bar->addTab(5, "icon-list.png");
    bar->addTab(1, "icon-list.png");
    ASSERT_EQ(bar->tabAt(0)->m_index, 1);
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->insertChild(bar.get());
    root->setBounds(rect(0, 0, 400, 40));
    qen::test::TouchDriver driver;
    auto tap = [&](float x, uintptr_t finger) {
        beginStep(now += 16);
        driver.pass(root.get(), {{finger, Float2(x, 20)}});
        beginStep(now += 16);
        driver.pass(root.get(), {});
        now += 1000;
    };
    tap(60, 1);  // the first place: index 1
    tap(180, 2); // the second place: index 0
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, -1}, {1, 1}}));
    EXPECT_EQ(bar->getCurrentIndex(), 0);
}

TEST_F(GadgetTabBarTest, TheSelectionMarkerFollowsTheShape) {
    addTabs(2);
    bar->selectTab(1, true);
    layout(rect(0, 0, 400, 40));
    qen::RectActor* marker = bar->tabAt(1)->m_background.get();
    EXPECT_TRUE(marker->m_visible);
    ASSERT_TRUE(marker->m_sprite);
    EXPECT_EQ(marker->m_sprite.get(), system().getSprite("border-bright-dark-tab.png"));
    EXPECT_EQ(marker->m_color, qen::Float4(0.5f, 0.5f, 0.5f, 1));
    layout(rect(0, 0, 40, 400));
    EXPECT_EQ(marker->m_sprite.get(), system().getSprite("border-bright-dark-tab-left.png"));
    EXPECT_FALSE(bar->tabAt(0)->m_background->m_visible);
}

} // namespace
