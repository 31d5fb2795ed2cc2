// The query/retrieve result row: the hidden results row takes no room, the height of shown rows,
// the exact key lookup among mixed children, the titles per type, and the release of the row's
// queries (no signal of theirs reaches a row that is gone).
#include "pellix-client/queryretrieve/qenQRNode.h"

#include "core/system/qenLogging.h"
#include "net/qenScriptedService.h"
#include "support/qenLogLines.h"
#include "support/qenTreeListTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qr_node_test {

using qen::QRNode;
using qen::SmartPointer;

class QRNodeTest : public qen::test::TreeListTest {};

TEST_F(QRNodeTest, HiddenResultsRowTakesNoRoom) {
    SmartPointer<QRNode> row(new QRNode(list.get(), QRNode::HiddenResults));
    row->m_titleText.setText("title");
    row->m_detailText.setText("detail{eol}more");
    EXPECT_EQ(row->getVerticalNodeSize(300), 0);
    row->m_type = QRNode::SearchResults;
    // The padding (half the 20-pixel line), the title's line and the detail's two.
    EXPECT_EQ(row->getVerticalNodeSize(300), 10 + 20 + 2 * 20);
}

TEST_F(QRNodeTest, RowsAreMarkableAndTappable) {
    SmartPointer<QRNode> row(new QRNode(list.get(), QRNode::Study));
    EXPECT_TRUE(row->m_markable);
    EXPECT_TRUE(row->m_tappable);
    EXPECT_TRUE(row->m_longPressEditMode);
    EXPECT_EQ(row->m_verticalPadding, 10);
    EXPECT_EQ(row->m_detailText.getParser(), qen::TextActor::ParserMarkup);
    EXPECT_EQ(row->m_titleText.getParser(), qen::TextActor::ParserPlainLines);
}

TEST_F(QRNodeTest, FindNodeComparesWholeKeys) {
    SmartPointer<QRNode> parent(new QRNode(list.get(), QRNode::SearchResults));
    // A child of another class comes first and is passed over.
    parent->insertNode(new qen::SrvInfoNode(list.get()));
    SmartPointer<QRNode> john(new QRNode(list.get(), QRNode::Patient));
    john->m_key = "123:DOE JOHN";
    parent->insertNode(john.get());
    EXPECT_EQ(parent->findNode("123:DOE"), nullptr);
    EXPECT_EQ(parent->findNode("123:DOE JOHN"), john.get());
    EXPECT_EQ(parent->findNode("123:doe john"), nullptr);
    SmartPointer<QRNode> doe(new QRNode(list.get(), QRNode::Patient));
    doe->m_key = "123:DOE";
    parent->insertNode(doe.get());
    EXPECT_EQ(parent->findNode("123:DOE"), doe.get());
    // Keys with a zero byte compare over their whole length.
    SmartPointer<QRNode> zero(new QRNode(list.get(), QRNode::Patient));
    zero->m_key = qen::String("123:DOE\0X", 9);
    parent->insertNode(zero.get());
    EXPECT_EQ(parent->findNode(qen::String("123:DOE\0X", 9)), zero.get());
}

TEST_F(QRNodeTest, TitlesByType) {
    qen::Object::setTr("patient", "Patient");
    qen::Object::setTr("study", "Study");
    qen::Object::setTr("search-results", "Results");
    const struct {
        QRNode::Type type;
        const char* title;
        int errors;
    } rows[] = {
        {QRNode::Root, "PACS", 0},
        {QRNode::SearchResults, "Results", 0},
        {QRNode::Patient, "Patient: DOE^JOHN", 0},
        {QRNode::Study, "Patient: DOE^JOHN\nStudy: CT HEAD", 0},
        {QRNode::Series, "", 1},
        {QRNode::HiddenResults, "", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.type));
        qen::test::LogLines log;
        SmartPointer<QRNode> node(new QRNode(list.get(), row.type));
        node->m_patientName = "DOE^JOHN";
        node->m_studyDescription = "CT HEAD";
        EXPECT_EQ(node->getTitleText(), row.title);
        EXPECT_EQ(log.count(qen::logging::Error, "unknown title text"), row.errors);
    }
}

class QRNodeQueryTest : public qen::test::ScriptedServiceTest<qen::RemoteQRClient> {
protected:
    QRNodeQueryTest()
        : ScriptedServiceTest("remotequeryretrieve") {}
};

// A query still held elsewhere when its row goes: the row ends it and detaches from it, so the
// end of the connection later sends nothing to the row's receivers.
TEST_F(QRNodeQueryTest, DeadRowEndsItsQueriesAndHearsNothing) {
    using Query = qen::RemoteQRClient::RemoteQRQuery;
    SmartPointer<Query> held(new Query(client.get()));
    ASSERT_EQ(held->getClient(), client.get());
    int ends = 0;
    held->signalQueryEnded.connect([&ends](SmartPointer<qen::Error>) { ++ends; });
    {
        SmartPointer<QRNode> row(new QRNode(nullptr, QRNode::Study));
        row->m_pools.push_back({qen::GUID(), held});
        row->m_pools.push_back({qen::GUID(), nullptr});
    }
    EXPECT_EQ(held->getClient(), nullptr);
    client->endClient(SmartPointer<qen::Error>(new qen::Error("connection lost")));
    EXPECT_EQ(ends, 0);
}

} // namespace qr_node_test
