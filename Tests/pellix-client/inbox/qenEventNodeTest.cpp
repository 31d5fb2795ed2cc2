// The inbox trees' order: rows that are not event rows first, then rows with a time newest first
// (a failed item's -1 after every real time), then rows without time; equal times and timeless
// rows keep their list order, and sortChildrenOf sorts every level of a subtree.
#include "pellix-client/inbox/qenEventNode.h"

#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using qen::GadgetTreeListNode;
using qen::SmartPointer;

// Builds small trees by hand, lets sortChildrenOf reorder them and compares the order read back
// from m_nodes with the expected one. The rows get their time straight from the constructor and
// report it through getLastEventTime, so a test needs no messages or data items behind them. Some
// tests also call sorter on single pairs, in both directions, because a comparison that
// contradicts itself could still give the right order for one list. Rows are inserted in the order
// the tests call the list order, and stable results are judged against that.
class TimedRow : public qen::EventNode {
public:
    explicit TimedRow(int64_t time)
        : EventNode(nullptr)
        , m_time(time) {}
    int64_t getLastEventTime() override { return m_time; }
    int64_t m_time;
};

class EventNodeTest : public qen::test::SystemTest {
protected:
    TimedRow* addTimed(GadgetTreeListNode* parent, int64_t time) {
        // The parent's m_nodes holds the row in a SmartPointer, so the raw pointer returned here
        // is good only while the tree stands.
        TimedRow* row = new TimedRow(time);
        parent->insertNode(row);
        return row;
    }
    static std::vector<GadgetTreeListNode*> children(GadgetTreeListNode* parent) {
        std::vector<GadgetTreeListNode*> out;
        for (const SmartPointer<GadgetTreeListNode>& n : parent->m_nodes)
            out.push_back(n.get());
        return out;
    }
    static std::vector<int64_t> times(GadgetTreeListNode* parent) {
        std::vector<int64_t> out;
        // The cast is unchecked: every child must be a TimedRow. A level with plain rows has to be
        // read with children() instead.
        for (GadgetTreeListNode* n : children(parent))
            out.push_back(static_cast<TimedRow*>(n)->m_time);
        return out;
    }
};

TEST_F(EventNodeTest, Sorter) {
    struct Case {
        std::vector<int64_t> in;
        std::vector<int64_t> out;
    };
    // The zeros show that 0 means no time and is not just a small number: by value alone 5, 0, 9,
    // -1 would end in 0, -1, but the expected end is -1, 0. The INT64_MIN and INT64_MAX row rules
    // out a comparison by subtraction, whose difference would overflow.
    const Case cases[] = {
        {{5, 0, 9, -1}, {9, 5, -1, 0}},
        {{-1, 3, 0, 0, 7}, {7, 3, -1, 0, 0}},
        {{INT64_MIN, INT64_MAX, 1}, {INT64_MAX, 1, INT64_MIN}},
        {{0}, {0}},
    };
    for (const Case& c : cases) {
        SmartPointer<GadgetTreeListNode> root(new GadgetTreeListNode(nullptr));
        for (int64_t t : c.in)
            addTimed(root.get(), t);
        qen::sortChildrenOf(root.get());
        // The first input names the failing case in the message, so a case needs at least one
        // time.
        EXPECT_EQ(times(root.get()), c.out) << "first input " << c.in.front();
    }
}

// Rows without time keep the list's order whatever their addresses, so a rebuilt level (new rows,
// new addresses) shows them as before.
TEST_F(EventNodeTest, EqualTimesAndTimelessRowsKeepListOrder) {
    SmartPointer<GadgetTreeListNode> root(new GadgetTreeListNode(nullptr));
    TimedRow* none1 = addTimed(root.get(), 0);
    TimedRow* first = addTimed(root.get(), 42);
    TimedRow* none2 = addTimed(root.get(), 0);
    TimedRow* second = addTimed(root.get(), 42);
    TimedRow* none3 = addTimed(root.get(), 0);
    // False in both directions makes two rows equivalent, and only a stable sort then keeps first
    // ahead of second. A comparison that answered true both ways would break the strict weak
    // ordering that sort algorithms require.
    EXPECT_FALSE(TimedRow::sorter(first, second));
    EXPECT_FALSE(TimedRow::sorter(second, first));
    EXPECT_FALSE(TimedRow::sorter(none1, none2));
    EXPECT_FALSE(TimedRow::sorter(none2, none1));
    EXPECT_TRUE(TimedRow::sorter(first, none1));
    EXPECT_FALSE(TimedRow::sorter(none1, first));
    qen::sortChildrenOf(root.get());
    // The list 0, 42, 0, 42, 0 becomes both 42 rows, then the three zeros. Pointers are compared,
    // as the times alone could not tell which of two equal rows came first.
    EXPECT_EQ(children(root.get()), (std::vector<GadgetTreeListNode*>{first, second, none1, none2, none3}));
}

