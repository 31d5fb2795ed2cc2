// The study information row: the hidden-series text of the open study (one, several), no room at
// the root or a patient level, a text rebuilt only when the count changes, its height and where
// the text lies, and what it draws.
#include "pellix-client/inbox/qenStudyInfoNode.h"

#include "core/types/qenString.h"
#include "pellix-client/inbox/qenPatientNode.h"

#include "qenInboxBuilderFixture.h"

#include <gtest/gtest.h>

namespace study_info_node_test {

using qen::PatientNode;
using qen::SmartPointer;
using qen::StudyInfoNode;

class StudyInfoNodeTest : public qen::test::InboxBuilderTest {
protected:
    void SetUp() override {
        InboxBuilderTest::SetUp();
        row = new StudyInfoNode(list.get());
        patient = new PatientNode(list.get(), PatientNode::Patient);
        top->insertNode(patient.get());
        for (auto& study : studies) {
            study = new PatientNode(list.get(), PatientNode::Study);
            patient->insertNode(study.get());
        }
    }
    void TearDown() override {
        row = nullptr;
        patient = nullptr;
        for (auto& study : studies)
            study = nullptr;
        InboxBuilderTest::TearDown();
    }
    // The height with `open` as the list's open level.
    float heightAt(qen::GadgetTreeListNode* open) {
        list->setActiveNode(open);
        return row->getVerticalNodeSize(300);
    }
    std::string text() const { return row->m_hiddenText.getText(); }

    SmartPointer<StudyInfoNode> row;
    SmartPointer<PatientNode> patient;
    SmartPointer<PatientNode> studies[3];
};

TEST_F(StudyInfoNodeTest, NewRow) {
    // Half the test font's 20-pixel line.
    EXPECT_EQ(row->m_margin, 10);
    EXPECT_EQ(row->m_shownCount, -1);
    EXPECT_EQ(text(), "");
    EXPECT_FALSE(row->m_markable);
    EXPECT_FALSE(row->m_tappable);
    EXPECT_FALSE(row->m_separatorAbove);
    EXPECT_EQ(row->getTitleText(), "Info");
}

TEST_F(StudyInfoNodeTest, OpenStudyWithHiddenSeries) {
    studies[0]->m_hiddenCount = 1;
    EXPECT_EQ(heightAt(studies[0].get()), 20 + 60);
    EXPECT_EQ(text(), "1 series hidden");
    EXPECT_EQ(row->m_shownCount, 1);

    studies[1]->m_hiddenCount = 3;
    EXPECT_EQ(heightAt(studies[1].get()), 20 + 60);
    EXPECT_EQ(text(), qen::String::formatTranslated("series-s", "ds", 3, " hidden"));
    EXPECT_EQ(text(), "3 series hidden");

    // A text of two lines: the text's height and the same three lines of margin.
    row->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(60, 400)});
    row->onLayout();
    EXPECT_EQ(row->m_hiddenText.m_bounds.leftTop.x, 10);
    EXPECT_EQ(row->m_hiddenText.m_bounds.leftTop.y, 10);
    EXPECT_EQ(row->m_hiddenText.m_bounds.rightBottom.x, 50);
    EXPECT_EQ(row->m_hiddenText.m_wordWrap, 40);
    EXPECT_EQ(heightAt(studies[1].get()), row->m_hiddenText.getActualSize().y + 60);
    EXPECT_GT(row->m_hiddenText.getActualSize().y, 20);
}

TEST_F(StudyInfoNodeTest, NoRoomAtOtherLevels) {
    studies[0]->m_hiddenCount = 2;
    patient->m_hiddenCount = 4;
    EXPECT_GT(heightAt(studies[0].get()), 0);
    for (qen::GadgetTreeListNode* open : {static_cast<qen::GadgetTreeListNode*>(top.get()),
                                          static_cast<qen::GadgetTreeListNode*>(patient.get()),
                                          static_cast<qen::GadgetTreeListNode*>(studies[2].get())}) {
        EXPECT_EQ(heightAt(open), 0);
        EXPECT_EQ(text(), "");
        EXPECT_EQ(row->m_shownCount, -1);
    }
}

TEST_F(StudyInfoNodeTest, TextIsRebuiltOnlyWhenTheCountChanges) {
    studies[0]->m_hiddenCount = 2;
    studies[1]->m_hiddenCount = 2;
    studies[2]->m_hiddenCount = 5;
    heightAt(studies[0].get());
    EXPECT_EQ(text(), "2 series hidden");
    // A text the row did not write stays as long as the count does.
    row->m_hiddenText.setText("kept");
    heightAt(studies[1].get());
    heightAt(studies[0].get());
    EXPECT_EQ(text(), "kept");
    heightAt(studies[2].get());
    EXPECT_EQ(text(), "5 series hidden");
}

TEST_F(StudyInfoNodeTest, DrawsItsTextOnlyWhenShown) {
    studies[0]->m_hiddenCount = 1;
    heightAt(studies[0].get());
    row->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(300, 80)});
    row->onLayout();
    renderer.draws.clear();
    row->onRender(&renderer);
    size_t glyphs = 0;
    for (const auto& draw : renderer.draws)
        if (draw.kind == qen::test::RecordedDraw::Text && draw.rect.leftTop.y >= 10 &&
            draw.rect.rightBottom.y <= 70)
            ++glyphs;
    EXPECT_GE(glyphs, 1u);
    // No animation of its own: the timer pass leaves it as it is.
    row->onTimer(5);
    EXPECT_EQ(text(), "1 series hidden");
}

} // namespace study_info_node_test
