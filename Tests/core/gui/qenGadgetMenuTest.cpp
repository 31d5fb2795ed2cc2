// qen::GadgetMenu as the shell sets it up (layer 6, closed, in the root gadget): centred without
// a tracked gadget or with one that died or has no usable bounds; beside a tracked gadget near an
// edge, centred when nothing beside it is free; capped at seven tenths of the height with rows
// that scroll, widened then by the scrollbar so that no column lies under it; entries take their touches and
// close the menu, a touch outside closes it and is consumed; the mouse wheel over the open menu
// scrolls rows that scroll, keeps the menu open and never reaches the gadget beneath, and outside
// it closes the menu as a touch there does; rows share a grid row by number; the entries'
// wrap width is 2.5 units rounded until the layout, which widens the cells and wraps the captions so that
// every caption fits its cell in two lines without a word cut, and stretches the titles over the panel.
#include "core/gui/qenGadgetMenu.h"

#include "core/rendering/qenColorPreset.h"
#include "support/qenDropdownTestSupport.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using qen::Float2;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

class GadgetMenuTest : public qen::test::DropdownTest {
protected:
    void SetUp() override {
        DropdownTest::SetUp();
        replaceMenu();
        root->postLayout();
        root->validateLayout();
    }
    void TearDown() override {
        menu = nullptr;
        DropdownTest::TearDown();
    }
    // A gadget at a fixed rectangle of the root, as a tool button would be.
    SmartPointer<qen::Gadget> addButton(const Rect& at) {
        SmartPointer<qen::Gadget> button(new qen::Gadget());
        SmartPointer<qen::test::PinnedHolder> holder(new qen::test::PinnedHolder(at));
        holder->insertChild(button.get());
        root->insertChild(holder.get());
        root->validateLayout();
        holder->validateLayout();
        return button;
    }
    // A new, closed menu in place of the one there is.
    void replaceMenu() {
        if (menu)
            root->removeChild(menu.get());
        menu = new qen::GadgetMenu();
        menu->setActiveSkipAnim(false);
        menu->setLayer(6);
        root->insertChild(menu.get());
    }
    void open() {
        menu->setActive(true);
        settle(30);
    }
    const Rect& popup() const { return menu->m_panel->m_bounds; }
    // Cell height of an entry row: one unit and two lines of the small font.
    static constexpr float kCell = A + 2 * qen::test::TestTextLineHeight;

    SmartPointer<qen::GadgetMenu> menu;
};

