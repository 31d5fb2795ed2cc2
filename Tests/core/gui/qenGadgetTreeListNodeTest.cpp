// qen::GadgetTreeListNode in a live list: keys order the children stably from either end and a
// node never enters its own subtree; dropping the top row keeps the others in place; a swipe
// shorter than 3 A slides back and a longer one fades the row out and is announced once after
// the slide; three fingers swipe all; a long press of more than 1000 ms enters edit mode with
// the row marked; plain rows take no part in any of it; the columns follow the edit fade.
#include "core/gui/qenGadgetTreeListNode.h"

#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/system/qenLogging.h"
#include "support/qenLogLines.h"
#include "support/qenTreeListTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetTreeListNode;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::TestRow;

// Holds the helpers these tests add to the shared tree list fixture, which supplies `list`, `top`,
// the clock `now` and the frame driving. rowCentre only fits levels whose rows are all 40 high: 41
// is a row plus its separator and 20 is half a row, so row 1 is touched 61 below rowsTop().
class GadgetTreeListNodeTest : public qen::test::TreeListTest {
protected:
    // Reads the keys in child order without sorting them, so a comparison against a sorted vector
    // checks where the insertions put the rows.
    std::vector<int> keys(GadgetTreeListNode* node) {
        std::vector<int> out;
        for (const auto& n : node->m_nodes)
            out.push_back(n->m_sortKey);
        return out;
    }
    // The middle of row i of the active level, counted with separators, unscrolled.
    Float2 rowCentre(int i) const { return Float2(150, rowsTop() + 41.0f * float(i) + 20.0f); }
};

TEST_F(GadgetTreeListNodeTest, EqualKeysKeepInsertionOrderFromEitherEnd) {
    SmartPointer<TestRow> a = new TestRow(list.get());
    TestRow* five1 = new TestRow(list.get(), 5);
    TestRow* five2 = new TestRow(list.get(), 5);
    // Keys arrive as 5, 1, 5, 3. Searching from the back, the second 5 goes behind the first, so
    // five2 ends at index 3. The parent's smart pointers keep the new rows alive from here on.
    for (TestRow* r : {five1, new TestRow(list.get(), 1), five2, new TestRow(list.get(), 3)})
        a->insertNode(r);
    EXPECT_EQ(keys(a.get()), (std::vector<int>{1, 3, 5, 5}));
    EXPECT_EQ(a->m_nodes[3].get(), five2);
    EXPECT_EQ(five2->m_parentNode, a.get());

    SmartPointer<TestRow> b = new TestRow(list.get());
    five1 = new TestRow(list.get(), 5);
    five2 = new TestRow(list.get(), 5);
    // The same arrival order from the front puts a later equal key ahead of the earlier one: five2
    // lands at index 2 and five1 is pushed to index 3.
    for (TestRow* r : {five1, new TestRow(list.get(), 1), five2, new TestRow(list.get(), 3)})
        b->insertNodeFront(r);
    EXPECT_EQ(keys(b.get()), (std::vector<int>{1, 3, 5, 5}));
    EXPECT_EQ(b->m_nodes[2].get(), five2);
}

TEST_F(GadgetTreeListNodeTest, InsertionMatchesAStableSortWhicheverEndItSearchesFrom) {
    // insertNode is a stable sort of the insertion order; insertNodeFront one of its reverse.
    std::mt19937 random(42);
    // Sixty rows share nine keys, so some key occurs at least seven times in each round and ties
    // are sure to be tested. The fixed seed makes a failure repeatable.
    for (int round = 0; round < 20; ++round) {
        SmartPointer<TestRow> back = new TestRow(list.get());
        SmartPointer<TestRow> front = new TestRow(list.get());
        std::vector<std::pair<int, TestRow*>> backOrder, frontOrder;
        for (int i = 0; i < 60; ++i) {
            // The remainder is 0 to 8, which gives keys from -4 to 4, so negative and zero keys
            // are sorted as well.
            const int key = int(random() % 9) - 4;
            TestRow* r = new TestRow(list.get(), key);
            back->insertNode(r);
            backOrder.push_back({key, r});
            TestRow* f = new TestRow(list.get(), key);
            front->insertNodeFront(f);
            // Prepending keeps this model newest first, so the stable sort below leaves the newest
            // row at the head of each run of equal keys, as insertNodeFront must.
            frontOrder.insert(frontOrder.begin(), {key, f});
        }
        // Compares the keys alone. The default pair comparison would break ties by pointer and
        // hide the insertion order under test.
        auto byKey = [](const auto& x, const auto& y) { return x.first < y.first; };
        std::stable_sort(backOrder.begin(), backOrder.end(), byKey);
        std::stable_sort(frontOrder.begin(), frontOrder.end(), byKey);
        for (size_t i = 0; i < backOrder.size(); ++i) {
            // Rows are compared by identity because two rows with the same key would look alike if
            // only their keys were compared.
            ASSERT_EQ(back->m_nodes[i].get(), backOrder[i].second) << round << " " << i;
            ASSERT_EQ(front->m_nodes[i].get(), frontOrder[i].second) << round << " " << i;
        }
    }
}

