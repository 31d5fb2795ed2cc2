// The shared parts of the modal screens: panel and veil set-up, touch swallowing, back press.
#include "core/gui/qenModalScreen.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRectActor.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

namespace qen::modal {

// Sets up the two backdrop actors of a modal screen and handles its touches and closing. The panel
// takes the default sprite and grey only while it has no sprite, so repeated calls refresh its
// corner size but keep a look chosen elsewhere.
void configurePanel(RectActor& panel) {
    const float A = internal::g_system ? float(internal::g_system->getTheme()->m_sizeA) : 0.0f;
    if (!panel.m_sprite) {
        panel.setSprite("border-bright.png");
        panel.m_color = ColorPreset::Gray;
    }
    panel.m_scaleMode = RectActor::ScaleFixedSize;
    panel.m_targetSize = Float2(A, A);
    panel.m_borderMode = RectActor::BorderNine;
}

void configureVeil(RectActor& veil) {
    veil.m_color = Float4(0.0f, 0.0f, 0.0f, 0.75f);
}

void swallowNewTouches(TouchState* t, Object* owner) {
    if (!t)
        return;
    // Runs until no begun touch is left to claim, so the screen's own controls must take theirs
    // before this call.
    while (TouchButton* touch = t->acquireBegin(owner, true))
        touch->began = false;
}

// A connected signal leaves the closing to its listeners; the screen isn't deactivated here in
// that case.
void closeOrFadeOut(Signal<void()>& signalClose, Gadget* screen) {
    if (signalClose.isConnected())
        signalClose.send();
    else if (screen)
        screen->setActive(false);
}

} // namespace qen::modal
