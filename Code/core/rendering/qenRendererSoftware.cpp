// qen::RendererSoftware: choosing and binding a back end by the target's format, and the
// renderer operations, which forward to it. While unbound every draw and stop does nothing.
#include "core/rendering/qenRendererSoftware.h"

#include "core/media/qenImage.h"
#include "core/rendering/qenRasterCoordinates.h"
#include "core/rendering/qenRenderBackendGeneric.h"
#include "core/rendering/qenSprite.h"
#include "core/rendering/qenTextActor.h"
#include "core/rendering/qenTextureSoftware.h"
#include "core/system/qenLogging.h"

#include <cstdint>

namespace qen {

namespace {

struct SoftwareBackendKind {
    FormatID format;
    int pixelBytes;
    RenderBackendBase* (*make)(RendererSoftware* renderer);
};

template <class Pixel, class Semantic>
RenderBackendBase* makeSoftwareBackend(RendererSoftware* renderer) {
    return new RenderBackendGeneric<Pixel, Semantic>(renderer);
}

template <class Pixel, class Semantic>
constexpr SoftwareBackendKind softwareBackendKind(FormatID format) {
    return {format, RenderBackendGeneric<Pixel, Semantic>::PixelBytes, &makeSoftwareBackend<Pixel, Semantic>};
}

// 201 and 102 share a back end kind, as do 202 and 122; they stay different formats when a
// rebinding compares them.
constexpr SoftwareBackendKind SoftwareBackendKinds[] = {
    softwareBackendKind<unsigned char, SemanticL>(201),
    softwareBackendKind<unsigned char, SemanticL>(102),
    softwareBackendKind<unsigned char, SemanticA>(205),
    softwareBackendKind<IVec2<unsigned char>, SemanticLA>(202),
    softwareBackendKind<IVec2<unsigned char>, SemanticLA>(122),
    softwareBackendKind<IVec3<unsigned char>, SemanticRGB>(203),
    softwareBackendKind<RGB565, SemanticRGB>(206),
    softwareBackendKind<IVec4<unsigned char>, SemanticRGBA>(204),
    softwareBackendKind<RGBA4444, SemanticRGBA>(207),
    softwareBackendKind<IVec4<unsigned char>, SemanticBGRA>(209),
    softwareBackendKind<IVec3<unsigned char>, SemanticBGR>(210),
};

const SoftwareBackendKind* findSoftwareBackendKind(FormatID format) {
    for (const SoftwareBackendKind& kind : SoftwareBackendKinds)
        if (kind.format == format)
            return &kind;
    return nullptr;
}

// Every row the back end may draw lies inside plane 0: rows at least width pixels long over real
// pixels. An empty plane draws nothing and needs no pixels.
bool planeHoldsRows(const Image& image, int pixelBytes) {
    if (image.m_planeCount == 0)
        return false;
    const IVec2<int> size = image.m_planeSize[0];
    if (size.x < 0 || size.y < 0)
        return false;
    if (size.x == 0 || size.y == 0)
        return true;
    return image.m_planeData[0] && int64_t(image.m_planeRowBytes[0]) >= int64_t(size.x) * pixelBytes;
}

} // namespace

struct RendererSoftware::Private {
    // The format the back end was made for; 0 without one.
    FormatID backendFormat = 0;
    std::unique_ptr<RenderBackendBase> backend;

