// qen::GadgetHelp: the help bubble that long-press help shows beside a gadget. The application
// owns the one instance on a fixed layer of its root gadget.
#pragma once

#include "core/gui/qenGadget.h"

namespace qen {

class GadgetHelp : public Gadget {
    QEN_OBJECT(GadgetHelp)
public:
    GadgetHelp() = default;
    ~GadgetHelp() override = default;
};

} // namespace qen
