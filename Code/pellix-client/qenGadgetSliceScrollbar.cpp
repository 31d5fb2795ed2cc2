// qen::GadgetSliceScrollbar: the interactive scrollbar with the slice bar's look and snapping.
#include "pellix-client/qenGadgetSliceScrollbar.h"

#include "core/rendering/qenColorPreset.h"

namespace qen {

GadgetSliceScrollbar::GadgetSliceScrollbar() {
    // The track shows, so the thumb's place along the whole series is readable.
    m_trackActor.m_visible = true;
    m_trackActor.m_color = ColorPreset::White;
    m_trackActor.m_color.w *= 0.15f;
    m_thumbActor.m_color = ColorPreset::White;
    // The slice bar is read while looking at the image: it never dims.
    m_alwaysVisible = true;
    // However many slices, the thumb stays big enough to see and to take with a mouse.
    m_touchSizedThumb = true;
    setSnapMode(true);
}

void GadgetSliceScrollbar::onRender(Renderer* renderer) {
    GadgetInteractiveScrollbar::onRender(renderer);
}

void GadgetSliceScrollbar::onLayout() {
    GadgetInteractiveScrollbar::onLayout();
}

} // namespace qen
