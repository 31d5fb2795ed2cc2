// qen::GadgetPresentationState: the overlay that draws a presentation state's graphic and text
// objects over its view's image. Each view holds one from construction; the drawing comes with
// the overlay's own work.
#pragma once

#include "pellix-client/qenGadgetView.h"

namespace qen {

class GadgetPresentationState : public GadgetView {
    QEN_OBJECT(GadgetPresentationState)
public:
    explicit GadgetPresentationState(View* view)
        : GadgetView(view) {}
};

} // namespace qen
