// qen::GadgetAnimColor: a gadget whose visibility, timers and tint follow one animated colour,
// so it fades in when activated and out when deactivated. Most widgets derive from it.
#pragma once

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadget.h"

namespace qen {

class GadgetAnimColor : public Gadget {
    QEN_OBJECT(GadgetAnimColor)
public:
    // White, opaque, animation enabled.
    GadgetAnimColor();

    // The children are drawn under this gadget's colour (multiplied into the current tint).
    void onRender(Renderer* r) override;
    // The children's timers, then the colour's pending notification bits go out.
    void onTimer(float dt) override;
    // The gadget's activity, then a fade in (active) or out.
    void setActive(bool active) override;
    // While fading out the gadget stays visible; it takes no touches (isTouchable stays the
    // gadget's) from the moment it is deactivated.
    bool isVisible() override;
    bool isTimed() override;

    // setActive, then shown or hidden at once.
    void setActiveSkipAnim(bool active);

    AnimColor m_animColor;
};

} // namespace qen
