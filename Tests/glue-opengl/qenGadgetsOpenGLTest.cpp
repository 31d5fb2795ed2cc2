// Labels, buttons and the help bubble drawn by the OpenGL ES renderer through the gadget tree,
// against committed goldens, with probes at the places their layouts compute: icons beside and
// below their texts and a badge bubble; a pressed button's colours beside a normal one; the help
// bubble below a wide control with the control outlined; text fields showing a hint, an editing
// hint, stars and the clear button; tool bars as a row and as a column; scrollbar thumbs.
#include "glue-opengl/qenRendererOpenGL.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetHelp.h"
#include "core/gui/qenGadgetInteractiveScrollbar.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetToolBar.h"
#include "core/gui/qenLayoutLinear.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenSprite.h"
#include "support/qenGLTestFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenTouchDriver.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::Gadget;
using qen::GadgetButton;
using qen::GadgetLabel;
using qen::Rect;
using qen::SmartPointer;
using qen::Sprite;
using qen::test::rectIs;
using qen::test::RGBA;
using qen::test::RGBAPicture;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

const RGBA Black{0, 0, 0, 255};

// The brightest pixel by red inside a box: where a text's ink is fullest.
RGBA brightestIn(const RGBAPicture& picture, const Rect& box) {
    RGBA best{0, 0, 0, 0};
    for (int y = int(box.leftTop.y); y < int(box.rightBottom.y); ++y)
        for (int x = int(box.leftTop.x); x < int(box.rightBottom.x); ++x)
            if (picture.pixel(x, y)[0] > best[0])
                best = picture.pixel(x, y);
    return best;
}

class GadgetsOpenGLTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qen::test::useGeneratedFonts(system());
        qen::Theme* theme = system().getTheme();
        theme->m_sizeA = 16;
        theme->m_sizeE = 8;
        theme->m_pixelScale = 1;
        beginStep(1000);
    }

    // A solid opaque sprite of one colour.
    SmartPointer<Sprite> solid(const RGBA& c) {
        std::vector<unsigned char> pixels(8 * 8 * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(c[i % 4]);
        return Sprite::createFromExternal(8, 8, 204, pixels.data());
    }

    void render(Gadget* root, int width, int height) {
        setTarget(width, height);
        beginFrame(Float4(0, 0, 0, 1));
        root->forwardRender(renderer.get());
    }
};

