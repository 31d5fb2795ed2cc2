// The cube JPEG tests' helpers. This file alone includes the system's jpeglib.h (libjpeg-turbo);
// the codecs' own builds of the IJG library never meet it.
#include "repo/cubeJPEG/qenCubeJPEGTestSupport.h"
#include "repo/cubeJPEG/qenJPEGHeader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

namespace qen::test::cubejpeg {

// Gives the tests JPEG images, ways to alter and inspect them, and measures for comparing decoded
// samples. storeWhole() puts four zero bytes before an image and expand() runs a stored form
// through the code under test, while readFrame() walks the markers on its own and withFrame()
// patches the fields it located. turboCompress() and turboDecompress() each set up a library
// object, leave the coding to a run function that catches the library's errors with setjmp, and
// destroy the object whichever way that returned. Image functions report failure as empty bytes or
// false, so callers have to check.
Bytes storeWhole(const Bytes& image) {
    Bytes stored{0, 0, 0, 0};
    stored.insert(stored.end(), image.begin(), image.end());
    return stored;
}

// The image may outgrow its stored form by up to 1024 bytes, which leaves room for a header put
// back from a template. A result of 0 or less becomes an empty image.
Bytes expand(const Bytes& stored) {
    Bytes image(stored.size() + 1024);
    const int size = util::decompressJPEGHeader({image.data(), uint32_t(image.size())},
                                                {stored.data(), uint32_t(stored.size())});
    image.resize(size > 0 ? size_t(size) : 0);
    return image;
}

// Fills frame only once a complete header is found; on false it is left as it was.
bool readFrame(const Bytes& image, Frame& frame) {
    if (image.size() < 4 || image[0] != 0xFF || image[1] != 0xD8)
        return false;
    // Steps over the start-of-image marker, which has no length field.
    size_t at = 2;
    while (at + 4 <= image.size()) {
        if (image[at] != 0xFF)
            return false;
        const int marker = image[at + 1];
        // The length is big-endian and counts its own two bytes but not the marker, so the next
        // segment starts at at + 2 + length. Even a length of 0 moves the walk on by two bytes.
        const size_t length = size_t(image[at + 2]) << 8 | image[at + 3];
        // C4, C8 and CC lie within the range but are not frame headers: they stand for Huffman
        // tables, a reserved extension and arithmetic conditioning.
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            // Eight bytes are the fixed part: two of length, one of precision, two each of height
            // and width, and the component count.
            if (at + 2 + length > image.size() || length < 8)
                return false;
            const unsigned char* p = &image[at + 4];
            frame.offset = at;
            frame.marker = marker;
            frame.precision = p[0];
            frame.height = p[1] << 8 | p[2];
            frame.width = p[3] << 8 | p[4];
            frame.components = p[5];
            frame.sampling.clear();
            // Each component takes three bytes, the second being its sampling. The loop stops at
            // the declared length, so sampling can be shorter than components: length 11 holds one
            // entry even if the count says 3.
            for (int c = 0; c < frame.components && 8 + 3 * size_t(c) + 3 <= length; ++c)
                frame.sampling.push_back(p[6 + 3 * c + 1]);
            return true;
        }
        at += 2 + length;
    }
    return false;
}

Bytes withFrame(Bytes image, int precision, int height, int width) {
    Frame frame;
    if (!readFrame(image, frame))
        return {};
    // Skips marker and length to reach the precision byte. Only the header changes, high byte
    // first (300 becomes 1, 44); the coded data still belongs to the old size.
    unsigned char* p = &image[frame.offset + 4];
    p[0] = uint8_t(precision);
    p[1] = uint8_t(height >> 8);
    p[2] = uint8_t(height);
    p[3] = uint8_t(width >> 8);
    p[4] = uint8_t(width);
    return image;
}

GuardedBuffer::GuardedBuffer(size_t size, unsigned char fill)
    : m_size(size)
    , m_bytes(size + 64, fill) {
    // The 64 guard bytes get A5 whatever fill is, because guardsIntact() looks for that value.
    std::fill(m_bytes.begin() + std::ptrdiff_t(size), m_bytes.end(), 0xA5);
}

bool GuardedBuffer::guardsIntact() const {
    return std::all_of(m_bytes.begin() + std::ptrdiff_t(m_size), m_bytes.end(),
                       [](unsigned char b) { return b == 0xA5; });
}

