// The colour conversions of the user interface: a colour as the text actor's markup code, and
// packed into 32 bits (red in the low byte, alpha in the high byte); and the escape that lets an
// outside text into a markup-parsed actor.
#pragma once

#include "core/types/qenMath.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen::util {

// "{color:rrggbbaa}" in lower-case hexadecimal, each channel × 255 + 0.5 truncated. Channels
// are not clamped: each is cut to its low byte, so the code always has eight digits.
String color2escape(const Float4& c);
// Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31, each channel × 255 rounded half away
// from zero and cut to its low byte; nothing is clamped.
uint32_t color2uint(const Float4& c);

// An outside text (from the network, the repository, a DICOM value, another user or a file) made
// safe for a markup-parsed text actor: invalid UTF-8 repaired, and every "{" written as "{!", so
// nothing in it can switch fonts, pull in a translation or an environment value, or end the text.
String escapeMarkup(const String& text);

} // namespace qen::util
