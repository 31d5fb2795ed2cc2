// qen::View: one image view of the shell: the shown data item, its gadgets, its annotation
// controller, its view set and its cine state. Declared here with what the shell calls each
// frame and at boot; the data item, restore and cine work fill it later.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class ViewSet;
class ZadiviVavivu;

class View : public Object {
    QEN_OBJECT(View)
public:
    // owner: the shell that holds the view (plain; the shell outlives its views).
    explicit View(ZadiviVavivu* owner)
        : m_owner(owner)
        , m_gui(new Gadget) {}

    // The view's gadget, which the shell inserts into its view area.
    Gadget* getGUI() const { return m_gui.get(); }
    ZadiviVavivu* getOwner() const { return m_owner; }

    // The cine timeline's time (total, start, end).
    void slotSetTime(float, float, float) {}
    // The per-frame work of the view (download restart and cine), run by the shell's timer pass.
    void invokeApplicationTick() {}

private:
    ZadiviVavivu* m_owner = nullptr;
    SmartPointer<Gadget> m_gui;
};

} // namespace qen
