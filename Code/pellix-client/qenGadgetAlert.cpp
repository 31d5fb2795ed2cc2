// qen::GadgetAlert: the warning window's actors, its size and its drawing.
#include "pellix-client/qenGadgetAlert.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

#include <cmath>

namespace qen {

namespace {

// The window takes its size from its text: onLayout measures the warning, puts the padded size
// into the metrics, lets the base class place the window and then spreads frame and text over the
// result.
const Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

} // namespace

GadgetAlert::GadgetAlert() {
    m_layer = Layer;
    setActive(false);
    const Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    m_frame.setSprite("border-white-brightalpha.png");
    m_frame.m_borderMode = RectActor::BorderNine;
    m_frame.m_scaleMode = RectActor::ScaleFixedSize;
    m_frame.m_targetSize = Float2(A, A);
    m_text.setFont(th ? th->m_fontSmall.get() : nullptr);
    m_text.setHorizontalAlign(TextActor::AlignCenter);
    m_text.setVerticalAlign(TextActor::AlignInkCenter);
    m_text.m_shadow = true;
    // Read once: the alert keeps the language it was made in.
    m_text.setText(tr("different-patients"));
    setMovable(true);
}

GadgetAlert::~GadgetAlert() = default;

void GadgetAlert::onLayout() {
    const Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    const Float2 size = m_text.getActualSize();
    Metrics* metrics = getMetricsByOrientation();
    // A text of 200.4 by 30 with A = 40 gives a window of 220 by 50. This must precede the base
    // layout, which works out the rectangle used below.
    metrics->size = Float2(std::round(size.x + A * 0.5f), std::round(size.y + A * 0.5f));
    GadgetWindow::onLayout();
    // The qualified name is needed because this class has its own m_frame, the drawn border, which
    // hides the window's rectangle.
    m_frame.m_bounds = GadgetWindow::m_frame;
    m_text.setBounds(GadgetWindow::m_frame);
}

void GadgetAlert::onRender(Renderer* renderer) {
    if (!renderer)
        return;
    // The tint covers both actors, and the pop below runs even when the clip is empty, so the
    // colour stack stays balanced.
    renderer->pushColor(ColorPreset::Red * m_animColor.getColor());
    if (!renderer->isClipEmpty()) {
        m_frame.onRender(renderer);
        if (!renderer->isClipEmpty())
            m_text.onRender(renderer);
    }
    renderer->popColor();
}

} // namespace qen