TEST_F(GadgetTreeListNodeTest, ANodeNeverEntersItsOwnSubtree) {
    TestRow* child = add();
    TestRow* grandChild = add(0, 40, child);
    qen::test::LogLines log;
    // The three refusals cover a node put into itself, a root put into its child from the front,
    // and a child put into its own child. Each must return false, log one warning and leave the
    // existing links alone.
    EXPECT_FALSE(top->insertNode(top.get()));
    EXPECT_FALSE(child->insertNodeFront(top.get()));
    EXPECT_FALSE(grandChild->insertNode(child));
    EXPECT_EQ(log.count(qen::logging::Warning, "own descendants"), 3);
    EXPECT_EQ(top->m_parentNode, nullptr);
    EXPECT_EQ(child->m_parentNode, top.get());
    EXPECT_EQ(grandChild->m_nodes.size(), 0u);
    // A node moved to another parent leaves the first.
    TestRow* other = add();
    // A legal move for contrast: the row has one parent at a time, so the old parent's list must
    // be empty afterwards.
    EXPECT_TRUE(other->insertNode(grandChild));
    EXPECT_TRUE(child->m_nodes.empty());
    EXPECT_EQ(grandChild->m_parentNode, other);
}

TEST_F(GadgetTreeListNodeTest, DeletingTheTopRowKeepsTheOthersInPlace) {
    top->deleteTopNode(); // nothing to delete
    EXPECT_EQ(top->m_scrollOffset, 0);
    std::vector<TestRow*> rows = addRows(30);
    // Keeps the row alive past its deletion. The count of 1 checked later is this pointer, which
    // shows that the tree holds no reference any more.
    SmartPointer<TestRow> first = rows[0];
    // Thirty rows are 1229 tall, so -200 lies well inside the scroll range and no end spring
    // disturbs the positions.
    top->m_scrollOffset = -200;
    frame({});
    // Only rows wholly inside the view are recorded. At this offset row 5 starts 5 below the top
    // of the rows, and rows 5 to 15 qualify.
    std::vector<std::pair<TestRow*, float>> before;
    for (TestRow* r : rows)
        if (r->getBounds().leftTop.y > rowsTop() && r->getBounds().rightBottom.y < 532)
            before.push_back({r, r->getBounds().leftTop.y});
    ASSERT_GT(before.size(), 5u);
    // The remaining rows each move up one slot of 41, so they can only stay where they are if the
    // scroll offset makes up for it, going from -200 to -159.
    top->deleteTopNode();
    EXPECT_EQ(first->m_parentNode, nullptr);
    EXPECT_EQ(first->getReferenceCount(), 1);
    render();
    for (const auto& [r, y] : before)
        EXPECT_EQ(r->getBounds().leftTop.y, y);
}

