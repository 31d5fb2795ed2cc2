// qen::GadgetSidemenu: the side menu (the root's layer 12): settings, sign-out, calibration mode,
// about, change log and imprint.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetSidemenu : public Gadget {
    QEN_OBJECT(GadgetSidemenu)
public:
    static constexpr int Layer = 12;

    GadgetSidemenu() { m_layer = Layer; }

    void setUserLoginName(const char* name) { m_userLoginName = name ? name : ""; }
    const String& getUserLoginName() const { return m_userLoginName; }
    // The menu opens beside that gadget (plain).
    void trackGadget(Gadget* gadget) { m_tracked = gadget; }

private:
    String m_userLoginName;
    Gadget* m_tracked = nullptr;
};

} // namespace qen
