// qen::FormatID, the integer code of a sample, pixel or coding format, and the one lookup of its
// bits per element. The layouts behind the codes belong to the image and media code.
#pragma once

#include <cstdint>

namespace qen {

using FormatID = int32_t;

namespace util {

// Bits per element of a format: channels times bits per channel for the channel formats, the
// packed pixel size for packed ones, 12 for planar YUV 4:2:0. -1 for any id without a size
// (among them the cube codings): never size a buffer with that.
int getFormatSizeBits(FormatID format);

} // namespace util

} // namespace qen