TEST_F(GadgetTreeListNodeTest, ASwipeBeyondThreeAFadesTheRowAndIsAnnouncedOnceAfterTheSlide) {
    // The row is 346 wide; 3 A = 120.
    struct Case {
        float distance;
        bool swiped;
    };
    // The distances lie just either side of the threshold of 120, so a small shift of the limit
    // fails one of the cases.
    for (const Case c : {Case{118, false}, Case{122, true}}) {
        SCOPED_TRACE(c.distance);
        // Each case gets a new root, since a swiped row stays inactive and would spoil the next
        // one.
        top = new TestRow(list.get());
        list->setRootNode(top.get(), nullptr);
        std::vector<TestRow*> rows = addRows(3);
        for (TestRow* r : rows)
            r->m_swipeEnabled = true;
        std::vector<GadgetTreeListNode*> announced;
        // The handler refers to a vector local to this loop pass, so it has to be disconnected
        // before the pass ends.
        list->signalNodeSwiped.connect([&](GadgetTreeListNode* n) { announced.push_back(n); });
        layOut();
        frame({});
        drag(1, rowCentre(1), rowCentre(1) + Float2(c.distance, 0), 4);
        EXPECT_TRUE(announced.empty()); // not before the slide completes
        // Right after the lift the decision is already made: the swiped row is inactive and its
        // colour is fading in, while the announcement still waits for the slide.
        EXPECT_EQ(rows[1]->m_swipeColor.wantsOpaque(), c.swiped);
        EXPECT_EQ(rows[1]->isActive(), !c.swiped);
        EXPECT_TRUE(rows[0]->isActive());
        EXPECT_TRUE(top->isActive());
        EXPECT_EQ(top->m_scrollOffset, 0); // a sideways finger scrolls nothing
        settle(120);
        EXPECT_EQ(announced,
                  c.swiped ? std::vector<GadgetTreeListNode*>{rows[1]} : std::vector<GadgetTreeListNode*>{});
        EXPECT_FALSE(rows[1]->m_swipeColor.isVisible());
        EXPECT_EQ(rows[1]->isVisible(), !c.swiped);
        list->signalNodeSwiped.clear();
    }
}

TEST_F(GadgetTreeListNodeTest, TheOnlyRowOfALevelTakesItsParentAlongWhenSwiped) {
    TestRow* group = add();
    TestRow* only = add(0, 40, group);
    only->m_swipeEnabled = true;
    // Makes the group's children the level on show, so rowCentre(0) now hits the single child and
    // not the group.
    list->setActiveNode(group);
    layOut();
    frame({});
    drag(1, rowCentre(0), rowCentre(0) + Float2(160, 0), 4);
    EXPECT_FALSE(only->isActive());
    // The level would be left without an active row, so the group is deactivated too.
    EXPECT_FALSE(group->isActive());
}

TEST_F(GadgetTreeListNodeTest, ThreeFingersPastTheThresholdSwipeAllOnceAndTheRowsStay) {
    std::vector<TestRow*> rows = addRows(4);
    for (TestRow* r : rows)
        r->m_swipeEnabled = true;
    int all = 0, single = 0;
    list->signalSwipeAll.connect([&] { ++all; });
    list->signalNodeSwiped.connect([&](GadgetTreeListNode*) { ++single; });
    layOut();
    frame({});
    frame({{1, rowCentre(0)}, {2, rowCentre(1)}, {3, rowCentre(2)}});
    // The fingers move by 40, 80, 120 and 160, so they are beyond the threshold of 120 before they
    // lift, and one gesture must still count once.
    for (int i = 1; i <= 4; ++i) {
        const Float2 d(40.0f * float(i), 0);
        frame({{1, rowCentre(0) + d}, {2, rowCentre(1) + d}, {3, rowCentre(2) + d}});
    }
    frame({});
    settle(60);
    EXPECT_EQ(all, 1);
    EXPECT_EQ(single, 0);
    // The fourth row had no finger on it and is checked with the rest: swiping all leaves it to
    // the signal's receiver to act on the rows.
    for (TestRow* r : rows) {
        EXPECT_TRUE(r->isActive());
        EXPECT_FALSE(r->m_swipeColor.isVisible());
    }
}

