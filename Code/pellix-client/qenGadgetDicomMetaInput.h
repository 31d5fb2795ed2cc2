// qen::GadgetDicomMetaInput: the DICOM metadata form (the root's layer 10); it reports its
// outcome once (1 accepted, 0 cancelled).
#pragma once

#include "core/gui/qenGadget.h"
#include "core/types/qenDelegate.h"

namespace qen {

class GadgetDicomMetaInput : public Gadget {
    QEN_OBJECT(GadgetDicomMetaInput)
public:
    static constexpr int Layer = 10;

    GadgetDicomMetaInput() { m_layer = Layer; }

    Delegate<void(int)> delegateResult;
};

} // namespace qen
