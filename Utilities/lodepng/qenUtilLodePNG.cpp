// The PNG decoding wrapper over LodePNG: the header is inspected and checked against the decode
// limits first, then the whole file is decoded with LodePNG's checks and converted to RGBA8 by
// LodePNG straight into the caller's memory. LodePNG inflates through libdeflate (its custom
// zlib option) and the chunk checksums are verified with libdeflate's CRC-32 before LodePNG,
// told to skip its own byte-wise one, reads the chunks; a fault either finds sends the picture
// through LodePNG's defaults again, which then give the refusal and its code.
#include "lodepng/qenUtilLodePNG.h"

#include <libdeflate.h>
#include <lodepng.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qen::util {

namespace {

std::atomic<unsigned> g_maxWidth{RawImageLimits().maxWidth};
std::atomic<unsigned> g_maxHeight{RawImageLimits().maxHeight};
std::atomic<unsigned long long> g_maxBytes{RawImageLimits().maxBytes};

// Decoding starts only after the header has been checked; LodePNG reads it again.
unsigned inspect(const unsigned char* data, int size, unsigned& width, unsigned& height) {
    LodePNGState state;
    lodepng_state_init(&state);
    const unsigned error = lodepng_inspect(&width, &height, &state, data, size > 0 ? size_t(size) : 0);
    lodepng_state_cleanup(&state);
    return error;
}

bool withinLimits(unsigned width, unsigned height) {
    const unsigned long long bytes = 4ull * width * height;
    const unsigned long long maxBytes = g_maxBytes.load(std::memory_order_relaxed);
    return width <= g_maxWidth.load(std::memory_order_relaxed) &&
           height <= g_maxHeight.load(std::memory_order_relaxed) && bytes <= maxBytes && bytes <= INT_MAX;
}

uint32_t bigEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// Walks the chunks from the one after the header, as LodePNG's decoder does (its structural
// limits end the walk where they end its loop), up to the end chunk: true when every whole chunk
// on the way carries the right CRC-32. The header's own is checked by inspect.
bool chunkChecksumsHold(const unsigned char* data, size_t size) {
    size_t at = 33; // signature and header chunk
    while (at + 12 <= size) {
        const uint32_t length = bigEndian32(data + at);
        if (length > 2147483647u || at + size_t(length) + 12 > size)
            return true; // LodePNG refuses the file here, whatever the checksums
        const uint32_t crc = uint32_t(libdeflate_crc32(0, data + at + 4, size_t(length) + 4));
        if (crc != bigEndian32(data + at + 8 + length))
            return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0)
            return true;
        at += size_t(length) + 12;
    }
    return true;
}

// One decompressor per thread, kept for the thread's life.
libdeflate_decompressor* threadDecompressor() {
    struct Holder {
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        ~Holder() { libdeflate_free_decompressor(decompressor); }
    };
    thread_local Holder holder;
    return holder.decompressor;
}

// The scanlines of a non-interlaced picture: what its zlib stream must inflate to.
struct InflateTarget {
    size_t expected = 0;
};

// LodePNG's custom zlib: the whole stream, exactly the expected bytes, nothing after it. Anything
// else is a fault (LodePNG then reports 110 and the caller decodes again with the defaults).
unsigned inflateZlib(unsigned char** out, size_t* outSize, const unsigned char* in, size_t inSize,
                     const LodePNGDecompressSettings* settings) {
    const auto* target = static_cast<const InflateTarget*>(settings->custom_context);
    libdeflate_decompressor* decompressor = threadDecompressor();
    // Deflate expands at most about 1032 to 1: a larger expectation cannot be met.
    if (!decompressor || target->expected == 0 || target->expected / 1032 > inSize + 64)
        return 1;
    auto* buffer = static_cast<unsigned char*>(std::malloc(target->expected));
    if (!buffer)
        return 1;
    size_t consumed = 0;
    size_t produced = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor, in, inSize, buffer,
                                                                   target->expected, &consumed, &produced);
    if (result != LIBDEFLATE_SUCCESS || consumed != inSize || produced != target->expected) {
        std::free(buffer);
        return 1;
    }
    std::free(*out);
    *out = buffer;
    *outSize = produced;
    return 0;
}

