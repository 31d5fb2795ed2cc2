// qen::GadgetWelcome: the welcome screen (the root's layer 1).
#pragma once

#include "core/gui/qenGadget.h"

namespace qen {

class GadgetWelcome : public Gadget {
    QEN_OBJECT(GadgetWelcome)
public:
    static constexpr int Layer = 1;

    GadgetWelcome() { m_layer = Layer; }

    // The screen points at that gadget (plain).
    void trackGadget(Gadget* gadget) { m_tracked = gadget; }

private:
    Gadget* m_tracked = nullptr;
};

} // namespace qen
