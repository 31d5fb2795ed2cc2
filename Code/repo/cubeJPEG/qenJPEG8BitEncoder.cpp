// The 8-bit cube encoder over gdcmjpeg8: one compress object set up for 32-pixel-wide RGB rows
// at full colour resolution, a wrapping memory destination, and the header reference.
#include "repo/cubeJPEG/qenJPEG8BitEncoder.h"
#include "core/system/qenLogging.h"
#include "repo/cubeJPEG/qenCubeJPEGStoredForm.h"
#include "repo/cubeJPEG/qenCubeJPEGUtil.h"
#include "repo/cubeJPEG/qenJPEG8BitLibrary.h"

#include <memory>
#include <vector>

namespace qen {

namespace jpeg8 {
namespace {

// Width, RGB input, the library's defaults, then every component sampled 1 x 1 (4:4:4), and the
// floating-point forward DCT: its quantisation multiplies where the integer one divides, which
// at the high qualities of colour cubes makes the whole encode about a third faster. Decoders
// are unaffected; the images come out slightly smaller at the same quality.
bool setUpRGB(jpeg_compress_struct& info, ErrorManager& errors) {
    if (setjmp(errors.jump))
        return false;
    info.image_width = 32;
    info.image_height = 32;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    info.dct_method = JDCT_FLOAT;
    return true;
}

} // namespace
} // namespace jpeg8

struct JPEG8BitEncoder::Library {
    jpeg8::jpeg_compress_struct info{};
    jpeg8::ErrorManager errors{};
    jpeg8::Destination destination{};
    bool ready = false;
};

JPEG8BitEncoder::JPEG8BitEncoder()
    : m_library(std::make_unique<Library>()) {
    Library& library = *m_library;
    library.ready =
        jpeg8::createCompress(library.info, library.errors) && jpeg8::setUpRGB(library.info, library.errors);
    if (!library.ready)
        QEN_LOG_ERROR << "JPEG8BitEncoder: the JPEG library refused its compress object";
}

JPEG8BitEncoder::~JPEG8BitEncoder() {
    jpeg8::jpeg_destroy_compress(&m_library->info);
}

int JPEG8BitEncoder::compressCubeJPEG_RGB8(const ByteSpan& dst, const ConstByteSpan& src, int quality) {
    Library& library = *m_library;
    const int slices =
        cubeJPEG::fitsInt(src) ? cubeJPEGUtil::calculateNumberOfSlices(int(src.length), 203) : 0;
    if (!library.ready || !dst.data || dst.length < 4 || !src.data || slices <= 0) {
        QEN_LOG_ERROR << "JPEG8BitEncoder::compressCubeJPEG_RGB8: no whole slice or no room"
                      << ", "
                      << "src.length"
                      << "=" << src.length << ", "
                      << "dst.length"
                      << "=" << dst.length;
        return -1;
    }
    // Left uninitialised: the library writes every byte it reports.
    const std::unique_ptr<unsigned char[]> image(new unsigned char[dst.length]);
    jpeg8::attachDestination(library.info, library.destination, image.get(), dst.length);
    const bool newQuality = quality > 0 && quality != m_quality;
    if (!jpeg8::compressRows(library.info, library.errors, src.data, jpeg8::JDIMENSION(slices) * 32, 32 * 3,
                             false, newQuality ? quality : 0)) {
        QEN_LOG_ERROR << "JPEG8BitEncoder::compressCubeJPEG_RGB8: the JPEG library failed";
        return -1;
    }
    if (newQuality)
        m_quality = quality;
    return cubeJPEG::storeCodedImage(dst, image.get(), library.destination.written,
                                     library.destination.overflows);
}

} // namespace qen
