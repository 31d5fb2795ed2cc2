// kova::GLMapper: a mapper without a prop that paints itself in the opaque pass. It hands 2D lines to
// the view through a collector: while a view renders a frame, g_currentLinePrimActor points at the
// view's own vector of records, which the view draws over its picture after the render; at every
// other time it is null and painting produces no records.
#pragma once

#include "core-kova/kovaMapper.h"

#include <vector>

namespace kova {

class GLMapper : public Mapper {
public:
    KOVA_CLASS(GLMapper, Mapper);

    // One line over the view: the painting mapper's colour, then start and end in display units of
    // the view (origin at the lower left, y upwards).
    struct RepLine {
        float r, g, b, a;
        float x0, y0, x1, y1;
    };

    // The collector of the frame being rendered, or null. One process-wide pointer: only one view
    // renders at a time, all on the main thread.
    static std::vector<RepLine>* g_currentLinePrimActor;

    bool IsVtkBased() const override { return false; }
    // Paints in the opaque pass when the node is visible for the renderer; the other passes do nothing.
    void KovaRender(BaseRenderer* renderer, RenderType type) override;
    // Sets the current colour: white and opaque unless the node's "color" and "opacity" say otherwise.
    // The actor is not used.
    void ApplyColorAndOpacityProperties(BaseRenderer* renderer, vtkActor* actor) override;

    virtual void Paint(BaseRenderer* renderer) = 0;
    virtual void ApplyProperties(BaseRenderer* renderer);

    const float* GetCurrentColor() const { return m_Color; }

protected:
    GLMapper();
    ~GLMapper() override;

    // Appends a line in the current colour to the collector, when there is one.
    void AppendLine(float x0, float y0, float x1, float y1);

private:
    // Written by ApplyColorAndOpacityProperties just before each use.
    float m_Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace kova
