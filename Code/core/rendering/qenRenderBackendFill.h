// The clear, the rectangle fill and the polygon fill of every software back end, written once over
// the target's pixel rule (qenRenderBackendPixels.h). Each computes the packed pixel or the blend
// weights and the clipped bounds on the calling thread. The clear and the rectangle hand their
// rows to async by value (the caller may change tint and clip at once) and push a barrier so that
// later draws see their pixels; the polygon waits for its rows, so its mask is complete when it
// returns.
#pragma once

#include "core/media/qenImage.h"
#include "core/rendering/qenPolygonSpans.h"
#include "core/rendering/qenRasterCoordinates.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRenderBackendPixels.h"
#include "core/rendering/qenRendererSoftware.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qen::fill {

// The first byte of pixel (x, y) of plane 0; products in 64 bits, so images beyond 2 GiB address.
inline unsigned char* pixelAddress(const Image& image, int x, int y, int pixelBytes) {
    return image.m_planeData[0] + ptrdiff_t(y) * ptrdiff_t(image.m_planeRowBytes[0]) +
           ptrdiff_t(x) * ptrdiff_t(pixelBytes);
}

// `count` copies of one pixel from `row` on: a byte fill for one-byte pixels, otherwise a block of
// whole pixels (64 bytes, or 48 for 3-byte pixels) copied along the row, then its head onto the
// rest. Rows of 2- and 3-byte pixels need not be aligned, so nothing is stored through a wider
// pointer.
template <class Stored>
void storeRun(unsigned char* row, int count, const Stored& pixel) {
    if (count <= 0)
        return;
    if constexpr (sizeof(Stored) == 1) {
        unsigned char byte;
        std::memcpy(&byte, &pixel, 1);
        std::memset(row, byte, size_t(count));
    } else {
        constexpr size_t BlockBytes = sizeof(Stored) == 3 ? 48 : 64;
        static_assert(BlockBytes % sizeof(Stored) == 0, "a block holds whole pixels");
        unsigned char block[BlockBytes];
        for (size_t at = 0; at < BlockBytes; at += sizeof(Stored))
            std::memcpy(block + at, &pixel, sizeof(Stored));
        const size_t total = size_t(count) * sizeof(Stored);
        size_t at = 0;
        for (; at + BlockBytes <= total; at += BlockBytes)
            std::memcpy(row + at, block, BlockBytes);
        std::memcpy(row + at, block, total - at);
    }
}

// The blend applied to `count` pixels from `row` on, each read, blended and written back.
template <class Stored, class Blend>
void blendRun(unsigned char* row, int count, const Blend& blend) {
    for (int i = 0; i < count; ++i) {
        unsigned char* at = row + ptrdiff_t(i) * ptrdiff_t(sizeof(Stored));
        Stored pixel;
        std::memcpy(&pixel, at, sizeof(Stored));
        pixel = blend(pixel);
        std::memcpy(at, &pixel, sizeof(Stored));
    }
}

// The whole of plane 0 in the colour: neither the tint nor the clip applies, nothing is blended.
template <class Pixel, class Semantic>
void fillClear(RenderBackendBase& backend, const Float4& colour) {
    using Rule = RenderPixel<Pixel, Semantic>;
    Image* target = backend.getTarget();
    if (!target)
        return;
    const typename Rule::Stored packed = Rule::store(colour);
    RenderBackendBase* self = &backend;
    backend.async(target->m_planeSize[0].y, [self, packed](int r) {
        const Image& image = *self->getTarget();
        storeRun(pixelAddress(image, 0, r, int(sizeof(packed))), image.m_planeSize[0].x, packed);
    });
    backend.getTaskQueue().pushBarrier();
}

