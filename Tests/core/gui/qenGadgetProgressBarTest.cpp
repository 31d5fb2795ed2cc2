// qen::GadgetProgressBar: the percentage and the fill across the range and beyond it, empty and
// reversed ranges (no NaN, no overflow), rounding of halves, the signal on every setValue, the
// fill that stays opaque, and the drawing order that stops at an empty clip.
#include "core/gui/qenGadgetProgressBar.h"

#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qen::Float4;
using qen::GadgetProgressBar;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

class GadgetProgressBarTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        bar = new GadgetProgressBar();
        // 200 × 40: the fill is inset by 5 and at most 190 long.
        bar->setBounds(rect(10, 20, 210, 60));
        bar->validateLayout();
        bar->signalValueChanged.connect([this](int v) { sent.push_back(v); });
    }
    std::string text() const { return bar->m_text->getText(); }
    float fillLength() const { return bar->m_fill->m_bounds.width(); }

    SmartPointer<GadgetProgressBar> bar;
    std::vector<int> sent;
};

TEST_F(GadgetProgressBarTest, ShowsThePercentageAndFillAcrossAndBeyondTheRange) {
    struct Case {
        int value;
        const char* text;
        float length;
    };
    const Case cases[] = {
        {-5, "0 %", 0}, {0, "0 %", 0}, {49, "49 %", 0.49f * 190}, {100, "100 %", 190}, {150, "100 %", 190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        bar->setValue(c.value);
        EXPECT_EQ(text(), c.text);
        EXPECT_NEAR(fillLength(), c.length, 1e-3);
        EXPECT_TRUE(rectIs(bar->m_fill->m_bounds, rect(15, 25, 15 + fillLength(), 55)));
    }
    EXPECT_TRUE(rectIs(bar->m_background->m_bounds, rect(10, 20, 210, 60)));
    EXPECT_TRUE(rectIs(bar->m_text->m_bounds, rect(10, 20, 210, 60)));
}

TEST_F(GadgetProgressBarTest, EmptyAndReversedRangesGiveNumbers) {
    struct Case {
        const char* name;
        int minimum, maximum, value;
        const char* text;
    };
    const Case cases[] = {
        {"empty range, below", 50, 50, 49, "0 %"},
        {"empty range, at it", 50, 50, 50, "0 %"},
        {"empty range, above", 50, 50, 51, "100 %"},
        {"reversed", 100, 0, 25, "75 %"},
        {"reversed, beyond", 100, 0, 150, "0 %"},
        {"whole int range", INT_MIN, INT_MAX, 0, "100 %"},
        {"whole int range, reversed", INT_MAX, INT_MIN, INT_MIN, "100 %"},
        // Halves away from zero: 12.5 % and 37.5 %.
        {"an eighth", 0, 8, 1, "13 %"},
        {"three eighths", 0, 8, 3, "38 %"},
    };
    bar->m_emptyColor = qen::ColorPreset::Red;
    bar->m_fullColor = qen::ColorPreset::Blue;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->m_minimum = c.minimum;
        bar->m_maximum = c.maximum;
        bar->setValue(c.value);
        EXPECT_EQ(text(), c.text);
        const Float4 fill = bar->m_fill->m_color;
        for (float channel : {fill.x, fill.y, fill.z, fill.w, fillLength()})
            EXPECT_TRUE(std::isfinite(channel));
        EXPECT_GE(fillLength(), 0.0f);
        EXPECT_LE(fillLength(), 190.0f);
    }
}

TEST_F(GadgetProgressBarTest, FillBlendsTheEndColoursAndStaysOpaque) {
    bar->m_emptyColor = Float4(1, 0, 0, 0.2f);
    bar->m_fullColor = Float4(0, 0.5f, 1, 0);
    bar->setValue(49);
    const Float4 fill = bar->m_fill->m_color;
    EXPECT_NEAR(fill.x, 0.51f, 1e-6);
    EXPECT_NEAR(fill.y, 0.245f, 1e-6);
    EXPECT_NEAR(fill.z, 0.49f, 1e-6);
    EXPECT_EQ(fill.w, 1.0f);
}

TEST_F(GadgetProgressBarTest, EverySetValueSignalsAndLaysOutAtOnce) {
    bar->setValue(30);
    bar->setValue(30);
    bar->setValue(31);
    EXPECT_EQ(sent, (std::vector<int>{30, 30, 31}));
    // Laid out before any pass reaches the bar again.
    EXPECT_EQ(text(), "31 %");
}

TEST_F(GadgetProgressBarTest, DrawsTrackFillTextAndStopsAtAnEmptyClip) {
    qen::test::RecordingRenderer renderer;
    renderer.start();
    bar->setValue(50);
    bar->forwardRender(&renderer);
    // The track and the fill are nine-part pictures (drawn when their resource loads); the text
    // is last.
    ASSERT_FALSE(renderer.draws.empty());
    EXPECT_EQ(renderer.draws.back().kind, qen::test::RecordedDraw::Text);
    EXPECT_EQ(renderer.draws.back().text, "50 %");
    renderer.draws.clear();
    renderer.pushClip(qen::IVec4<int>(0, 0, 0, 0));
    bar->forwardRender(&renderer);
    renderer.popClip();
    EXPECT_TRUE(renderer.draws.empty());
}

} // namespace
