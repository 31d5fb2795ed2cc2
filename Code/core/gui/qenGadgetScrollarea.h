// qen::GadgetScrollarea: shows one content gadget (its first child) that may be taller than the
// area, and scrolls it vertically by a dragging finger, with inertia and a spring back at the
// ends, and by an interactive scrollbar along its right edge. Menus, text fields, the text
// editor and the information screens put their content into one.
//
// The content is timed twice per frame: once by the children's timer pass and once more after
// the scrolling step. Content that advances by wall-clock time looks the same either way;
// content that advances by dt (a nested list) runs twice as fast.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetInteractiveScrollbar.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class GadgetScrollarea : public Gadget {
    QEN_OBJECT(GadgetScrollarea)
public:
    // A vertical scrollbar without a track whose thumb jumps under the finger and follows it.
    GadgetScrollarea();
    ~GadgetScrollarea() override;

    // The content clipped to the view (widened by a pixel each side), then the scrollbar.
    void onRender(Renderer* r) override;
    // The scrollbar, then the scroll touch (observed, or taken when it moves content or drags
    // far), then the content inside the view's touch clip, then the mouse wheel's turns over
    // scrolling content, then the remaining touches when m_captureTouches.
    void onTouch(TouchState* ts) override;
    // Inertia and the spring at the ends, in 60 Hz frames.
    void onTimer(float dt) override;
    // The view beside the scrollbar strip; the content measured in it; the scrollbar shown only
    // when the content is taller than the area, which otherwise gets the full width.
    void onLayout() override;

    // The scrollbar moved: the content follows.
    void slotPositionChanged(float total, float start, float end);
    // Offset y clamped to the scrollable range (0 shows the top). A NaN changes nothing.
    void setVerticalPositionClamped(float y);
    // Scrolls the least that brings r into the view: its top to the view's top when it lies
    // above, its bottom to the view's bottom when below; nothing when r covers the whole view.
    void revealBounds(const Rect& r);
    // Scrolls by a turn of the mouse wheel (TouchState::WheelNotch a notch; positive, away from
    // the user, brings what lies above into the view): WheelNotchUnits touch units a notch,
    // within the scrollable range, stopping any fling. False, and nothing moves, when the content
    // does not scroll.
    bool scrollByWheel(int32_t turn);
    // The content at the view moved by the rounded offset, and the scrollbar's window.
    void layoutInnerGadget();

    // The first child, or null.
    Gadget* content() const;
    // The width the scrollbar takes from the view while the content scrolls: its strip and the
    // inset beside it.
    float scrollbarWidth() const;

    // A notch of the mouse wheel scrolls by this many touch units (the theme's m_sizeA).
    static constexpr float WheelNotchUnits = 2;

    WeakPointer<TouchButton> m_scrollTouch;
    SmartPointer<GadgetInteractiveScrollbar> m_scrollbar;
    // Vertical offset of the content in pixels: 0 shows its top, negative values scroll down.
    float m_scrollOffset = 0;
    float m_contentHeight = 0;
    // Travel of the scroll touch while somebody else owns it.
    float m_dragDistance = 0;
    // Pixels per 60 Hz frame.
    float m_velocity = 0;
    // Vertical drag since the last timer pass.
    float m_dragAccum = 0;
    Rect m_viewRect;
    int m_scrollbarInset = 0;
    // Every remaining touch that begins in the area is taken by it.
    bool m_captureTouches = true;
    bool m_scrollable = false;
};

} // namespace qen
