// qen::GadgetSliceScrollbar through real touch passes and recorded draws: its class name, the
// faint white track and white thumb, full strength however long it idles, and a drag that ends
// on whole slices.
#include "pellix-client/qenGadgetSliceScrollbar.h"

#include "core/gui/qenTheme.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

using qen::Float2;
using qen::GadgetSliceScrollbar;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::rect;
using qen::test::rectIs;

class GadgetSliceScrollbarTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        qen::Theme* theme = system().getTheme();
        theme->m_sizeG = 16;
        theme->m_pixelScale = 2;
        theme->m_sizeE = 8;
        theme->m_sizeC = 40;
        theme->m_dpi = 160;
        system().processFramebufferSizeChange(400, 800);
        beginStep(now);
        bar = new GadgetSliceScrollbar();
        // A vertical bar along the screen's right edge, 400 long, its middle at x 390.
        root->insertChild(bar.get());
        root->setBounds(rect(380, 0, 400, 400));
        bar->m_thumbActor.m_sprite = nullptr; // a plain fill, recorded as a rectangle
        renderer.start();
    }
    void frame(std::initializer_list<Finger> fingers, uint32_t ms = 16) {
        beginStep(now += ms);
        driver.pass(root.get(), fingers);
        root->forwardRender(&renderer);
    }

    uint64_t now = 5000;
    SmartPointer<qen::Gadget> root{new qen::Gadget()};
    SmartPointer<GadgetSliceScrollbar> bar;
    qen::test::TouchDriver driver;
    qen::test::RecordingRenderer renderer;
};

TEST_F(GadgetSliceScrollbarTest, NameAndLook) {
    EXPECT_STREQ(bar->getDynamicClassName(), "GadgetSliceScrollbar");
    EXPECT_TRUE(bar->m_trackActor.m_visible);
    EXPECT_EQ(bar->m_trackActor.m_color, qen::Float4(1, 1, 1, 0.15f));
    EXPECT_EQ(bar->m_thumbActor.m_color, qen::Float4(1, 1, 1, 1));
    EXPECT_TRUE(bar->m_snapMode);
}

TEST_F(GadgetSliceScrollbarTest, NeverDims) {
    bar->setPosition(48, 10, 11);
    frame({});
    // Two seconds idle: an ordinary bar would have dimmed to a third long ago.
    for (int i = 0; i < 125; ++i)
        frame({});
    EXPECT_EQ(bar->m_fadeColor.m_wantColor.w, 1.0f);
    renderer.draws.clear();
    frame({});
    const auto fills = renderer.drawsOf(qen::test::RecordedDraw::Rect);
    ASSERT_EQ(fills.size(), 2u) << "track, then thumb";
    EXPECT_TRUE(rectIs(fills[0].rect, bar->m_trackActor.m_bounds));
    EXPECT_TRUE(rectIs(fills[1].rect, bar->m_thumbActor.m_bounds));
    EXPECT_FLOAT_EQ(fills[0].tint.w, 0.15f);
    EXPECT_FLOAT_EQ(fills[1].tint.w, 1.0f);
    EXPECT_FLOAT_EQ(fills[1].tint.x, 1.0f);
}

TEST_F(GadgetSliceScrollbarTest, DragEndsOnAWholeSlice) {
    bar->setSingleTapMode(2);
    std::vector<float> starts;
    bar->signalPositionChanged.connect([&](float, float start, float) { starts.push_back(start); });
    bar->setPosition(48, 10, 11);
    frame({{1, Float2(390, 200)}});
    frame({{1, Float2(390, 233)}});
    ASSERT_FALSE(starts.empty());
    frame({});
    EXPECT_FLOAT_EQ(bar->m_windowStart, std::round(bar->m_windowStart));
    EXPECT_FLOAT_EQ(bar->m_windowEnd - bar->m_windowStart, 1);
}

} // namespace
