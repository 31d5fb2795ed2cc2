// The 8-bit cube decoder over gdcmjpeg8: the stored form expanded into one buffer, read through
// a bounded memory source, rows straight into the caller's destination.
#include "repo/cubeJPEG/qenJPEG8BitDecoder.h"
#include "core/system/qenLogging.h"
#include "repo/cubeJPEG/qenCubeJPEGStoredForm.h"
#include "repo/cubeJPEG/qenJPEG8BitLibrary.h"

#include <vector>

namespace qen {

// info points into errors and source once they are attached, so all three share one allocation and
// lifetime.
struct JPEG8BitDecoder::Library {
    jpeg8::jpeg_decompress_struct info{};
    jpeg8::ErrorManager errors{};
    jpeg8::Source source{};
    bool ready = false;
};

JPEG8BitDecoder::JPEG8BitDecoder()
    : m_library(std::make_unique<Library>()) {
    // On failure the object stays usable: every later decode skips the library and reports a
    // failure.
    m_library->ready = jpeg8::createDecompress(m_library->info, m_library->errors);
    if (!m_library->ready)
        QEN_LOG_ERROR << "JPEG8BitDecoder: the JPEG library refused its decompress object";
}

JPEG8BitDecoder::~JPEG8BitDecoder() {
    jpeg8::jpeg_destroy_decompress(&m_library->info);
}

bool JPEG8BitDecoder::uncompressCubeJPEG_RGB8(const ByteSpan& dst, const ConstByteSpan& src) {
    Library& library = *m_library;
    std::vector<unsigned char> image;
    // The source reads straight from image without a copy, so image must outlive decompressRows.
    const int size = cubeJPEG::expandStoredForm(image, src);
    bool decoded = false;
    if (library.ready && dst.data && size > 0) {
        jpeg8::attachSource(library.info, library.source, image.data(), size_t(size));
        // One sample is one byte here, so dst.length serves as the capacity: two slices need 64 *
        // 96 = 6144.
        decoded =
            jpeg8::decompressRows(library.info, library.errors, library.source, 3, 8, dst.data, dst.length);
    }
    // Rows go directly into dst, so a late failure may leave part of an image there, which this
    // clears.
    if (!decoded)
        cubeJPEG::reportDecodingFailure(dst);
    return decoded;
}

} // namespace qen
