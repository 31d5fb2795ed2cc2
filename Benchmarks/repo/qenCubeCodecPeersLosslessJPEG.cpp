// GDCM's 16-bit IJG build in lossless mode (process 14, predictor 1): the lossless-JPEG peer of
// the cube benchmarks. Its declarations stay in a namespace of their own, as in the codecs.
#include "qenCubeCodecPeers.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

namespace qen::bench::jpeg16 {
extern "C" {
#include <gdcmjpeg/16/jpeglib.h>
}

namespace {

// The library's struct must stay the first member: info->err points to it, and jumpBack casts that
// pointer back to Errors to find the jump buffer.
struct Errors {
    jpeg_error_mgr library;
    std::jmp_buf jump;
};

// The library requires that error_exit does not return. The jump lands in the setjmp of encodeRows
// or decodeRows, which then returns false.
void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

// As with Errors, library must come first for the cast from info->dest to hold.
struct Destination {
    jpeg_destination_mgr library;
    JOCTET* start;
    size_t size;
};

void startDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    d->library.next_output_byte = d->start;
    d->library.free_in_buffer = d->size;
}

boolean fullDestination(j_compress_ptr) {
    return FALSE;
}

void endDestination(j_compress_ptr) {}

void startSource(j_decompress_ptr) {}

boolean emptySource(j_decompress_ptr) {
    return FALSE;
}

void skipSource(j_decompress_ptr info, long count) {
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= size_t(count);
}

void endSource(j_decompress_ptr) {}

// The setjmp has a function to itself, while info and the destination live in the caller. After an
// error the caller can therefore still read them and destroy info.
bool encodeRows(jpeg_compress_struct& info, Errors& errors, const JSAMPLE* rows, int height, int bits) {
    if (setjmp(errors.jump))
        return false;
    info.image_width = 32;
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on in_color_space and overwrite data_precision, so the colour space is
    // set before this call and the bit depth after it.
    jpeg_set_defaults(&info);
    info.data_precision = bits;
    // Predictor 1 with a point transform of 0, which drops no low bits and so keeps the coding
    // lossless.
    jpeg_simple_lossless(&info, 1, 0);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Offsets count 16-bit samples, not bytes: row 3 starts at sample 96. The const_cast only
        // satisfies the library's signature.
        JSAMPROW row = const_cast<JSAMPLE*>(rows + size_t(info.next_scanline) * 32);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

bool decodeRows(jpeg_decompress_struct& info, Errors& errors, JSAMPLE* rows, size_t capacity) {
    if (setjmp(errors.jump))
        return false;
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // output_height is known only after jpeg_start_decompress. The capacity is in samples: a cube
    // of 65536 bytes holds 32768, enough for 1024 rows. An early return leaves info for the caller
    // to destroy.
    if (size_t(info.output_height) * 32 > capacity)
        return false;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rows + size_t(info.output_scanline) * 32;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace
} // namespace qen::bench::jpeg16

namespace qen::bench {

size_t losslessJPEGEncode(Bytes& dst, const Bytes& cube, int bitsPerSample) {
    using namespace jpeg16;
    // The 16-bit build's samples are host shorts; the cube's little-endian ones equal them here.
    jpeg_compress_struct info{};
    Errors errors{};
    // jpeg_create_compress clears info except for err, so the error manager goes in before it and
    // dest after it.
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = jumpBack;
    jpeg_create_compress(&info);
    Destination destination{{}, dst.data(), dst.size()};
    destination.library.init_destination = startDestination;
    destination.library.empty_output_buffer = fullDestination;
    destination.library.term_destination = endDestination;
    info.dest = &destination.library;
    const bool ok = encodeRows(info, errors, reinterpret_cast<const JSAMPLE*>(cube.data()),
                               int(cube.size() / 64), bitsPerSample);
    // The coded size is what was used of dst: with 70000 bytes of room and 30000 left free, it is
    // 40000.
    const size_t size = ok ? dst.size() - destination.library.free_in_buffer : 0;
    jpeg_destroy_compress(&info);
    return size;
}

bool losslessJPEGDecode(Bytes& cube, const Bytes& coded) {
    using namespace jpeg16;
    jpeg_decompress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = jumpBack;
    jpeg_create_decompress(&info);
    jpeg_source_mgr source{};
    source.init_source = startSource;
    source.fill_input_buffer = emptySource;
    source.skip_input_data = skipSource;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = endSource;
    // The whole coded stream is handed over at once, which is why startSource has nothing to do.
    source.next_input_byte = coded.data();
    source.bytes_in_buffer = coded.size();
    info.src = &source;
    const bool ok = decodeRows(info, errors, reinterpret_cast<JSAMPLE*>(cube.data()), cube.size() / 2);
    jpeg_destroy_decompress(&info);
    return ok;
}

} // namespace qen::bench
