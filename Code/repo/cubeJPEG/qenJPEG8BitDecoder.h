// qen::JPEG8BitDecoder: decodes the stored form of a colour cube (cube coding 405) into packed
// 8-bit RGB. It takes nothing in the stream on trust: only a sequential Huffman-coded RGB image
// 32 pixels wide, of whole slices that fit the destination, is decoded.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenObject.h"

#include <memory>

namespace qen {

// One object per thread: it owns a library decompress object, made once and reused.
class JPEG8BitDecoder : public Object {
    QEN_OBJECT(JPEG8BitDecoder)
public:
    JPEG8BitDecoder();
    ~JPEG8BitDecoder() override;
    JPEG8BitDecoder(const JPEG8BitDecoder&) = delete;
    JPEG8BitDecoder& operator=(const JPEG8BitDecoder&) = delete;

    // Decodes src into the first rows of dst (the image's own height). False, with dst zeroed
    // and the line "cube decoding failed", for a stored form that does not expand, an image of
    // another shape or one too large for dst, any library error or corrupt-data warning, or a
    // stream that ends early. Never writes past dst.
    bool uncompressCubeJPEG_RGB8(const ByteSpan& dst, const ConstByteSpan& src);

private:
    struct Library;
    std::unique_ptr<Library> m_library;
};

} // namespace qen
