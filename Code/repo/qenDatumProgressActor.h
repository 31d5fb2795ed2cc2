// qen::DatumProgressActor: how much of a data item's volume is on the device, as a thin bar
// along the bottom of a rectangle, and while the item downloads an icon in its top-right corner
// whose colour says running (green), waiting (white) or without connection (red). Made on the
// stack for one draw by the image viewer gadget and the inbox's series rows.
#pragma once

#include "core/rendering/qenActor.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class Datum;
class Renderer;

class DatumProgressActor : public Actor {
    QEN_OBJECT(DatumProgressActor)
public:
    // Bar height twice the theme's shadow offset (its pixel scale), icon size the theme's size A,
    // the bar shown even for a complete item.
    DatumProgressActor();

    void setBounds(const Rect& r) { m_bounds = r; }
    // Draws the bar (and the icon while a download of the incomplete item runs); nothing while
    // the renderer's clip is empty.
    void onRender(Renderer* renderer) override;

    RectActor m_iconActor;
    RectActor m_barActor;
    SmartPointer<Datum> m_datum;
    float m_barHeight = 2;
    float m_iconSize = 0;
    Rect m_bounds;
    bool m_alwaysShowBar = true;
};

} // namespace qen