// The rectangle in the renderer's tint, corners rounded halves away from zero, inside the top of
// the clip stack. Too faint a tint or nothing left after clipping draws nothing and pushes no
// barrier.
template <class Pixel, class Semantic>
void fillRect(RenderBackendBase& backend, const Rect& rect) {
    using Rule = RenderPixel<Pixel, Semantic>;
    using Stored = typename Rule::Stored;
    Image* target = backend.getTarget();
    RendererSoftware* renderer = backend.getRenderer();
    if (!target || !renderer)
        return;
    const Float4 tint = renderer->getColor();
    // Written so that a NaN alpha draws nothing.
    if (!(tint.w > pixelrule::SkipAlpha))
        return;

    const IVec4<int> clip = renderer->getClip();
    // The target's own bounds as well: a clip pushed before the frame's start, or left from a
    // larger target, must not reach outside the image.
    const IVec2<int> size = target->m_planeSize[0];
    const int x0 = std::max({rasterRound(rect.leftTop.x), clip.x, 0});
    const int y0 = std::max({rasterRound(rect.leftTop.y), clip.y, 0});
    const int x1 = std::min({rasterRound(rect.rightBottom.x), clip.z, size.x});
    const int y1 = std::min({rasterRound(rect.rightBottom.y), clip.w, size.y});
    if (x0 >= x1 || y0 >= y1)
        return;

    RenderBackendBase* self = &backend;
    const int columns = x1 - x0;
    if (tint.w > pixelrule::OpaqueAlpha) {
        const Stored packed = Rule::store(tint);
        backend.async(y1 - y0, [self, x0, y0, columns, packed](int r) {
            storeRun(pixelAddress(*self->getTarget(), x0, y0 + r, int(sizeof(Stored))), columns, packed);
        });
    } else {
        const typename Rule::Blend blend(tint);
        backend.async(y1 - y0, [self, x0, y0, columns, blend](int r) {
            blendRun<Stored>(pixelAddress(*self->getTarget(), x0, y0 + r, int(sizeof(Stored))), columns,
                             blend);
        });
    }
    backend.getTaskQueue().pushBarrier();
}

// The outline of `count` points in the renderer's tint, inside the top of the clip stack (and the
// target): each row from its leftmost to its rightmost pixel under an edge (qenPolygonSpans.h).
// Returns when the rows, and everything queued before them, are in the image; too faint a tint,
// no points (or a negative count) or an outline beside the clip draws nothing and does not wait.
template <class Pixel, class Semantic>
void fillPolygon(RenderBackendBase& backend, int count, const Float2* points) {
    using Rule = RenderPixel<Pixel, Semantic>;
    using Stored = typename Rule::Stored;
    Image* target = backend.getTarget();
    RendererSoftware* renderer = backend.getRenderer();
    if (!target || !renderer || count <= 0 || !points)
        return;
    const Float4 tint = renderer->getColor();
    // Written so that a NaN alpha draws nothing.
    if (!(tint.w > pixelrule::SkipAlpha))
        return;

    // As for the rectangle: a clip pushed before the frame's start may reach beyond the image.
    IVec4<int> clip = renderer->getClip();
    const IVec2<int> size = target->m_planeSize[0];
    clip = IVec4<int>(std::max(clip.x, 0), std::max(clip.y, 0), std::min(clip.z, size.x),
                      std::min(clip.w, size.y));
    PolygonSpans table;
    if (!buildPolygonSpans(count, points, clip, table))
        return;

    // The rows read the table through a pointer: the wait below keeps it alive until they end.
    RenderBackendBase* self = &backend;
    const IVec2<int>* spans = table.spans.data();
    const int top = table.top;
    const int x0 = clip.x;
    const int x1 = clip.z;
    if (tint.w > pixelrule::OpaqueAlpha) {
        const Stored packed = Rule::store(tint);
        backend.async(table.rows(), [self, spans, top, x0, x1, packed](int r) {
            const int from = std::max(spans[r].x, x0);
            const int to = std::min(spans[r].y, x1);
            if (from < to)
                storeRun(pixelAddress(*self->getTarget(), from, top + r, int(sizeof(Stored))), to - from,
                         packed);
        });
    } else {
        const typename Rule::Blend blend(tint);
        backend.async(table.rows(), [self, spans, top, x0, x1, blend](int r) {
            const int from = std::max(spans[r].x, x0);
            const int to = std::min(spans[r].y, x1);
            if (from < to)
                blendRun<Stored>(pixelAddress(*self->getTarget(), from, top + r, int(sizeof(Stored))),
                                 to - from, blend);
        });
    }
    backend.getTaskQueue().wait();
}

} // namespace qen::fill
