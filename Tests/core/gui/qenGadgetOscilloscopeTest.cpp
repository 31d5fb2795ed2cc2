// qen::GadgetOscilloscope: samples to peak columns (levels checked against a double-precision
// reference), column timing at 16 kHz, stereo, formats without samples, the ignored inputs
// (no rate, count 0, null samples), the wall-clock scrolling that keeps 120 columns, and the
// bars, the loud signal and the centre line of a 960 × 100 plot.
#include "core/gui/qenGadgetOscilloscope.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using qen::GadgetOscilloscope;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

constexpr qen::FormatID Mono = 103;
constexpr qen::FormatID Stereo = 123;

class GadgetOscilloscopeTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        system().getTheme()->m_pixelScale = 1;
        beginStep(now);
        scope = new GadgetOscilloscope();
        scope->m_sampleRate = 16000;
        scope->signalLevelHigh.connect([this] { ++loud; });
    }
    // count mono frames of one value.
    void mono(int16_t value, unsigned count) {
        std::vector<int16_t> samples(count, value);
        scope->fillBuffer(Mono, reinterpret_cast<const unsigned char*>(samples.data()), count);
    }
    GadgetOscilloscope::Column newest() const { return scope->m_columns.back(); }

    uint64_t now = 100000;
    SmartPointer<GadgetOscilloscope> scope;
    int loud = 0;
};

TEST_F(GadgetOscilloscopeTest, StartsWith120EmptyColumns) {
    ASSERT_EQ(scope->m_columns.size(), 120u);
    for (const GadgetOscilloscope::Column& c : scope->m_columns)
        EXPECT_EQ(c.left + c.right, 0);
    EXPECT_EQ(scope->m_timeLeftInColumn, 25.0f);
}

TEST_F(GadgetOscilloscopeTest, FourHundredSamplesAt16kHzMakeOneColumn) {
    mono(1000, 399);
    EXPECT_EQ(scope->m_columns.size(), 120u);
    mono(1000, 1);
    EXPECT_EQ(scope->m_columns.size(), 121u);
    EXPECT_EQ(scope->m_timeLeftInColumn, 25.0f);
    // The column in progress starts again from silence.
    mono(0, 400);
    EXPECT_EQ(newest().left, 0);
    // One call over several columns.
    mono(0, 4000);
    EXPECT_EQ(scope->m_columns.size(), 132u);
}

TEST_F(GadgetOscilloscopeTest, LevelIsTheSquareRootOfTheMagnitude) {
    struct Case {
        int16_t sample;
        int level;
    };
    const Case cases[] = {{-32768, 255}, {32767, 254}, {8192, 127}, {8257, 128},
                          {0, 0},        {-1, 1},      {16384, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        // Reference in double precision.
        EXPECT_EQ(int(255.0 * std::sqrt(std::fabs(double(c.sample)) / 32768.0)), c.level);
        EXPECT_EQ(GadgetOscilloscope::level(c.sample), c.level);
        mono(c.sample, 400);
        EXPECT_EQ(newest().left, c.level);
        EXPECT_EQ(newest().right, c.level);
    }
}

TEST_F(GadgetOscilloscopeTest, ColumnHoldsThePeakOfEachChannel) {
    std::vector<int16_t> frames;
    for (int i = 0; i < 400; ++i) {
        frames.push_back(i == 100 ? 1000 : 10);
        frames.push_back(i == 300 ? -30000 : -10);
    }
    scope->fillBuffer(Stereo, reinterpret_cast<const unsigned char*>(frames.data()), 400);
    ASSERT_EQ(scope->m_columns.size(), 121u);
    EXPECT_EQ(newest().left, 44);
    EXPECT_EQ(newest().right, 243);
}

TEST_F(GadgetOscilloscopeTest, SamplesNeedNotBeAligned) {
    std::vector<unsigned char> bytes(1 + 400 * 2);
    for (int i = 0; i < 400; ++i) {
        const int16_t s = -32768;
        std::memcpy(&bytes[1 + 2 * i], &s, 2);
    }
    scope->fillBuffer(Mono, bytes.data() + 1, 400);
    EXPECT_EQ(newest().left, 255);
}

TEST_F(GadgetOscilloscopeTest, OtherFormatsOnlyLetTimePass) {
    // Format 201 has no samples to read: 800 frames make two empty columns, and the pointer is
    // never read.
    scope->clearBuffer();
    scope->fillBuffer(201, nullptr, 800);
    ASSERT_EQ(scope->m_columns.size(), 122u);
    EXPECT_EQ(newest().left + newest().right, 0);
}

TEST_F(GadgetOscilloscopeTest, IgnoresInputItCannotPlace) {
    const struct {
        const char* name;
        int rate;
        bool samples;
        unsigned count;
    } cases[] = {
        {"count 0", 16000, true, 0},
        {"null pointer and count 0", 16000, false, 0},
        {"null pointer with frames", 16000, false, 400},
        {"no sample rate yet", 0, true, 400},
        {"negative sample rate", -16000, true, 400},
    };
    const std::vector<int16_t> samples(800, 32767);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scope->clearBuffer();
        scope->m_sampleRate = c.rate;
        scope->fillBuffer(
            Stereo, c.samples ? reinterpret_cast<const unsigned char*>(samples.data()) : nullptr, c.count);
        EXPECT_EQ(scope->m_columns.size(), 120u);
        EXPECT_EQ(scope->m_timeLeftInColumn, 25.0f);
        EXPECT_EQ(scope->m_column.left + scope->m_column.right, 0);
    }
}

