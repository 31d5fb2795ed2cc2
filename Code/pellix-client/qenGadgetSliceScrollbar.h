// qen::GadgetSliceScrollbar: the scrollbar beside the views that shows and sets the active view's
// slice. The thumb, dragging and orientation are the interactive scrollbar's; this class only
// fixes its look (a faint white track, a white thumb at least the theme's touch unit long, never
// dimmed) and snaps to whole slices.
// The shell feeds it (slices, current slice) and receives signalPositionChanged.
#pragma once

#include "core/gui/qenGadgetInteractiveScrollbar.h"

namespace qen {

class GadgetSliceScrollbar : public GadgetInteractiveScrollbar {
    QEN_OBJECT(GadgetSliceScrollbar)
public:
    GadgetSliceScrollbar();

    void onRender(Renderer* renderer) override;
    void onLayout() override;
};

} // namespace qen
