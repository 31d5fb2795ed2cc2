// The 12-bit cube decoder over gdcmjpeg12: the stored form expanded into one buffer, read
// through a bounded memory source into 12-bit samples, scaled back into the caller's
// little-endian 16-bit samples.
#include "repo/cubeJPEG/qenJPEG12BitDecoder.h"
#include "core/system/qenLogging.h"
#include "repo/cubeJPEG/qenCubeJPEGStoredForm.h"
#include "repo/cubeJPEG/qenCubeJPEGUtil.h"
#include "repo/cubeJPEG/qenJPEG12BitLibrary.h"

#include <vector>

namespace qen {

struct JPEG12BitDecoder::Library {
    jpeg12::jpeg_decompress_struct info{};
    jpeg12::ErrorManager errors{};
    jpeg12::Source source{};
    bool ready = false;
};

JPEG12BitDecoder::JPEG12BitDecoder()
    : m_library(std::make_unique<Library>()) {
    m_library->ready = jpeg12::createDecompress(m_library->info, m_library->errors);
    if (!m_library->ready)
        QEN_LOG_ERROR << "JPEG12BitDecoder: the JPEG library refused its decompress object";
}

JPEG12BitDecoder::~JPEG12BitDecoder() {
    jpeg12::jpeg_destroy_decompress(&m_library->info);
}

bool JPEG12BitDecoder::uncompressCubeJPEG_Gray12(const ByteSpan& dst, const ConstByteSpan& src,
                                                 unsigned int maxValue) {
    Library& library = *m_library;
    std::vector<unsigned char> image;
    const int size = cubeJPEG::expandStoredForm(image, src);
    const size_t count = dst.length / 2;
    std::vector<jpeg12::JSAMPLE> samples(count);
    bool decoded = false;
    if (library.ready && dst.data && size > 0) {
        jpeg12::attachSource(library.info, library.source, image.data(), size_t(size));
        decoded = jpeg12::decompressRows(library.info, library.errors, library.source, 1, 12, samples.data(),
                                         count);
    }
    if (!decoded) {
        cubeJPEG::reportDecodingFailure(dst);
        return false;
    }
    // The library clamps its output to 0..4095, so the shorts read as unsigned unchanged.
    auto* scaled = reinterpret_cast<unsigned short*>(samples.data());
    cubeJPEGUtil::scale12To16Bit(scaled, int(count), scaled, maxValue);
    for (size_t i = 0; i < count; ++i) {
        dst.data[2 * i] = uint8_t(scaled[i]);
        dst.data[2 * i + 1] = uint8_t(scaled[i] >> 8);
    }
    return true;
}

} // namespace qen