TEST_F(GadgetsOpenGLTest, LabelLayoutsPlaceIconsTextsAndBadge) {
    SmartPointer<Sprite> red = solid({255, 0, 0, 255});
    std::vector<SmartPointer<GadgetLabel>> labels;
    auto add = [&](int layout, const char* text, bool icon, const Rect& bounds) {
        GadgetLabel* label = new GadgetLabel();
        labels.push_back(label);
        label->setContent(text, icon ? red.get() : nullptr);
        label->setFrontLayout(GadgetLabel::Layout(layout));
        // Drawn at once rather than in a later step, so the picture is the first frame's.
        label->m_icon->m_prefetch = false;
        label->setBounds(bounds);
        return label;
    };
    GadgetLabel* wide = add(3, "OK", true, rect(4, 4, 104, 44));
    GadgetLabel* tall = add(3, "Up", true, rect(110, 4, 150, 96));
    GadgetLabel* badged = add(1, nullptr, false, rect(156, 4, 196, 44));
    badged->setBadgeText("3");
    setTarget(200, 100);
    beginFrame(Float4(0, 0, 0, 1));
    for (const SmartPointer<GadgetLabel>& label : labels)
        label->forwardRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("label_layouts", picture));

    // Layout 3, wide: the icon is the left 40 × 40 square, the text the remaining 60 pixels.
    EXPECT_TRUE(wide->m_icon->m_bounds.leftTop == Float2(4, 4));
    EXPECT_EQ(picture.pixel(24, 24), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(picture.pixel(45, 24), Black);
    const RGBA wideInk = brightestIn(picture, rect(44, 4, 104, 44));
    EXPECT_GT(wideInk[0], 200);
    EXPECT_EQ(wideInk[0], wideInk[2]); // white text
    // Layout 3, tall: the icon is the bottom 40 × 40 square, the text above it.
    EXPECT_EQ(picture.pixel(130, 76), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(picture.pixel(130, 55), Black);
    EXPECT_GT(brightestIn(picture, rect(110, 4, 150, 56))[1], 200);
    EXPECT_TRUE(tall->m_text->m_bounds.rightBottom == Float2(150, 56));
    // The badge bubble: the filled white border tinted with the badge's red around the digit.
    const Rect bubble = badged->m_badge->m_bounds;
    EXPECT_GE(bubble.width(), bubble.height());
    const RGBA inBubble =
        picture.pixel(int(bubble.leftTop.x) + 3, int((bubble.leftTop.y + bubble.rightBottom.y) / 2));
    EXPECT_LE(qen::test::largestDifference(inBubble, RGBA{245, 72, 15, 255}), 3);
    EXPECT_EQ(picture.pixel(int(bubble.leftTop.x) - 1, int((bubble.leftTop.y + bubble.rightBottom.y) / 2)),
              Black);
}

TEST_F(GadgetsOpenGLTest, PressedButtonShowsTheSelectedColours) {
    SmartPointer<Gadget> root(new Gadget());
    SmartPointer<qen::LayoutLinear> row(new qen::LayoutLinear());
    row->m_spacing = 8;
    root->setLayout(row.get());
    root->setBounds(rect(4, 4, 196, 44));
    SmartPointer<GadgetButton> normal(GadgetButton::create("Press", nullptr));
    SmartPointer<GadgetButton> pressed(GadgetButton::create("Press", nullptr));
    for (GadgetButton* b : {normal.get(), pressed.get()}) {
        b->setLayoutHintSize(Float2(90, 40));
        root->insertChild(b);
    }
    qen::test::TouchDriver driver;
    beginStep(1016);
    driver.pass(root.get(), {{1, Float2(150, 24)}});
    ASSERT_FALSE(normal->m_selected);
    ASSERT_TRUE(pressed->m_selected);
    render(root.get(), 200, 48);
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("button_pressed", picture));
    driver.pass(root.get(), {});

    // Laid out side by side: 4..94 and 102..192.
    EXPECT_TRUE(pressed->getBounds().leftTop == Float2(102, 4));
    // The border's dark middle, tinted by the back colour: white, and 0.75 when pressed.
    const RGBA normalBack = picture.pixel(10, 10);
    const RGBA pressedBack = picture.pixel(108, 10);
    EXPECT_GT(normalBack[0], 0);
    EXPECT_NEAR(pressedBack[0], normalBack[0] * 0.75, 2);
    // The text's ink: white, and the primary colour (0.96, 0.5686, 0.1176) when pressed.
    const RGBA normalInk = brightestIn(picture, rect(4, 4, 94, 44));
    const RGBA pressedInk = brightestIn(picture, rect(102, 4, 192, 44));
    EXPECT_GT(normalInk[0], 200);
    EXPECT_NEAR(normalInk[1], normalInk[0], 2);
    EXPECT_GT(pressedInk[0], 200);
    EXPECT_NEAR(double(pressedInk[1]) / pressedInk[0], 0.5686 / 0.96, 0.03);
    EXPECT_NEAR(double(pressedInk[2]) / pressedInk[0], 0.1176 / 0.96, 0.03);
}

TEST_F(GadgetsOpenGLTest, HelpBubbleSitsBelowAWideControlAndOutlinesIt) {
    SmartPointer<Gadget> root(new Gadget());
    root->setBounds(rect(0, 0, 240, 120));
    // The control draws nothing itself; the bubble outlines it.
    SmartPointer<Gadget> control(new Gadget());
    control->setBounds(rect(60, 4, 180, 28));
    SmartPointer<qen::GadgetHelp> help(new qen::GadgetHelp());
    help->setLayer(24);
    help->m_interactive = true;
    root->insertChild(help.get());
    help->m_text->setText("Hold a control to see this");
    help->trackGadget(control.get());
    render(root.get(), 240, 120);
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("help_bubble", picture));

    // Below the wide control, left edges aligned, 2 pixels apart.
    const Rect b = help->m_bubbleRect;
    EXPECT_TRUE(b.leftTop == Float2(60, 30));
    // Inside the margin of 4: the bright border's middle tinted gray.
    const RGBA inside = picture.pixel(int(b.leftTop.x) + 5, int(b.rightBottom.y) - 2);
    EXPECT_GT(inside[0], 40);
    EXPECT_EQ(inside[0], inside[1]);
    EXPECT_EQ(inside[1], inside[2]);
    EXPECT_EQ(picture.pixel(int(b.rightBottom.x) + 1, int(b.leftTop.y) + 10), Black);
    EXPECT_EQ(picture.pixel(int(b.leftTop.x) + 10, int(b.rightBottom.y) + 1), Black);
    // The outline in the primary colour along the control's left edge, nothing inside it.
    RGBA edge{0, 0, 0, 0};
    for (int x = 60; x < 64; ++x)
        if (picture.pixel(x, 16)[0] > edge[0])
            edge = picture.pixel(x, 16);
    EXPECT_GT(edge[0], 90); // a thin anti-aliased line
    EXPECT_NEAR(double(edge[1]) / edge[0], 0.5686 / 0.96, 0.05);
    EXPECT_EQ(picture.pixel(120, 16), Black);
}

