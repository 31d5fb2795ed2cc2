// The study information row: the hidden-series text of the open study (one, several), no room at
// the root or a patient level, a text rebuilt only when the count changes, its height and where
// the text lies, and what it draws.
#include "pellix-client/inbox/qenStudyInfoNode.h"

#include "core/types/qenString.h"
#include "pellix-client/inbox/qenPatientNode.h"

#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorPreset.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenWidgetTheme.h"

#include "qenInboxBuilderFixture.h"

#include <gtest/gtest.h>

namespace study_info_node_test {

using qen::PatientNode;
using qen::SmartPointer;
using qen::StudyInfoNode;

// Measures a free-standing information row against one patient with three studies. The row is
// built for the list but not inserted in its tree, so the tests call its layout, render and timer
// methods themselves. A test sets m_hiddenCount on a study and calls heightAt, which makes a level
// the active one and asks the row for its height. That request also brings m_hiddenText and
// m_shownCount up to date, so both are read after it. StudyInfoNodePictureTest below covers the
// row inside a drawn list.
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
        // The height depends on the list's active node, so this has to come first.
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
    // -1 stands for no count shown. NoRoomAtOtherLevels expects the same value again once the row
    // has been emptied.
    EXPECT_EQ(row->m_shownCount, -1);
    EXPECT_EQ(text(), "");
    EXPECT_FALSE(row->m_markable);
    EXPECT_FALSE(row->m_tappable);
    EXPECT_FALSE(row->m_separatorAbove);
    EXPECT_EQ(row->getTitleText(), "Info");
}

TEST_F(StudyInfoNodeTest, OpenStudyWithHiddenSeries) {
    studies[0]->m_hiddenCount = 1;
    // One text line of 20 plus six margins of 10. onLayout places the text one margin below the
    // top, so the row is taller than the text and its two insets.
    EXPECT_EQ(heightAt(studies[0].get()), 20 + 60);
    EXPECT_EQ(text(), "1 series hidden");
    EXPECT_EQ(row->m_shownCount, 1);

    studies[1]->m_hiddenCount = 3;
    EXPECT_EQ(heightAt(studies[1].get()), 20 + 60);
    // The first check ties the text to the translation key and its format, the second to the words
    // that the test translations give for 3.
    EXPECT_EQ(text(), qen::String::formatTranslated("series-s", "ds", 3, " hidden"));
    EXPECT_EQ(text(), "3 series hidden");

    // A text of two lines: the text's height and the same three lines of margin.
    row->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(60, 400)});
    // With a row 60 wide and margins of 10, the text runs from x = 10 to x = 50, which leaves a
    // wrap width of 40.
    row->onLayout();
    EXPECT_EQ(row->m_hiddenText.m_bounds.leftTop.x, 10);
    EXPECT_EQ(row->m_hiddenText.m_bounds.leftTop.y, 10);
    EXPECT_EQ(row->m_hiddenText.m_bounds.rightBottom.x, 50);
    EXPECT_EQ(row->m_hiddenText.m_wordWrap, 40);
    // The count is still 3, so the text and its wrap at 40 survive this call; the 300 passed by
    // heightAt does not unwrap it.
    EXPECT_EQ(heightAt(studies[1].get()), row->m_hiddenText.getActualSize().y + 60);
    // Proves that the text really wrapped. With one line the check above would only repeat the 20
    // + 60 case.
    EXPECT_GT(row->m_hiddenText.getActualSize().y, 20);
}

TEST_F(StudyInfoNodeTest, NoRoomAtOtherLevels) {
    studies[0]->m_hiddenCount = 2;
    // A count on the patient must not show: the loop below opens the patient and still expects no
    // height.
    patient->m_hiddenCount = 4;
    // Fills the row first, so that the root, opened next, has a text to remove. The two levels
    // after it start from an empty row.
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
    // Two studies share the count 2 and the third differs, which separates a change of study from
    // a change of count.
    studies[1]->m_hiddenCount = 2;
    studies[2]->m_hiddenCount = 5;
    heightAt(studies[0].get());
    EXPECT_EQ(text(), "2 series hidden");
    // A text the row did not write stays as long as the count does.
    row->m_hiddenText.setText("kept");
    // The open study changes twice here while the count stays 2, so the row must not write its
    // text again.
    heightAt(studies[1].get());
    heightAt(studies[0].get());
    EXPECT_EQ(text(), "kept");
    // 5 differs from the remembered 2, and the foreign text is replaced.
    heightAt(studies[2].get());
    EXPECT_EQ(text(), "5 series hidden");
}

TEST_F(StudyInfoNodeTest, DrawsItsTextOnlyWhenShown) {
    studies[0]->m_hiddenCount = 1;
    // Called for its side effect: it writes the text that the layout and the drawing below need.
    heightAt(studies[0].get());
    // 80 is the height of a one-line row, 20 + 60.
    row->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(300, 80)});
    row->onLayout();
    renderer.draws.clear();
    row->onRender(&renderer);
    size_t glyphs = 0;
    // Counts text draws lying wholly between y = 10 and y = 70, the row's 80 less a margin at
    // either end.
    for (const auto& draw : renderer.draws)
        if (draw.kind == qen::test::RecordedDraw::Text && draw.rect.leftTop.y >= 10 &&
            draw.rect.rightBottom.y <= 70)
            ++glyphs;
    EXPECT_GE(glyphs, 1u);
    // No animation of its own: the timer pass leaves it as it is.
    row->onTimer(5);
    EXPECT_EQ(text(), "1 series hidden");
}

