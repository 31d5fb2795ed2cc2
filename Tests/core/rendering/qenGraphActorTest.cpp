// qen::GraphActor on the recording renderer: the plot's layout (grid lines, axes), the curves and
// their labels (found by interpolation along the horizontal range, counted from its minimum),
// the range texts and their formats, empty ranges, and a curve of a million points.
#include "core/rendering/qenGraphActor.h"

#include "core/gui/qenTheme.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSystemFixture.h"
#include "support/qenTestTextFont.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::GraphActor;
using qen::Rect;
using qen::SmartPointer;
using qen::test::RecordedDraw;
using qen::test::RecordingRenderer;

// Differs from the axis colour, its dimmed grid shade and the white of the other texts, so the
// tint alone tells a curve's lines and label from everything else in a frame.
const Float4 CurveColor(0, 1, 0, 1);
const Float4 AxisColor(1, 0.5f, 0.5f, 1);

// Each test starts with a 400 × 300 actor whose axes both run from 0 to 1. With these bounds the
// plot spans x 50 to 390 and y 262.5 (bottom) to 37.5 (top), so a value v lands at x = 50 + 340v
// or y = 262.5 - 225v. The expected coordinates below rest on this mapping and change with the
// bounds.
class GraphActorTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        system().getTheme()->m_fontLarge = qen::test::makeTestTextFont();
        graph = new GraphActor();
        graph->setBounds(Rect{Float2(0, 0), Float2(400, 300)});
        graph->setHorizontalAxisInterval(0, 1);
        graph->setVerticalAxisInterval(0, 1);
        graph->setHorizontalAxisColor(AxisColor);
        graph->setVerticalAxisColor(AxisColor);
    }

    // Draws one frame into an emptied record, so a check sees that frame alone. Every frame, even
    // one that draws nothing, must leave the renderer's colour white.
    void render() {
        renderer->draws.clear();
        graph->onRender(renderer.get());
        EXPECT_EQ(renderer->getColor(), Float4(1, 1, 1, 1));
    }

    // The draws in the curve's colour.
    std::vector<RecordedDraw> curveDraws(RecordedDraw::Kind kind) {
        std::vector<RecordedDraw> found;
        for (const RecordedDraw& draw : renderer->drawsOf(kind))
            if (draw.tint == CurveColor)
                found.push_back(draw);
        return found;
    }

    // Keeps the draw order, which the label test compares as a whole; a text drawn with an empty
    // string still counts as an entry.
    std::vector<std::string> texts() {
        std::vector<std::string> found;
        for (const RecordedDraw& draw : renderer->drawsOf(RecordedDraw::Text))
            found.push_back(draw.text);
        return found;
    }

    SmartPointer<RecordingRenderer> renderer{new RecordingRenderer()};
    SmartPointer<GraphActor> graph;
};

TEST_F(GraphActorTest, GridAndAxesSpanThePlot) {
    graph->m_gridLines = 17;
    render();
    const auto lines = renderer->drawsOf(RecordedDraw::AALine);
    // 17 grid lines come first, then the two axes.
    ASSERT_EQ(lines.size(), 19u);
    // The axis colour with red, green and blue scaled by 0.3 and alpha kept: 1 gives 0.3 and 0.5
    // gives 0.15.
    const Float4 dim(0.3f, 0.15f, 0.15f, 1);
    for (int i = 1; i <= 17; ++i) {
        const RecordedDraw& line = lines[size_t(i - 1)];
        // Steps of 340 / 17 = 20 pixels: the first line is at 70, not on the vertical axis at 50,
        // and the last at 390, the plot's right edge.
        const float x = 50.0f + 340.0f * float(i) / 17.0f;
        EXPECT_FLOAT_EQ(line.points[0].x, x) << i;
        EXPECT_FLOAT_EQ(line.points[1].x, x) << i;
        EXPECT_FLOAT_EQ(line.points[0].y, 262.5f);
        EXPECT_FLOAT_EQ(line.points[1].y, 37.5f);
        EXPECT_NEAR(line.tint.x, dim.x, 1e-6f);
        EXPECT_NEAR(line.tint.y, dim.y, 1e-6f);
        EXPECT_EQ(line.tint.w, 1.0f);
    }
    // Both axes start at the bottom left corner, the vertical one drawn first.
    EXPECT_EQ(lines[17].points[0], Float2(50, 262.5f));
    EXPECT_EQ(lines[17].points[1], Float2(50, 37.5f));
    EXPECT_EQ(lines[18].points[0], Float2(50, 262.5f));
    EXPECT_EQ(lines[18].points[1], Float2(390, 262.5f));
    EXPECT_EQ(lines[18].tint, AxisColor);
}

TEST_F(GraphActorTest, RangesAreLabelledInTheirFormats) {
    graph->setTitle("Luminance");
    graph->setVerticalAxisInterval(0.5f, 1);
    graph->setHorizontalAxisInterval(0.5f, 1);
    graph->setHorizontalAxisLabel("input");
    graph->setVerticalAxisLabel(nullptr);
    render();
    // The order is title, vertical minimum, maximum and label, then the same three for the
    // horizontal axis. Vertical values keep two decimals while horizontal ones drop trailing
    // zeros, and the null label is drawn as an empty text.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Luminance", "0.50", "1.00", "", "0.5", "1", "input"}));
    for (const RecordedDraw& text : renderer->drawsOf(RecordedDraw::Text))
        EXPECT_EQ(text.tint, Float4(1, 1, 1, 1));
}

