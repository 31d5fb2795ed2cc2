// The wheel, progress bar, notification banner, oscilloscope, about dialog and a change-log card
// drawn by the OpenGL ES renderer through the gadget tree, against committed goldens, with
// probes at the places their layouts compute: the wheel's primary centre mark, the progress
// fill's blend at 49 %, the banner's grey panel hanging centred from the top, the oscilloscope's
// bars and bright-grey centre line, the about dialog's veil (black at 0.75) and panel, and the
// card's black box in its white frame.
#include "glue-opengl/qenRendererOpenGL.h"

#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetChangelog.h"
#include "core/gui/qenGadgetFeature.h"
#include "core/gui/qenGadgetNotification.h"
#include "core/gui/qenGadgetOscilloscope.h"
#include "core/gui/qenGadgetProgressBar.h"
#include "core/gui/qenGadgetWheel.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenNotification.h"
#include "support/qenGLTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::Gadget;
using qen::Rect;
using qen::SmartPointer;
using qen::test::RGBA;
using qen::test::RGBAPicture;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

const RGBA Black{0, 0, 0, 255};

// A colour as the framebuffer stores it.
RGBA bytes(const Float4& c) {
    return {int(std::lround(c.x * 255)), int(std::lround(c.y * 255)), int(std::lround(c.z * 255)), 255};
}

// The largest difference of red, green and blue (the target's alpha records the blending too).
int colourDifference(const RGBA& a, const RGBA& b) {
    return qen::test::largestDifference({a[0], a[1], a[2], 0}, {b[0], b[1], b[2], 0});
}

class WidgetsOpenGLTest : public qen::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qen::test::useGeneratedFonts(system());
        system().getTheme()->m_fontLarge = system().getFont("font-tahoma-20");
        qen::test::setWidgetTheme(system().getTheme());
        beginStep(1000);
    }

    RGBAPicture render(Gadget* g, int width, int height, const Float4& background = Float4(0, 0, 0, 1)) {
        setTarget(width, height);
        beginFrame(background);
        g->forwardRender(renderer.get());
        return context.readPixels();
    }
};

TEST_F(WidgetsOpenGLTest, WheelAtPhaseZero) {
    SmartPointer<qen::GadgetWheel> wheel(new qen::GadgetWheel());
    wheel->setBounds(rect(0, 0, 360, 60));
    const RGBAPicture picture = render(wheel.get(), 360, 60);
    EXPECT_TRUE(qen::test::matchesGolden("wheel", picture));
    // Strip (0, 20)–(340, 60); drum (40, 25)–(300, 55), its centre at x 170.
    ASSERT_TRUE(wheel->m_horizontal);
    EXPECT_LE(colourDifference(picture.pixel(170, 40), bytes(qen::ColorPreset::Primary)), 6);
    // Beyond the strip nothing is drawn.
    EXPECT_EQ(picture.pixel(350, 40), Black);
    EXPECT_EQ(picture.pixel(170, 10), Black);
    // Lines are white, fading towards the drum's ends.
    int brightest = 0, nearEnd = 0;
    for (int x = 180; x < 200; ++x)
        brightest = std::max(brightest, picture.pixel(x, 40)[1]);
    for (int x = 42; x < 50; ++x)
        nearEnd = std::max(nearEnd, picture.pixel(x, 40)[1]);
    EXPECT_GT(brightest, 200);
    EXPECT_LT(nearEnd, brightest);
}

