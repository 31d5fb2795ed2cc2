// qen::BubbleActor on the recording renderer: the box around the text centred over the pointer,
// the pointer from the box's bottom edge to the tip, the text inside margin and padding with its
// shadow, and a tip that is not a number.
#include "core/rendering/qenBubbleActor.h"

#include "support/qenRecordingRenderer.h"
#include "support/qenSystemFixture.h"
#include "support/qenTestTextFont.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using qen::BubbleActor;
using qen::Float2;
using qen::Float4;
using qen::Rect;
using qen::SmartPointer;
using qen::test::RecordedDraw;
using qen::test::RecordingRenderer;

void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_FLOAT_EQ(actual.leftTop.x, expected.leftTop.x);
    EXPECT_FLOAT_EQ(actual.leftTop.y, expected.leftTop.y);
    EXPECT_FLOAT_EQ(actual.rightBottom.x, expected.rightBottom.x);
    EXPECT_FLOAT_EQ(actual.rightBottom.y, expected.rightBottom.y);
}

class BubbleActorTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        bubble = new BubbleActor();
        bubble->m_text.setFont(qen::test::makeTestTextFont().get());
        // Seven glyphs ten pixels apart and a 30-pixel "W" on a 20-pixel line: 100 × 20.
        bubble->m_text.setText("abcdefgW");
        ASSERT_EQ(bubble->m_text.getActualSize(), Float2(100, 20));
    }

    SmartPointer<RecordingRenderer> renderer{new RecordingRenderer()};
    SmartPointer<BubbleActor> bubble;
};

TEST_F(BubbleActorTest, BoxAndPointerAroundTheTextAboveTheTip) {
    bubble->m_tip = Float2(200, 300);
    bubble->m_color = Float4(0, 0, 1, 1);
    expectRect(bubble->getBoundingBox(), Rect{Float2(126, 168), Float2(306, 268)});
    EXPECT_TRUE(renderer->draws.empty()) << "measuring draws nothing";

    bubble->onRender(renderer.get());
    // The box, the pointer, then the text's shadow copy and the text.
    ASSERT_EQ(renderer->draws.size(), 4u);
    EXPECT_EQ(renderer->draws[0].kind, RecordedDraw::Rect);
    expectRect(renderer->draws[0].rect, Rect{Float2(126, 168), Float2(306, 268)});
    EXPECT_EQ(renderer->draws[0].tint, Float4(0, 0, 1, 1));
    ASSERT_EQ(renderer->draws[1].kind, RecordedDraw::Triangle);
    EXPECT_EQ(renderer->draws[1].points[0], Float2(200, 300));
    EXPECT_FLOAT_EQ(renderer->draws[1].points[1].x, 206.4f);
    EXPECT_FLOAT_EQ(renderer->draws[1].points[1].y, 268);
    EXPECT_EQ(renderer->draws[1].points[2], Float2(216, 268));
    EXPECT_EQ(renderer->draws[2].kind, RecordedDraw::Text);
    EXPECT_EQ(renderer->draws[3].kind, RecordedDraw::Text);
    expectRect(bubble->m_text.m_bounds, Rect{Float2(166, 208), Float2(266, 228)});
    EXPECT_TRUE(bubble->m_text.m_shadow);
    EXPECT_EQ(renderer->getColor(), Float4(1, 1, 1, 1));
}

TEST_F(BubbleActorTest, SpacingAndPointerSizeMoveTheBox) {
    bubble->m_tip = Float2(0, 0);
    bubble->m_margin = Float2(0, 0);
    bubble->m_padding = Float2(5, 10);
    bubble->m_pointerSize = Float2(10, 40);
    // 110 × 40, centred on x 5, its bottom 40 above the tip.
    expectRect(bubble->getBoundingBox(), Rect{Float2(-50, -80), Float2(60, -40)});
}

TEST_F(BubbleActorTest, NoTextIsDrawnWhileTheClipIsEmpty) {
    renderer->start();
    renderer->pushClip(qen::IVec4<int>(10, 10, 10, 10));
    bubble->onRender(renderer.get());
    EXPECT_TRUE(renderer->drawsOf(RecordedDraw::Text).empty());
}

TEST_F(BubbleActorTest, ATipThatIsNotANumberDrawsNothing) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        renderer->draws.clear();
        bubble->m_tip = Float2(bad, 10);
        bubble->onRender(renderer.get());
        EXPECT_TRUE(renderer->draws.empty());
    }
}

} // namespace
