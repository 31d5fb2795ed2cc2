// The drop-down list, the menu and the text editor drawn by the OpenGL ES renderer through the
// gadget tree on a framebuffer of 640 × 960 (A 40, B 8, D 8, pixel scale 1), against committed
// goldens, with probes at the places their layouts compute: the separator strip of (0.25, 0.25,
// 0.25) between a field and its list below or above it; the menu's dark gray panel beside a tool
// button outlined in the primary colour; the editor's text area darkening what lies beneath by
// half, with the cursor on the second of three lines.
#include "glue-opengl/qenRendererOpenGL.h"

#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetMenu.h"
#include "core/gui/qenGadgetTextEditor.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenApplication.h"
#include "support/qenGLTestFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenTouchDriver.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace {

using qen::Float2;
using qen::Float4;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::RGBA;
using qen::test::RGBAPicture;

constexpr int W = 640, H = 960;

using qen::test::colorBytes;
using qen::test::pixelNear;

class PopupsOpenGLTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qen::test::useGeneratedFonts(system());
        qen::test::setWidgetTheme(system().getTheme(), {.g = 12});
        system().framebufferWidth = W;
        system().framebufferHeight = H;
        beginStep(now);
        root->setBounds(rect(0, 0, W, H));
    }
    void TearDown() override {
        if (system().getApplication())
            system().getApplication()->setDropdownGadget(nullptr);
        root = nullptr;
        GLTest::TearDown();
    }
    template <class T>
    T* pin(T* gadget, const Rect& at, int layer = 0) {
        SmartPointer<qen::test::PinnedHolder> holder(new qen::test::PinnedHolder(at));
        holder->setLayer(layer);
        holder->insertChild(gadget);
        root->insertChild(holder.get());
        return gadget;
    }
    void frames(int count, std::initializer_list<qen::test::Finger> fingers = {}) {
        for (int i = 0; i < count; ++i) {
            beginStep(now += 16);
            driver.pass(root.get(), fingers);
            root->forwardTimer(1);
        }
    }
    void tap(Float2 at) {
        frames(1, {{finger, at}});
        frames(1);
        ++finger;
        now += 1000;
    }
    // Draws the tree onto the target, cleared to `background` unless `keep`.
    void draw(const Float4& background, bool keep = false) {
        if (!keep) {
            setTarget(W, H);
            beginFrame(background);
        } else {
            context.bindTarget();
            renderer->start();
        }
        driver.render(root.get(), renderer.get());
    }

    uint64_t now = 5000;
    uintptr_t finger = 1;
    SmartPointer<qen::Gadget> root{new qen::Gadget()};
    qen::test::TouchDriver driver;
};

TEST_F(PopupsOpenGLTest, DropdownOpensBelowAFieldNearTheTopAndAboveOneNearTheBottom) {
    SmartPointer<qen::GadgetDropdown> dropdown(new qen::GadgetDropdown());
    dropdown->setLayer(24);
    dropdown->setActiveSkipAnim(false);
    root->insertChild(dropdown.get());
    system().getApplication()->setDropdownGadget(dropdown.get());

    qen::Vector<qen::String> servers;
    for (const char* s : {"server.example.org", "", "10.0.0.7:4433", "backup.example.org"})
        servers.push_back(s);
    const Rect topField = rect(40, 80, 440, 120), bottomField = rect(200, 820, 600, 860);
    qen::GadgetTextField* high = pin(new qen::GadgetTextField(), topField);
    qen::GadgetTextField* low = pin(new qen::GadgetTextField(), bottomField);
    for (qen::GadgetTextField* field : {high, low}) {
        field->setDropdownContents(servers);
        field->m_dropdownButton->m_icon->m_prefetch = false;
    }
    high->setText("server.example.org");
    low->setText("10.0.0.7:4433");
    frames(60);

    // The top field's list, drawn; then the bottom one's over the same picture (the one list
    // serves one field at a time).
    tap((high->m_dropdownButton->getBounds().leftTop + high->m_dropdownButton->getBounds().rightBottom) *
        0.5f);
    ASSERT_TRUE(dropdown->isActive());
    frames(60);
    ASSERT_EQ(dropdown->m_panel->m_borderMask, 1);
    const Rect belowSeparator = dropdown->m_separator->m_bounds;
    const Rect belowList = dropdown->m_list->getBounds();
    draw(Float4(0, 0, 0, 1));
    // Read now: the upper field is drawn again over its separator strip below.
    const RGBA belowStrip =
        context.readPixels().pixel(int(belowList.leftTop.x) + 60, int(belowSeparator.leftTop.y));

    low->slotShowDropdown();
    frames(60);
    ASSERT_EQ(dropdown->m_panel->m_borderMask, 2);
    const Rect aboveSeparator = dropdown->m_separator->m_bounds;
    const Rect aboveList = dropdown->m_list->getBounds();
    // Only the lower field's popup again: the upper list stays from the first drawing.
    dropdown->setActiveSkipAnim(true);
    draw(Float4(0, 0, 0, 1), true);
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("dropdown_below_above", picture));

    // The separators: from the upper field's bottom (less B/2) one pixel down, and from the lower
    // field's top (less B/2) one pixel up.
    EXPECT_EQ(belowSeparator.leftTop.y, topField.rightBottom.y - 4);
    EXPECT_EQ(belowSeparator.height(), 1);
    EXPECT_EQ(aboveSeparator.rightBottom.y, bottomField.leftTop.y + 4);
    const RGBA separator = colorBytes(Float4(0.25f, 0.25f, 0.25f, 1));
    EXPECT_TRUE(pixelNear(belowStrip, separator));
    EXPECT_TRUE(
        pixelNear(picture.pixel(int(aboveList.leftTop.x) + 60, int(aboveSeparator.leftTop.y)), separator));
    // Seven units wide at least, shifted by A and B/2; three rows and the clearing row below.
    EXPECT_EQ(belowList.leftTop.x, topField.leftTop.x + 40);
    EXPECT_EQ(belowList.rightBottom.x, topField.rightBottom.x - 40 + 4);
    EXPECT_EQ(aboveList.rightBottom.y, bottomField.leftTop.y + 4 - 1);
    EXPECT_GT(belowList.height(), 4 * 40);
}

