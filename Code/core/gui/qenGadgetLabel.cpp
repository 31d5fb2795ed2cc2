// qen::GadgetLabel: the actors' set-up and their placement by layout.
#include "core/gui/qenGadgetLabel.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"

#include <algorithm>

namespace qen {

namespace {

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

} // namespace

GadgetLabel::GadgetLabel()
    : m_background(new RectActor())
    , m_icon(new RectActor())
    , m_sideIcon(new RectActor())
    , m_text(new TextActor())
    , m_badge(new RectActor())
    , m_badgeText(new TextActor()) {
    m_background->m_visible = false;
    // A plain pointer to a member of this label, as are the m_frontColor ones below; the
    // destructor has to take them back.
    m_background->m_animColor = &m_backColor;

    m_icon->m_visible = false;
    m_icon->m_scaleMode = RectActor::ScaleFit;
    m_icon->m_horizontalAlign = 0;
    m_icon->m_verticalAlign = 0;
    m_icon->m_prefetch = true;
    m_icon->m_animColor = &m_frontColor;

    m_sideIcon->m_visible = false;
    m_sideIcon->m_animColor = &m_frontColor;

    m_text->setHorizontalAlign(TextActor::AlignCenter);
    m_text->setVerticalAlign(TextActor::AlignCenter);
    m_text->m_scrollLongLines = true;
    m_text->m_animColor = &m_frontColor;

    m_badge->m_visible = false;
    m_badge->setSprite("border-white-filled.png");
    m_badge->m_borderMode = RectActor::BorderNine;
    m_badge->m_color = ColorPreset::WhiteRed;

    m_badgeText->m_visible = false;
    if (Theme* t = theme())
        m_badgeText->setFont(t->m_fontSmall.get());
    m_badgeText->setHorizontalAlign(TextActor::AlignCenter);
    m_badgeText->setVerticalAlign(TextActor::AlignCenter);
    m_badgeText->m_color = ColorPreset::White;

    insertChild(m_background.get());
    insertChild(m_icon.get());
    insertChild(m_sideIcon.get());
    insertChild(m_text.get());
    insertChild(m_badge.get());
    insertChild(m_badgeText.get());
}

GadgetLabel::~GadgetLabel() {
    // The actors point at this label's colours; they may outlive it in someone else's hands.
    m_background->m_animColor = nullptr;
    // The badge and its text use fixed colours and were never pointed at this label, so they need
    // no reset. An actor newly given one of the label's colours in the constructor has to be added
    // here.
    m_icon->m_animColor = nullptr;
    m_sideIcon->m_animColor = nullptr;
    m_text->m_animColor = nullptr;
}

void GadgetLabel::setContent(const char* text, Sprite* sprite) {
    // Null hides the text but leaves the old string in the actor, while an empty string counts as
    // text and stays visible. The sprite works the same way: null hides the icon and keeps the
    // previous one.
    if (text) {
        m_text->setText(text);
        m_text->m_visible = true;
    } else {
        m_text->m_visible = false;
    }
    if (sprite) {
        m_icon->m_sprite = sprite;
        m_icon->m_visible = true;
    } else {
        m_icon->m_visible = false;
    }
    // Needed even when only visibility changed, since LayoutIconBesideText gives the text the
    // whole label once the icon is hidden.
    postLayout();
}

void GadgetLabel::setFrontLayout(Layout layout) {
    if (m_frontLayout == layout)
        return;
    m_frontLayout = layout;
    postLayout();
}

void GadgetLabel::setBadgeText(const char* text) {
    // Unlike setContent, an empty string hides the badge just as null does. Hiding needs no new
    // layout, because layout skips a hidden badge and no other actor's place depends on it.
    if (text && *text) {
        m_badgeText->setText(text);
        m_badgeText->m_visible = true;
        m_badge->m_visible = true;
        postLayout();
    } else {
        m_badgeText->m_visible = false;
        m_badge->m_visible = false;
    }
}

void GadgetLabel::onLayout() {
    const Rect b = m_bounds;
    const float x0 = b.leftTop.x, y0 = b.leftTop.y, x1 = b.rightBottom.x, y1 = b.rightBottom.y;
    const float W = x1 - x0;
    const float H = y1 - y0;
    auto rect = [](float a, float c, float d, float e) { return Rect{Float2(a, c), Float2(d, e)}; };
    switch (m_frontLayout) {
    case LayoutIconAboveText: {
        Theme* t = theme();
        // Two lines of the small font are reserved at the bottom: with a line height of 20 in a
        // label 100 high, the icon gets the upper 60 and the text the lower 40. Without a theme or
        // font the strip has no height and the icon takes everything.
        const float L = t && t->m_fontSmall ? 2.0f * float(t->m_fontSmall->m_lineHeight) : 0.0f;
        m_background->m_bounds = b;
        m_icon->m_bounds = rect(x0, y0, x1, y1 - L);
        m_text->setBounds(rect(x0, y1 - L, x1, y1));
        break;
    }
    case LayoutIconBesideText:
        m_background->m_bounds = b;
        if (!m_icon->m_visible) {
            // The icon gets a square whose side is the shorter dimension. A label of 200 by 50 has
            // the icon at x 0 to 50 and the text from 50 to 200.
            m_text->setBounds(b);
        } else if (W > H) {
            m_icon->m_bounds = rect(x0, y0, x0 + H, y1);
            m_text->setBounds(rect(x0 + H, y0, x1, y1));
        } else {
            // In a tall or square label the icon square sits at the bottom with the text above: at
            // 50 by 200 the icon takes y 150 to 200. An exactly square label leaves the text no
            // height.
            m_icon->m_bounds = rect(x0, y1 - W, x1, y1);
            m_text->setBounds(rect(x0, y0, x1, y1 - W));
        }
        break;
    case LayoutSideIcon: {
        // The side icon takes a strip at the right end, as wide as the shorter side: x 150 to 200
        // in a label of 200 by 50. The main icon gets the remaining 150, and a positive
        // m_frontExtension lets it reach into that strip. The text is laid over the full label.
        const float m = std::min(W, H);
        m_sideIcon->m_bounds = rect(x1 - m, y0, x1, y1);
        m_icon->m_bounds = rect(x0, y0, x1 - m + m_frontExtension, y1);
        m_text->setBounds(b);
        m_background->m_bounds = b;
        break;
    }
    default:
        m_text->setBounds(b);
        m_icon->m_bounds = b;
        m_background->m_bounds = b;
        break;
    }

    // Placed after the switch because it does not depend on the chosen layout: the badge is
    // centred on the label's middle plus m_badgeOffset, and nothing here confines it to the
    // label's bounds.
    if (m_badgeText->m_visible) {
        const Float2 size = m_badgeText->getActualSize();
        const Float2 c = Float2((x0 + x1) / 2, (y0 + y1) / 2) + m_badgeOffset;
        const Rect text = rect(c.x - size.x / 2, c.y - size.y / 2, c.x + size.x / 2, c.y + size.y / 2);
        m_badgeText->setBounds(text);
        Theme* t = theme();
        const float s = t ? float(t->m_pixelScale) : 1.0f;
        Rect bubble = rect(text.leftTop.x - 4 * s, text.leftTop.y - 2 * s, text.rightBottom.x + 4 * s,
                           text.rightBottom.y + 2 * s);
        // Keeps the badge at least as wide as it is high, so a single digit does not get a narrow
        // upright shape. A text of 6 by 16 at scale 1 gives a bubble of 14 by 20; widen is 6, and
        // 3 on each side make it 20 by 20.
        const float widen = bubble.height() - bubble.width();
        if (widen > 0) {
            bubble.leftTop.x -= widen / 2;
            bubble.rightBottom.x += widen / 2;
        }
        m_badge->m_bounds = bubble;
    }
}

} // namespace qen
