// qen::GadgetLabel: the basic visual element of the interface: a background, an icon, an
// optional side icon, a text and a badge (a small counter bubble), arranged by one of four
// layouts and coloured by two animated colours: the front colour (text and icons) and the back
// colour (background). Menus, lists, tool bars and buttons are made of labels.
#pragma once

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadgetAnimColor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenSprite.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetLabel : public GadgetAnimColor {
    QEN_OBJECT(GadgetLabel)
public:
    // How icon and text share the label; any other value behaves like LayoutFill.
    enum Layout : int {
        LayoutFillToo = 0,
        LayoutFill = 1,
        LayoutIconAboveText = 2,
        LayoutIconBesideText = 3,
        LayoutSideIcon = 4,
    };

    // The six actors as children in drawing order (background, icon, side icon, text, badge,
    // badge text), all hidden but the text's visibility, coloured by the two label colours.
    GadgetLabel();
    ~GadgetLabel() override;

    // The script class "GadgetLabel": the gadget's members and views of the two colours.
    static void bindSqVM(qenSq::Object* scriptClass);

    // Places the actors in the bounds by m_frontLayout, and the badge around its text.
    void onLayout() override;

    // A text shows the text actor with it, null hides it (its text stays); a sprite shows the
    // icon with it, null hides the icon (its sprite stays). Marks the label dirty.
    void setContent(const char* text, Sprite* sprite);
    // Marks the label dirty when the layout changes.
    void setFrontLayout(Layout layout);
    // A non-empty text shows the badge with it; null or empty hides the badge.
    void setBadgeText(const char* text);

    // In layout 4, how far the icon reaches over the side icon (pixels).
    float m_frontExtension = 0;
    Layout m_frontLayout = LayoutFill;
    AnimColor m_frontColor;
    AnimColor m_backColor;
    SmartPointer<RectActor> m_background;
    SmartPointer<RectActor> m_icon;
    SmartPointer<RectActor> m_sideIcon;
    SmartPointer<TextActor> m_text;
    SmartPointer<RectActor> m_badge;
    SmartPointer<TextActor> m_badgeText;
    // Offset of the badge from the label's centre.
    Float2 m_badgeOffset;
};

} // namespace qen
