// qen::GadgetMessageOverlay through real timer and touch passes: the second it stays (restarted by
// a new message), the box that hangs from the top edge measured in the test font (10 px per
// letter, lines 20 px), touches that go through to what lies below, and the picture of a notice.
#include "pellix-client/qenGadgetMessageOverlay.h"

#include "core/system/qenSystem.h"
#include "support/qenGLTestFixture.h"
#include "support/qenGoldenImage.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using qen::Float2;
using qen::Float4;
using qen::GadgetMessageOverlay;
using qen::Rect;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

class GadgetMessageOverlayTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        qen::test::useTestTextFont(system().getTheme());
        below = new qen::test::TouchCatcher();
        root->insertChild(below.get());
        overlay = new GadgetMessageOverlay();
        root->insertChild(overlay.get());
        root->setBounds(rect(0, 0, 301, 200));
        root->validateLayout();
        overlay->setBounds(rect(0, 0, 301, 200));
    }

    SmartPointer<qen::test::TouchCatcher> below;
    SmartPointer<GadgetMessageOverlay> overlay;
};

TEST_F(GadgetMessageOverlayTest, StartsHiddenWithTheMarkupTextActor) {
    EXPECT_FALSE(overlay->isActive());
    EXPECT_FALSE(overlay->isVisible()) << "hidden without a fade";
    EXPECT_EQ(overlay->m_text.getText(), "Message");
    EXPECT_EQ(overlay->m_text.getParser(), qen::TextActor::ParserMarkup);
    EXPECT_EQ(overlay->m_frame.m_borderMask, qen::RectActor::MaskTop) << "no upper border";
    EXPECT_EQ(overlay->getDynamicClassName(), std::string("GadgetMessageOverlay"));
}

TEST_F(GadgetMessageOverlayTest, Timing) {
    system().changeStamp = 0;
    overlay->setMessage("saved");
    const uint32_t t = system().frameTime.load();
    EXPECT_EQ(overlay->m_shownAt, t);
    EXPECT_EQ(system().changeStamp, t) << "the next frame is drawn in full";
    EXPECT_TRUE(overlay->isActive());
    frameAt(t + 1000, {});
    EXPECT_TRUE(overlay->isActive()) << "still shown at t + 1000";
    frameAt(t + 1001, {});
    EXPECT_FALSE(overlay->isActive()) << "the first pass after the second ends it";
    EXPECT_EQ(system().changeStamp, t + 1001u);
}

TEST_F(GadgetMessageOverlayTest, SecondMessageRestartsTheSecond) {
    overlay->setMessage("first");
    const uint32_t t = system().frameTime.load();
    frameAt(t + 500, {});
    overlay->setMessage("second");
    EXPECT_EQ(overlay->m_text.getText(), "second");
    frameAt(t + 1001, {});
    EXPECT_TRUE(overlay->isActive()) << "the first message's end passes";
    frameAt(t + 1500, {});
    EXPECT_TRUE(overlay->isActive()) << "stays until t + 1500 inclusive";
    frameAt(t + 1501, {});
    EXPECT_FALSE(overlay->isActive());
}

TEST_F(GadgetMessageOverlayTest, Layout) {
    // w is the test font's width: 10 px a letter, the last 8 px.
    const struct {
        const char* text;
        float w;
    } cases[] = {{"Alice", 48}, {"A", 8}, {"abcdefghijklmnopqrstuvwxyzabcdefghijklmn", 398}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        overlay->setMessage(c.text);
        overlay->validateLayout();
        ASSERT_FLOAT_EQ(overlay->m_text.getActualSize().x, c.w);
        const float W = std::round(c.w + A);
        const float H = std::round(overlay->m_text.getActualSize().y + A);
        const float N = std::round(W / 2);
        // The half sum 150.5 is not made whole.
        const float left = 150.5f - N;
        EXPECT_TRUE(rectIs(overlay->m_frame.m_bounds, rect(left, 0, left + W, H)));
        EXPECT_TRUE(rectIs(overlay->m_text.m_bounds, overlay->m_frame.m_bounds));
    }
    // The widest box is wider than the view, still centred.
    EXPECT_GT(overlay->m_frame.m_bounds.width(), 301);
    EXPECT_LT(overlay->m_frame.m_bounds.leftTop.x, 0);
}

TEST_F(GadgetMessageOverlayTest, NullMessageShowsAnEmptyBox) {
    overlay->setMessage(nullptr);
    overlay->validateLayout();
    EXPECT_TRUE(overlay->isActive());
    EXPECT_EQ(overlay->m_text.getText(), "");
    EXPECT_FLOAT_EQ(overlay->m_frame.m_bounds.width(), std::round(overlay->m_text.getActualSize().x + A));
}

TEST_F(GadgetMessageOverlayTest, TouchesOnTheBoxReachWhatLiesBelow) {
    overlay->setMessage("Alice");
    frame({});
    tapAt(centre(overlay->m_frame.m_bounds));
    EXPECT_EQ(below->taken, 1);
}

class GadgetMessageOverlayPictureTest : public qen::test::WidgetGLTest {
protected:
    void SetUp() override {
        WidgetGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        beginStep(1000);
    }
};

// A notice over a mid-grey view: the rim runs down both sides and along the bottom, but not
// along the top edge, which the box hangs from.
TEST_F(GadgetMessageOverlayPictureTest, Message) {
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    root->setBounds(Rect{Float2(0, 0), Float2(240, 120)});
    SmartPointer<GadgetMessageOverlay> overlay(new GadgetMessageOverlay());
    root->insertChild(overlay.get());
    overlay->setMessage("Saved");
    overlay->m_animColor.skipAnimation();
    setTarget(240, 120);
    beginFrame(Float4(0.25f, 0.25f, 0.25f, 1));
    root->forwardRender(renderer.get());
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("overlay_message", picture));
    const Rect box = overlay->m_frame.m_bounds;
    const int midX = int((box.leftTop.x + box.rightBottom.x) / 2);
    const int midY = int((box.leftTop.y + box.rightBottom.y) / 2);
    // No top border row: the top pixel row in the middle is the faint fill, not the white rim.
    const qen::test::RGBA top = picture.pixel(midX, 0);
    EXPECT_LT(top[0], 200) << "no rim along the top edge";
    EXPECT_GT(top[0], 64) << "the fill brightens the grey";
    // The rim along the bottom and up the left side.
    EXPECT_GE(picture.pixel(midX, int(box.rightBottom.y) - 2)[0], 200);
    EXPECT_GE(picture.pixel(int(box.leftTop.x), midY)[0], 200);
    // Outside the box the view's grey stays.
    EXPECT_TRUE(qen::test::pixelNear(picture.pixel(5, 110), qen::test::RGBA{64, 64, 64, 255}, 2));
}

} // namespace
