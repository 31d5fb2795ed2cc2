// The header reference of stored JPEG cubes: the leading bytes of a coded image that equal one of
// two fixed header templates are replaced by a 4-byte reference (uint16 kind, uint16 length,
// little-endian), and expanded again before decoding. The templates are what the 8-bit IJG
// library writes with its defaults, cut after the start-of-scan marker.
#pragma once

#include "core/types/qenByteSpan.h"

namespace qen::util {

// Kind 1: a 64 x 512 RGB image (SOI, JFIF APP0, both quantisation tables at quality 75, SOF0,
// four Huffman tables, FF DA).
inline constexpr int StandardRGBHeaderSize = 611;
extern const unsigned char standardRGBHeaderTable[StandardRGBHeaderSize];
// Kind 2: a 64 x 32 grey image (the same with one component, one table of each kind).
inline constexpr int StandardGrayscaleHeaderSize = 320;
extern const unsigned char standardGrayscaleHeaderTable[StandardGrayscaleHeaderSize];

// Writes the reference to the template that shares the longer prefix with the image in src
// (kind 1 on a tie), then the rest of the image. The bytes written, or -1 when dst cannot hold
// them (nothing is written then).
int compressJPEGHeader(const ByteSpan& dst, const ConstByteSpan& src);

// Expands a stored form: kind 0 carries the whole image; kind 1 or 2 the image behind the first
// length bytes of its template. The image's length, or -1 for fewer than 4 bytes, another kind,
// a length beyond the template, or an image that dst cannot hold (nothing is written then).
int decompressJPEGHeader(const ByteSpan& dst, const ConstByteSpan& src);

} // namespace qen::util