TEST_F(GadgetMenuTest, CentredWithoutAUsableTrackedGadget) {
    menu->addEntry(0, "zoom", "icon-zoom.png", nullptr);
    menu->addEntry(0, "pan", "icon-pan.png", nullptr);
    // Two cells of 2A with B between, plus half a unit of margin each side.
    const float w = 4 * A + B + A, h = kCell + A;
    const Rect centred = rect((W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    enum How { None, Died, NaNBounds, ZeroSize };
    for (How how : {None, Died, NaNBounds, ZeroSize}) {
        SCOPED_TRACE(int(how));
        SmartPointer<qen::Gadget> button = addButton(rect(10, 900, 50, 940));
        if (how != None)
            menu->trackGadget(button.get());
        if (how == Died) {
            root->removeChild(button->m_parent);
            button = nullptr;
        } else if (how == NaNBounds) {
            static_cast<qen::test::PinnedHolder*>(button->m_parent)->m_at = rect(nan, nan, nan, nan);
            button->m_parent->postLayout();
        } else if (how == ZeroSize) {
            // Covers the area but for a point: nothing beside it is free.
            static_cast<qen::test::PinnedHolder*>(button->m_parent)->m_at = rect(320, 480, 320, 480);
            menu->m_bounds = rect(0, 0, W, H);
        }
        menu->postLayout();
        open();
        if (how != ZeroSize) {
            EXPECT_TRUE(rectIs(popup(), centred));
            EXPECT_TRUE(rectIs(menu->m_scrollArea->getBounds(),
                               rect(centred.leftTop.x + A / 2, centred.leftTop.y + A / 2,
                                    centred.rightBottom.x - A / 2, centred.rightBottom.y - A / 2)));
        }
        EXPECT_TRUE(std::isfinite(popup().leftTop.x) && std::isfinite(popup().rightBottom.y));
        menu->setActive(false);
        menu->trackGadget(nullptr);
        settle(30);
        if (button)
            root->removeChild(button->m_parent);
    }
}

TEST_F(GadgetMenuTest, BesideATrackedGadgetNearAnEdgeOrCentredWhenNothingFits) {
    menu->addEntry(0, "zoom", "icon-zoom.png", nullptr);
    const float w = 2 * A + A, h = kCell + A, gap = 1.5f * P;
    struct Case {
        Rect button;
        enum { Above, Right, Centred } where;
    };
    const Case cases[] = {
        {rect(20, 900, 620, 940), Case::Above}, // a wide tool button at the bottom
        {rect(0, 100, 40, 860), Case::Right},   // a tall one at the left edge
        {rect(0, 10, 640, 950), Case::Centred}, // leaves no room anywhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.where));
        SmartPointer<qen::Gadget> button = addButton(c.button);
        menu->trackGadget(button.get());
        open();
        const Rect& p = popup();
        EXPECT_NEAR(p.width(), w, 1e-3f);
        EXPECT_NEAR(p.height(), h, 1e-3f);
        switch (c.where) {
        case Case::Above:
            EXPECT_FLOAT_EQ(p.rightBottom.y, c.button.leftTop.y - gap);
            break;
        case Case::Right:
            EXPECT_FLOAT_EQ(p.leftTop.x, c.button.rightBottom.x + gap);
            break;
        case Case::Centred:
            EXPECT_TRUE(rectIs(p, rect((W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2)));
            break;
        }
        EXPECT_TRUE(p.leftTop.x >= 0 && p.leftTop.y >= 0 && p.rightBottom.x <= W && p.rightBottom.y <= H);
        EXPECT_TRUE(rectIs(menu->m_highlight->m_bounds, c.button));
        menu->setActive(false);
        menu->trackGadget(nullptr);
        settle(30);
        root->removeChild(button->m_parent);
    }
}

TEST_F(GadgetMenuTest, TallContentIsCappedAndScrolls) {
    for (int row = 0; row < 30; ++row)
        menu->addEntry(row, "entry", "icon-zoom.png", nullptr);
    open();
    EXPECT_NEAR(popup().height(), 0.7f * H + A, 1e-3f);
    ASSERT_TRUE(menu->m_scrollArea->m_scrollable);
    // A drag upwards on the rows scrolls them and keeps the menu open.
    const Float2 from = (popup().leftTop + popup().rightBottom) * 0.5f;
    frame({{7, from}});
    for (int i = 1; i <= 6; ++i)
        frame({{7, from - Float2(0, 40.0f * float(i))}});
    frame({});
    settle(30);
    EXPECT_LT(menu->m_scrollArea->m_scrollOffset, -100);
    EXPECT_TRUE(menu->isActive());
}

TEST_F(GadgetMenuTest, ScrollingRowsKeepEveryColumnBesideTheScrollbar) {
    // Short rows stay as wide as their entries; tall ones give the scrollbar its strip on top.
    // The bar has a width here (the fixture's theme has none).
    system().getTheme()->m_sizeG = 16;
    for (int rows : {2, 30}) {
        SCOPED_TRACE(rows);
        replaceMenu();
        std::vector<qen::GadgetButton*> entries;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < 3; ++column)
                entries.push_back(menu->addEntry(row, "entry", "icon-zoom.png", nullptr));
        open();
        const qen::GadgetScrollarea& area = *menu->m_scrollArea;
        EXPECT_EQ(area.m_scrollable, rows > 2);
        const Rect& view = area.m_viewRect;
        float right = 0;
        for (qen::GadgetButton* entry : entries) {
            EXPECT_GE(entry->getBounds().leftTop.x, view.leftTop.x);
            EXPECT_LE(entry->getBounds().rightBottom.x, view.rightBottom.x);
            right = std::max(right, entry->getBounds().rightBottom.x);
        }
        EXPECT_GT(area.scrollbarWidth(), 0.0f);
        // No more than that: the panel is the rows' width, the margins and the bar.
        EXPECT_NEAR(popup().width(), right - view.leftTop.x + A + (rows > 2 ? area.scrollbarWidth() : 0.0f),
                    1.0f);
    }
}

TEST_F(GadgetMenuTest, AnEntryTakesItsTouchAndAnOutsideTouchClosesAndIsConsumed) {
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher());
    below->setLayer(1);
    root->insertChild(below.get());
    root->postLayout();
    root->validateLayout();
    menu->addTitle(0, "Tools");
    qen::GadgetButton* zoom = menu->addEntry(1, "zoom", "icon-zoom.png", nullptr);
    int clicked = 0;
    zoom->signalClicked.connect([&] { ++clicked; });

    open();
    tap((zoom->getBounds().leftTop + zoom->getBounds().rightBottom) * 0.5f);
    EXPECT_EQ(clicked, 1);
    EXPECT_FALSE(menu->isActive());
    settle(30);

    open();
    tap(Float2(5, 5));
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(below->taken, 0);
    EXPECT_FALSE(menu->isActive());
    settle(30);

    open();
    root->onBack();
    EXPECT_FALSE(menu->isActive());
}

TEST_F(GadgetMenuTest, TheWheelOverTheOpenMenuScrollsItsRowsAndNeverReachesBeneath) {
    // Beneath the menu lies a gadget that takes the mouse's wheel, as a view steps its slices.
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher());
    below->includeFlagged = true;
    below->setLayer(1);
    root->insertChild(below.get());
    uintptr_t id = 100;
    const auto turn = [&](Float2 p, int notches) {
        frame({{id++, p, qen::TouchState::RawFlagSecondary | qen::TouchState::RawFlagWheel,
                notches * qen::TouchState::WheelNotch}});
        frame({});
    };
    for (int rows : {30, 2}) {
        SCOPED_TRACE(rows);
        replaceMenu();
        for (int row = 0; row < rows; ++row)
            menu->addEntry(row, "entry", "icon-zoom.png", nullptr);
        open();
        const qen::GadgetScrollarea& area = *menu->m_scrollArea;
        ASSERT_EQ(area.m_scrollable, rows > 2);
        const float range = std::max(0.0f, area.m_contentHeight - area.m_viewRect.height());
        const float notch = qen::GadgetScrollarea::WheelNotchUnits * A;
        const Float2 centre = (popup().leftTop + popup().rightBottom) * 0.5f;
        // The panel's margin, outside the rows' area, is the menu's too.
        const Float2 margin(popup().leftTop.x + A / 4, centre.y);
        struct Step {
            Float2 at;
            int notches;
            float offset;
        };
        const Step steps[] = {
            {centre, -1, -notch},   {margin, -2, -3 * notch},
            {centre, -100, -range}, {centre, 1, std::min(0.0f, -range + notch)},
            {margin, 100, 0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.notches);
            turn(step.at, step.notches);
            EXPECT_EQ(area.m_scrollOffset, rows > 2 ? step.offset : 0.0f);
            EXPECT_TRUE(menu->isActive());
            EXPECT_EQ(below->taken, 0) << "the turn went through the menu";
        }
        // Outside the panel a turn is a touch outside: the menu closes and keeps it.
        turn(Float2(5, 5), -1);
        EXPECT_FALSE(menu->isActive());
        EXPECT_EQ(below->taken, 0);
        settle(30);
        // Closed, the menu leaves the wheel to what lies beneath.
        turn(centre, -1);
        EXPECT_EQ(below->taken, 1);
        below->taken = 0;
    }
}