TEST_F(GadgetTreeListNodeTest, ALongPressOfMoreThanASecondEntersEditModeWithTheRowMarked) {
    // The limit is exclusive: 1000 ms is still a tap and 1001 ms is a long press.
    for (uint32_t held : {1000u, 1001u}) {
        SCOPED_TRACE(held);
        list->setEditMode(false);
        top = new TestRow(list.get());
        list->setRootNode(top.get(), nullptr);
        std::vector<TestRow*> rows = addRows(3);
        for (TestRow* r : rows) {
            r->m_markable = true;
            r->m_longPressEditMode = true;
            r->m_tappable = true;
        }
        // Marked beforehand, so that the change to edit mode has an old mark to clear.
        rows[0]->m_marked = true;
        layOut();
        frame({});
        const Float2 at = rowCentre(1);
        frame({{1, at}});
        frame({{1, at}}, 1, held);
        frame({{1, at}}, 1, 0); // the same moment again: still held exactly that long
        EXPECT_EQ(list->m_editColor.wantsOpaque(), held > 1000);
        frame({});
        EXPECT_EQ(rows[1]->m_marked, held > 1000);
        EXPECT_EQ(rows[0]->m_marked, held <= 1000); // entering edit mode cleared the other marks
        // The lift after exactly 1000 ms selects the row, while the long press uses up its touch
        // and selects nothing.
        EXPECT_EQ(rows[1]->selects, held > 1000 ? 0 : 1);
    }
}

TEST_F(GadgetTreeListNodeTest, PlainRowsShowNoColumnsAndIgnoreTapsSwipesAndMarks) {
    std::vector<TestRow*> rows = addRows(2);
    for (TestRow* r : rows) {
        r->m_plain = true;
        r->m_tappable = true;
        r->m_markable = true;
        r->m_swipeEnabled = true;
        r->m_favoriteMarker = true;
    }
    add(0, 40, rows[0]); // it has children: an arrow would show
    layOut();
    frame({});
    // With no columns the content fills the whole row; an ordinary row would lose at least 20 on
    // both sides.
    EXPECT_TRUE(qen::test::rectIs(rows[0]->m_contentRect, rows[0]->getBounds()));
    drag(1, rowCentre(0), rowCentre(0), 1);
    EXPECT_EQ(rows[0]->selects, 0);
    EXPECT_EQ(rows[0]->favoriteCalls, 0);
    drag(2, rowCentre(1), rowCentre(1) + Float2(200, 0), 4);
    EXPECT_TRUE(rows[1]->isActive());
    // The wanted factor is still 0, so the swipe was not even started, rather than started and
    // taken back.
    EXPECT_EQ(rows[1]->m_swipeColor.getWantAnimFactor(), 0);
    // Edit mode is where a tap would toggle a markable row, so this is the mode in which a plain
    // row has to prove it ignores marks.
    list->setEditMode(true);
    settle(30);
    drag(3, rowCentre(1), rowCentre(1), 1);
    EXPECT_FALSE(rows[1]->m_marked);
}

TEST_F(GadgetTreeListNodeTest, ColumnsAreHalfAHiddenAndOneAndAQuarterAShownFadingWithEditMode) {
    struct Case {
        bool markable, favorite, children, edit;
        float left, right;
    };
    // With A = 40 a hidden column is 20 wide and a shown one 50. The left one shows for a
    // favourite, or for a markable row in edit mode; the right one shows for a row with children
    // outside edit mode.
    const Case cases[] = {
        {false, false, false, false, 20, 20}, {false, false, true, false, 20, 50},
        {true, false, true, false, 20, 50},   {true, false, true, true, 50, 20},
        {false, true, false, false, 50, 20},  {false, true, false, true, 50, 20},
        {false, false, true, true, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.markable << c.favorite << c.children << c.edit);
        top = new TestRow(list.get());
        list->setRootNode(top.get(), nullptr);
        TestRow* row = add();
        row->m_markable = c.markable;
        row->m_favoriteMarker = c.favorite;
        if (c.children)
            add(0, 40, row);
        list->setEditMode(c.edit);
        layOut();
        // The widths follow the fade, so it must have finished before they can be compared
        // exactly.
        settle(60);
        const qen::Rect& b = row->getBounds();
        EXPECT_EQ(row->m_contentRect.leftTop.x - b.leftTop.x, c.left);
        EXPECT_EQ(b.rightBottom.x - row->m_contentRect.rightBottom.x, c.right);
        // The star sits in a square at the top and gives way to edit mode; the marker spans the row.
        const float markerHeight = row->m_markerActor.m_bounds.height();
        // As a square, the star is as high as its column is wide, which is 50 even in a row of 40.
        // In edit mode the same favourite row has a marker of 40.
        EXPECT_EQ(markerHeight, c.favorite && !c.edit ? c.left : 40);
    }
}

