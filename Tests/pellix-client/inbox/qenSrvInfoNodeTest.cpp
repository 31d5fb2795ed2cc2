// The numbered status row: no room while empty, numbered lines shown without gaps, null and
// negative writes, a clear that starts over, and the height of a shown text.
#include "pellix-client/inbox/qenSrvInfoNode.h"

#include "core/system/qenLogging.h"
#include "support/qenLogLines.h"
#include "support/qenTreeListTestSupport.h"

#include <gtest/gtest.h>

namespace srv_info_node_test {

using qen::SmartPointer;
using qen::SrvInfoNode;

class SrvInfoNodeTest : public qen::test::TreeListTest {
protected:
    void SetUp() override {
        TreeListTest::SetUp();
        row = new SrvInfoNode(list.get());
    }
    void TearDown() override {
        row = nullptr;
        TreeListTest::TearDown();
    }
    std::string shown() const { return row->m_infoText.getText(); }

    SmartPointer<SrvInfoNode> row;
};

TEST_F(SrvInfoNodeTest, NewRowTakesNoRoomAndIsPassive) {
    EXPECT_EQ(row->getVerticalNodeSize(300), 0);
    EXPECT_FALSE(row->m_markable);
    EXPECT_FALSE(row->m_tappable);
    EXPECT_EQ(row->getTitleText(), "Server Info");
    // Half the test font's 20-pixel line.
    EXPECT_EQ(row->m_margin, 10);
}

TEST_F(SrvInfoNodeTest, ShowsNonEmptyLinesInOrderWithoutGaps) {
    row->setLine(2, "x");
    EXPECT_EQ(row->m_lines.size(), 3u);
    EXPECT_EQ(shown(), "x{eol}");
    row->setLine(0, "a");
    EXPECT_EQ(shown(), "a{eol}x{eol}");
}

TEST_F(SrvInfoNodeTest, NullEmptiesALine) {
    row->setLine(0, "a");
    row->setLine(1, "b");
    row->setLine(0, nullptr);
    EXPECT_EQ(shown(), "b{eol}");
    EXPECT_EQ(row->m_lines.size(), 2u);
}

TEST_F(SrvInfoNodeTest, ClearStartsFromNoLines) {
    row->setLine(3, "d");
    row->clear();
    EXPECT_TRUE(row->m_lines.empty());
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(row->getVerticalNodeSize(300), 0);
    row->setLine(1, "c");
    EXPECT_EQ(row->m_lines.size(), 2u);
    EXPECT_EQ(shown(), "c{eol}");
}

TEST_F(SrvInfoNodeTest, NegativeLineIsIgnoredWithOneWarning) {
    qen::test::LogLines log;
    row->setLine(0, "a");
    row->setLine(-1, "b");
    EXPECT_EQ(log.count(qen::logging::Warning, "negative line"), 1);
    EXPECT_EQ(row->m_lines.size(), 1u);
    EXPECT_EQ(shown(), "a{eol}");
}

TEST_F(SrvInfoNodeTest, ShownTextTakesItsLinesAndTheMargins) {
    row->setLine(0, "one");
    row->setLine(1, "two");
    // Two lines of 20 pixels and a margin of 10 above and below.
    EXPECT_EQ(row->getVerticalNodeSize(300), 60);
}

} // namespace srv_info_node_test
