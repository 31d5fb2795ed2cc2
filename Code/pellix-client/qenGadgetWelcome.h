// qen::GadgetWelcome: the hint that greets a user with nothing open: an arrow and the word
// "start" just right of the gadget it tracks (the patient-list button), pulsing slowly between
// grey and white. It takes no touches; it is only drawn.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class GadgetWelcome : public GadgetAnimColor {
    QEN_OBJECT(GadgetWelcome)
public:
    static constexpr int Layer = 1;

    // Arrow and label built; the hint starts inactive.
    GadgetWelcome();
    ~GadgetWelcome() override;

    // The pulse: arrow and label in a grey that follows the frame clock, and, while active and not
    // covered, the last-activity stamp kept at the frame time so full frames keep coming.
    void onRender(Renderer* r) override;
    // Touches pass through to the gadgets below.
    void onTouch(TouchState* t) override;
    void onTimer(float dt) override;
    // Arrow and label right of the tracked gadget's laid-out extent (at the origin without one).
    void onLayout() override;
    void setActive(bool active) override;

    // Points the hint at that gadget (null: at nothing); laid out again whenever it changes its
    // activity or extent. The gadget already tracked changes nothing.
    void trackGadget(Gadget* gadget);

    // Whether a screen lies over the hint (the shell sets it every full frame). A covered hint
    // still pulses but keeps no frames coming: nobody sees it move.
    void setCovered(bool covered) { m_covered = covered; }
    bool isCovered() const { return m_covered; }

    // The grey of the pulse at a frame time: runs from about 0.354 to 1 and back every 4096 ms.
    static float pulseBrightness(uint32_t milliseconds);

    WeakPointer<Gadget> trackedGadget;
    RectActor arrow;
    TextActor label;

private:
    bool m_covered = false;
};

} // namespace qen