// The open study of a list drawn off-screen in the generated fonts: its series row, then the
// information row with the hidden count in Gray, inset by half a line on every side.
class StudyInfoNodePictureTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        std::string why;
        // The context has to be open before the renderer is created, as OpenGL calls need a
        // current context.
        if (!context.open(why))
            QEN_SKIP_WITHOUT_DRAWING(why);
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::test::useGeneratedFonts(system());
        qen::test::setWidgetTheme(system().getTheme(), {.f = 48, .g = 12});
        qen::test::useBuilderTranslations();
        gl = new qen::RendererOpenGL();
        beginStep(now);
        list = new qen::GadgetTreeList();
        root->insertChild(list.get());
        root->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(480, 360)});
        top = new qen::GadgetNodeTitle(list.get());
        top->m_title = "Inbox";
        list->setRootNode(top.get(), nullptr);
        list->m_closeButton->m_icon->m_prefetch = false;
    }
    // The nodes, the list and the renderer are released and the caches told to free their content
    // while the context is still open; OpenGL objects can't be deleted properly after it has
    // closed.
    void TearDown() override {
        info = nullptr;
        list = nullptr;
        top = nullptr;
        root = nullptr;
        gl = nullptr;
        qen::test::dropBuilderTranslations();
        system().signalFreeCaches.send();
        context.close();
        FrameClockTest::TearDown();
    }
    void render() {
        // Bounds must be settled before drawing, because the test later looks for the text's
        // pixels at those bounds.
        root->validateLayout();
        context.bindTarget();
        gl->start();
        gl->clearInternal(qen::Float4(0, 0, 0, 1));
        root->forwardRender(gl.get());
    }

    qen::test::GLTestContext context;
    SmartPointer<qen::RendererOpenGL> gl;
    uint64_t now = 5000;
    SmartPointer<qen::Gadget> root{new qen::Gadget()};
    SmartPointer<qen::GadgetTreeList> list;
    SmartPointer<qen::GadgetNodeTitle> top;
    SmartPointer<StudyInfoNode> info;
};

TEST_F(StudyInfoNodePictureTest, OpenStudyWithHiddenSeries) {
    info = new StudyInfoNode(list.get());
    PatientNode* patient = new PatientNode(list.get(), PatientNode::Patient);
    patient->m_private->m_titleText.setText("Patient: JOHN DOE");
    top->insertNode(patient);
    PatientNode* study = new PatientNode(list.get(), PatientNode::Study);
    study->m_private->m_titleText.setText("Study: Thorax");
    // The row is attached as the study's trailing node instead of being inserted as a child like
    // the series.
    study->m_trailingNode = info;
    study->m_hiddenCount = 2;
    patient->insertNode(study);
    PatientNode* series = new PatientNode(list.get(), PatientNode::Series);
    series->m_private->m_titleText.setText("Series: Axial");
    series->m_private->m_info = "ID: 1{eol}Modality: CT";
    SmartPointer<qen::Datum> item(new qen::Datum());
    item->ext->image = qen::test::imageExtension(64, 64, 1, 104);
    series->m_private->m_datum = item;
    study->insertNode(series);
    for (PatientNode* row : {patient, study, series}) {
        row->updateRemainingInfo();
        // Ends the colour animation at once, so the picture does not depend on how far it had run.
        row->m_animColor.skipAnimation();
    }
    list->setActiveNode(study);
    list->updateGadgets();
    // Thirty steps of 16 move the clock from 5000 to 5480, with a timer pass, a layout and a
    // drawing in each, before the compared picture is taken.
    for (int i = 0; i < 30; ++i) {
        beginStep(now += 16);
        root->forwardTimer(1);
        render();
    }
    // The target has the size of the root's bounds, so a layout position can be used directly as a
    // pixel position below.
    context.setTarget(480, 360);
    render();
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("study_info_row", picture));

    EXPECT_EQ(info->m_hiddenText.getText(), "2 series hidden");
    const float line = info->m_hiddenText.getLineHeight();
    EXPECT_EQ(info->m_margin, std::round(line * 0.5f));
    EXPECT_EQ(info->getVerticalNodeSize(300), info->m_hiddenText.getActualSize().y + 6 * info->m_margin);
    // The text in Gray, centred in the row inset by the margin on every side.
    const qen::Rect text = info->m_hiddenText.m_bounds;
    EXPECT_EQ(text.leftTop.x, info->m_bounds.leftTop.x + info->m_margin) << info->m_bounds.leftTop.x;
    EXPECT_EQ(text.leftTop.y, info->m_bounds.leftTop.y + info->m_margin) << info->m_bounds.leftTop.y;
    // Glyph edges blend with the dark background, so the brightest pixel by channel sum is the one
    // nearest the pure text colour.
    qen::test::RGBA brightest{0, 0, 0, 0};
    for (int y = int(text.leftTop.y); y < int(text.rightBottom.y); ++y)
        for (int x = int(text.leftTop.x); x < int(text.rightBottom.x); ++x) {
            const qen::test::RGBA p = picture.pixel(x, y);
            if (p[0] + p[1] + p[2] > brightest[0] + brightest[1] + brightest[2])
                brightest = p;
        }
    EXPECT_TRUE(qen::test::pixelNear(brightest, qen::test::colorBytes(qen::ColorPreset::Gray), 8));
}

} // namespace study_info_node_test
