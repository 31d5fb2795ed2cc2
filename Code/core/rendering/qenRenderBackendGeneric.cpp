// The nine software back ends, one per group of target formats (qen::RendererSoftware's table).
#include "core/rendering/qenRenderBackendGeneric.h"

namespace qen {

static_assert(sizeof(IVec2<unsigned char>) == 2 && sizeof(IVec3<unsigned char>) == 3 &&
                  sizeof(IVec4<unsigned char>) == 4,
              "byte-vector pixels are stored without padding");

template class RenderBackendGeneric<unsigned char, SemanticL>;
template class RenderBackendGeneric<unsigned char, SemanticA>;
template class RenderBackendGeneric<IVec2<unsigned char>, SemanticLA>;
template class RenderBackendGeneric<IVec3<unsigned char>, SemanticRGB>;
template class RenderBackendGeneric<RGB565, SemanticRGB>;
template class RenderBackendGeneric<IVec4<unsigned char>, SemanticRGBA>;
template class RenderBackendGeneric<RGBA4444, SemanticRGBA>;
template class RenderBackendGeneric<IVec4<unsigned char>, SemanticBGRA>;
template class RenderBackendGeneric<IVec3<unsigned char>, SemanticBGR>;

} // namespace qen
