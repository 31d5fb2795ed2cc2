// The tree list drawn by the OpenGL ES renderer against committed goldens, with probes at the
// places and in the colours its rows compute: plain, tappable, favourite and arrow rows on the
// very dark background with their separator lines; edit mode with its markers, one row marked
// and one pressed; a group header pinned over its scrolled children beside a row swiped half
// open that shows its red "delete" strip.
#include "glue-opengl/qenRendererOpenGL.h"

#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "support/qenGLTestFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenTouchDriver.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using qen::Float2;
using qen::Float4;
using qen::GadgetTreeList;
using qen::GadgetTreeListNode;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::RGBA;
using qen::test::RGBAPicture;

// A row of height A showing a white text in its content rectangle.
class TextRow : public GadgetTreeListNode {
public:
    TextRow(GadgetTreeList* list, const char* text)
        : GadgetTreeListNode(list)
        , m_label(new qen::GadgetLabel()) {
        m_label->setContent(text, nullptr);
        m_label->m_text->setHorizontalAlign(qen::TextActor::AlignLeft);
        insertChild(m_label.get());
    }
    void onLayout() override {
        GadgetTreeListNode::onLayout();
        m_label->setBounds(m_contentRect);
        setActualClientBounds(
            Rect{m_bounds.leftTop, Float2(m_bounds.rightBottom.x, m_bounds.leftTop.y + 40)});
    }
    int getFavoriteLevel() override { return m_favorite; }

    SmartPointer<qen::GadgetLabel> m_label;
    int m_favorite = 0;
};

using qen::test::colorBytes;
using qen::test::pixelNear;

class GadgetTreeListOpenGLTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qen::test::useGeneratedFonts(system());
        qen::test::setWidgetTheme(system().getTheme(), {.f = 48, .g = 12});
        beginStep(now);
        list = new GadgetTreeList();
        root->insertChild(list.get());
        // Rows area (21, 68) to (327, 332): 306 wide.
        root->setBounds(rect(0, 0, 360, 400));
        top = new qen::GadgetNodeTitle(list.get());
        list->setRootNode(top.get(), nullptr);
        // Drawn at once rather than in a later step, so the picture is the first frame's.
        list->m_closeButton->m_icon->m_prefetch = false;
    }
    void TearDown() override {
        list = nullptr;
        top = nullptr;
        root = nullptr;
        GLTest::TearDown();
    }
    TextRow* add(const char* text, GadgetTreeListNode* parent = nullptr) {
        TextRow* row = new TextRow(list.get(), text);
        row->m_sortKey = key++;
        (parent ? parent : top.get())->insertNode(row);
        return row;
    }
    void frames(int count, std::initializer_list<qen::test::Finger> fingers = {}) {
        for (int i = 0; i < count; ++i) {
            beginStep(now += 16);
            driver.pass(root.get(), fingers);
            root->forwardTimer(1);
        }
    }
    RGBAPicture draw() {
        setTarget(360, 400);
        beginFrame(Float4(0, 0, 0, 1));
        driver.render(root.get(), renderer.get());
        return context.readPixels();
    }

    uint64_t now = 5000;
    int key = 0;
    SmartPointer<qen::Gadget> root{new qen::Gadget()};
    SmartPointer<GadgetTreeList> list;
    SmartPointer<qen::GadgetNodeTitle> top;
    qen::test::TouchDriver driver;
};

TEST_F(GadgetTreeListOpenGLTest, RowsShowTheirColumnsOnTheDarkBackground) {
    top->m_title = "Rows";
    TextRow* plain = add("Plain");
    plain->m_plain = true;
    TextRow* tappable = add("Tappable");
    tappable->m_tappable = true;
    TextRow* favourite = add("Favourite");
    favourite->m_favoriteMarker = true;
    favourite->m_favorite = 2;
    TextRow* arrow = add("Deeper");
    add("Inside", arrow);
    list->updateGadgets();
    frames(30);
    const RGBAPicture picture = draw();
    EXPECT_TRUE(qen::test::matchesGolden("tree_list_rows", picture));

    // Rows at 68, 109, 150 and 191, each 40 tall below a separator line.
    EXPECT_TRUE(pixelNear(picture.pixel(200, 300), colorBytes(qen::ColorPreset::VeryDarkGray)));
    EXPECT_TRUE(
        pixelNear(picture.pixel(300, 108), colorBytes(qen::ColorPreset::Gray * qen::ColorPreset::Gray)));
    EXPECT_TRUE(
        pixelNear(picture.pixel(300, 190), colorBytes(qen::ColorPreset::Gray * qen::ColorPreset::Gray)));
    // The plain row has no columns: its text starts at the row's left.
    EXPECT_EQ(plain->m_contentRect.leftTop.x, 21);
    EXPECT_EQ(tappable->m_contentRect.leftTop.x, 41);
    EXPECT_EQ(favourite->m_contentRect.leftTop.x, 71);
    EXPECT_EQ(arrow->m_contentRect.rightBottom.x, 327 - 50);
    // The filled star and the arrow are drawn in Primary.
    const RGBA primary = colorBytes(qen::ColorPreset::Primary);
    bool starInk = false, arrowInk = false;
    for (int y = 150; y < 190; ++y)
        for (int x = 21; x < 71; ++x)
            starInk = starInk || pixelNear(picture.pixel(x, y), primary, 12);
    for (int y = 191; y < 231; ++y)
        for (int x = 277; x < 327; ++x)
            arrowInk = arrowInk || pixelNear(picture.pixel(x, y), primary, 12);
    EXPECT_TRUE(starInk);
    EXPECT_TRUE(arrowInk);
}