TEST_F(PopupsOpenGLTest, MenuRowsBesideATrackedButtonWithItsOutline) {
    SmartPointer<qen::GadgetMenu> menu(new qen::GadgetMenu());
    menu->setActiveSkipAnim(false);
    menu->setLayer(6);
    root->insertChild(menu.get());
    qen::GadgetButton* tool = pin(new qen::GadgetButton(), rect(20, 860, 620, 940));
    tool->setContent("Tools", nullptr);

    menu->addTitle(0, "Measure");
    // Drawn at once rather than in a later step, so the picture is the first frame's.
    for (qen::GadgetButton* entry : {menu->addEntry(1, "Zoom", "icon-magnifyglass.png", "help-zoom"),
                                     menu->addEntry(1, "List", "icon-list.png", nullptr),
                                     menu->addEntry(2, "Favourite", "icon-star-filled.png", nullptr)})
        entry->m_icon->m_prefetch = false;
    menu->trackGadget(tool);
    menu->setActive(true);
    frames(60);
    draw(Float4(0, 0, 0, 1));
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("menu_rows", picture));

    // The panel sits above the wide button, a gap of 1.5 pixels away, on the DarkGray fill.
    const Rect panel = menu->m_panel->m_bounds;
    EXPECT_FLOAT_EQ(panel.rightBottom.y, 860 - 1.5f);
    EXPECT_TRUE(pixelNear(picture.pixel(int(panel.rightBottom.x) - 12, int(panel.leftTop.y) + 30),
                          colorBytes(qen::ColorPreset::DarkGray)));
    // The outline in the primary colour on the button's top edge.
    RGBA outline{0, 0, 0, 0};
    for (int y = 858; y < 866; ++y)
        if (picture.pixel(320, y)[0] > outline[0])
            outline = picture.pixel(320, y);
    EXPECT_TRUE(pixelNear(outline, colorBytes(qen::ColorPreset::Primary), 40));
    EXPECT_GT(outline[0], outline[1]);
    EXPECT_GT(outline[1], outline[2]);
}

TEST_F(PopupsOpenGLTest, TextEditorShowsThreeLinesWithTheCursorOnTheSecond) {
    qen::GadgetTextEditor* editor = pin(new qen::GadgetTextEditor(), rect(60, 100, 580, 300));
    editor->setText("First line of the report\nSecond line, being edited\nThird line");
    editor->showKeyboard();
    // The cursor after "Second".
    editor->processKeyboardSelection(qen::IVec2<int>(31, 31));
    frames(2);
    const Float4 background(0.4f, 0.6f, 0.8f, 1);
    // The editor's own layers without the darkened text area, for the probe below.
    editor->m_textArea->m_visible = false;
    draw(background);
    const RGBAPicture without = context.readPixels();
    editor->m_textArea->m_visible = true;
    draw(background);
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("text_editor_multiline", picture));
    system().hideKeyboard(editor);

    EXPECT_EQ(editor->m_textGadget->m_text->m_lines.size(), 3u);
    // The cursor on the second line: its top one line height below the text's top.
    const Rect cursor = editor->m_textGadget->m_text->getCursorBounds();
    const float line = editor->m_textGadget->m_text->getLineHeight();
    const float top = editor->m_textGadget->m_layoutBounds.leftTop.y;
    EXPECT_NEAR((cursor.leftTop.y + cursor.rightBottom.y) / 2, top + 1.5f * line, line / 2);
    // Black at half alpha over what lies beneath, below the text.
    const Rect area = editor->m_textArea->m_bounds;
    const int x = int(area.rightBottom.x) - 20, y = int(area.rightBottom.y) - 10;
    const RGBA beneath = without.pixel(x, y);
    const RGBA darkened = picture.pixel(x, y);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(darkened[c], beneath[c] / 2.0, 1.0) << c;
}

} // namespace
