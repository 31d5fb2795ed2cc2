// qen::GraphActor: layout and drawing. The plot takes the graph's rectangle less a 2.5 % rim,
// a tenth of the width on the left for the vertical labels and a tenth of the height above and
// below for the title and the horizontal labels.
#include "core/rendering/qenGraphActor.h"

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenPrimActor.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace qen {

namespace {

// One step of an 8-bit alpha channel, about 0.0039: onRender draws nothing when the tint alpha on
// the renderer is below it, so 0.003 is skipped and 0.004 is drawn.
constexpr float VisibleAlpha = 1.0f / 255.0f;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// Null when there is no System; the raw pointer only borrows the font that the theme's smart
// pointer holds.
BitmapFont* largeFont() {
    return internal::g_system ? internal::g_system->getTheme()->m_fontLarge.get() : nullptr;
}

// A float as a standard stream writes it: six significant digits, no trailing zeros.
String streamFormat(float value) {
    std::ostringstream out;
    // The classic locale keeps the decimal point a "." whatever the global locale is. 0.5 gives
    // "0.5" and 1234567 gives "1.23457e+06".
    out.imbue(std::locale::classic());
    out << value;
    return String(out.str().c_str());
}

String fixedTwo(float value) {
    // Large enough for any float: the greatest, about 3.4e38, needs 39 digits, a sign, the point,
    // two decimals and the NUL, 44 bytes in all.
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f", double(value));
    return String(text);
}

// Vertical comes before horizontal, and both have the same type, so swapped arguments would still
// compile.
void drawText(Renderer* renderer, const String& text, const Rect& region, TextActor::Align vertical,
              TextActor::Align horizontal) {
    if (renderer->isClipEmpty())
        return;
    TextActor actor;
    actor.setFont(largeFont());
    actor.setAutoSize(true);
    actor.setText(text.c_str());
    actor.setBounds(region);
    actor.setVerticalAlign(vertical);
    actor.setHorizontalAlign(horizontal);
    actor.m_color = ColorPreset::White;
    actor.onRender(renderer);
}

// Takes over the caller's points. ModeLines reads them as separate pairs, ModeLineStrip joins each
// point to the next.
void drawLines(Renderer* renderer, Vector<Float2>&& points, int mode, const Float4& color) {
    if (renderer->isClipEmpty())
        return;
    PrimActor lines;
    lines.m_points = std::move(points);
    lines.m_mode = mode;
    lines.m_color = color;
    lines.onRender(renderer);
}

} // namespace

void GraphActor::setTitle(const char* title) {
    m_title = title ? title : "";
}

void GraphActor::setHorizontalAxisLabel(const char* label) {
    m_horizontalAxisLabel = label ? label : "";
}

void GraphActor::setVerticalAxisLabel(const char* label) {
    m_verticalAxisLabel = label ? label : "";
}

// The order is not checked: a minimum above the maximum mirrors the axis, while equal or
// non-finite ends make drawGraph leave out the curves.
void GraphActor::setHorizontalAxisInterval(float min, float max) {
    m_horizontalInterval = Float2(min, max);
}

void GraphActor::setVerticalAxisInterval(float min, float max) {
    m_verticalInterval = Float2(min, max);
}

void GraphActor::setHorizontalAxisColor(const Float4& color) {
    m_horizontalAxisColor = color;
}

void GraphActor::setVerticalAxisColor(const Float4& color) {
    m_verticalAxisColor = color;
}

void GraphActor::addGraph(const Float2* points, int count, const char* label, float labelPosition,
                          const Float4& color) {
    // The entry is added before the points are looked at, so null points or a count of 0 still
    // leave a graph, which drawGraph skips for having fewer than two points.
    Graph& graph = m_graphs.emplace_back();
    if (points && count > 0)
        graph.points.assign(points, points + count);
    graph.label = label ? label : "";
    graph.labelPosition = labelPosition;
    graph.color = color;
}

void GraphActor::clearGraphs() {
    m_graphs.clear();
}

void GraphActor::setBounds(const Rect& bounds) {
    m_bounds = bounds;
}

void GraphActor::onRender(Renderer* renderer) {
    if (!m_visible || !renderer)
        return;
    Float4 color = m_color;
    if (m_animColor)
        color = color * m_animColor->getColor();
    // Pushed before the visibility test because that test reads the renderer's resulting colour;
    // nothing may return between here and popColor, or the tint stack would stay one entry too
    // deep.
    renderer->pushColor(color);
    // Written as a negated "less than" so that NaN bounds count as empty too.
    const bool empty =
        !(m_bounds.leftTop.x < m_bounds.rightBottom.x && m_bounds.leftTop.y < m_bounds.rightBottom.y);
    if (renderer->getColor().w >= VisibleAlpha && !empty && m_bounds.isFinite())
        drawGraph(renderer);
    renderer->popColor();
}

void GraphActor::drawGraph(Renderer* renderer) {
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y;
    const float x1 = m_bounds.rightBottom.x, y1 = m_bounds.rightBottom.y;
    const float w = x1 - x0, h = y1 - y0;
    const float ix0 = x0 + 0.025f * w, iy0 = y0 + 0.025f * h, ix1 = x1 - 0.025f * w, iy1 = y1 - 0.025f * h;
    const Rect titleStrip = rect(ix0, iy0, ix1, iy0 + 0.1f * h);
    // For bounds of 1000 by 400 at the origin the rim is 25 and 10, so the plot runs from x 125 to
    // 975 and from y 50 to 350, with the title strip in y 10 to 50.
    const float px0 = ix0 + 0.1f * w, py0 = iy0 + 0.1f * h, py1 = iy1 - 0.1f * h;
    const float pw = ix1 - px0, ph = py1 - py0;
    const float m = 0.0025f * w, n = 0.0025f * h;
    const Rect leftColumn = rect(ix0 + m, py0, px0 - m, py1);
    const Rect bottomStrip = rect(px0, py1 + n, ix1, iy1 - n);

    const float hmin = m_horizontalInterval.x, hmax = m_horizontalInterval.y;
    const float vmin = m_verticalInterval.x, vmax = m_verticalInterval.y;
    const float hspan = hmax - hmin, vspan = vmax - vmin;
    // An empty or non-numeric range would put every point at NaN: axes and texts only.
    const bool plottable = hspan != 0 && vspan != 0 && std::isfinite(hspan) && std::isfinite(vspan);
    // The flag keeps a bad range from logging on every frame; it stays set even if a valid
    // interval is given later.
    if (!plottable && !m_warnedEmptyInterval) {
        m_warnedEmptyInterval = true;
        QEN_LOG_WARNING << "graph with an empty axis interval: no curves drawn";
    }
    // Data to screen, with y flipped because screen y grows downwards: vmin lands on py1, vmax on
    // py0. In a plot from x 125 to 975, x = 5 in a range of 0 to 10 gives 550. Nothing is clamped,
    // so values outside the range land outside the plot.
    auto map = [&](float x, float y) {
        return Float2(px0 + pw * (x - hmin) / hspan, py1 - ph * (y - vmin) / vspan);
    };

    if (m_gridLines > 0) {
        Vector<Float2> grid;
        grid.reserve(size_t(m_gridLines) * 2);
        for (int i = 1; i <= m_gridLines; ++i) {
            const float x = px0 + pw * float(i) / float(m_gridLines);
            grid.push_back(Float2(x, py1));
            grid.push_back(Float2(x, py0));
        }
        const Float4 dim(m_verticalAxisColor.x * 0.3f, m_verticalAxisColor.y * 0.3f,
                         m_verticalAxisColor.z * 0.3f, m_verticalAxisColor.w);
        drawLines(renderer, std::move(grid), PrimActor::ModeLines, dim);
    }
    drawLines(renderer, {Float2(px0, py1), Float2(px0, py0)}, PrimActor::ModeLines, m_verticalAxisColor);
    drawLines(renderer, {Float2(px0, py1), Float2(ix1, py1)}, PrimActor::ModeLines, m_horizontalAxisColor);

    if (plottable) {
        for (const Graph& graph : m_graphs) {
            const size_t count = graph.points.size();
            if (count < 2)
                continue;
            const float labelX = hmin + graph.labelPosition * hspan;
            // Looks for the first segment whose end reaches labelX, which expects points in rising
            // x. A curve that ends before labelX gets no label.
            for (size_t i = 1; i < count; ++i) {
                const Float2& a = graph.points[i - 1];
                const Float2& b = graph.points[i];
                if (!(b.x >= labelX))
                    continue;
                // Interpolates along the segment: labelX 5 between (4, 10) and (6, 20) gives t =
                // 0.5 and y = 15. If the curve starts beyond labelX, t is negative and the first
                // segment is extended backwards. A vertical segment would divide by zero, so it
                // takes its end point.
                const float t = b.x != a.x ? (labelX - a.x) / (b.x - a.x) : 1.0f;
                const Float2 at = map(labelX, a.y + (b.y - a.y) * t);
                if (!renderer->isClipEmpty() && std::isfinite(at.x) && std::isfinite(at.y)) {
                    TextActor label;
                    label.setFont(largeFont());
                    label.setText(graph.label.c_str());
                    // Measured after font and text are set, since the size depends on both; the
                    // label's top left corner then sits on the curve point.
                    const Float2 size = label.getActualSize();
                    label.setBounds(Rect{at, at + size});
                    label.m_color = graph.color;
                    label.onRender(renderer);
                }
                // One label per curve, and the search also ends here when the label could not be
                // drawn.
                break;
            }
            Vector<Float2> curve;
            curve.reserve(count);
            for (const Float2& p : graph.points)
                curve.push_back(map(p.x, p.y));
            drawLines(renderer, std::move(curve), PrimActor::ModeLineStrip, graph.color);
        }
    }

    // The texts stand outside the plottable test, so a bad range still shows its title, labels and
    // limits.
    drawText(renderer, m_title, titleStrip, TextActor::AlignCenter, TextActor::AlignCenter);
    drawText(renderer, fixedTwo(vmin), leftColumn, TextActor::AlignBottom, TextActor::AlignRight);
    drawText(renderer, fixedTwo(vmax), leftColumn, TextActor::AlignTop, TextActor::AlignRight);
    drawText(renderer, m_verticalAxisLabel, leftColumn, TextActor::AlignCenter, TextActor::AlignLeft);
    drawText(renderer, streamFormat(hmin), bottomStrip, TextActor::AlignTop, TextActor::AlignLeft);
    drawText(renderer, streamFormat(hmax), bottomStrip, TextActor::AlignTop, TextActor::AlignRight);
    drawText(renderer, m_horizontalAxisLabel, bottomStrip, TextActor::AlignBottom, TextActor::AlignCenter);
}

} // namespace qen