TEST_F(GadgetOscilloscopeTest, ScrollsByWallClockAndKeeps120Columns) {
    scope->onTimer(1);
    // After clearBuffer, a call 200 ms later removes nothing and forgets the time.
    scope->clearBuffer();
    beginStep(now += 200);
    scope->onTimer(1);
    EXPECT_EQ(scope->m_columns.size(), 120u);
    EXPECT_EQ(scope->m_scrollTime, 0u);
    EXPECT_EQ(scope->m_lastTickTime, now);
    // 130 columns and 60 ms: two go, 10 ms remain.
    mono(0, 10 * 400);
    ASSERT_EQ(scope->m_columns.size(), 130u);
    beginStep(now += 60);
    scope->onTimer(1);
    EXPECT_EQ(scope->m_columns.size(), 128u);
    EXPECT_EQ(scope->m_scrollTime, 10u);
    // 15 ms later the remainder makes a third.
    beginStep(now += 15);
    scope->onTimer(1);
    EXPECT_EQ(scope->m_columns.size(), 127u);
    EXPECT_EQ(scope->m_scrollTime, 0u);
}

TEST_F(GadgetOscilloscopeTest, DrawsBarsAroundTheCentreLine) {
    scope->setBounds(rect(0, 0, 960, 100));
    scope->validateLayout();
    EXPECT_TRUE(rectIs(scope->m_centerLineRect, rect(0, 49.5f, 960, 50.5f)));
    scope->m_columns.clear();
    // Column i has levels i + 1 and 2i + 2 (an empty bar would draw nothing).
    for (int i = 0; i < 121; ++i)
        scope->m_columns.push_back({uint8_t(i + 1), uint8_t(2 * i + 2)});
    qen::test::RecordingRenderer renderer;
    renderer.start();
    scope->forwardRender(&renderer);
    const auto rects = renderer.drawsOf(qen::test::RecordedDraw::Rect);
    ASSERT_EQ(rects.size(), 121u) << "120 bars and the centre line";
    // Inset 960 / 960 = 1 px at top and bottom: the bars span 98 px around y 50.
    for (int i : {0, 1, 60, 119}) {
        SCOPED_TRACE(i);
        const qen::Rect& r = rects[size_t(i)].rect;
        EXPECT_FLOAT_EQ(r.leftTop.x, 8.0f * i);
        EXPECT_FLOAT_EQ(r.width(), 8.0f);
        EXPECT_NEAR(r.leftTop.y, 1 + 98 * (0.5 - (i + 1) / 510.0), 1e-4);
        EXPECT_NEAR(r.rightBottom.y, 1 + 98 * (0.5 + (2 * i + 2) / 510.0), 1e-4);
        EXPECT_EQ(rects[size_t(i)].tint, qen::ColorPreset::Gray);
    }
    EXPECT_TRUE(rectIs(rects.back().rect, scope->m_centerLineRect));
    EXPECT_EQ(rects.back().tint, qen::ColorPreset::BrightGray);
    // The newest drawn column has left level 120: not loud.
    EXPECT_EQ(loud, 0);
}

TEST_F(GadgetOscilloscopeTest, NewestDrawnColumnFrom128IsLoud) {
    scope->setBounds(rect(0, 0, 960, 100));
    const struct {
        int16_t sample;
        int loud;
    } cases[] = {{8192, 0}, {8257, 1}, {-32768, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        loud = 0;
        scope->clearBuffer();
        // The 120th column is the newest drawn.
        scope->m_columns.pop_back();
        mono(c.sample, 400);
        qen::test::RecordingRenderer renderer;
        renderer.start();
        scope->forwardRender(&renderer);
        EXPECT_EQ(loud, c.loud);
    }
    // A loud column beyond the 120 drawn does not count.
    loud = 0;
    scope->clearBuffer();
    mono(-32768, 400);
    qen::test::RecordingRenderer renderer;
    renderer.start();
    scope->forwardRender(&renderer);
    EXPECT_EQ(loud, 0);
}

} // namespace
