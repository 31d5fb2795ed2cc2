// qen::GadgetButton: claiming, clicking and the pressed look, and the hold that shows help.
#include "core/gui/qenGadgetButton.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

namespace qen {

GadgetButton::GadgetButton()
    : m_selectedFrontColor(ColorPreset::Primary)
    , m_normalFrontColor(ColorPreset::White)
    , m_selectedBackColor(0.75f, 0.75f, 0.75f, 1.0f)
    , m_normalBackColor(ColorPreset::White) {
    if (internal::g_system)
        m_touchMargin = float(internal::g_system->getTheme()->m_sizeE);
    m_frontColor.enableAnimation();
    m_backColor.enableAnimation();
    m_background->m_visible = true;
    m_background->setSprite("border-dark.png");
    m_background->m_borderMode = RectActor::BorderNine;
    m_icon->m_visible = true;
    m_icon->m_scaleMode = RectActor::ScaleFit;
    // Jumps to the normal pair, so a new button doesn't fade in from some other colour.
    setColorBySelection(true);
}

GadgetButton* GadgetButton::create(const char* text, Sprite* sprite) {
    GadgetButton* button = new GadgetButton();
    button->setContent(text, sprite);
    return button;
}

GadgetButton* GadgetButton::create(Sprite* sprite) {
    return create(nullptr, sprite);
}

void GadgetButton::setColorBySelection(bool skipAnimation) {
    m_frontColor.setColor(m_selected ? m_selectedFrontColor : m_normalFrontColor);
    m_backColor.setColor(m_selected ? m_selectedBackColor : m_normalBackColor);
    if (skipAnimation) {
        m_frontColor.skipAnimation();
        m_backColor.skipAnimation();
    }
}

void GadgetButton::onTouch(TouchState* t) {
    if (!t)
        return;
    // The same grown rectangle serves claiming, clicking and the pressed look. With a margin of
    // 10, a button from 100 to 200 reacts from 90 to 210.
    const Rect r{m_bounds.leftTop - Float2(m_touchMargin, m_touchMargin),
                 m_bounds.rightBottom + Float2(m_touchMargin, m_touchMargin)};
    // The pressed state is worked out anew in each touch pass, so a finger that slid off or was
    // lifted leaves nothing behind.
    m_selected = false;
    bool claimed = false;
    // Repeated until nothing is left to claim, since several fingers may land in the same pass.
    while (t->acquireBegin(this, r, false))
        claimed = true;
    // Resets the marks of earlier walks, so that the two loops below start from the full set of
    // touches. It must not be repeated between them, because the second relies on the marks of the
    // first.
    t->clearIterated();
    while (TouchButton* touch = t->iterateOwnedEnd(this, r)) {
        signalClickedTouch.send(touch);
        signalClicked.send();
    }
    // The touches that ended inside were marked by the walk above; a finger lifted outside lies
    // outside too. What is left are the fingers still down on the button.
    while (TouchButton* touch = t->iterateOwned(this, r)) {
        if (!touch->ended)
            m_selected = true;
    }
    // A fresh claim switches the colours without a fade. A tap that begins and ends within one
    // pass clicks but leaves m_selected false, so the normal colours are set at once.
    setColorBySelection(claimed);
}

void GadgetButton::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
    // Uses the state left by the latest touch pass, so the hold is timed here even when no touch
    // changes.
    infotipTick(m_selected);
}

} // namespace qen
