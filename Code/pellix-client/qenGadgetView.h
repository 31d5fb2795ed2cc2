// qen::GadgetView: the base of the gadgets that belong to one view (render window, information
// layer, presentation-state overlay, report display). It binds the gadget to its view weakly, so
// a gadget that outlives its view reads a null view instead of a dangling one.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class View;

class GadgetView : public Gadget {
    QEN_OBJECT(GadgetView)
public:
    // Binds the gadget to view; a null view leaves it unbound.
    explicit GadgetView(View* view);
    ~GadgetView() override;

    // The view, or null once it died.
    View* getView() const;

private:
    WeakPointer<View> m_view;
};

} // namespace qen
