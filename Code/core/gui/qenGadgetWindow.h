// qen::GadgetWindow: the base of dialogs and alert boxes: a full-screen gadget that keeps a frame
// size and offset for portrait and for landscape, places the frame inside its bounds on every
// layout, recentres it when shown again, and lets the user drag it when movable. Subclasses draw
// the frame and lay out their contents in m_frame.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"

namespace qen {

class GadgetWindow : public GadgetAnimColor {
    QEN_OBJECT(GadgetWindow)
public:
    struct Metrics {
        // The frame centre's offset from the centre of the bounds, in pixels.
        Float2 offset;
        // Frame width and height in pixels.
        Float2 size;
    };

    GadgetWindow();

    // When movable, claims new touches in the frame and drags it by the owned fingers' average
    // movement; otherwise nothing (and the children get no touches through it).
    void onTouch(TouchState* t) override;
    // Clamps the current orientation's size and offset into the bounds, stores them back and
    // computes m_frame. A pending dock moves both offsets to the bottom first. Children are left
    // to subclasses.
    void onLayout() override;
    // Showing a hidden window recentres its frame unless m_keepPosition is set.
    void setActive(bool active) override;

    void setMovable(bool movable) { m_movable = movable; }
    bool isMovable() const { return m_movable; }
    // The landscape metrics while the bounds are wider than tall, else the portrait ones.
    Metrics* getMetricsByOrientation();

    Metrics m_metricsPortrait{Float2(0, 0), Float2(240, 320)};
    Metrics m_metricsLandscape{Float2(0, 0), Float2(320, 240)};
    // The frame of the last layout; also where a drag can begin.
    Rect m_frame;
    bool m_movable = false;
    bool m_keepPosition = false;
    // One-shot: the next layout moves the frame to the bottom edge.
    bool m_dockBottom = false;
};

} // namespace qen