TEST_F(GadgetMenuTest, EntriesShareAGridRowByNumberAndATitleBreaksIt) {
    qen::GadgetButton* a = menu->addEntry(0, "a", "icon-zoom.png", nullptr);
    qen::GadgetButton* b = menu->addEntry(0, "b", "icon-zoom.png", nullptr);
    qen::GadgetLabel* title = menu->addTitle(1, "title");
    qen::GadgetButton* c = menu->addEntry(2, "c", "icon-zoom.png", nullptr);
    open();
    const Rect ra = a->getBounds(), rb = b->getBounds(), rt = title->getBounds(), rc = c->getBounds();
    EXPECT_EQ(ra.leftTop.y, rb.leftTop.y);
    EXPECT_FLOAT_EQ(rb.leftTop.x, ra.leftTop.x + 2 * A + B);
    EXPECT_FLOAT_EQ(rt.leftTop.y, ra.leftTop.y + kCell + B);
    EXPECT_FLOAT_EQ(rt.height(), A);
    EXPECT_FLOAT_EQ(rc.leftTop.y, rt.leftTop.y + A + B);
    EXPECT_FLOAT_EQ(rc.leftTop.x, ra.leftTop.x);
    EXPECT_EQ(title->m_text->m_color, qen::ColorPreset::Primary);
    EXPECT_FALSE(a->m_background->m_visible);
}