    void dropBackend() {
        backend.reset();
        backendFormat = 0;
    }
};

RendererSoftware::RendererSoftware()
    : m_private(std::make_unique<Private>()) {}

RendererSoftware::~RendererSoftware() = default;

void RendererSoftware::setRenderTarget(Image* image) {
    if (!image) {
        QEN_LOG_ERROR << "setRenderTarget without an image";
        return;
    }
    Private& p = *m_private;
    // Queued rows read the target when they run: they must land in the image they were drawn
    // for, not in the next one, and not be lost with a back end of another format.
    if (p.backend)
        p.backend->m_taskQueue.wait();

    const FormatID format = image->getImageFormat();
    const SoftwareBackendKind* kind = findSoftwareBackendKind(format);
    if (!kind) {
        p.dropBackend();
        QEN_LOG_ERROR << "unsupported rendertarget format for softwarerendering"
                      << ", "
                      << "image->getImageFormat()"
                      << "=" << format;
        return;
    }
    if (!planeHoldsRows(*image, kind->pixelBytes)) {
        p.dropBackend();
        QEN_LOG_ERROR << "render target plane too small for softwarerendering"
                      << ", "
                      << "image->getImageFormat()"
                      << "=" << format;
        return;
    }
    if (!p.backend || p.backendFormat != format) {
        p.dropBackend();
        p.backend.reset(kind->make(this));
        p.backendFormat = format;
    }
    // The new image is referenced before the previous one is released.
    p.backend->m_target = image;
}

RenderBackendBase* RendererSoftware::getBackend() const {
    return m_private->backend.get();
}

void RendererSoftware::startInternal() {}

void RendererSoftware::stopInternal() {
    if (RenderBackendBase* backend = getBackend())
        backend->m_taskQueue.wait();
}

void RendererSoftware::flushInternal() {}

bool RendererSoftware::isHighPrecisionInternal() {
    return true;
}

void RendererSoftware::clearInternal(const Float4& colour) {
    if (RenderBackendBase* backend = getBackend())
        backend->drawClear(colour);
}

void RendererSoftware::setViewportInternal(const IVec4<int>&) {}

void RendererSoftware::resetViewportInternal() {}

void RendererSoftware::drawTextureInternal(Texture* texture, const Rect& dst, const Rect& src,
                                           int orientation) {
    RenderBackendBase* backend = getBackend();
    TextureSoftware* softwareTexture = dynamic_cast<TextureSoftware*>(texture);
    if (!backend || !softwareTexture)
        return;
    backend->drawTextureInternal(softwareTexture, dst, src, orientation);
    // The copy's rows read the texture and write the target after this returns; later draws
    // start behind them.
    backend->m_taskQueue.pushBarrier();
}

// Text is drawn glyph by glyph through the back end's textured copy, every row inline on this
// thread after the rows queued before it, so the glyphs are in the image when this returns. A
// page with colours draws each glyph in the tint in force at the start times its own colour.
// Fading is not drawn.
void RendererSoftware::drawTextActorInternal(TextActor* actor) {
    RenderBackendBase* backend = getBackend();
    if (!actor || !backend || actor->getText().empty())
        return;
    actor->update();
    backend->m_taskQueue.wait();
    backend->setSerial(true);
    for (TextActor::Line& line : actor->m_lines) {
        if (!line.drawn || !line.visible)
            continue;
        const float ox = float(rasterRound(line.x + actor->m_offset.x));
        const float oy = float(rasterRound(line.y + actor->m_offset.y));
        for (auto& [sprite, page] : line.pages) {
            if (page.vertices.empty() || !sprite)
                continue;
            TextureSoftware* texture =
                dynamic_cast<TextureSoftware*>(sprite->getTexture(this, sprite->getSize()));
            if (!texture)
                continue;
            const size_t glyphs = page.vertices.size() / 4;
            const bool coloured = !page.colors.empty();
            if (coloured)
                pushColor(Float4(1, 1, 1, 1));
            uint32_t lastColour = 0xFFFFFFFFu;
            for (size_t j = 0; j < glyphs; ++j) {
                if (coloured && j * 4 < page.colors.size() && page.colors[j * 4] != lastColour) {
                    // The top becomes the tint below it times the glyph's colour bytes.
                    lastColour = page.colors[j * 4];
                    using pixelrule::K255;
                    popColor();
                    pushColor(Float4(float(lastColour & 0xFF) * K255, float(lastColour >> 8 & 0xFF) * K255,
                                     float(lastColour >> 16 & 0xFF) * K255, float(lastColour >> 24) * K255));
                }
                const Float4& p = page.vertices[j * 4];
                const Float4& q = page.vertices[j * 4 + 3];
                backend->drawTextureInternal(texture,
                                             Rect{Float2(p.x + ox, p.y + oy), Float2(q.x + ox, q.y + oy)},
                                             Rect{Float2(p.z, p.w), Float2(q.z, q.w)}, 0);
            }
            if (coloured)
                popColor();
        }
    }
    backend->setSerial(false);
}

void RendererSoftware::drawRectInternal(const Rect& rect) {
    if (RenderBackendBase* backend = getBackend())
        backend->drawRect(rect);
}

void RendererSoftware::drawRectInternal(const Rect&, const Float4*) {}

void RendererSoftware::drawAALineInternal(const Float2&, const Float2&) {}

void RendererSoftware::drawTriangleInternal(const Float2&, const Float2&, const Float2&) {}

Texture* RendererSoftware::createTextureInternal() {
    return new TextureSoftware(this);
}

void RendererSoftware::setDepthTestInternal(bool) {}

void RendererSoftware::drawFilledPolygonInternal(int count, const Float2* points) {
    if (RenderBackendBase* backend = getBackend())
        backend->drawFilledPolygon(count, points);
}

IVec2<int> RendererSoftware::getRenderTargetSize() {
    RenderBackendBase* backend = getBackend();
    if (!backend || !backend->m_target)
        return IVec2<int>(0, 0);
    return backend->m_target->m_planeSize[0];
}

} // namespace qen
