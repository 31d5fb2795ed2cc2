// qen::GadgetAbout: the toolkit's modal text dialog (about, data privacy, imprint): a bordered
// panel over a darkened screen with a scrolling text body, up to three text buttons and a
// caption along its bottom edge, and an optional column of extra gadgets at its right. It has
// no texts of its own; the owner fills the public members and connects the buttons. Embedded in
// another screen it fills its bounds without veil or panel and lets unclaimed touches through.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetScrollarea.h"
#include "core/gui/qenGadgetText.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetAbout : public GadgetAnimColor {
    QEN_OBJECT(GadgetAbout)
public:
    // Panel, caption, three text buttons, the side column and the scroll area around the text.
    GadgetAbout();
    ~GadgetAbout() override;

    // Under the fade: veil and panel (unless embedded), side column, buttons, caption, text.
    void onRender(Renderer* r) override;
    // Buttons, side column and scroll area; then, unless embedded, every remaining new touch is
    // swallowed so nothing beneath the dialog reacts.
    void onTouch(TouchState* t) override;
    // signalClose when connected, else a fade out.
    void onBack() override;
    void onTimer(float dt) override;
    // The panel centred (0.9 of the width up to 24 A, 0.7 of the height), the button row along
    // its bottom, the side column at its right, the scroll area in the rest.
    void onLayout() override;

    SmartPointer<RectActor> m_panel;
    SmartPointer<TextActor> m_caption;
    SmartPointer<GadgetButton> m_button1;
    SmartPointer<GadgetButton> m_button2;
    SmartPointer<GadgetButton> m_button3;
    SmartPointer<Gadget> m_sideColumn;
    SmartPointer<GadgetScrollarea> m_scrollarea;
    SmartPointer<GadgetText> m_text;
    // The area left to the scroll area by the last layout.
    Rect m_contentRect;
    RectActor m_veil;
    Signal<void()> signalClose;
    bool m_embedded = false;
};

} // namespace qen
