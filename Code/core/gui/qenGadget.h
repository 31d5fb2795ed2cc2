// qen::Gadget: the node of the retained user-interface tree. Every screen, widget and overlay
// is a gadget; the application holds the root and draws it once per frame.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class Gadget : public Object {
    QEN_OBJECT(Gadget)
public:
    Gadget() = default;
    ~Gadget() override = default;
};

} // namespace qen