// Largest channel value per channel inside a box: what a text's ink looks like at its fullest.
RGBA inkIn(const RGBAPicture& picture, const Rect& box) {
    RGBA best{0, 0, 0, 0};
    for (int y = int(box.leftTop.y); y < int(box.rightBottom.y); ++y)
        for (int x = int(box.leftTop.x); x < int(box.rightBottom.x); ++x)
            for (int c = 0; c < 3; ++c)
                best[c] = std::max(best[c], picture.pixel(x, y)[c]);
    return best;
}

TEST_F(GadgetsOpenGLTest, TextFieldStatesShowHintsStarsAndTheClearButton) {
    qen::Theme* theme = system().getTheme();
    theme->m_sizeD = 4;
    theme->m_sizeG = 4;
    std::vector<SmartPointer<qen::GadgetTextField>> fields;
    auto add = [&](float top) {
        qen::GadgetTextField* field = new qen::GadgetTextField();
        fields.push_back(field);
        field->setBounds(rect(4, top, 236, top + 36));
        field->m_clearButton->m_icon->m_prefetch = false;
        return field;
    };
    qen::GadgetTextField* hint = add(4);
    hint->m_hintText = "Name";
    qen::GadgetTextField* editingHint = add(44);
    editingHint->m_hintText = "Name";
    editingHint->m_hintTextEditing = "Type here";
    qen::GadgetTextField* masked = add(84);
    masked->m_keyboardType = 2;
    masked->setText("abc");
    qen::GadgetTextField* clearable = add(124);
    clearable->setText("abc");
    // The clear button fades in while the field has the keyboard.
    clearable->showKeyboard();
    for (int i = 0; i < 60; ++i) {
        beginStep(1000 + 16 * (i + 1));
        clearable->forwardTimer(1);
    }
    ASSERT_EQ(clearable->m_clearButton->m_animColor.getClampedAnimFactor(), 1.0f);

    setTarget(240, 164);
    beginFrame(Float4(0, 0, 0, 1));
    hint->forwardRender(renderer.get());
    masked->forwardRender(renderer.get());
    editingHint->showKeyboard();
    editingHint->forwardRender(renderer.get());
    clearable->showKeyboard();
    clearable->forwardRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("text_field_states", picture));

    // The hint: gray ink (0.5 of white, equal channels) in the middle of the field.
    const RGBA gray = inkIn(picture, rect(90, 10, 150, 34));
    EXPECT_NEAR(gray[0], 128, 12);
    EXPECT_EQ(gray[0], gray[1]);
    EXPECT_EQ(gray[1], gray[2]);
    // The editing hint in the secondary colour (0.045, 0.489, 1): blue strongest, red faint.
    const RGBA blue = inkIn(picture, rect(60, 50, 180, 74));
    EXPECT_GT(blue[2], 200);
    EXPECT_NEAR(double(blue[1]) / blue[2], 0.489, 0.06);
    EXPECT_LT(blue[0], 40);
    // Three white stars at the left of the masked field, nothing after them.
    const Rect starBox = masked->m_textActor->m_bounds;
    EXPECT_GT(inkIn(picture, rect(starBox.leftTop.x, 90, starBox.leftTop.x + 30, 114))[1], 200);
    EXPECT_EQ(masked->m_textActor->getText(), "***");
    // The clear button's gray icon in its square at the right, the text making room for it.
    const Rect button = clearable->m_clearButton->getBounds();
    EXPECT_TRUE(button.rightBottom.x == 234 && button.width() == 32);
    const RGBA icon = inkIn(picture, button);
    EXPECT_NEAR(icon[0], 128, 16);
    EXPECT_EQ(icon[0], icon[2]);
    EXPECT_LE(clearable->m_textActor->m_bounds.rightBottom.x, button.leftTop.x);
}

