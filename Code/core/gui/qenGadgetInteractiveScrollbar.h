// qen::GadgetInteractiveScrollbar: a scrollbar that takes a finger. A touch held on the bar runs
// one of two scrolling modes every frame, chosen by how it began (a plain tap or a double tap):
// the absolute mode puts the thumb under the finger and drags it, the relative mode moves the
// window by the finger's travel, finer the further the finger is from the bar. The window the
// user chose is announced by signalPositionChanged; a label beside the thumb (the image
// viewer's slice number) fades in while the user scrolls.
#pragma once

#include "core/gui/qenGadgetScrollbar.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class GadgetInteractiveScrollbar : public GadgetScrollbar {
    QEN_OBJECT(GadgetInteractiveScrollbar)
public:
    // Position (1, 0, 1); no mode bound, so a held touch only keeps the bar bright.
    GadgetInteractiveScrollbar();
    ~GadgetInteractiveScrollbar() override;

    // The base render, then the label under its own fade.
    void onRender(Renderer* r) override;
    // Holds the first touch that begins on the bar (widened by m_sizeE), runs the bound mode for
    // it each frame and, with m_snapMode, rounds the window start when it ends. A bar without a
    // scroll range takes no touch.
    void onTouch(TouchState* ts) override;
    void onTimer(float dt) override;
    // The base layout, then the label beside the thumb.
    void onLayout() override;

    // While a touch is held the user's window wins and only the total follows the owner;
    // otherwise the window given becomes the user's too.
    void setPosition(float total, float start, float end);
    // 1 binds the relative mode, 2 the absolute one; any other mode is refused with an error
    // line and the previous binding stays.
    void setSingleTapMode(int mode);
    void setDoubleTapMode(int mode);
    void setSnapMode(bool snap) { m_snapMode = snap; }
    // Moves the window by x keeping its length, inside [0, total], and announces it.
    void scrollByOffset(float x);

    // The scrolling modes, run for the held touch.
    void scrollRelative();
    void scrollAbsolute();
    // How many window lengths the held touch's travel since the previous frame is worth.
    float computeScrollWindowCountFromTouchDelta();
    // Places the label beside the thumb and its background around it.
    void layoutLabel();

    // (total, start, end) chosen by the user.
    Signal<void(float, float, float)> signalPositionChanged;
    SmartPointer<TextActor> m_label;
    SmartPointer<RectActor> m_labelBackground;
    AnimColor m_labelColor;
    WeakPointer<TouchButton> m_heldTouch;
    bool m_doubleTapActive = false;
    float m_userStart = 0;
    float m_userEnd = 1;
    // Extra distance between thumb and label.
    float m_labelOffset = 0;
    Delegate<void()> m_delegateSingleTap;
    Delegate<void()> m_delegateDoubleTap;
    // The window start is rounded to a whole number when the touch ends.
    bool m_snapMode = false;

private:
    // The window covers less than the whole content, so a finger has somewhere to take it.
    bool hasScrollRange() const;
    // The held touch while this bar still owns it; drops it otherwise.
    TouchButton* heldTouch();
    // Stores a window chosen by the user and announces it.
    void applyUserWindow(float start, float end);
    bool bindMode(Delegate<void()>& slot, int mode);
    float along(const Float2& p) const { return m_horizontal ? p.x : p.y; }
    float across(const Float2& p) const { return m_horizontal ? p.y : p.x; }
};

} // namespace qen
