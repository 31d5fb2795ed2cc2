// qen::GadgetNotification: the in-app notification banner. It hangs centred from the top edge
// of its bounds, as wide as its text needs, shows the notification's title and text with a close
// button, fades out by itself after 8 seconds, and a tap on it hands the notification's extra
// data to the System's signalNotificationExtraData.
//
// The text is read as markup, which the application's own texts use. Text from outside (sender
// and group names, message text) must reach notifyUser escaped with
// String::utf8_escape_controlcode by whoever composes the notification.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class Notification;

class GadgetNotification : public GadgetAnimColor {
    QEN_OBJECT(GadgetNotification)
public:
    // How long a banner stays after it was shown.
    static constexpr uint32_t ShowMilliseconds = 8000;

    // Background, text and close button; hidden at once.
    GadgetNotification();
    ~GadgetNotification() override;

    // Under the fade: background, text, then the close button.
    void onRender(Renderer* r) override;
    // The close button first; then every new touch on the banner is taken, and a tap on a
    // banner with extra data closes it and sends the data.
    void onTouch(TouchState* t) override;
    // The fade and the close button; the banner deactivates once shown more than 8000 ms.
    void onTimer(float dt) override;
    // The banner's width from its wrapped text, centred, hanging from the top edge.
    void onLayout() override;
    void setActive(bool active) override;

    // Shows the notification: its extra data, its title followed by ": " and its message when
    // that is not empty, now as the shown time, faded in. A null notification is ignored.
    void notifyUser(Notification* n);
    // Fades the banner out.
    void slotDismiss();

    RectActor m_background;
    TextActor m_text;
    SmartPointer<GadgetButton> m_closeButton;
    // The banner at the last layout; its touches are taken here.
    Rect m_touchRect;
    uint32_t m_shownTime = 0;
    Item m_extraData;
};

} // namespace qen
