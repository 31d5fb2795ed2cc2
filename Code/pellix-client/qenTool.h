// qen::Tool: a viewer tool. A one-finger 2D drag on a view goes to the shell's active tool, which
// sends it on through signalUsed to the receiver the shell connected (level/window, panning or
// thick slabs); the tools menu lists every tool with its name and icon, and choosing its entry
// makes it the active tool.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

namespace qen {

class GadgetButton;
class Sprite;
class TouchButton;
class View;

class Tool : public Object {
    QEN_OBJECT(Tool)
public:
    Tool();
    ~Tool() override;

    // The title text (the translated text the tool was added with).
    String name;
    // The icon shown on the tool button while the tool is active; null when the sprite is missing.
    SmartPointer<Sprite> icon;
    // The tools menu's entry of the tool (the menu holds it too); null until the menu exists.
    SmartPointer<GadgetButton> menuEntry;
    // The drag of one finger on a view, with the view and the touch.
    Signal<void(View*, TouchButton*)> signalUsed;
};

} // namespace qen
