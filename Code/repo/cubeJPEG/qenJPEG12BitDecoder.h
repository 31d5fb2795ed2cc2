// qen::JPEG12BitDecoder: decodes the stored form of a grey cube (cube coding 406) into 16-bit
// little-endian samples, scaled back by the volume's maximum. It takes nothing in the stream on
// trust: only a sequential Huffman-coded 12-bit grey image 32 pixels wide, of whole slices that
// fit the destination, is decoded.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenObject.h"

#include <memory>

namespace qen {

// One object per thread: it owns a library decompress object, made once and reused.
class JPEG12BitDecoder : public Object {
    QEN_OBJECT(JPEG12BitDecoder)
public:
    JPEG12BitDecoder();
    ~JPEG12BitDecoder() override;
    JPEG12BitDecoder(const JPEG12BitDecoder&) = delete;
    JPEG12BitDecoder& operator=(const JPEG12BitDecoder&) = delete;

    // Decodes src into dst, every sample of dst (rows past the image's height become 0). False,
    // with dst zeroed and the line "cube decoding failed", as for the 8-bit decoder. Never
    // writes past dst.
    bool uncompressCubeJPEG_Gray12(const ByteSpan& dst, const ConstByteSpan& src, unsigned int maxValue);

private:
    struct Library;
    std::unique_ptr<Library> m_library;
};

} // namespace qen