TEST_F(GadgetMenuTest, EntryWrapWidthIsTwoAndAHalfUnitsRoundedHalfAway) {
    // 2.5 × 41 = 102.5 and 2.5 × 45 = 112.5 round up; 2.5 × 42 = 105 is whole.
    for (auto [unit, wrap] :
         {std::pair{40, 100}, std::pair{41, 103}, std::pair{42, 105}, std::pair{45, 113}}) {
        system().getTheme()->m_sizeA = unit;
        qen::GadgetButton* entry = menu->addEntry(unit, "caption", nullptr, "help-zoom");
        EXPECT_EQ(entry->m_text->m_wordWrap, wrap) << unit;
        EXPECT_EQ(entry->m_icon->m_scale, 0.8f);
    }
}

TEST_F(GadgetMenuTest, CaptionsFitTheirCellsWithoutAWordCut) {
    // Glyphs 10 pixels apart, cells of 2A = 80 at the least, widened in steps of B = 8.
    // "Measurement" needs 110 pixels of pen, so the cells grow to 111 (a line ends short of its
    // wrap width); a caption that needs three lines at that width widens them further, to the
    // first width that holds it in two: "save as key" / "image to archive" at 168.
    qen::GadgetLabel* title = menu->addTitle(1, "A title longer than any row of entries here");
    qen::GadgetButton* shortEntry = menu->addEntry(2, "zoom", "icon-zoom.png", nullptr);
    qen::GadgetButton* wordEntry = menu->addEntry(2, "Measurement", "icon-zoom.png", nullptr);
    std::vector<qen::GadgetButton*> entries = {shortEntry, wordEntry};
    for (float cell : {111.0f, 168.0f}) {
        SCOPED_TRACE(cell);
        if (cell > 111)
            entries.push_back(menu->addEntry(3, "save as key image to archive", "icon-zoom.png", nullptr));
        open();
        for (qen::GadgetButton* entry : entries) {
            SCOPED_TRACE(entry->m_text->getText());
            EXPECT_FLOAT_EQ(entry->getBounds().width(), cell);
            EXPECT_EQ(entry->m_text->m_wordWrap, int(cell));
            const Float2 size = entry->m_text->getActualSize();
            EXPECT_LE(size.x, entry->m_text->m_bounds.width());
            EXPECT_LE(size.y, entry->m_text->m_bounds.height());
            EXPECT_LE(entry->m_text->m_lines.size(), 2u);
        }
        EXPECT_EQ(wordEntry->m_text->m_lines.size(), 1u) << "the word is cut";
    }
    // The title spans its row and the panel is wide enough for it.
    const float titleWidth = title->m_text->getActualSize().x;
    EXPECT_GE(title->getBounds().width(), titleWidth);
    EXPECT_GE(menu->m_scrollArea->getBounds().width(), titleWidth);
    EXPECT_FLOAT_EQ(title->getBounds().leftTop.x, shortEntry->getBounds().leftTop.x);
}

} // namespace
