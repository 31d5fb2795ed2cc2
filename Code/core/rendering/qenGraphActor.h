// qen::GraphActor: curves of (x, y) points plotted in a rectangle with a title, two axes with
// their ranges and labels, an optional grid of vertical lines and a label on each curve. The
// display calibration shows its measured luminance curve with it. Lines and texts are drawn by
// temporary primitive and text actors made anew on every draw; nothing is cached.
#pragma once

#include "core/rendering/qenActor.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenString.h"

namespace qen {

class AnimColor;

class GraphActor : public Actor {
    QEN_OBJECT(GraphActor)
public:
    // One curve: points in data units, its label, colour, and where along the horizontal range
    // (a fraction of it) the label sits.
    struct Graph {
        Vector<Float2> points;
        String label;
        Float4 color;
        float labelPosition = 0;
    };

    GraphActor() = default;
    ~GraphActor() override = default;

    // Null gives an empty text.
    void setTitle(const char* title);
    void setHorizontalAxisLabel(const char* label);
    void setVerticalAxisLabel(const char* label);
    // The data range shown along each axis.
    void setHorizontalAxisInterval(float min, float max);
    void setVerticalAxisInterval(float min, float max);
    void setHorizontalAxisColor(const Float4& color);
    void setVerticalAxisColor(const Float4& color);
    // Appends a curve with a copy of the points; a null label gives an empty one.
    void addGraph(const Float2* points, int count, const char* label, float labelPosition,
                  const Float4& color);
    void clearGraphs();
    void setBounds(const Rect& bounds);

    void onRender(Renderer* renderer) override;

    Float4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
    AnimColor* m_animColor = nullptr; // not owned; multiplies m_color
    Rect m_bounds;
    bool m_visible = true;
    String m_title;
    String m_horizontalAxisLabel;
    Float2 m_horizontalInterval{0.0f, 1.0f}; // minimum, maximum
    Float4 m_horizontalAxisColor{1.0f, 1.0f, 1.0f, 1.0f};
    String m_verticalAxisLabel;
    Float2 m_verticalInterval{0.0f, 1.0f};
    Float4 m_verticalAxisColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector<Graph> m_graphs;
    // Vertical grid lines across the plot; the last one on its right edge.
    int m_gridLines = 0;

private:
    void drawGraph(Renderer* renderer);

    // An empty range is reported once per actor.
    bool m_warnedEmptyInterval = false;
};

} // namespace qen
