// qen::GadgetNotification: the banner's set-up, its layout around the wrapped text, the
// time-out, and the tap that hands the extra data on.
#include "core/gui/qenGadgetNotification.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenNotification.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Leaves out the top row of the nine-part picture, so the sides reach up to the top edge.
constexpr int TopRowLeftOut = 1;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

} // namespace

GadgetNotification::GadgetNotification()
    : m_closeButton(GadgetButton::create(internal::g_system ? internal::g_system->getSprite("icon-close.png")
                                                            : nullptr)) {
    const Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    m_background.setSprite("border-bright.png");
    m_background.m_color = ColorPreset::Gray;
    m_background.m_borderMode = RectActor::BorderNine;
    m_background.m_borderMask = TopRowLeftOut;
    m_background.m_scaleMode = RectActor::ScaleFixedSize;
    m_background.m_targetSize = Float2(A, A);
    m_text.setHorizontalAlign(TextActor::AlignLeft);
    m_text.setVerticalAlign(TextActor::AlignInkCenter);
    m_text.setFont(th ? th->m_fontMedium.get() : nullptr);
    m_text.m_shadow = true;
    m_text.setParser(TextActor::ParserMarkup);
    m_text.setText("Message");
    m_closeButton->m_icon->m_scale = 0.75f;
    m_closeButton->signalClicked.connect(this, &GadgetNotification::slotDismiss);
    insertChild(m_closeButton.get());
    setActiveSkipAnim(false);
}

GadgetNotification::~GadgetNotification() = default;

void GadgetNotification::setActive(bool active) {
    GadgetAnimColor::setActive(active);
}

void GadgetNotification::notifyUser(Notification* n) {
    if (!n) {
        QEN_LOG_WARNING << "notification banner: no notification to show";
        return;
    }
    m_extraData = n->extraData;
    String text = n->title;
    if (!n->message.empty()) {
        text += ": ";
        text += n->message;
    }
    m_text.setText(std::move(text));
    m_shownTime = internal::g_system ? internal::g_system->getTime() : 0;
    setActive(true);
    postLayout();
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load();
}

void GadgetNotification::slotDismiss() {
    setActive(false);
}

void GadgetNotification::onLayout() {
    const Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    const float S = th ? float(th->m_sizeB) : 0.0f;
    const float L = m_bounds.leftTop.x, T = m_bounds.leftTop.y, R = m_bounds.rightBottom.x;
    const float W = R - L;
    // A wrap of 0 or less would not wrap at all (or wrap at the bounds): a banner narrower than
    // its margins still wraps at every word.
    const float wrap = std::trunc(W - 2 * A - 3 * S);
    m_text.setWordWrap(wrap >= 1 ? int(std::min(wrap, 1073741824.0f)) : 1);
    const Float2 size = m_text.getActualSize();
    const float c = std::round(size.x + A + 3 * S);
    const float inner = std::max(A, size.y);
    const float x0 = (L + R - c) / 2;
    m_touchRect = Rect{Float2(x0, T), Float2(x0 + c, T + 2 * S + inner)};
    m_background.m_bounds = m_touchRect;
    m_text.setBounds(Rect{Float2(x0 + S, T + S), Float2(x0 + c - 2 * S - A, T + S + inner)});
    m_closeButton->setBounds(Rect{Float2(x0 + c - S - A, T + S), Float2(x0 + c - S, T + S + A)});
}

void GadgetNotification::onRender(Renderer* r) {
    if (!r)
        return;
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty())
        m_background.onRender(r);
    if (!r->isClipEmpty())
        m_text.onRender(r);
    if (m_closeButton->isVisible()) {
        m_closeButton->validateLayout();
        m_closeButton->onRender(r);
    }
    r->popColor();
}

void GadgetNotification::onTouch(TouchState* t) {
    Gadget::onTouch(t);
    if (!t)
        return;
    // Touches on the banner never reach what lies below it.
    while (t->acquireBegin(this, m_touchRect, false)) {
    }
    t->clearIterated();
    TouchButton* touch = t->iterateOwned(this, m_touchRect);
    if (touch && touch->ended && m_extraData.length() != 0) {
        setActive(false);
        // A copy: a receiver may show another notification, which replaces the member.
        const Item extraData = m_extraData;
        if (internal::g_system)
            internal::g_system->signalNotificationExtraData.send(extraData);
    }
}

void GadgetNotification::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
    if (m_active && internal::g_system && internal::g_system->getTime() - m_shownTime > ShowMilliseconds)
        deactivate();
}

} // namespace qen
