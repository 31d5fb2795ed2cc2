// Labels, buttons and the help bubble drawn by the OpenGL ES renderer through the gadget tree,
// against committed goldens, with probes at the places their layouts compute: icons beside and
// below their texts and a badge bubble; a pressed button's colours beside a normal one; the help
// bubble below a wide control with the control outlined.
#include "glue-opengl/qenRendererOpenGL.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetHelp.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenLayoutLinear.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenSprite.h"
#include "support/qenGLTestFixture.h"
#include "support/qenTouchDriver.h"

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
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::Theme* theme = system().getTheme();
        theme->m_fontSmall = system().getFont("font-tahoma-12");
        theme->m_fontMedium = system().getFont("font-tahoma-16");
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

} // namespace
