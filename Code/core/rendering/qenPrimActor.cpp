// qen::PrimActor: drawing. The shadow is the same primitives one interface pixel right and down
// in the shadow colour, drawn first so the primitives sit on it.
#include "core/rendering/qenPrimActor.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

#include <cmath>

namespace qen {

namespace {

// A colour whose alpha comes out below this, one step of an 8-bit channel, is not drawn at all.
constexpr float VisibleAlpha = 1.0f / 255.0f;

bool isFinite(const Float2& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

void PrimActor::onRender(Renderer* renderer) {
    if (!renderer)
        return;
    renderer->pushColor(m_color);
    // The alpha is read back from the renderer after the push, so the test uses the colour in
    // effect there and not m_color itself. The early return pops first to keep pushes and pops
    // paired.
    if (renderer->getColor().w < VisibleAlpha) {
        renderer->popColor();
        return;
    }
    if (m_shadow) {
        renderer->pushColor(ColorPreset::Shadow);
        const float shift = internal::g_system ? float(internal::g_system->getTheme()->m_pixelScale) : 1.0f;
        drawPrimitives(renderer, m_offset + Float2(shift, shift));
        renderer->popColor();
    }
    drawPrimitives(renderer, m_offset);
    renderer->popColor();
}

void PrimActor::drawPrimitives(Renderer* renderer, const Float2& offset) const {
    const size_t count = m_points.size();
    const Float2* p = m_points.data();
    switch (m_mode) {
    case ModeLines:
        // Writing the bound as i + 1 < count keeps an empty list from wrapping the unsigned size.
        // Of five points, 0-1 and 2-3 are drawn and the fifth is ignored.
        for (size_t i = 0; i + 1 < count; i += 2) {
            const Float2 from = p[i] + offset, to = p[i + 1] + offset;
            // Tested after the offset is added, so an offset that is not finite leaves the line
            // out too.
            if (isFinite(from) && isFinite(to))
                renderer->drawAALineInternal(from, to);
        }
        break;
    case ModeTriangles:
        for (size_t i = 0; i + 2 < count; i += 3) {
            const Float2 a = p[i] + offset, b = p[i + 1] + offset, c = p[i + 2] + offset;
            if (isFinite(a) && isFinite(b) && isFinite(c))
                renderer->drawTriangleInternal(a, b, c);
        }
        break;
    case ModeLineStrip:
        // A point that is not finite drops both lines that touch it, which leaves a gap in the
        // strip.
        for (size_t i = 0; i + 1 < count; ++i) {
            const Float2 from = p[i] + offset, to = p[i + 1] + offset;
            if (isFinite(from) && isFinite(to))
                renderer->drawAALineInternal(from, to);
        }
        break;
    // m_mode is a plain int, so a value outside the enum ends up here and draws nothing.
    default:
        break;
    }
}

} // namespace qen
