// The 12-bit cube encoder over gdcmjpeg12: the samples scaled into 12 bits, one compress object
// for 32-pixel-wide grey rows restored to the library's defaults on every call, a wrapping
// memory destination, and the header reference.
#include "repo/cubeJPEG/qenJPEG12BitEncoder.h"
#include "core/system/qenLogging.h"
#include "repo/cubeJPEG/qenCubeJPEGStoredForm.h"
#include "repo/cubeJPEG/qenCubeJPEGUtil.h"
#include "repo/cubeJPEG/qenJPEG12BitLibrary.h"

#include <memory>
#include <vector>

namespace qen {

namespace jpeg12 {
namespace {

bool setUpGrey(jpeg_compress_struct& info, ErrorManager& errors) {
    // An error inside jpeg_set_defaults lands here, so the constructor sees false instead of the
    // process ending.
    if (setjmp(errors.jump))
        return false;
    info.image_width = 32;
    // Only a starting value: compressRows sets the real height, 32 rows a slice, on every call.
    info.image_height = 32;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // Must follow the colour space, from which the library derives its defaults.
    jpeg_set_defaults(&info);
    return true;
}

} // namespace
} // namespace jpeg12

// The library keeps pointers from info into errors and destination, so the three live together in
// one heap block that stays in place.
struct JPEG12BitEncoder::Library {
    jpeg12::jpeg_compress_struct info{};
    jpeg12::ErrorManager errors{};
    jpeg12::Destination destination{};
    bool ready = false;
};

JPEG12BitEncoder::JPEG12BitEncoder()
    : m_library(std::make_unique<Library>()) {
    Library& library = *m_library;
    // The order matters: createCompress installs the error manager whose jump buffer setUpGrey
    // relies on, and a failed creation skips the setup.
    library.ready = jpeg12::createCompress(library.info, library.errors) &&
                    jpeg12::setUpGrey(library.info, library.errors);
    if (!library.ready)
        QEN_LOG_ERROR << "JPEG12BitEncoder: the JPEG library refused its compress object";
}

JPEG12BitEncoder::~JPEG12BitEncoder() {
    // Also runs after a refused creation: the library's destroy skips an object without a memory
    // manager.
    jpeg12::jpeg_destroy_compress(&m_library->info);
}

int JPEG12BitEncoder::compressCubeJPEG_Gray12(const ByteSpan& dst, const ConstByteSpan& src,
                                              unsigned int maxValue, int quality) {
    Library& library = *m_library;
    // The length is checked before the cast to int; one that does not fit counts as 0 slices and
    // takes the error path below.
    const int slices =
        cubeJPEG::fitsInt(src) ? cubeJPEGUtil::calculateNumberOfSlices(int(src.length), 104) : 0;
    // Four bytes are the least a stored form needs, for its header reference.
    if (!library.ready || !dst.data || dst.length < 4 || !src.data || slices <= 0) {
        QEN_LOG_ERROR << "JPEG12BitEncoder::compressCubeJPEG_Gray12: no whole slice or no room"
                      << ", "
                      << "src.length"
                      << "=" << src.length << ", "
                      << "dst.length"
                      << "=" << dst.length;
        return -1;
    }
    // The library's 12-bit samples are host shorts; the cube's are little-endian bytes.
    const int count = int(src.length / 2);
    // Sized for all of src, though only whole slices are coded: 5000 bytes give 2500 samples, of
    // which 2 slices use 2048.
    std::vector<unsigned short> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = static_cast<unsigned short>(src.data[2 * i] | src.data[2 * i + 1] << 8);
    // Scaling in place works because each sample is read before its own slot is written. Results
    // stay within 4095, so they read the same as the library's sample type below.
    cubeJPEGUtil::scale16To12Bit(samples.data(), count, samples.data(), maxValue);

    // Left uninitialised: the library writes every byte it reports.
    const std::unique_ptr<unsigned char[]> image(new unsigned char[dst.length]);
    jpeg12::attachDestination(library.info, library.destination, image.get(), dst.length);
    // Restoring the defaults keeps an earlier call's quality from carrying over, so a quality of 0
    // or less means the library's 75.
    if (!jpeg12::compressRows(library.info, library.errors,
                              reinterpret_cast<const jpeg12::JSAMPLE*>(samples.data()),
                              jpeg12::JDIMENSION(slices) * 32, 32, true, quality)) {
        QEN_LOG_ERROR << "JPEG12BitEncoder::compressCubeJPEG_Gray12: the JPEG library failed";
        return -1;
    }
    // An image larger than the buffer has wrapped and is damaged although compressRows succeeded;
    // the overflow count makes this return -1.
    return cubeJPEG::storeCodedImage(dst, image.get(), library.destination.written,
                                     library.destination.overflows);
}

} // namespace qen
