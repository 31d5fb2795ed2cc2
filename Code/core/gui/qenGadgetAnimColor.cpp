// qen::GadgetAnimColor: passes and activity tied to the animated colour.
#include "core/gui/qenGadgetAnimColor.h"

#include "core/rendering/qenRenderer.h"

namespace qen {

GadgetAnimColor::GadgetAnimColor() {
    m_animColor.enableAnimation();
}

void GadgetAnimColor::onRender(Renderer* r) {
    if (!r) {
        Gadget::onRender(r);
        return;
    }
    r->pushColor(m_animColor.getColor());
    Gadget::onRender(r);
    r->popColor();
}

void GadgetAnimColor::onTimer(float dt) {
    Gadget::onTimer(dt);
    // A zero mask means there is nothing to report, so no notification goes out.
    if (const int mask = m_animColor.queryGadgetNotificationMask())
        notify(mask);
}

void GadgetAnimColor::setActive(bool active) {
    Gadget::setActive(active);
    m_animColor.setOpaque(active);
}

bool GadgetAnimColor::isVisible() {
    return m_animColor.isVisible();
}

bool GadgetAnimColor::isTimed() {
    // The timer must keep running after deactivation until the colour has faded out; tied to
    // m_active alone, the fade would stop halfway.
    return m_active || m_animColor.isVisible();
}

void GadgetAnimColor::setActiveSkipAnim(bool active) {
    setActive(active);
    // Must follow setActive, which sets the target that the colour jumps to here.
    m_animColor.skipAnimation();
}

} // namespace qen
