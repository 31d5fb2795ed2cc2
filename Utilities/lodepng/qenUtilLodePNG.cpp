// The PNG decoding wrapper over LodePNG: the header is inspected and checked against the decode
// limits first, then the whole file is decoded to RGBA8 with LodePNG's default checks.
#include "lodepng/qenUtilLodePNG.h"

#include <lodepng.h>

#include <atomic>
#include <climits>
#include <cstdlib>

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

} // namespace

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
    unsigned declaredWidth = 0;
    unsigned declaredHeight = 0;
    unsigned code = inspect(data, size, declaredWidth, declaredHeight);
    if (!code && !withinLimits(declaredWidth, declaredHeight))
        code = RawImageTooLarge;
    unsigned char* pixels = nullptr;
    unsigned decodedWidth = 0;
    unsigned decodedHeight = 0;
    if (!code) {
        LodePNGState state;
        lodepng_state_init(&state); // decodes to RGBA, 8 bits per channel
        code = lodepng_decode(&pixels, &decodedWidth, &decodedHeight, &state, data, size_t(size));
        lodepng_state_cleanup(&state);
    }
    if (code) {
        std::free(pixels);
        if (error)
            *error = code;
        return nullptr;
    }
    width = int(decodedWidth);
    height = int(decodedHeight);
    channels = 4;
    if (error)
        *error = 0;
    return pixels;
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
    return lodepng_error_text(error);
}

void freeRawImage(unsigned char* pixels) {
    // LodePNG allocates with the C allocator.
    std::free(pixels);
}

} // namespace qen::util
