// What the toolkit's modal screens (the about dialog and the change log) share: the bordered
// grey panel and the dark veil, the touch pass that lets nothing beneath react, and the back
// press that asks the owner to close or fades the screen out.
#pragma once

#include "core/types/qenSignal.h"

namespace qen {

class Gadget;
class Object;
class RectActor;
class TouchState;

namespace modal {

// The bright nine-part border in grey, its corners drawn at A × A pixels; called again by the
// layouts so a theme change reaches the panel.
void configurePanel(RectActor& panel);
// Black at 0.75 over whatever lies beneath.
void configureVeil(RectActor& veil);
// Claims every remaining just-begun touch anywhere for owner and clears its began flag, so
// nothing beneath the screen takes it or shows a pressed look for it.
void swallowNewTouches(TouchState* t, Object* owner);
// A back press: signalClose when somebody listens, else the screen fades out.
void closeOrFadeOut(Signal<void()>& signalClose, Gadget* screen);

} // namespace modal

} // namespace qen
