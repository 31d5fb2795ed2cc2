// qen::GadgetSeparator: the thin shadowed line between the change log's feature cards, two
// device pixels high and inset half a unit from both sides.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/rendering/qenRectActor.h"

namespace qen {

class GadgetSeparator : public Gadget {
    QEN_OBJECT(GadgetSeparator)
public:
    // A faint grey line with a shadow.
    GadgetSeparator();
    ~GadgetSeparator() override;

    // The line unless the clip is empty.
    void onRender(Renderer* r) override;
    // Laid-out bounds two device pixels high from the top; the line inset by A/2 at both ends.
    void onLayout() override;

    RectActor m_line;
};

} // namespace qen