TEST_F(GadgetTreeListOpenGLTest, EditModeShowsMarkersOneMarkedOnePressed) {
    top->m_title = "Edit";
    TextRow* rows[4];
    const char* names[4] = {"First", "Marked", "Pressed", "Last"};
    for (int i = 0; i < 4; ++i) {
        rows[i] = add(names[i]);
        rows[i]->m_markable = true;
    }
    list->setEditMode(true);
    rows[1]->m_marked = true;
    frames(60);
    frames(1, {{1, Float2(250, 150 + 20)}});
    const RGBAPicture picture = draw();
    EXPECT_TRUE(qen::test::matchesGolden("tree_list_edit_mode", picture));

    // The marker column is 1.25 A wide; the pressed row's highlight covers its bounds.
    EXPECT_EQ(rows[0]->m_contentRect.leftTop.x, 71);
    EXPECT_EQ(rows[2]->m_pressTouch != nullptr, true);
    EXPECT_TRUE(pixelNear(picture.pixel(300, 155), colorBytes(qen::ColorPreset::NotSoDarkGray)));
    EXPECT_TRUE(pixelNear(picture.pixel(300, 75), colorBytes(qen::ColorPreset::VeryDarkGray)));
    // The marked row's marker is drawn in Secondary; the others' in white.
    const RGBA secondary = colorBytes(qen::ColorPreset::Secondary);
    bool marked = false, unmarkedBlue = false;
    for (int y = 109; y < 149; ++y)
        for (int x = 21; x < 71; ++x)
            marked = marked || pixelNear(picture.pixel(x, y), secondary, 12);
    for (int y = 68; y < 108; ++y)
        for (int x = 21; x < 71; ++x)
            unmarkedBlue = unmarkedBlue || pixelNear(picture.pixel(x, y), secondary, 12);
    EXPECT_TRUE(marked);
    EXPECT_FALSE(unmarkedBlue);
}

TEST_F(GadgetTreeListOpenGLTest, AGroupHeaderStaysPinnedOverItsRowsAndASwipedRowShowsItsStrip) {
    top->m_title = "Groups";
    TextRow* group = add("Group");
    group->m_expanded = true;
    TextRow* children[8];
    const char* names[8] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};
    for (int i = 0; i < 8; ++i)
        children[i] = add(names[i], group);
    TextRow* swiped = children[3];
    swiped->m_swipeEnabled = true;
    swiped->m_swipeDeletes = true;
    frames(30);
    // Scrolled by 60: the header's own place would be 8 to 48, so it is pinned at the top.
    top->m_scrollOffset = -60;
    // Half open: 123 of the 246 pixels of an indented row, past 3 A = 120, so the strip is red.
    swiped->m_swipeColor.setWantAnimFactor(0.5f);
    swiped->m_swipeColor.skipAnimation();
    swiped->postLayout();
    const RGBAPicture picture = draw();
    EXPECT_TRUE(qen::test::matchesGolden("tree_list_group_header", picture));

    EXPECT_TRUE(qen::test::rectIs(group->getBounds(), rect(21, 68, 327, 108)));
    // The header: DarkGray over its top three quarters, drawn over the rows beneath it.
    EXPECT_TRUE(pixelNear(picture.pixel(300, 70), colorBytes(qen::ColorPreset::DarkGray)));
    EXPECT_TRUE(pixelNear(picture.pixel(300, 97), colorBytes(qen::ColorPreset::DarkGray)));
    // The fourth child: separator and row from 171; shifted right by 123, its strip before it.
    EXPECT_TRUE(qen::test::rectIs(swiped->getBounds(), rect(81 + 123, 172, 327 + 123, 212)));
    EXPECT_TRUE(qen::test::rectIs(swiped->m_swipeRect, rect(81, 172, 204, 212)));
    EXPECT_TRUE(pixelNear(picture.pixel(84, 175), colorBytes(qen::ColorPreset::WhiteRed)));
    EXPECT_TRUE(pixelNear(picture.pixel(200, 209), colorBytes(qen::ColorPreset::WhiteRed)));
}

} // namespace
