// qen::GadgetMaximize: holds the normal arrangement of views (the primary) and, while one view
// is maximised, that view (the overlay). Both get its bounds, but only the overlay is drawn and
// touched while there is one; both keep their timers, so the hidden primary finishes its fades.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetMaximize : public Gadget {
    QEN_OBJECT(GadgetMaximize)
public:
    GadgetMaximize() = default;
    ~GadgetMaximize() override;

    // The overlay when set, else the primary, laid out if dirty and drawn while visible.
    void onRender(Renderer* r) override;
    // The same choice, while touchable.
    void onTouch(TouchState* t) override;
    // The overlay's and then the primary's timers, each while timed.
    void onTimer(float dt) override;
    // Both get this gadget's bounds, the overlay first.
    void onLayout() override;

    // Replaces the primary (the old one is marked dirty and released); marks this gadget and
    // the new one dirty. The same gadget again does nothing.
    void setPrimary(Gadget* g);
    // The same for the overlay; the primary is marked dirty too, so that it lays itself out
    // anew when it shows again.
    void setOverlay(Gadget* g);

    // Not children: their m_parent stays null, this gadget drives them itself.
    SmartPointer<Gadget> m_primary;
    SmartPointer<Gadget> m_overlay;

private:
    Gadget* shown() const { return m_overlay ? m_overlay.get() : m_primary.get(); }
};

} // namespace qen
