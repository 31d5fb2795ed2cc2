// qen::GadgetTimeline: the cine timeline; its slider sends the time (total, start, end) to every
// view.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetInteractiveScrollbar.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetTimeline : public Gadget {
    QEN_OBJECT(GadgetTimeline)
public:
    GadgetTimeline()
        : m_slider(new GadgetInteractiveScrollbar) {
        // The slider joins the timeline's children with the timeline's layout.
    }

    GadgetInteractiveScrollbar* getSlider() const { return m_slider.get(); }

private:
    SmartPointer<GadgetInteractiveScrollbar> m_slider;
};

} // namespace qen
