// qen::RectSearch: finds a free place for a popup beside the rectangle it points at, inside an
// area and clear of obstacles: first flush with the target's edges, then sliding around it, then
// centred in the area. qen::RectSearchDropdown only chooses between the room above and below a
// text field for its list. Pure geometry; callers make one per layout pass.
#pragma once

#include "core/rendering/qenRect.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"

namespace qen {

class RectSearch : public Object {
    QEN_OBJECT(RectSearch)
public:
    RectSearch() = default;

    // Writes the winning rectangle and returns true; when nothing fits (or the inputs are not
    // finite numbers, or the area is empty) returns false and leaves out untouched.
    bool search(Rect& out);

    // Rectangles the popup must neither overlap nor touch.
    Vector<Rect> m_obstacles;
    // The popup lies completely inside it; edges may coincide.
    Rect m_area;
    Rect m_target;
    // Distance between target and popup.
    float m_gap = 1.0f;
    // Distance between successive sliding positions; a value that is not greater than 0 is
    // searched with 1 (and one warning), since it would never move on.
    float m_step = 1.0f;
    // Width and height of the popup.
    Float2 m_size;

    // The winner of the last successful search and its priority (-1 when none).
    Float2 m_bestPosition;
    int m_bestPriority = -1;

private:
    bool acceptable(float x, float y) const;
    // Examines (x, y) at priority p: only a priority above the best so far, and only a free
    // position, becomes the best.
    bool consider(float x, float y, int priority);
    // One sliding run of positions from `from` in steps of `step` (negative: downwards) while
    // short of `to`, along x (`horizontal`) at the fixed other coordinate.
    void slide(bool horizontal, float from, float to, float step, float fixed, int priority);
};

class RectSearchDropdown : public Object {
    QEN_OBJECT(RectSearchDropdown)
public:
    RectSearchDropdown() = default;

    // Places the list below the field, or above it when there is more than a pixel more room
    // there, shortened to the room on that side and shifted left to stay in the area. Always
    // writes out, sets exactly one of m_below and m_above, and returns true.
    bool search(Rect& out);

    bool m_below = false;
    bool m_above = false;
    Rect m_area;
    // The text field; its right edge is not used.
    Rect m_target;
    float m_gap = 0;
    Float2 m_size;
};

} // namespace qen
