// qen::GadgetText: the plain text widget. It shows one markup text in its rectangle, wrapped at
// the rectangle's width and with a shadow, and reports the size the text really takes as its
// laid-out bounds, so layouts can stack texts of any length. Owners set the actor's parser,
// font, colour, alignment and flags directly.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetText : public Gadget {
    QEN_OBJECT(GadgetText)
public:
    // The actor: left and top aligned, the theme's small font, with a shadow.
    GadgetText();

    // Sets the actor's text and marks the layout dirty, notifying nobody.
    void setText(const char* text);

    // The text unless the clip is empty, then the children.
    void onRender(Renderer* r) override;
    // The actor takes the bounds and wraps at their width; the laid-out bounds become the
    // text's size from the bounds' left top.
    void onLayout() override;

    SmartPointer<TextActor> m_text;
};

} // namespace qen
