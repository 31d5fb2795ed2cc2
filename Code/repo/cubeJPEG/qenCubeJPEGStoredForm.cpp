// Stored forms of coded cubes: header references in, expanded images out, and the zeroed
// destination of a failed decode.
#include "repo/cubeJPEG/qenCubeJPEGStoredForm.h"
#include "core/system/qenLogging.h"
#include "repo/cubeJPEG/qenJPEGHeader.h"

#include <cstring>

namespace qen::cubeJPEG {

int storeCodedImage(const ByteSpan& dst, const unsigned char* image, size_t written, int overflows) {
    if (overflows > 0) {
        QEN_LOG_INFO << "jpeg compression invalid"
                     << ", "
                     << "dest->errcount"
                     << "=" << overflows;
        return -1;
    }
    return util::compressJPEGHeader(dst, {image, uint32_t(written)});
}

int expandStoredForm(std::vector<unsigned char>& image, const ConstByteSpan& src) {
    // A template is at most 611 bytes, so 1024 more than the stored form always suffice.
    if (!fitsInt(src) || src.length > 0x7FFFFFFFu - 1024)
        return -1;
    image.resize(size_t(src.length) + 1024);
    return util::decompressJPEGHeader({image.data(), uint32_t(image.size())}, src);
}

void reportDecodingFailure(const ByteSpan& dst) {
    if (dst.data && dst.length)
        std::memset(dst.data, 0, dst.length);
    QEN_LOG_WARNING << "cube decoding failed";
}

} // namespace qen::cubeJPEG
