// qen::GadgetDropdown as the shell sets it up and a text field opens it: rows skip empty strings
// but keep their indices and always end with the clearing row; the list opens below the field or
// above it when there is more room there, at least seven units wide and kept inside the area; its
// height follows the fade frame by frame; the clearing row, a picked row and a swiped row each make
// one delegate call; the mouse wheel over the open list scrolls its rows and never reaches the
// gadget beneath; a touch outside, back and a field that died close it; closing forgets the
// field's rows and receivers; bounds that are not numbers fall back to the whole framebuffer.
#include "core/gui/qenGadgetDropdown.h"

#include "core/rendering/qenColorPreset.h"
#include "support/qenDropdownTestSupport.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetDropdownNode;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

class GadgetDropdownTest : public qen::test::DropdownTest {
protected:
    // Opens the list for a field and records the three delegate calls.
    void openFor(qen::GadgetTextField* field) {
        field->slotShowDropdown();
        dropdown->delegateLineDeleted.connect(
            +[](int i) { s_calls.push_back("deleted " + std::to_string(i)); });
        dropdown->delegateLineSelected.connect(
            +[](int i) { s_calls.push_back("selected " + std::to_string(i)); });
        dropdown->delegateClear.connect(+[] { s_calls.push_back("clear"); });
    }
    void SetUp() override {
        DropdownTest::SetUp();
        s_calls.clear();
    }
    static inline std::vector<std::string> s_calls;
};

TEST_F(GadgetDropdownTest, RowsSkipEmptyStringsKeepIndicesAndEndWithTheClearingRow) {
    struct Case {
        std::vector<const char*> strings;
        std::vector<int> indices; // of the rows before the clearing row
    };
    for (const Case& c : {Case{{}, {}}, Case{{"a", "", "c"}, {0, 2}}, Case{{"", "", "x"}, {2}}}) {
        SCOPED_TRACE(c.strings.size());
        qen::Vector<qen::String> strings;
        for (const char* s : c.strings)
            strings.push_back(s);
        dropdown->setContents(strings);
        const auto all = rows();
        ASSERT_EQ(all.size(), c.indices.size() + 1);
        for (size_t i = 0; i < c.indices.size(); ++i) {
            ASSERT_NE(all[i], nullptr);
            EXPECT_EQ(all[i]->m_index, c.indices[i]);
            EXPECT_FALSE(all[i]->m_clears);
            EXPECT_TRUE(all[i]->m_swipeEnabled);
            EXPECT_TRUE(all[i]->m_swipeDeletes);
            EXPECT_EQ(std::string(all[i]->m_text->getText()), c.strings[size_t(c.indices[i])]);
        }
        EXPECT_TRUE(all.back()->m_clears);
        EXPECT_FALSE(all.back()->m_swipeEnabled);
    }
}

TEST_F(GadgetDropdownTest, OpensBelowOrAboveByRoomAtLeastSevenUnitsWideInsideTheArea) {
    // Area (8, 8) to (632, 952); the field shrinks by B/2 = 4 at top and bottom. The list's left
    // edge moves right by A and its right edge to right - A + B/2.
    struct Case {
        Rect field;
        bool above;
        float searchLeft; // where the search put the list before its edges moved
        float width;
    };
    const Case cases[] = {
        {rect(100, 100, 500, 140), false, 100, 400},       // near the top
        {rect(100, 800, 500, 840), true, 100, 400},        // near the bottom
        {rect(100, 460, 500, 500), false, 100, 400},       // 456 px of room each side
        {rect(560, 100, 620, 140), false, 632 - 280, 280}, // narrow, at the right edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.leftTop.y + c.field.leftTop.x);
        SmartPointer<qen::GadgetTextField> field = addField(c.field, {"one", "two"});
        field->slotShowDropdown();
        settle(60);
        ASSERT_TRUE(dropdown->isActive());
        EXPECT_EQ(dropdown->m_targetInset.y, B / 2);
        const Rect& list = dropdown->m_list->getBounds();
        const Rect& sep = dropdown->m_separator->m_bounds;
        EXPECT_FLOAT_EQ(list.leftTop.x, c.searchLeft + A);
        EXPECT_FLOAT_EQ(list.rightBottom.x, c.searchLeft + c.width - A + B / 2);
        // Three rows of A with a separator line between each: 3 A + 2 P.
        const float rowsHeight = 3 * A + 2 * P;
        EXPECT_NEAR(list.height() + P, rowsHeight, 0.5f);
        if (c.above) {
            EXPECT_EQ(dropdown->m_panel->m_borderMask, 2);
            EXPECT_TRUE(rectIs(sep, rect(list.leftTop.x, c.field.leftTop.y + 4 - P, list.rightBottom.x,
                                         c.field.leftTop.y + 4)));
            EXPECT_FLOAT_EQ(list.rightBottom.y, sep.leftTop.y);
        } else {
            EXPECT_EQ(dropdown->m_panel->m_borderMask, 1);
            EXPECT_TRUE(rectIs(sep, rect(list.leftTop.x, c.field.rightBottom.y - 4, list.rightBottom.x,
                                         c.field.rightBottom.y - 4 + P)));
            EXPECT_FLOAT_EQ(list.leftTop.y, sep.rightBottom.y);
        }
        EXPECT_TRUE(rectIs(dropdown->m_panel->m_bounds, list));
        field->slotShowDropdown(); // the same field again closes it
        EXPECT_FALSE(dropdown->isActive());
        EXPECT_EQ(dropdown->m_trackedGadget.get(), nullptr);
        removeField(field.get());
        settle(60);
    }
}