// Leaves out the guard bytes, which are never zero while intact. A buffer of size 0 counts as all
// zero.
bool GuardedBuffer::allZero() const {
    return std::all_of(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(m_size),
                       [](unsigned char b) { return b == 0; });
}

std::vector<uint16_t> samplesOf(const Bytes& bytes) {
    std::vector<uint16_t> samples(bytes.size() / 2);
    // Low byte first: 34 12 becomes 0x1234. An odd last byte is dropped.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

std::vector<int> valuesOf(const Bytes& bytes) {
    return std::vector<int>(bytes.begin(), bytes.end());
}

std::vector<int> valuesOf(const std::vector<uint16_t>& samples) {
    return std::vector<int>(samples.begin(), samples.end());
}

Difference difference(const std::vector<int>& a, const std::vector<int>& b) {
    Difference result;
    // Sequences that cannot be compared get a huge mean, which fails a test that bounds it.
    // largest stays 0 here, so it says nothing by itself.
    if (a.size() != b.size() || a.empty()) {
        result.mean = 1e9;
        return result;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(a[i] - b[i]);
        sum += d;
        result.largest = std::max(result.largest, d);
    }
    result.mean = sum / double(a.size());
    return result;
}

namespace {

// library must stay the first member: the codec only knows a pointer to it, and turboJump() casts
// that pointer back to the whole struct.
struct TurboErrors {
    jpeg_error_mgr library;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default ends the process; the jump makes a
// refused image an ordinary false.
void turboJump(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TurboErrors*>(info->err)->jump, 1);
}

void turboSilent(j_common_ptr) {}

bool runCompress(jpeg_compress_struct& info, TurboErrors& errors, const Bytes& pixels, int width, int height,
                 int components, const TurboOptions& options) {
    // The jump lands here, so this function must still be running when the library fails. Objects
    // with destructors stay in the caller, where the jump cannot skip them.
    if (setjmp(errors.jump))
        return false;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Needs the input colour space set above and resets the other parameters, so the options are
    // applied after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.fullChroma)
        for (int c = 0; c < components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (options.progressive)
        jpeg_simple_progression(&info);
    info.arith_code = options.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The library's interface takes rows that are not const, though it only reads them. Row 2
        // of a 5-pixel RGB image starts at 2 * 15 = 30.
        JSAMPROW row = const_cast<JSAMPLE*>(&pixels[size_t(info.next_scanline) * size_t(width * components)]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

bool runDecompress(jpeg_decompress_struct& info, TurboErrors& errors, Bytes& pixels, int& width, int& height,
                   int& components) {
    if (setjmp(errors.jump))
        return false;
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output size is taken after jpeg_start_decompress, which settles it, and pixels is sized
    // from it before any row is written.
    width = int(info.output_width);
    height = int(info.output_height);
    components = info.output_components;
    pixels.assign(size_t(width) * size_t(height) * size_t(components), 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &pixels[size_t(info.output_scanline) * size_t(width * components)];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

Bytes turboCompress(const Bytes& pixels, int width, int height, int components, const TurboOptions& options) {
    jpeg_compress_struct info{};
    TurboErrors errors{};
    // The error manager has to be in place before the object is created, since creation already
    // reports through it. jpeg_std_error fills in the defaults, so the two replacements follow it.
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = turboJump;
    errors.library.output_message = turboSilent;
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Starting from null makes the library allocate the output, which jpeg_destroy_compress leaves
    // to the caller.
    jpeg_mem_dest(&info, &out, &size);
    const bool ok = runCompress(info, errors, pixels, width, height, components, options);
    jpeg_destroy_compress(&info);
    Bytes image;
    if (ok && out)
        image.assign(out, out + size);
    std::free(out);
    return image;
}

bool turboDecompress(const Bytes& image, Bytes& pixels, int& width, int& height, int& components) {
    jpeg_decompress_struct info{};
    TurboErrors errors{};
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = turboJump;
    errors.library.output_message = turboSilent;
    jpeg_create_decompress(&info);
    // The library reads from image directly without a copy, so it must stay unchanged until
    // decoding ends.
    jpeg_mem_src(&info, image.data(), static_cast<unsigned long>(image.size()));
    // After a failure midway, the size and pixels may already be partly filled, so they count only
    // when the result is true.
    const bool ok = runDecompress(info, errors, pixels, width, height, components);
    jpeg_destroy_decompress(&info);
    return ok;
}

// Counts line ends, so a last line without one is not included.
int lineCount(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

} // namespace qen::test::cubejpeg
