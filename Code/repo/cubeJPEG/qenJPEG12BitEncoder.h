// qen::JPEG12BitEncoder: codes a grey cube (format 104, 16-bit samples) as one 12-bit grey JPEG
// image (extended sequential), the samples scaled by the volume's maximum into 12 bits and the
// slices stacked into a 32-pixel-wide image, stored behind a header reference (cube coding 406).
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenObject.h"

#include <memory>

namespace qen {

// One object per thread: it owns a library compress object, made once and reused.
class JPEG12BitEncoder : public Object {
    QEN_OBJECT(JPEG12BitEncoder)
public:
    JPEG12BitEncoder();
    ~JPEG12BitEncoder() override;
    JPEG12BitEncoder(const JPEG12BitEncoder&) = delete;
    JPEG12BitEncoder& operator=(const JPEG12BitEncoder&) = delete;

    // Codes the whole slices (2048 bytes each) of the little-endian samples in src, whose
    // volume's maximum is maxValue, at quality 1-100 (0 or less: 75) into dst. The bytes of the
    // stored form, or -1 when it does not fit dst, src holds no whole slice, or the library
    // fails. Never writes past dst.
    int compressCubeJPEG_Gray12(const ByteSpan& dst, const ConstByteSpan& src, unsigned int maxValue,
                                int quality);

private:
    struct Library;
    std::unique_ptr<Library> m_library;
};

} // namespace qen