TEST_F(GadgetDropdownTest, HeightFollowsTheFadeFrameByFrame) {
    SmartPointer<qen::GadgetTextField> field = addField(rect(100, 100, 500, 140), {"a", "b", "c", "d"});
    field->slotShowDropdown();
    const float rowsHeight = 5 * A + 4 * P;
    int between = 0;
    for (int i = 0; i < 60; ++i) {
        frame({});
        const float f = dropdown->m_animColor.getClampedAnimFactor();
        between += f > 0.05f && f < 0.95f;
        const float height = dropdown->m_list->getBounds().height() + P;
        EXPECT_NEAR(height, f * rowsHeight + (1 - f) * B, 0.01f) << "frame " << i;
    }
    EXPECT_GT(between, 3);
}

TEST_F(GadgetDropdownTest, RowTapsSwipesAndTheClearingRowCallOneDelegateEach) {
    SmartPointer<qen::GadgetTextField> field = addField(rect(100, 100, 500, 140), {"a", "", "c"});
    openFor(field.get());
    settle(60);
    const auto all = rows();
    ASSERT_EQ(all.size(), 3u);
    // The list's click delegate, as a row tap sends it.
    dropdown->m_list->m_delegateNodeClicked.send(all[1]);
    EXPECT_EQ(s_calls, std::vector<std::string>{"selected 2"});
    EXPECT_TRUE(dropdown->isActive()); // the receiver closes it

    s_calls.clear();
    const Float2 from = centreOf(all[0]->getBounds()) - Float2(100, 0);
    frame({{50, from}});
    for (int i = 1; i <= 4; ++i)
        frame({{50, from + Float2(40.0f * float(i), 0)}});
    frame({});
    settle(120);
    EXPECT_EQ(s_calls, std::vector<std::string>{"deleted 0"});

    s_calls.clear();
    dropdown->m_list->m_delegateNodeClicked.send(rows().back());
    EXPECT_EQ(s_calls, std::vector<std::string>{"clear"});
    EXPECT_FALSE(dropdown->isActive());
}

TEST_F(GadgetDropdownTest, FingerTapsOnRowsReachTheDelegates) {
    // Through the touch passes, with the rows drawn between them (their pressed look marks the
    // touches it reads) as every frame does.
    SmartPointer<qen::GadgetTextField> field = addField(rect(100, 100, 500, 140), {"a", "", "c"});
    openFor(field.get());
    settle(60);
    const auto all = rows();
    ASSERT_EQ(all.size(), 3u);
    tap(centreOf(all[1]->getBounds()));
    tap(centreOf(all[0]->getBounds()));
    EXPECT_EQ(s_calls, (std::vector<std::string>{"selected 2", "selected 0"}));
    EXPECT_TRUE(dropdown->isActive());

    s_calls.clear();
    tap(centreOf(all[2]->getBounds()));
    EXPECT_EQ(s_calls, std::vector<std::string>{"clear"});
    EXPECT_FALSE(dropdown->isActive());
}

