// qen::GadgetMessageOverlay: the per-view notice box that hangs from the top edge of the view. A
// message fades in, stays a little over a second and fades out; the box takes no touches, so the
// view below stays usable while it is shown.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"

#include <cstdint>

namespace qen {

class GadgetMessageOverlay : public GadgetAnimColor {
    QEN_OBJECT(GadgetMessageOverlay)
public:
    // How long a message stays before it fades, in ms of frame time.
    static constexpr uint32_t ShowMilliseconds = 1000;

    // Hidden at start, without a fade.
    GadgetMessageOverlay();
    ~GadgetMessageOverlay() override;

    // Shows text (null shows an empty box) and restarts the time it stays.
    void setMessage(const char* text);

    void onRender(Renderer* renderer) override;
    // The box never claims a touch.
    void onTouch(TouchState*) override {}
    void onTimer(float step) override;
    // The box fits the text plus size A, centred on the view, hanging from its top edge.
    void onLayout() override;

    // Nine-part border without its top row, so the box hangs from the edge.
    RectActor m_frame;
    TextActor m_text;
    // Frame time (ms) at which the current message was shown.
    uint32_t m_shownAt = 0;
};

} // namespace qen
