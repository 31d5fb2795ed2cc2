// Widths at which a text fits its box: the widest word it holds, and the narrowest width at which
// it wraps into a given number of lines without breaking a word. Layouts that size boxes for
// translated texts read them, so that a longer translation widens its box instead of being cut.
#pragma once

#include "core/rendering/qenTextActor.h"

namespace qen {

// The width of the widest space-separated word of the actor's text, laid out in its font and
// parser: the larger of its glyphs' extent and its pen advance (0 for a text without glyphs).
float widestWordWidth(const TextActor& text);

// The narrowest whole-pixel width, at least `minimum`, at which the actor's text wraps into at
// most `lines` lines with no word broken; widths grow in steps of `step` pixels (at least 1) and
// stop at the width of the unwrapped text.
float widthForLines(const TextActor& text, float minimum, int lines, float step);

} // namespace qen
