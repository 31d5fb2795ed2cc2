// qen::GadgetButton: a label that reacts to touches: it claims touches that begin on it (or
// within its touch margin), shows its pressed colours while a finger it owns lies on it, clicks
// when such a finger is lifted there, and shows its long-press help when held over a second.
// Text fields and the text editor derive from it.
#pragma once

#include "core/gui/qenGadgetLabel.h"
#include "core/types/qenSignal.h"

namespace qen {

class TouchButton;

class GadgetButton : public GadgetLabel {
    QEN_OBJECT(GadgetButton)
public:
    // Animated colours in the normal pair, a dark nine-part border as background, the icon
    // shown, and the theme's touch margin.
    GadgetButton();

    // The script class "GadgetButton": the label's members and a view of signalClicked.
    static void bindSqVM(qenSq::Object* scriptClass);

    // A new button with that content; the caller takes the first reference.
    static GadgetButton* create(const char* text, Sprite* sprite);
    static GadgetButton* create(Sprite* sprite);

    // Claims new touches in the bounds grown by m_touchMargin, clicks once for every owned
    // touch that ended there, and shows the pressed look while an owned touch lies there (at
    // once when it was just claimed, fading back on release).
    void onTouch(TouchState* t) override;
    // The timers, then the long-press help with the pressed state.
    void onTimer(float dt) override;

    // The selected pair while m_selected, else the normal pair; skipAnimation jumps to it.
    void setColorBySelection(bool skipAnimation);

    Signal<void()> signalClicked;
    // Sent just before signalClicked, with the touch that ended.
    Signal<void(TouchButton*)> signalClickedTouch;
    Float4 m_selectedFrontColor;
    Float4 m_normalFrontColor;
    Float4 m_selectedBackColor;
    Float4 m_normalBackColor;
    bool m_selected = false;
    // How far beyond its bounds the button accepts touches, on all four sides.
    float m_touchMargin = 0;
};

} // namespace qen
