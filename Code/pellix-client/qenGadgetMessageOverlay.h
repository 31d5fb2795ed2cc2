// qen::GadgetMessageOverlay: the per-view notice box that hangs from the top edge of the view.
// It holds the text it was last given; timing, fading and layout come with the overlay's own work.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetMessageOverlay : public GadgetAnimColor {
    QEN_OBJECT(GadgetMessageOverlay)
public:
    GadgetMessageOverlay() = default;

    // Shows text (null shows an empty box).
    void setMessage(const char* text) { m_text = text ? text : ""; }

    // The text last given.
    String m_text;
};

} // namespace qen
