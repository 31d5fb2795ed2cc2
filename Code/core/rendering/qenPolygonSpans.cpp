// The edge walk of the filled polygon. Coordinates and slopes are single precision and an edge's x
// is accumulated by addition from its start vertex, row after row, so that pixels under the edges
// come out the same on every machine; rows and box bounds are 64-bit, so no vertex overflows them.
#include "core/rendering/qenPolygonSpans.h"

#include "core/rendering/qenRasterCoordinates.h"

#include <algorithm>
#include <climits>

namespace qen::fill {

namespace {

// The pixel under x recorded in one span.
inline void recordPolygonPixel(IVec2<int>& span, float x) {
    const int k = rasterTruncate(x);
    span.x = std::min(span.x, k);
    // Saturated: pixel INT_MAX is never inside a clip, whose x1 is at most INT_MAX.
    span.y = std::max(span.y, k == INT_MAX ? INT_MAX : k + 1);
}

} // namespace

bool buildPolygonSpans(int count, const Float2* points, const IVec4<int>& clip, PolygonSpans& out) {
    out.spans.clear();
    out.top = 0;
    if (count <= 0 || !points)
        return false;

    std::vector<Float2> snapped(static_cast<size_t>(count));
    int64_t left = INT_MAX;
    int64_t top = INT_MAX;
    int64_t right = INT_MIN;
    int64_t bottom = INT_MIN;
    for (int i = 0; i < count; ++i) {
        const int xi = rasterTruncate(points[i].x);
        const int yi = rasterTruncate(points[i].y);
        snapped[size_t(i)] = Float2(float(xi) + 0.5f, float(yi) + 0.5f);
        left = std::min<int64_t>(left, xi);
        top = std::min<int64_t>(top, yi);
        right = std::max<int64_t>(right, int64_t(xi) + 1);
        bottom = std::max<int64_t>(bottom, int64_t(yi) + 1);
    }
    left = std::max<int64_t>(left, clip.x);
    top = std::max<int64_t>(top, clip.y);
    right = std::min<int64_t>(right, clip.z);
    bottom = std::min<int64_t>(bottom, clip.w);
    if (left >= right || bottom <= top)
        return false;

    out.top = int(top);
    out.spans.assign(size_t(bottom - top), IVec2<int>(INT_MAX, INT_MIN));
    IVec2<int>* spans = out.spans.data();
    // Rows outside [firstWalked, lastWalked] are stepped over in one go.
    const int64_t firstWalked = top - PolygonWalkMargin;
    const int64_t lastWalked = bottom - 1 + PolygonWalkMargin;

    // The closing edge, from the last point to the first, comes first.
    for (int i = 0; i < count; ++i) {
        const Float2 p = snapped[size_t(i == 0 ? count - 1 : i - 1)];
        const Float2 c = snapped[size_t(i)];
        // Infinite or NaN for an edge within one row, which visits that row only and never
        // applies it.
        const float slope = (c.x - p.x) / (c.y - p.y);
        const int64_t rowP = rasterTruncate(p.y);
        const int64_t rowC = rasterTruncate(c.y);
        float x = p.x;
        if (rowP <= rowC) {
            // Downwards: rows below the box are never recorded, so the walk ends there.
            if (rowC < top || rowP >= bottom)
                continue;
            int64_t y = rowP;
            if (y < firstWalked) {
                x += float(firstWalked - y) * slope;
                y = firstWalked;
            }
            const int64_t last = std::min(rowC, bottom - 1);
            for (; y <= last; ++y) {
                if (y >= top)
                    recordPolygonPixel(spans[y - top], x);
                x += slope;
            }
        } else {
            if (rowC >= bottom || rowP < top)
                continue;
            int64_t y = rowP;
            if (y > lastWalked) {
                x -= float(y - lastWalked) * slope;
                y = lastWalked;
            }
            const int64_t last = std::max(rowC, top);
            for (; y >= last; --y) {
                if (y < bottom)
                    recordPolygonPixel(spans[y - top], x);
                x -= slope;
            }
        }
    }
    return true;
}

} // namespace qen::fill