TEST_F(WidgetsOpenGLTest, ProgressBarAt49Percent) {
    SmartPointer<qen::GadgetProgressBar> bar(new qen::GadgetProgressBar());
    bar->m_emptyColor = qen::ColorPreset::Red;
    bar->m_fullColor = qen::ColorPreset::Blue;
    bar->setBounds(rect(0, 0, 200, 40));
    bar->validateLayout();
    bar->setValue(49);
    const RGBAPicture picture = render(bar.get(), 200, 40);
    EXPECT_TRUE(qen::test::matchesGolden("progress_bar", picture));
    // The fill (5, 5)–(98.1, 35): 0.51 red and 0.49 blue on the white border's middle.
    EXPECT_LE(colourDifference(picture.pixel(20, 12), RGBA{130, 0, 125, 255}), 3);
    // The track beyond it in the not-so-dark grey.
    EXPECT_LE(colourDifference(picture.pixel(160, 12), bytes(qen::ColorPreset::NotSoDarkGray)), 3);
    // The white percentage in the middle.
    int ink = 0;
    for (int y = 12; y < 28; ++y)
        for (int x = 85; x < 115; ++x)
            ink = std::max(ink, picture.pixel(x, y)[1]);
    EXPECT_GT(ink, 200);
}

TEST_F(WidgetsOpenGLTest, BannerHangsCentredFromTheTop) {
    SmartPointer<qen::GadgetNotification> banner(new qen::GadgetNotification());
    banner->setBounds(rect(0, 0, 400, 100));
    SmartPointer<qen::Notification> n(new qen::Notification());
    n->title = "Dr. Weber";
    n->message = "CT thorax is ready";
    banner->notifyUser(n.get());
    banner->m_animColor.skipAnimation();
    banner->m_closeButton->m_icon->m_prefetch = false;
    const RGBAPicture picture = render(banner.get(), 400, 100);
    EXPECT_TRUE(qen::test::matchesGolden("banner", picture));
    const Rect& b = banner->m_touchRect;
    EXPECT_NEAR((b.leftTop.x + b.rightBottom.x) / 2, 200, 1e-3);
    EXPECT_EQ(b.leftTop.y, 0);
    // Grey inside the panel in the text's left margin, black beside and below it.
    const RGBA inside = picture.pixel(int(b.leftTop.x) + 4, int(b.rightBottom.y) / 2);
    EXPECT_GT(inside[0], 40);
    EXPECT_EQ(inside[0], inside[1]);
    EXPECT_EQ(picture.pixel(int(b.leftTop.x) - 2, 20), Black);
    EXPECT_EQ(picture.pixel(200, int(b.rightBottom.y) + 2), Black);
}

TEST_F(WidgetsOpenGLTest, OscilloscopeAfterAKnownScript) {
    SmartPointer<qen::GadgetOscilloscope> scope(new qen::GadgetOscilloscope());
    scope->setBounds(rect(0, 0, 960, 100));
    scope->m_sampleRate = 16000;
    scope->clearBuffer();
    scope->onTimer(1);
    // 120 columns of 25 ms: a silent one every tenth, otherwise a rising left channel and a
    // falling right one.
    std::vector<int16_t> frames;
    for (int column = 0; column < 120; ++column) {
        const bool silent = column % 10 == 0;
        const int16_t left = silent ? 0 : int16_t(column * 270);
        const int16_t right = silent ? 0 : int16_t(-(120 - column) * 270);
        for (int i = 0; i < 400; ++i) {
            frames.push_back(left);
            frames.push_back(right);
        }
    }
    scope->fillBuffer(123, reinterpret_cast<const unsigned char*>(frames.data()),
                      unsigned(frames.size() / 2));
    beginStep(1000 + 3000);
    scope->onTimer(1);
    ASSERT_EQ(scope->m_columns.size(), 120u);
    const RGBAPicture picture = render(scope.get(), 960, 100);
    EXPECT_TRUE(qen::test::matchesGolden("oscilloscope", picture));
    // Column 10 is silent: only the bright-grey centre line at y 50.
    int line = 0;
    for (int y = 48; y < 53; ++y)
        line = std::max(line, picture.pixel(84, y)[0]);
    EXPECT_NEAR(line, 191, 2);
    EXPECT_EQ(picture.pixel(84, 30), Black);
    // Column 65, 8 px wide from x 520: left level 255 √(17550/32768) = 186 reaches up to
    // 1 + 98 × (0.5 − 186/510) = 14.3, the bar grey.
    EXPECT_LE(colourDifference(picture.pixel(524, 20), bytes(qen::ColorPreset::Gray)), 2);
    EXPECT_EQ(picture.pixel(524, 12), Black);
    // The 1 px margins at top and bottom stay black even for the loudest columns.
    for (int x = 0; x < 960; x += 7) {
        EXPECT_EQ(picture.pixel(x, 0), Black);
        EXPECT_EQ(picture.pixel(x, 99), Black);
    }
}

