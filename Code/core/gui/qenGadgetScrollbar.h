// qen::GadgetScrollbar: the thin, passive position indicator of a longer content: a track line
// and a thumb whose length and place show the visible window. It brightens for a moment after
// each change, dims while nothing moves and fades out when nothing can scroll. Positions are in
// the owner's units (pixels for a list, slices for a slice bar). The interactive bar that takes
// touches is qenGadgetInteractiveScrollbar.h.
#pragma once

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadget.h"
#include "core/rendering/qenRectActor.h"

#include <cstdint>

namespace qen {

class GadgetScrollbar : public Gadget {
    QEN_OBJECT(GadgetScrollbar)
public:
    // Total 4 with the window [1, 3], faded out, vertical.
    GadgetScrollbar();
    ~GadgetScrollbar() override;

    // Track, then thumb, under the fade colour: bright for 300 ms after the last action (or
    // always with m_alwaysVisible), dimmed to a third afterwards, faded out without a range.
    void onRender(Renderer* r) override;
    // The track line along the bar's middle and the thumb over the window (see thumbCentre),
    // never shorter than thumbMinimum() and kept inside the track.
    void onLayout() override;

    // Swaps the thumb's picture and size for the orientation and marks dirty, when h changes.
    void setHorizontal(bool h);
    // Start and end clamped to [0, total]; a changed window is stored and counts as an action.
    // A value that is not a finite number, or a negative total, changes nothing.
    void setPosition(float total, float start, float end);
    void updateLastAction();

    // True when the window leaves part of the content out (with the render's 0.01 slack).
    bool canScroll() const;
    // The shortest thumb: m_sizeG + 2 × m_pixelScale; with m_touchSizedThumb it is drawn at least
    // the theme's touch unit (m_sizeA) long, so a mouse or finger can take it however long the
    // content.
    float thumbMinimum() const;
    // The thumb's length, and its centre from the track's start: over the window's centre, or
    // with m_touchSizedThumb travelling the track less its own length (from the track's start at
    // window start 0 to its end at the total), so that a thumb longer than its window still
    // shows both ends of the content and stays under a pointer that drags it.
    float thumbLength() const;
    float thumbCentre() const;

    bool m_horizontal = false;
    // While the content can scroll the bar stays at full strength instead of dimming.
    bool m_alwaysVisible = false;
    // The thumb is at least the theme's touch unit long and travels the track less its length
    // (see thumbMinimum and thumbCentre).
    bool m_touchSizedThumb = false;
    RectActor m_trackActor;
    RectActor m_thumbActor;
    float m_total = 4;
    float m_windowStart = 1;
    float m_windowEnd = 3;
    AnimColor m_fadeColor;
    // System frame time of the last position change or user action.
    uint32_t m_lastAction = 0;

protected:
    // The bar's length along its axis, and its start (top or left).
    float trackLength() const;
    float trackStart() const;

private:
    void applyOrientation();
};

} // namespace qen