// Decodes to the picture's own colour mode into a block LodePNG allocates; the fast options
// where they apply, LodePNG's defaults otherwise (or on `defaults`).
unsigned decodeRaw(const unsigned char* data, size_t size, bool defaults, unsigned char*& raw,
                   unsigned& width, unsigned& height, LodePNGState& state) {
    InflateTarget target;
    state.decoder.color_convert = 0;
    if (!defaults) {
        // The header, as inspect has read it: the scanlines' size of a non-interlaced picture.
        const LodePNGInfo& info = state.info_png;
        const uint64_t bits = lodepng_get_bpp(&info.color);
        const uint64_t rowBytes = (uint64_t(width) * bits + 7) / 8 + 1;
        if (info.interlace_method == 0 && bits && rowBytes * height <= SIZE_MAX) {
            target.expected = size_t(rowBytes * height);
            state.decoder.zlibsettings.custom_zlib = inflateZlib;
            state.decoder.zlibsettings.custom_context = &target;
        }
        state.decoder.ignore_crc = chunkChecksumsHold(data, size) ? 1 : 0;
    }
    const unsigned code = lodepng_decode(&raw, &width, &height, &state, data, size);
    state.decoder.zlibsettings.custom_zlib = nullptr;
    state.decoder.zlibsettings.custom_context = nullptr;
    return code;
}

} // namespace

unsigned readRawImageInto(const unsigned char* data, int size, RawImageTarget target, void* context) {
    unsigned width = 0;
    unsigned height = 0;
    unsigned code = inspect(data, size, width, height);
    if (!code && !withinLimits(width, height))
        code = RawImageTooLarge;
    if (code)
        return code;
    const size_t bytes = size_t(size);
    unsigned char* raw = nullptr;
    LodePNGState state;
    lodepng_state_init(&state);
    code = lodepng_inspect(&width, &height, &state, data, bytes);
    if (!code) {
        code = decodeRaw(data, bytes, false, raw, width, height, state);
        if (code) {
            // A fault the fast options found, or a refusal: LodePNG's defaults have the last word.
            std::free(raw);
            raw = nullptr;
            lodepng_state_cleanup(&state);
            lodepng_state_init(&state);
            code = decodeRaw(data, bytes, true, raw, width, height, state);
        }
    }
    if (!code) {
        unsigned char* pixels = target(context, int(width), int(height));
        if (!pixels) {
            code = RawImageNoTarget;
        } else {
            // LodePNG's own conversion, as its decoder would run it, into the final memory.
            LodePNGColorMode rgba;
            lodepng_color_mode_init(&rgba); // 8-bit RGBA
            code = lodepng_convert(pixels, raw, &rgba, &state.info_png.color, width, height);
            lodepng_color_mode_cleanup(&rgba);
        }
    }
    std::free(raw);
    lodepng_state_cleanup(&state);
    return code;
}

void setRawImageLimits(const RawImageLimits& limits) {
    g_maxWidth.store(limits.maxWidth, std::memory_order_relaxed);
    g_maxHeight.store(limits.maxHeight, std::memory_order_relaxed);
    g_maxBytes.store(limits.maxBytes, std::memory_order_relaxed);
}

RawImageLimits getRawImageLimits() {
    RawImageLimits limits;
    limits.maxWidth = g_maxWidth.load(std::memory_order_relaxed);
    limits.maxHeight = g_maxHeight.load(std::memory_order_relaxed);
    limits.maxBytes = g_maxBytes.load(std::memory_order_relaxed);
    return limits;
}

unsigned char* readRawImageFromBuffer(const unsigned char* data, int size, int& width, int& height,
                                      int& channels, unsigned* error) {
    struct Block {
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
    } block;
    const RawImageTarget allocate = [](void* context, int w, int h) {
        auto* b = static_cast<Block*>(context);
        b->pixels = static_cast<unsigned char*>(std::malloc(size_t(w) * size_t(h) * 4));
        b->width = w;
        b->height = h;
        return b->pixels;
    };
    const unsigned code = readRawImageInto(data, size, allocate, &block);
    if (code) {
        std::free(block.pixels);
        if (error)
            *error = code == RawImageNoTarget ? 83u : code; // LodePNG's code for a failed allocation
        return nullptr;
    }
    width = block.width;
    height = block.height;
    channels = 4;
    if (error)
        *error = 0;
    return block.pixels;
}

bool readRawImageHeader(const unsigned char* data, int size, unsigned& width, unsigned& height,
                        unsigned* error) {
    unsigned declaredWidth = 0;
    unsigned declaredHeight = 0;
    const unsigned code = inspect(data, size, declaredWidth, declaredHeight);
    if (error)
        *error = code;
    if (code)
        return false;
    width = declaredWidth;
    height = declaredHeight;
    return true;
}

const char* rawImageErrorText(unsigned error) {
    if (error == RawImageTooLarge)
        return "picture larger than the decode limits";
    if (error == RawImageNoTarget)
        return "no memory for the decoded picture";
    return lodepng_error_text(error);
}

void freeRawImage(unsigned char* pixels) {
    // LodePNG allocates with the C allocator.
    std::free(pixels);
}

} // namespace qen::util
