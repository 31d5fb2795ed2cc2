// qen::GadgetSliceScrollbar: the slice scrollbar beside the views; a drag asks the shell for an
// absolute slice position (total, start, end).
#pragma once

#include "core/gui/qenGadget.h"
#include "core/types/qenSignal.h"

namespace qen {

class GadgetSliceScrollbar : public Gadget {
    QEN_OBJECT(GadgetSliceScrollbar)
public:
    Signal<void(float, float, float)> signalAbsoluteSlice;
};

} // namespace qen
