// qen::JPEG8BitEncoder: codes a colour cube (format 203, packed 8-bit RGB) as one 8-bit
// baseline JPEG image, the slices stacked into a 32-pixel-wide image, colour at full resolution
// (YCbCr 4:4:4), stored behind a header reference (cube coding 405).
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenObject.h"

#include <memory>

namespace qen {

// One object per thread: it owns a library compress object, made once and reused; the
// quantisation tables are recomputed only when the quality changes.
class JPEG8BitEncoder : public Object {
    QEN_OBJECT(JPEG8BitEncoder)
public:
    JPEG8BitEncoder();
    ~JPEG8BitEncoder() override;
    JPEG8BitEncoder(const JPEG8BitEncoder&) = delete;
    JPEG8BitEncoder& operator=(const JPEG8BitEncoder&) = delete;

    // Codes the whole slices (3072 bytes each) of src at quality 1-100 into dst; a quality of 0
    // or less keeps the last one (75 for a new encoder). The bytes of the stored form, or -1
    // when it does not fit dst, src holds no whole slice, or the library fails. Never writes
    // past dst.
    int compressCubeJPEG_RGB8(const ByteSpan& dst, const ConstByteSpan& src, int quality);

private:
    struct Library;
    std::unique_ptr<Library> m_library;
    int m_quality = -1;
};

} // namespace qen
