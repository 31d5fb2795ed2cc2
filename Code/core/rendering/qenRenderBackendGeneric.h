// qen::RenderBackendGeneric<Pixel, Semantic>: the software back end of one target format, named by
// the stored pixel type (a byte, a byte vector, or a packed 16-bit word of qenPixelTypes.h) and
// the semantic tag that says what its channels mean. qenRenderBackendGeneric.cpp instantiates
// the nine back ends that qen::RendererSoftware chooses from.
#pragma once

#include "core/media/qenPixelTypes.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRenderBackendFill.h"
#include "core/rendering/qenRenderBackendTexture.h"

namespace qen {

template <class Pixel, class Semantic>
class RenderBackendGeneric final : public RenderBackendBase {
public:
    // Bytes of one target pixel, as plane 0 of the target stores it.
    static constexpr int PixelBytes = int(sizeof(Pixel));

    explicit RenderBackendGeneric(RendererSoftware* renderer)
        : RenderBackendBase(renderer) {}

    void drawClear(const Float4& colour) override;
    void drawRect(const Rect& rect) override;
    void drawTextureInternal(TextureSoftware* texture, const Rect& destination, const Rect& source,
                             int orientation) override;
    void drawFilledPolygon(int count, const Float2* points) override;
};

template <class Pixel, class Semantic>
void RenderBackendGeneric<Pixel, Semantic>::drawClear(const Float4& colour) {
    fill::fillClear<Pixel, Semantic>(*this, colour);
}

template <class Pixel, class Semantic>
void RenderBackendGeneric<Pixel, Semantic>::drawRect(const Rect& rect) {
    fill::fillRect<Pixel, Semantic>(*this, rect);
}

template <class Pixel, class Semantic>
void RenderBackendGeneric<Pixel, Semantic>::drawTextureInternal(TextureSoftware* texture,
                                                                const Rect& destination, const Rect& source,
                                                                int orientation) {
    texture::copyTexture<Pixel, Semantic>(*this, texture, destination, source, orientation);
}

template <class Pixel, class Semantic>
void RenderBackendGeneric<Pixel, Semantic>::drawFilledPolygon(int count, const Float2* points) {
    fill::fillPolygon<Pixel, Semantic>(*this, count, points);
}

// Compiled once, in qenRenderBackendGeneric.cpp.
extern template class RenderBackendGeneric<unsigned char, SemanticL>;
extern template class RenderBackendGeneric<unsigned char, SemanticA>;
extern template class RenderBackendGeneric<IVec2<unsigned char>, SemanticLA>;
extern template class RenderBackendGeneric<IVec3<unsigned char>, SemanticRGB>;
extern template class RenderBackendGeneric<RGB565, SemanticRGB>;
extern template class RenderBackendGeneric<IVec4<unsigned char>, SemanticRGBA>;
extern template class RenderBackendGeneric<RGBA4444, SemanticRGBA>;
extern template class RenderBackendGeneric<IVec4<unsigned char>, SemanticBGRA>;
extern template class RenderBackendGeneric<IVec3<unsigned char>, SemanticBGR>;

} // namespace qen
