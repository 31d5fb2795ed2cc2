// qen::GadgetAlert: the small red warning window telling the user that the open views show data
// of different patients. The shell shows and hides it at every interface update; it only
// informs and has no buttons, but it can be dragged aside.
#pragma once

#include "core/gui/qenGadgetWindow.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"

namespace qen {

class GadgetAlert : public GadgetWindow {
    QEN_OBJECT(GadgetAlert)
public:
    // The alert's layer among the root's children.
    static constexpr int Layer = 2;

    // Hidden, movable; the text is the translation of "different-patients" at this moment.
    GadgetAlert();
    ~GadgetAlert() override;

    // Frame and text in red, under the window's fade.
    void onRender(Renderer* renderer) override;
    // The window fits the text plus half of size A; frame and text fill it.
    void onLayout() override;

    // The drawn frame; the window's own rectangle is GadgetWindow::m_frame.
    RectActor m_frame;
    TextActor m_text;
};

} // namespace qen
