// qen::GadgetAlert: the alert overlay of the shell, on the root's layer 2.
#pragma once

#include "core/gui/qenGadget.h"

namespace qen {

class GadgetAlert : public Gadget {
    QEN_OBJECT(GadgetAlert)
public:
    static constexpr int Layer = 2;

    GadgetAlert() { m_layer = Layer; }
};

} // namespace qen
