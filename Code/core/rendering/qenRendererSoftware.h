// qen::RendererSoftware: the renderer that draws into a qen::Image in main memory instead of a
// GL framebuffer. It picks the back end for the target's pixel format (qenRenderBackendGeneric.h),
// forwards the draws of qen::Renderer to it and hands out software textures
// (qenTextureSoftware.h). The image viewer rasterises region masks with it.
//
// A frame is setRenderTarget, start, draws, stop: draws queue their rows on the back end's own
// task queue and return; stop returns when every row is in the image.
#pragma once

#include "core/rendering/qenRenderer.h"

#include <memory>

namespace qen {

class Image;
class RenderBackendBase;

class RendererSoftware : public Renderer {
    QEN_OBJECT(RendererSoftware)
public:
    // No back end and no target until setRenderTarget.
    RendererSoftware();
    // Deletes the back end: its queued rows that have not started never run, a running row
    // finishes, then the target is released. Call stop first to have every draw in the image.
    ~RendererSoftware() override;
    RendererSoftware(const RendererSoftware&) = delete;
    RendererSoftware& operator=(const RendererSoftware&) = delete;

    // Binds `image` (held by counted reference) as the target, after the rows queued for the
    // previous one have run. An image of the bound format keeps the back end and its queue;
    // another supported format gets a new back end. Formats 201 and 102 (luminance), 205 (alpha),
    // 202 and 122 (luminance-alpha), 203 (RGB), 206 (RGB565), 204 (RGBA), 207 (RGBA4444),
    // 209 (BGRA) and 210 (BGR) are drawn; any other format, or a plane 0 without pixels or with
    // rows shorter than its width, is refused with an error line and leaves the renderer
    // unbound. A null image only logs.
    void setRenderTarget(Image* image);
    // The back end of the bound target; null while unbound.
    RenderBackendBase* getBackend() const;

    void startInternal() override;
    // Waits until every row queued by earlier draws has run.
    void stopInternal() override;
    void flushInternal() override;
    bool isHighPrecisionInternal() override;
    // The colour as given: neither tint nor clip applies.
    void clearInternal(const Float4& colour) override;
    // The back ends clip against the top of the clip stack themselves.
    void setViewportInternal(const IVec4<int>& rect) override;
    // Draws only software textures (then orders later draws behind this one with a barrier);
    // null and other textures draw nothing.
    void drawTextureInternal(Texture* texture, const Rect& dst, const Rect& src, int orientation) override;
    // Waits for the rows queued before, then copies the glyphs inline: they are in the image when
    // this returns. Empty text lays nothing out and waits for nothing.
    void drawTextActorInternal(TextActor* actor) override;
    void drawRectInternal(const Rect& rect) override;
    // Corner colours, anti-aliased lines, triangles and the depth test are not drawn in software.
    void drawRectInternal(const Rect& rect, const Float4* cornerColors) override;
    void drawAALineInternal(const Float2& from, const Float2& to) override;
    void drawTriangleInternal(const Float2& a, const Float2& b, const Float2& c) override;
    // A new qen::TextureSoftware; needs no target.
    Texture* createTextureInternal() override;
    void setDepthTestInternal(bool enable) override;
    // Returns when the polygon is in the image.
    void drawFilledPolygonInternal(int count, const Float2* points) override;
    // Plane 0's width and height of the target; (0, 0) while unbound.
    IVec2<int> getRenderTargetSize() override;
    virtual void resetViewportInternal();

private:
    struct Private;
    std::unique_ptr<Private> m_private;
};

} // namespace qen
