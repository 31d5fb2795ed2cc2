// The span table of a filled polygon: the outline's vertices snapped to pixel centres, every edge
// walked row by row and the pixel under it at each row's centre recorded, so that each row is
// later filled from its leftmost to its rightmost recorded pixel (no even-odd or winding rule;
// notches and holes inside a row's extent fill). Worked out once per draw on the calling thread;
// the row tasks only read it.
#pragma once

#include "core/types/qenMath.h"

#include <cstdint>
#include <vector>

namespace qen::fill {

// An edge's rows farther than this outside the clipped box are stepped over at once: a vertex at
// y = 1e9 must not cost 1e9 steps. Closer rows are accumulated one by one as the walk always did,
// so outlines within this many rows of the clip give exactly the pixels of the row-by-row walk.
inline constexpr int64_t PolygonWalkMargin = 65536;

struct PolygonSpans {
    // The image row of spans[0].
    int top = 0;
    // Per row of the clipped box, the recorded pixels [x, y), x1 exclusive; (INT_MAX, INT_MIN)
    // when no edge reached the row.
    std::vector<IVec2<int>> spans;

    int rows() const { return int(spans.size()); }
};

// Fills `out` for the outline of `count` points (the last joined to the first) inside `clip`
// (x0, y0, x1, y1; x1 and y1 exclusive). Returns false, with no spans, when nothing can be drawn:
// no points, or an outline whose pixel box misses the clip. NaN coordinates count as 0 and values
// beyond the int range as the nearest int.
bool buildPolygonSpans(int count, const Float2* points, const IVec4<int>& clip, PolygonSpans& out);

} // namespace qen::fill
