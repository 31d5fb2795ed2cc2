// qen::GadgetHelp: the bubble that explains a control held down. Long-press help fills its text
// and points it at the control; the bubble places itself beside the control clear of the gadgets
// it must avoid, outlines the control, and goes away on the next touch or on back. The
// application owns the one instance on a fixed layer of its root gadget.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"

#include <map>

namespace qen {

class GadgetHelp : public GadgetAnimColor {
    QEN_OBJECT(GadgetHelp)
public:
    // The bubble, text and outline actors in the theme's sizes; not interactive, nothing tracked.
    GadgetHelp();
    ~GadgetHelp() override;

    // Bubble, then text, then (when interactive and tracking) the outline, under the fade.
    void onRender(Renderer* r) override;
    // When interactive, a touch that nobody owns beginning anywhere closes the bubble; the touch
    // goes on to what lies below. A bubble whose gadget died also closes on the next touch.
    void onTouch(TouchState* t) override;
    void onBack() override;
    // While a gadget is tracked: wraps the text by the smaller screen side, searches a place
    // beside the gadget and keeps the last one when none is free.
    void onLayout() override;

    // Points the bubble at g (null: at nothing). The bubble follows g's activity and bounds. The
    // gadget already tracked changes nothing.
    void trackGadget(Gadget* g);

    SmartPointer<RectActor> m_bubble;
    SmartPointer<TextActor> m_text;
    SmartPointer<RectActor> m_highlight;
    WeakPointer<Gadget> m_trackedGadget;
    // Gadgets the bubble must not cover, in key order.
    std::map<int, WeakPointer<Gadget>> m_avoid;
    // The last placed rectangle; kept when no free place is found.
    Rect m_bubbleRect;
    bool m_interactive = false;

private:
    // A gadget was tracked and has not been replaced by another call; with m_trackedGadget null
    // it has died.
    bool m_tracking = false;
};

} // namespace qen