TEST_F(WidgetsOpenGLTest, AboutDialogOnAPhone) {
    SmartPointer<Gadget> root(new Gadget());
    root->setBounds(rect(0, 0, 768, 1024));
    SmartPointer<qen::GadgetAbout> about(new qen::GadgetAbout());
    root->insertChild(about.get());
    about->m_text->m_text->setParser(qen::TextActor::ParserMarkdown);
    about->m_text->setText("# About\nThis viewer shows **studies** of the archive.\n\n"
                           "- fast slices\n- secure messages\n");
    about->m_button1->setContent("Privacy", nullptr);
    about->m_button2->setContent("Imprint", nullptr);
    about->m_button3->setContent("Close", nullptr);
    about->m_caption->setText("Version 1.0");
    about->m_caption->setFont(system().getTheme()->m_fontSmall.get());
    // Over a white screen, the veil shows as a quarter white.
    const RGBAPicture picture = render(root.get(), 768, 1024, Float4(1, 1, 1, 1));
    EXPECT_TRUE(qen::test::matchesGolden("about_dialog", picture));
    EXPECT_TRUE(about->m_panel->m_bounds.leftTop == Float2(38, 154));
    EXPECT_TRUE(about->m_panel->m_bounds.rightBottom == Float2(730, 870));
    EXPECT_LE(colourDifference(picture.pixel(10, 10), RGBA{64, 64, 64, 255}), 2);
    EXPECT_LE(colourDifference(picture.pixel(380, 1010), RGBA{64, 64, 64, 255}), 2);
    // Inside the panel the grey border's middle over the veil.
    const RGBA panel = picture.pixel(400, 600);
    EXPECT_EQ(panel[0], panel[1]);
    EXPECT_NE(panel[0], 64);
}

TEST_F(WidgetsOpenGLTest, ChangelogCardWithIcon) {
    system().framebufferWidth = 640;
    system().framebufferHeight = 1136;
    qen::Object::setTr("feature-golden", "Faster slices\nSlices now load **twice** as fast.");
    SmartPointer<qen::GadgetFeature> card(new qen::GadgetFeature("golden, magnifyglass"));
    qen::Object::setTr("feature-golden", nullptr);
    ASSERT_TRUE(card->m_valid);
    ASSERT_TRUE(card->m_hasIcon);
    card->m_icon->m_prefetch = false;
    card->setBounds(rect(10, 10, 290, 10));
    card->validateLayout();
    const RGBAPicture picture = render(card.get(), 300, int(card->m_layoutBounds.rightBottom.y) + 10);
    EXPECT_TRUE(qen::test::matchesGolden("changelog_card", picture));
    // The black box in its white frame below title and gap.
    const Rect box = card->m_box->m_bounds;
    EXPECT_EQ(box.leftTop.y, 10 + 40 + 20);
    int frame = 0;
    for (int x = 8; x < 13; ++x)
        frame = std::max(frame, picture.pixel(x, int(box.leftTop.y) + 6)[0]);
    EXPECT_GT(frame, 200);
    EXPECT_EQ(picture.pixel(int(box.rightBottom.x) - 4, int(box.rightBottom.y) - 4), Black);
    // The title in the primary colour beside the 40 × 40 icon.
    RGBA title{0, 0, 0, 0};
    for (int y = 10; y < 50; ++y)
        for (int x = 60; x < 200; ++x)
            if (picture.pixel(x, y)[0] > title[0])
                title = picture.pixel(x, y);
    EXPECT_GT(title[0], 200);
    EXPECT_NEAR(double(title[1]) / title[0], 0.5686 / 0.96, 0.05);
}

} // namespace
