// qen::GadgetWheel: the thumb wheel that steps through an ordered range (the slices of a view): a
// strip along the bottom or left edge with an arrow at each end and a drum of 22 lines drawn as
// on a turning cylinder. It holds no value; it reports whole steps through signalStep, from a
// dragged drum (three steps per theme unit A), a tapped arrow (one), a held arrow (the drum
// accelerates and coasts) and an external source (slotExternalWheelAccelerate).
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSignal.h"

#include <cstdint>

namespace qen {

class GadgetWheel : public GadgetAnimColor {
    QEN_OBJECT(GadgetWheel)
public:
    // Phase units of one step: the drum turns by a line's spacing per 4096 units.
    static constexpr int32_t StepPhase = 4096;

    // The actors with their pictures; phase, speed and last interaction 0.
    GadgetWheel();
    ~GadgetWheel() override;

    // Tint, background, frame, arrows, the 22 drum lines and the centre mark.
    void onRender(Renderer* r) override;
    // Claims arrow and drum touches, counts arrow taps and turns the drum under a dragging finger.
    void onTouch(TouchState* t) override;
    // Arrow colours, acceleration while an arrow is held, friction, and the phase moved by the
    // speed once per pass.
    void onTimer(float dt) override;
    // The strip, arrows and drum along the bottom (wider than tall) or the left edge.
    void onLayout() override;

    // Speed 0; phase 2048 with centre, else at the edge of the step it was turning towards
    // (4095 after a positive speed, 0 otherwise).
    void stopWheel(bool centre);
    // Turns the drum by amount steps (truncated to phase units) and reports the whole steps; the
    // speed stays. A NaN amount does nothing.
    void slotExternalWheelAccelerate(float amount);

    // Whole steps the drum turned (never 0); negated in landscape-right orientation.
    Signal<void(int)> signalStep;
    // A new touch was taken on the wheel.
    Signal<void()> signalTouched;
    // Position within one step, 0 to 4095.
    int32_t m_phase = 0;
    // Phase units added per timer pass.
    float m_speed = 0;
    // Frame time of the last touch activity.
    uint32_t m_lastInteraction = 0;
    bool m_horizontal = false;
    Rect m_wheelRect;
    Rect m_wheelTouchRect;
    Rect m_drumRect;
    Rect m_drumTouchRect;
    Rect m_nextTouchRect;
    Rect m_previousTouchRect;
    RectActor m_nextArrow;
    RectActor m_previousArrow;
    RectActor m_drumFrame;
    // One drum line, drawn 22 times per frame and once more as the centre mark.
    RectActor m_line;
    RectActor m_background;

private:
    // Adds delta to the phase, brings it back into 0 to 4095 and sends the whole steps.
    void addPhase(int64_t delta);
    // Sends n steps (n not 0), stamping the System's activity time.
    void reportSteps(int64_t n);
};

} // namespace qen
