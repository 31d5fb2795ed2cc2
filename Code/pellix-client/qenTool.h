// qen::Tool: a viewer tool. The render window hands one-finger 2D drags on a view to the shell's
// active tool, which sends them on through signalUsed to the receiver the shell connected; the
// tools menu lists every tool with its name and icon.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetButton;
class TouchButton;
class View;

class Tool : public Object {
    QEN_OBJECT(Tool)
public:
    Tool(const char* name, const char* icon)
        : m_name(name ? name : "")
        , m_icon(icon ? icon : "") {}

    const String& getName() const { return m_name; }
    const String& getIcon() const { return m_icon; }

    // The drag of one finger on a view, with the view and the touch.
    Signal<void(View*, TouchButton*)> signalUsed;

    String m_name;
    String m_icon;
    // The tools menu's entry of the tool (plain: the menu owns it); null until the menu exists.
    GadgetButton* m_menuEntry = nullptr;
};

} // namespace qen