TEST_F(GadgetTreeListNodeTest, TheMarkerColumnGrowsGraduallyAsEditModeFadesIn) {
    TestRow* row = add();
    row->m_markable = true;
    layOut();
    frame({});
    list->setEditMode(true);
    std::vector<float> widths;
    for (int i = 0; i < 40; ++i) {
        frame({});
        widths.push_back(row->m_contentRect.leftTop.x - row->getBounds().leftTop.x);
    }
    // Being sorted allows equal neighbours, so a width that never changed would pass; the checks
    // on the third frame rule out both that and a jump straight to 50.
    EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end()));
    EXPECT_GT(widths[2], 20);
    EXPECT_LT(widths[2], 50);
    EXPECT_EQ(widths.back(), 50);
}

TEST_F(GadgetTreeListNodeTest, EditModeTapsToggleMarksAndFavouriteTapsCallTheRow) {
    std::vector<TestRow*> rows = addRows(2);
    rows[0]->m_markable = true;
    rows[0]->m_tappable = true;
    rows[1]->m_favoriteMarker = true;
    rows[1]->m_tappable = true;
    int marksChanged = 0;
    list->signalMarksChanged.connect([&] { ++marksChanged; });
    layOut();
    frame({});
    // The star: a tap in the left column, not a row tap.
    drag(1, Float2(rows[1]->getBounds().leftTop.x + 10, rowCentre(1).y),
         Float2(rows[1]->getBounds().leftTop.x + 10, rowCentre(1).y), 1);
    EXPECT_EQ(rows[1]->favoriteCalls, 1);
    EXPECT_EQ(rows[1]->favorite, 1);
    EXPECT_EQ(rows[1]->selects, 0);
    now += 1000;
    list->setEditMode(true);
    // Reset after the mode switch, so that only changes caused by the tap are counted.
    marksChanged = 0;
    settle(30);
    drag(2, rowCentre(0), rowCentre(0), 1);
    EXPECT_TRUE(rows[0]->m_marked);
    EXPECT_EQ(rows[0]->selects, 0);
    EXPECT_EQ(marksChanged, 1);
    now += 1000;
    drag(3, rowCentre(0), rowCentre(0), 1);
    EXPECT_FALSE(rows[0]->m_marked);
}

TEST_F(GadgetTreeListNodeTest, QueriesCollectInChildOrder) {
    TestRow* a = add(1);
    TestRow* b = add(2);
    TestRow* a1 = add(1, 40, a);
    TestRow* a2 = add(2, 40, a);
    TestRow* b1 = add(1, 40, b);
    a->m_expanded = true;
    a->m_marked = true;
    a2->m_marked = true;
    // The collapsed parent tells the queries apart: the recursive one stops at b, while the leaf
    // query still finds b1.
    b1->m_marked = true; // b is not expanded: not reached recursively
    a1->data = true;
    a2->data = true;
    b->data = true;
    using Nodes = qen::List<GadgetTreeListNode*>;
    Nodes all, marked, recursive, leaves, data, ofMarked;
    top->getAllNodes(all);
    top->getMarkedNodes(marked, false);
    top->getMarkedNodes(recursive, true);
    top->getMarkedLeafNodes(leaves);
    top->getNodesContainingData(data);
    top->getAllNodesContainingDataOfMarkedNodes(ofMarked);
    EXPECT_EQ(all, (Nodes{a, b}));
    EXPECT_EQ(marked, (Nodes{a}));
    EXPECT_EQ(recursive, (Nodes{a, a2}));
    // The marked row a is left out because it has children.
    EXPECT_EQ(leaves, (Nodes{a2, b1}));
    EXPECT_EQ(data, (Nodes{a1, a2, b}));
    // a2 appears twice, once as a child of the marked a and once for its own mark, so callers have
    // to expect duplicates. b1 is marked but carries no data and adds nothing.
    EXPECT_EQ(ofMarked, (Nodes{a1, a2, a2}));
    // Must reach under the collapsed b as well, or b1 would still turn up among the marked leaves.
    top->setMarkedRecursive(false);
    Nodes none;
    top->getMarkedLeafNodes(none);
    EXPECT_TRUE(none.empty());
}

