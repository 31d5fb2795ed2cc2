// The nine software back ends, one per group of target formats (qen::RendererSoftware's table).
#include "core/rendering/qenRenderBackendGeneric.h"

namespace qen {

// Rows are addressed by multiplying x by the pixel's size, so one byte of padding in the
// three-byte vector would put pixel 10 at byte 40 instead of 30 and shear the picture.
static_assert(sizeof(IVec2<unsigned char>) == 2 && sizeof(IVec3<unsigned char>) == 3 &&
                  sizeof(IVec4<unsigned char>) == 4,
              "byte-vector pixels are stored without padding");

// The header declares these same nine pairs extern, so other sources emit no code for them and
// link against this list; a pair declared there but dropped here fails at link time.
template class RenderBackendGeneric<unsigned char, SemanticL>;
template class RenderBackendGeneric<unsigned char, SemanticA>;
template class RenderBackendGeneric<IVec2<unsigned char>, SemanticLA>;
template class RenderBackendGeneric<IVec3<unsigned char>, SemanticRGB>;
template class RenderBackendGeneric<RGB565, SemanticRGB>;
template class RenderBackendGeneric<IVec4<unsigned char>, SemanticRGBA>;
template class RenderBackendGeneric<RGBA4444, SemanticRGBA>;
template class RenderBackendGeneric<IVec4<unsigned char>, SemanticBGRA>;
template class RenderBackendGeneric<IVec3<unsigned char>, SemanticBGR>;

namespace texture {

// Maps a format number to the rule for its pixel type and semantic. The result points at a static
// template instance, so nobody frees it.
const TargetRule* targetRuleOfFormat(FormatID targetFormat) {
    switch (targetFormat) {
    case 201:
    case 102:
        return &targetRule<texel::TargetTexel<unsigned char, SemanticL>>;
    case 205:
        return &targetRule<texel::TargetTexel<unsigned char, SemanticA>>;
    case 202:
    case 122:
        return &targetRule<texel::TargetTexel<IVec2<unsigned char>, SemanticLA>>;
    case 203:
        return &targetRule<texel::TargetTexel<IVec3<unsigned char>, SemanticRGB>>;
    case 206:
        return &targetRule<texel::TargetTexel<RGB565, SemanticRGB>>;
    case 204:
        return &targetRule<texel::TargetTexel<IVec4<unsigned char>, SemanticRGBA>>;
    case 207:
        return &targetRule<texel::TargetTexel<RGBA4444, SemanticRGBA>>;
    // Same four-byte pixel as 204; only the semantic differs, so pixel size alone cannot choose
    // the rule.
    case 209:
        return &targetRule<texel::TargetTexel<IVec4<unsigned char>, SemanticBGRA>>;
    case 210:
        return &targetRule<texel::TargetTexel<IVec3<unsigned char>, SemanticBGR>>;
    // Formats without a back end here yield null, which callers must expect.
    default:
        return nullptr;
    }
}

} // namespace texture

} // namespace qen
