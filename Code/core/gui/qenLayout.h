// qen::Layout: the strategy a gadget may carry to place its children when it is laid out.
// The gadget's onLayout hands itself to computeLayout; the concrete strategies (linear, vertical,
// grid, workspace, multi-view) derive from this class.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class Gadget;

class Layout : public Object {
    QEN_OBJECT(Layout)
public:
    // Bits of a child's notifications on which the owning gadget is laid out again, on top of
    // bits 1 (inserted or removed) and 4 (activity), which always count.
    virtual int notificationMask() { return 0; }
    // Sets the bounds of g's children; may overwrite g's m_layoutBounds with the extent it used.
    virtual void computeLayout(Gadget* g) = 0;
};

} // namespace qen