TEST_F(GraphActorTest, CurvesAndTheirLabels) {
    struct Case {
        const char* name;
        std::vector<Float2> points;
        Float2 interval;
        // A fraction of the horizontal range, not a value on the axis: 0.5 in the range 2 to 4
        // means 3, where the curve peaks at 1, so the label sits at (220, 37.5).
        float labelPosition;
        size_t curveLines;
        bool label;
        Float2 labelAt;
    };
    const Case cases[] = {
        {"one point", {{0.5f, 0.5f}}, {0, 1}, 0.5f, 0, false, {}},
        {"label midway", {{0, 0}, {1, 1}}, {0, 1}, 0.5f, 1, true, {220, 150}},
        {"label beyond the last point", {{0, 0}, {0.5f, 1}}, {0, 1}, 0.75f, 1, false, {}},
        {"range from 2 to 4", {{2, 0}, {3, 1}, {4, 0}}, {2, 4}, 0.5f, 2, true, {220, 37.5f}},
        {"label at the end", {{0, 0}, {0.5f, 0.5f}, {1, 0}}, {0, 1}, 1, 2, true, {390, 262.5f}},
    };
    for (const Case& c : cases) {
        // The actor is shared by all cases, so an earlier curve would add to the counts.
        graph->clearGraphs();
        graph->setHorizontalAxisInterval(c.interval.x, c.interval.y);
        graph->addGraph(c.points.data(), int(c.points.size()), "curve", c.labelPosition, CurveColor);
        render();
        EXPECT_EQ(curveDraws(RecordedDraw::AALine).size(), c.curveLines) << c.name;
        const auto labels = curveDraws(RecordedDraw::Text);
        ASSERT_EQ(labels.size(), c.label ? 1u : 0u) << c.name;
        if (c.label) {
            EXPECT_EQ(labels[0].text, "curve");
            EXPECT_FLOAT_EQ(labels[0].rect.leftTop.x, c.labelAt.x) << c.name;
            EXPECT_FLOAT_EQ(labels[0].rect.leftTop.y, c.labelAt.y) << c.name;
        }
    }
}

TEST_F(GraphActorTest, AnEmptyRangeDrawsAxesAndTextsOnlyAndWarnsOnce) {
    qen::test::LogLines log;
    const Float2 points[] = {{0, 0}, {1, 1}};
    graph->addGraph(points, 2, "curve", 0.5f, CurveColor);
    struct Case {
        Float2 horizontal, vertical;
    };
    // Each case empties one axis and restores the other. The second pass repeats both on the same
    // actor, so four frames must share a single warning.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : {Case{{0, 1}, {1, 1}}, Case{{3, 3}, {0, 1}}}) {
            graph->setHorizontalAxisInterval(c.horizontal.x, c.horizontal.y);
            graph->setVerticalAxisInterval(c.vertical.x, c.vertical.y);
            render();
            EXPECT_TRUE(curveDraws(RecordedDraw::AALine).empty());
            EXPECT_TRUE(curveDraws(RecordedDraw::Text).empty());
            EXPECT_EQ(renderer->drawsOf(RecordedDraw::AALine).size(), 2u) << "the axes";
            EXPECT_EQ(renderer->drawsOf(RecordedDraw::Text).size(), 7u) << "the texts";
        }
    size_t warnings = 0;
    for (const auto& line : log.lines())
        warnings += line.text.find("empty axis interval") != std::string::npos;
    EXPECT_EQ(warnings, 1u) << "one warning per actor";
}

TEST_F(GraphActorTest, InvisibleOrEmptyGraphsDrawNothing) {
    graph->m_visible = false;
    render();
    EXPECT_TRUE(renderer->draws.empty());
    graph->m_visible = true;
    // Above zero but less than one step of an 8-bit channel (1/255), so the actor counts as
    // invisible before its alpha reaches zero.
    graph->m_color = Float4(1, 1, 1, 1.0f / 512.0f);
    render();
    EXPECT_TRUE(renderer->draws.empty());
    graph->m_color = Float4(1, 1, 1, 1);
    for (Rect bounds : {Rect{Float2(0, 0), Float2(0, 300)}, Rect{Float2(0, 0), Float2(400, -1)},
                        Rect{Float2(0, 0), Float2(std::numeric_limits<float>::infinity(), 300)}}) {
        graph->setBounds(bounds);
        render();
        EXPECT_TRUE(renderer->draws.empty());
    }
}

// Counts lines instead of recording them: a million records would not fit a test's memory.
class LineCountingRenderer : public RecordingRenderer {
public:
    void drawAALineInternal(const Float2&, const Float2&) override { ++lines; }
    size_t lines = 0;
};

TEST_F(GraphActorTest, AMillionPointsDrawAsOneStrip) {
    std::vector<Float2> points(1000000);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = Float2(float(i) / float(points.size()), float(i % 100) / 100.0f);
    // Label position 2 lies beyond the last point at x 0.999999, so no label is placed.
    graph->addGraph(points.data(), int(points.size()), "curve", 2, CurveColor);
    SmartPointer<LineCountingRenderer> counting(new LineCountingRenderer());
    graph->onRender(counting.get());
    // Two axes plus one line between each pair of neighbouring points: 2 + 999999.
    EXPECT_EQ(counting->lines, 2u + points.size() - 1);
}

} // namespace
