// qen::GadgetDropdown: the drop-down list that text fields and choosers open. The application
// owns the one instance on a fixed layer of its root gadget.
#pragma once

#include "core/gui/qenGadget.h"

namespace qen {

class GadgetDropdown : public Gadget {
    QEN_OBJECT(GadgetDropdown)
public:
    GadgetDropdown() = default;
    ~GadgetDropdown() override = default;
};

} // namespace qen