TEST_F(GadgetsOpenGLTest, ToolBarsTurnByShape) {
    qen::Theme* theme = system().getTheme();
    theme->m_sizeB = 4;
    theme->m_sizeF = 20; // inset 2
    system().processFramebufferSizeChange(240, 240);
    SmartPointer<Sprite> red = solid({255, 0, 0, 255});
    SmartPointer<Sprite> green = solid({0, 255, 0, 255});
    std::vector<SmartPointer<qen::GadgetToolBar>> bars;
    auto bar = [&](const Rect& bounds) {
        qen::GadgetToolBar* b = new qen::GadgetToolBar();
        bars.push_back(b);
        for (int i = 0; i < 2; ++i) {
            GadgetButton* button = GadgetButton::create(red.get());
            button->m_icon->m_prefetch = false;
            b->m_first.insertChild(button);
        }
        GadgetButton* last = GadgetButton::create(green.get());
        last->m_icon->m_prefetch = false;
        b->m_second.insertChild(last);
        SmartPointer<GadgetLabel> title(new GadgetLabel());
        title->setContent("Bar", nullptr);
        b->m_middle = title;
        b->setBounds(bounds);
        return b;
    };
    qen::GadgetToolBar* row = bar(rect(0, 220, 240, 240));    // at the bottom, full width
    qen::GadgetToolBar* column = bar(rect(220, 0, 240, 220)); // at the right edge
    render(row, 240, 240);
    column->forwardRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("toolbar_orientations", picture));

    EXPECT_EQ(row->m_background.m_borderMask, qen::RectActor::MaskTop);
    EXPECT_EQ(column->m_background.m_borderMask, qen::RectActor::MaskLeft);
    // Row: red icons from the left (2..18, 22..38), green at the right end (222..238).
    EXPECT_GT(picture.pixel(10, 230)[0], 200);
    EXPECT_GT(picture.pixel(30, 230)[0], 200);
    EXPECT_GT(picture.pixel(230, 230)[1], 200);
    EXPECT_LT(picture.pixel(230, 230)[0], 60);
    // Column: red from the top, green at the bottom end.
    EXPECT_GT(picture.pixel(230, 10)[0], 200);
    EXPECT_GT(picture.pixel(230, 30)[0], 200);
    EXPECT_GT(picture.pixel(230, 210)[1], 200);
    // The middle gadgets fill the gaps: the title between the groups.
    EXPECT_TRUE(row->m_middle->getBounds().leftTop == Float2(42, 222));
    EXPECT_TRUE(column->m_middle->getBounds().leftTop == Float2(222, 42));
    EXPECT_GT(inkIn(picture, rect(100, 222, 160, 238))[0], 150);
}

TEST_F(GadgetsOpenGLTest, ScrollbarThumbsShowTheirWindow) {
    qen::Theme* theme = system().getTheme();
    theme->m_sizeG = 8;
    theme->m_pixelScale = 2;
    theme->m_sizeC = 24;
    std::vector<SmartPointer<qen::GadgetInteractiveScrollbar>> bars;
    // Only the wide bar shows its track; the thumb's half-white would vanish on it.
    auto bar = [&](const Rect& bounds, bool horizontal, float start, float end) {
        qen::GadgetInteractiveScrollbar* b = new qen::GadgetInteractiveScrollbar();
        bars.push_back(b);
        b->setHorizontal(horizontal);
        b->m_trackActor.m_visible = horizontal;
        b->m_alwaysVisible = true;
        b->setBounds(bounds);
        b->setPosition(100, start, end);
        return b;
    };
    qen::GadgetInteractiveScrollbar* tall = bar(rect(100, 8, 112, 152), false, 25, 50);
    qen::GadgetInteractiveScrollbar* wide = bar(rect(8, 140, 92, 152), true, 0, 1);
    qen::GadgetInteractiveScrollbar* labelled = bar(rect(150, 8, 162, 152), false, 90, 100);
    labelled->m_label->setText("12");
    labelled->m_label->m_visible = true;
    labelled->m_label->setHorizontalAlign(qen::TextActor::AlignLeft);
    labelled->m_labelBackground->m_visible = true;
    setTarget(200, 160);
    // The first render sets the fades' targets; the pictures show them reached.
    for (int pass = 0; pass < 2; ++pass) {
        beginFrame(Float4(0, 0, 0, 1));
        for (auto& b : bars) {
            b->forwardRender(renderer.get());
            b->m_fadeColor.skipAnimation();
            b->m_labelColor.skipAnimation();
        }
    }
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("scrollbar_thumb", picture));

    // The tall bar's thumb covers a quarter of the track from its first quarter: drawn from
    // 8 + 36 + 2 to 8 + 72 - 2 on the middle column, nothing beyond it.
    EXPECT_TRUE(rectIs(tall->m_thumbActor.m_bounds, rect(104, 46, 108, 78)));
    EXPECT_GT(picture.pixel(106, 62)[0], 100);
    EXPECT_EQ(picture.pixel(106, 62)[0], picture.pixel(106, 62)[2]);
    EXPECT_EQ(picture.pixel(106, 100), Black);
    EXPECT_EQ(picture.pixel(106, 30), Black);
    // The wide bar's thumb keeps its minimum length (G + 2p = 12, drawn 8) at the left end, on
    // its track (8 high around y 146, white).
    EXPECT_TRUE(rectIs(wide->m_thumbActor.m_bounds, rect(10, 144, 18, 148)));
    EXPECT_EQ(picture.pixel(60, 146), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(picture.pixel(60, 141), Black);
    // Left-aligned, the label sits left of the thumb on its dark background, which ends where
    // the thumb begins.
    const Rect back = labelled->m_labelBackground->m_bounds;
    EXPECT_FLOAT_EQ(back.rightBottom.x, labelled->m_thumbActor.m_bounds.leftTop.x);
    EXPECT_GT(inkIn(picture, back)[0], 150);
}

} // namespace
