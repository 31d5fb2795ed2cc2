// The stored pixel types and the pixel semantic tags of the software back ends. A back end is
// named by both: what one pixel of the target is in memory (a byte, a byte vector, or one of the
// packed 16-bit words below) and how its channels are meant (qen::RenderBackendGeneric).
#pragma once

#include <cstdint>

namespace qen {

// One 16-bit word: red in bits 11-15, green in bits 5-10, blue in bits 0-4.
struct RGB565 {
    uint16_t value;
};

// One 16-bit word: red in bits 12-15, green 8-11, blue 4-7, alpha 0-3.
struct RGBA4444 {
    uint16_t value;
};

static_assert(sizeof(RGB565) == 2 && sizeof(RGBA4444) == 2, "packed pixels are 16-bit words");

// Semantic tags: empty types that only select the channel meaning of a back end.
struct SemanticL {};
struct SemanticA {};
struct SemanticLA {};
struct SemanticRGB {};
struct SemanticBGR {};
struct SemanticRGBA {};
struct SemanticBGRA {};

} // namespace qen
