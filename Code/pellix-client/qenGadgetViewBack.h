// qen::GadgetViewBack: the lowest taker of back presses. It lies on the root's layer 3, below
// every screen and list, has no children and draws nothing; a back press that no gadget above it
// takes closes the active view.
#pragma once

#include "core/gui/qenGadget.h"

namespace qen {

class GadgetViewBack : public Gadget {
    QEN_OBJECT(GadgetViewBack)
public:
    static constexpr int Layer = 3;

    GadgetViewBack() { m_layer = Layer; }

    void onBack() override;
};

} // namespace qen
