// qen::PrimActor: a list of points drawn as anti-aliased lines, a line strip or filled triangles,
// optionally over a drop shadow. Measurements, arrows and regions of the viewer and the curves
// of the graph actor are drawn with it.
#pragma once

#include "core/rendering/qenActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"

namespace qen {

class PrimActor : public Actor {
    QEN_OBJECT(PrimActor)
public:
    // How the points are read.
    enum Mode : int {
        ModeLines = 0,     // pairs: separate lines
        ModeTriangles = 1, // threes: filled triangles
        ModeLineStrip = 2, // one line from each point to the next
    };

    PrimActor() = default;
    ~PrimActor() override = default;

    void onRender(Renderer* renderer) override;

    Float4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
    Vector<Float2> m_points;
    int m_mode = ModeTriangles;
    bool m_shadow = false;
    // Added to every point when drawing.
    Float2 m_offset;

private:
    // Every primitive of the mode, moved by `offset`; those with a coordinate that is not a
    // finite number are left out.
    void drawPrimitives(Renderer* renderer, const Float2& offset) const;
};

} // namespace qen
