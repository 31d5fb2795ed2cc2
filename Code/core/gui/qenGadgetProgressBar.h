// qen::GadgetProgressBar: an integer value between a minimum and a maximum, shown as a bar filled
// from the left in a colour blended between two end colours, with the percentage written across
// it. Owners write the range and colours directly and feed values through setValue.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class GadgetProgressBar : public Gadget {
    QEN_OBJECT(GadgetProgressBar)
public:
    // Range 0 to 100, value 0, both end colours the primary colour.
    GadgetProgressBar();
    ~GadgetProgressBar() override;

    // Track, fill, text; stops once the clip is empty. No tint of its own.
    void onRender(Renderer* r) override;
    void onTouch(TouchState* t) override;
    void onTimer(float dt) override;
    // Track over the bounds, the fill inset by an eighth of the height and as long as the
    // fraction, its opaque blended colour, and the rounded percentage.
    void onLayout() override;

    // Stores the value, lays the bar out at once and sends signalValueChanged, also when the
    // value is unchanged.
    void setValue(int v);
    // The shown fraction in 0 to 1: 0 for 0 / 0 (minimum = maximum = value), 1 above an empty
    // range.
    float fraction() const;

    SmartPointer<TextActor> m_text;
    Signal<void(int)> signalValueChanged;
    Float4 m_emptyColor;
    Float4 m_fullColor;
    SmartPointer<RectActor> m_background;
    SmartPointer<RectActor> m_fill;
    int32_t m_minimum = 0;
    int32_t m_maximum = 100;
    int32_t m_value = 0;
};

} // namespace qen