TEST_F(GadgetDropdownTest, TouchOutsideBackAndADeadFieldCloseAndForgetTheField) {
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher());
    root->insertChild(below.get());
    root->validateLayout();
    enum How { Outside, Back, FieldDied };
    for (How how : {Outside, Back, FieldDied}) {
        SCOPED_TRACE(int(how));
        SmartPointer<qen::GadgetTextField> field = addField(rect(100, 100, 500, 140), {"a"});
        openFor(field.get());
        settle(30);
        ASSERT_TRUE(dropdown->isActive());
        if (how == Outside) {
            tap(Float2(600, 900));
            EXPECT_EQ(below->taken, 0); // consumed by the list
        } else if (how == Back) {
            root->onBack();
        } else {
            removeField(field.get());
            field = nullptr;
            frame({});
        }
        EXPECT_FALSE(dropdown->isActive());
        // What the field was offered and who received it are gone.
        EXPECT_TRUE(dropdown->m_list->m_rootNode->m_nodes.empty());
        EXPECT_FALSE(dropdown->delegateLineSelected.isConnected());
        EXPECT_FALSE(dropdown->delegateLineDeleted.isConnected());
        EXPECT_FALSE(dropdown->delegateClear.isConnected());
        settle(60);
        if (field)
            removeField(field.get());
    }
}

TEST_F(GadgetDropdownTest, TheWheelOverTheOpenListScrollsItsRowsAndNeverReachesBeneath) {
    // Beneath the list lies a gadget that takes the mouse's wheel, as a view steps its slices.
    SmartPointer<qen::test::TouchCatcher> below(new qen::test::TouchCatcher());
    below->includeFlagged = true;
    root->insertChild(below.get());
    root->validateLayout();
    uintptr_t id = 100;
    const auto turn = [&](Float2 p, int notches) {
        frame({{id++, p, qen::TouchState::RawFlagSecondary | qen::TouchState::RawFlagWheel,
                notches * qen::TouchState::WheelNotch}});
        frame({});
    };
    // Thirty suggestions are more rows than the screen holds.
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("name " + std::to_string(i));
    SmartPointer<qen::GadgetTextField> field = addField(rect(100, 100, 500, 140), {});
    qen::Vector<qen::String> contents;
    for (const std::string& name : names)
        contents.push_back(name.c_str());
    field->setDropdownContents(contents);
    openFor(field.get());
    settle(60);
    ASSERT_TRUE(dropdown->isActive());
    const qen::GadgetTreeListNode& rowsNode = *dropdown->m_list->m_rootNode;
    const Float2 over = centreOf(dropdown->m_list->getBounds());
    turn(over, -1);
    EXPECT_LT(rowsNode.m_scrollOffset, 0) << "the rows below come into the list";
    turn(over, 100);
    EXPECT_NEAR(rowsNode.m_scrollOffset, 0, 1e-3f);
    EXPECT_TRUE(dropdown->isActive());
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(below->taken, 0);
    // Outside the list a turn is a touch outside: the list closes and keeps it.
    turn(Float2(600, 900), -1);
    EXPECT_FALSE(dropdown->isActive());
    EXPECT_EQ(below->taken, 0);
    removeField(field.get());
}

TEST_F(GadgetDropdownTest, BoundsThatAreNotNumbersFallBackToTheFramebuffer) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Rect& bounds : {rect(nan, nan, nan, nan), rect(300, 300, 300, 300)}) {
        SmartPointer<qen::GadgetTextField> field = addField(rect(0, 0, 1, 1), {"a"});
        field->slotShowDropdown();
        field->m_bounds = bounds;
        field->m_layoutBounds = bounds;
        settle(30);
        const Rect& list = dropdown->m_list->getBounds();
        EXPECT_TRUE(std::isfinite(list.leftTop.x) && std::isfinite(list.rightBottom.y));
        if (std::isnan(bounds.leftTop.x)) {
            EXPECT_FLOAT_EQ(list.leftTop.x, A);
        }
        field->slotShowDropdown();
        removeField(field.get());
    }
}

TEST_F(GadgetDropdownTest, TenThousandSuggestionsAreBuiltOncePerOpen) {
    qen::Vector<qen::String> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(qen::String("entry ") + qen::String(std::to_string(i).c_str()));
    SmartPointer<qen::GadgetTextField> field = addField(rect(100, 100, 500, 140), {});
    field->setDropdownContents(many);
    field->slotShowDropdown();
    frame({});
    qen::GadgetTreeListNode* rootNode = dropdown->m_list->m_rootNode.get();
    qen::GadgetTreeListNode* first = rootNode->m_nodes.front().get();
    settle(5);
    EXPECT_EQ(dropdown->m_list->m_rootNode.get(), rootNode);
    EXPECT_EQ(rootNode->m_nodes.front().get(), first);
    EXPECT_EQ(rootNode->m_nodes.size(), 10001u);
}

} // namespace
