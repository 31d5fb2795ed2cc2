// The steps the 8-bit and 12-bit cube JPEG codecs share around the library: turning a coded
// image into its stored form, expanding a stored form for the decoder, and the failure of a
// decode. Nothing here knows the library's types.
#pragma once

#include "core/types/qenByteSpan.h"

#include <cstddef>
#include <vector>

namespace qen::cubeJPEG {

// The stored form of the image the encoder left in image (written bytes, overflows times the
// buffer wrapped) in dst: its length, or -1 after the information line "jpeg compression
// invalid" when the buffer overflowed, or when dst cannot hold the stored form.
int storeCodedImage(const ByteSpan& dst, const unsigned char* image, size_t written, int overflows);

// Expands the stored form in src into image (resized to src's length plus room for the longest
// template). The image's length, or -1 for a stored form that does not expand.
int expandStoredForm(std::vector<unsigned char>& image, const ConstByteSpan& src);

// Zeroes dst and logs the one line of a failed decode.
void reportDecodingFailure(const ByteSpan& dst);

// Whether a span's length fits the int lengths of the codecs.
inline bool fitsInt(const ConstByteSpan& span) {
    return span.length <= 0x7FFFFFFFu;
}

} // namespace qen::cubeJPEG
