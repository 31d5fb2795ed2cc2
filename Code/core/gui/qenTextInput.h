// What the text field and the text editor share: the frame around their text (icon square,
// background inset, darkened text area), the touch that ends the editing, and the requests that
// keep an input with the keyboard in view inside an enclosing tree list or scroll area.
#pragma once

#include "core/rendering/qenRect.h"

namespace qen {

class Gadget;
class GadgetButton;
class GadgetLabel;
class Object;
class RectActor;
class Renderer;
class TouchState;

namespace textinput {

// The icon centred, fitted and prefetched; the background drawn at a fixed size of A × A.
void configureFrame(GadgetButton& input);
// The label's layout, then an icon square at the left when the icon shows a sprite and an inset
// of A/8 when the background shows; the text area gets the result, which is returned.
Rect layoutTextArea(GadgetLabel& input, RectActor& textArea);
// The text inset horizontally by D when both background and text area show.
Rect insetText(const GadgetLabel& input, const RectActor& textArea, Rect r);
// Unless the clip is empty: the background, the icon when it shows a sprite, the text area.
void drawFrame(Renderer* r, GadgetLabel& input, RectActor& textArea);
// A current touch that nobody owns, or whose owner is neither a button nor `area`, and that
// carries no scroll amount: the keyboard should go.
bool touchEndsEditing(TouchState* ts, const Object* area);
// Asks an enclosing tree list to centre the input's laid-out bounds and an enclosing scroll area
// to reveal them.
void keepInView(Gadget* input);

} // namespace textinput

} // namespace qen
