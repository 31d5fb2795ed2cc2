// The lossless coder of volume cubes (cube coding 401): each sample is predicted from its coded
// neighbours in 3D, the residual is written with an adaptive Rice-like code and zero residuals as
// runs, packed least significant bit first into little-endian 32-bit words. Pure functions: no
// state between calls, no allocation the caller sees, safe on any thread.
#pragma once

#include "core/types/qenFormat.h"

namespace qen::util {

// Codes len bytes of src in format 104 (unsigned 16-bit grey samples; an odd last byte is left
// out) or 203 (packed 8-bit RGB; one or two trailing bytes are left out) into dst. The capacity
// of dst is len with its two low bits cleared, and no word is ever stored beyond it, so a
// destination of the input's size always suffices. Returns the bytes written (a multiple of 4),
// or -1 for another format, an input of fewer than 8 bytes, or a stream that would not fit.
int compressDeltaRiceCodec(unsigned char* dst, FormatID format, const unsigned char* src, int len);

// Decodes a stream of srcLen bytes into the len / 2 samples (104) or len / 3 pixels (203) that
// dst holds, never writing more. A stream that is not what the coder writes (one that ends
// early, a bit depth or minimum outside the sample range, a code or run that overruns its
// plane) gives false and a zero-filled dst, with one log line. Another format gives false and
// leaves dst untouched.
bool uncompressDeltaRiceCodec(FormatID format, unsigned char* dst, int len, const unsigned char* src,
                              int srcLen);

} // namespace qen::util