TEST_F(GadgetTreeListNodeTest, GadgetsInsideARowFindItsList) {
    TestRow* row = add();
    SmartPointer<qen::GadgetLabel> label = new qen::GadgetLabel();
    row->insertChild(label.get());
    SmartPointer<qen::GadgetLabel> inner = new qen::GadgetLabel();
    // Nested one level deeper, so the search has to climb through the label and the row to reach
    // the list.
    label->insertChild(inner.get());
    EXPECT_EQ(inner->findParentGadgetTreeList(), list.get());
    // The search starts above the gadget itself, so a list does not find itself.
    EXPECT_EQ(list->findParentGadgetTreeList(), nullptr);
    SmartPointer<TestRow> orphan = new TestRow(nullptr);
    SmartPointer<qen::GadgetLabel> lost = new qen::GadgetLabel();
    orphan->insertChild(lost.get());
    EXPECT_EQ(lost->findParentGadgetTreeList(), nullptr);
}

TEST_F(GadgetTreeListNodeTest, AReplacementRowTakesOverTheFingerInProgress) {
    std::vector<TestRow*> rows = addRows(2);
    rows[0]->m_tappable = true;
    rows[0]->m_sortKey = 7;
    rows[0]->m_swipeEnabled = true;
    layOut();
    frame({});
    // The finger stays down from here on, so the old row owns a touch when it is replaced.
    frame({{1, rowCentre(0)}});
    // Keeps the old row alive so it can be asked about its touches after the replacement.
    SmartPointer<TestRow> keep = rows[0];
    SmartPointer<GadgetTreeListNode> copy =
        new GadgetTreeListNode(GadgetTreeListNode::MoveConstructor, *rows[0]);
    EXPECT_EQ(copy->m_sortKey, 7);
    EXPECT_TRUE(copy->m_swipeEnabled);
    // The replacement starts without children or a parent, so it still has to be inserted into the
    // tree.
    EXPECT_TRUE(copy->m_nodes.empty());
    EXPECT_EQ(copy->m_parentNode, nullptr);
    EXPECT_EQ(driver.touches()->getFirstOwned(copy.get()) != nullptr, true);
    // The touch is handed over, not shared: if both rows owned it, one finger could act twice.
    EXPECT_EQ(driver.touches()->getFirstOwned(keep.get()), nullptr);
}

// Rows that take taps (and long presses) swipe all like any others, and the fingers may lift one
// by one, as a touch screen reports them: the fingers still down after the gesture began tap
// nothing and swipe no row on its own.
TEST_F(GadgetTreeListNodeTest, ThreeFingersOverTappableRowsSwipeAllAndTheirLiftsAreNoTaps) {
    std::vector<TestRow*> rows = addRows(4);
    for (TestRow* r : rows) {
        r->m_swipeEnabled = true;
        r->m_tappable = true;
        r->m_markable = true;
        r->m_longPressEditMode = true;
    }
    int all = 0, single = 0;
    list->signalSwipeAll.connect([&] { ++all; });
    list->signalNodeSwiped.connect([&](GadgetTreeListNode*) { ++single; });
    layOut();
    frame({});
    const Float2 at[3] = {rowCentre(0), rowCentre(1), rowCentre(2)};
    frame({{1, at[0]}, {2, at[1]}, {3, at[2]}});
    // Declared outside the loop because the frames that lift the fingers one by one reuse the last
    // displacement of 160.
    Float2 d;
    for (int i = 1; i <= 4; ++i) {
        d = Float2(40.0f * float(i), 0);
        frame({{1, at[0] + d}, {2, at[1] + d}, {3, at[2] + d}});
    }
    // Leaving a finger out of the frame lifts it. Finger 1 goes first, then 2, then 3, while those
    // remaining keep still beyond the swipe threshold.
    frame({{2, at[1] + d}, {3, at[2] + d}});
    frame({{3, at[2] + d}});
    frame({});
    settle(60);
    EXPECT_EQ(all, 1);
    EXPECT_EQ(single, 0);
    EXPECT_FALSE(list->m_editColor.wantsOpaque());
    for (TestRow* r : rows) {
        EXPECT_EQ(r->selects, 0);
        EXPECT_TRUE(r->isActive());
        EXPECT_FALSE(r->m_swipeColor.isVisible());
    }
}

} // namespace