TEST_F(EventNodeTest, NonEventRowsGoFirstAndNullNeverFollows) {
    SmartPointer<GadgetTreeListNode> root(new GadgetTreeListNode(nullptr));
    addTimed(root.get(), 9);
    // The test keeps its own reference to each plain row, to pass it to sorter and to recognise it
    // after the sort.
    SmartPointer<GadgetTreeListNode> plain1(new GadgetTreeListNode(nullptr));
    root->insertNode(plain1.get());
    addTimed(root.get(), 0);
    addTimed(root.get(), -1);
    SmartPointer<GadgetTreeListNode> plain2(new GadgetTreeListNode(nullptr));
    root->insertNode(plain2.get());

    // Nothing is sorted yet, so index 0 is still the row with time 9. After the sort the same
    // index holds plain1, which is why these pair checks come first.
    EXPECT_TRUE(TimedRow::sorter(plain1.get(), root->m_nodes[0].get()));
    EXPECT_FALSE(TimedRow::sorter(root->m_nodes[0].get(), plain1.get()));
    EXPECT_FALSE(TimedRow::sorter(plain1.get(), plain2.get()));
    EXPECT_FALSE(TimedRow::sorter(plain2.get(), plain1.get()));
    // A null second argument gives false whatever the first one is, a plain row, an event row or
    // null itself.
    EXPECT_FALSE(TimedRow::sorter(plain1.get(), nullptr));
    EXPECT_FALSE(TimedRow::sorter(root->m_nodes[0].get(), nullptr));
    EXPECT_FALSE(TimedRow::sorter(nullptr, nullptr));
    // A null a is no event row: it goes before an event row.
    EXPECT_TRUE(TimedRow::sorter(nullptr, root->m_nodes[0].get()));

    qen::sortChildrenOf(root.get());
    const std::vector<GadgetTreeListNode*> order = children(root.get());
    // Stops the test here on a wrong count, since the lines below index up to 4 without a check.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], plain1.get());
    EXPECT_EQ(order[1], plain2.get());
    EXPECT_EQ(static_cast<TimedRow*>(order[2])->m_time, 9);
    EXPECT_EQ(static_cast<TimedRow*>(order[3])->m_time, -1);
    EXPECT_EQ(static_cast<TimedRow*>(order[4])->m_time, 0);
}

TEST_F(EventNodeTest, SortChildrenOfSortsEveryLevelAndKeepsParents) {
    SmartPointer<GadgetTreeListNode> root(new GadgetTreeListNode(nullptr));
    // The tree has three levels below the root: a (1) over 3, 0, 8, and b (2) over 4 and 6, where
    // the 4 has its own children -1, 10, 5.
    TimedRow* a = addTimed(root.get(), 1);
    TimedRow* b = addTimed(root.get(), 2);
    for (int64_t t : {3, 0, 8})
        addTimed(a, t);
    TimedRow* leafParent = addTimed(b, 4);
    addTimed(b, 6);
    for (int64_t t : {-1, 10, 5})
        addTimed(leafParent, t);
    qen::sortChildrenOf(root.get());
    // Each row is placed by its own time only: b with 2 goes before a with 1, although a has a
    // child with 8.
    EXPECT_EQ(times(root.get()), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(times(a), (std::vector<int64_t>{8, 3, 0}));
    EXPECT_EQ(times(b), (std::vector<int64_t>{6, 4}));
    EXPECT_EQ(times(leafParent), (std::vector<int64_t>{10, 5, -1}));
    // Sorting moves the rows within their list, and the link back to the parent must survive that.
    for (GadgetTreeListNode* n : children(a))
        EXPECT_EQ(n->m_parentNode, a);
    EXPECT_EQ(leafParent->m_parentNode, b);
    qen::sortChildrenOf(nullptr); // nothing happens
}

} // namespace
