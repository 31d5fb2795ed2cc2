// Fuzz target for qen::Image::loadFrom: arbitrary bytes as a PNG file, decoded into an image that
// already holds a picture, then optimised for textures as sprites do with what they load. The
// wrapper's fast decode (libdeflate inflating and checking CRCs for LodePNG) must refuse what
// LodePNG's defaults refuse, with the same code, and give the same pixels otherwise.
#include "core/media/qenImage.h"

#include "lodepng/qenUtilLodePNG.h"

#include <lodepng.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile uint64_t g_sink = 0;
// The input lives in a memory file, reached by its /proc path: the loader maps a path.
int g_file = -1;
std::string g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every refused input logs a line. QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    // Small limits keep every run fast; the refusal itself is part of what is fuzzed.
    qen::util::setRawImageLimits({1024, 1024, 4u << 20});
    g_file = memfd_create("qen-fuzz-png", 0);
    if (g_file < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ftruncate(g_file, 0) != 0 || (size && pwrite(g_file, data, size, 0) != ssize_t(size)))
        std::abort();

    // The wrapper against LodePNG's defaults, for every picture within the limits.
    int width = 0, height = 0, channels = 0;
    unsigned ours = 0;
    unsigned char* pixels =
        qen::util::readRawImageFromBuffer(data, int(size), width, height, channels, &ours);
    if (ours != qen::util::RawImageTooLarge) {
        unsigned char* theirs = nullptr;
        unsigned theirWidth = 0, theirHeight = 0;
        const unsigned code = lodepng_decode32(&theirs, &theirWidth, &theirHeight, data, size);
        if (code != ours)
            std::abort();
        if (!code && (unsigned(width) != theirWidth || unsigned(height) != theirHeight ||
                      std::memcmp(pixels, theirs, size_t(width) * size_t(height) * 4) != 0))
            std::abort();
        std::free(theirs);
    }
    qen::util::freeRawImage(pixels);

    qen::Image image(203, {3, 2});
    if (!image.loadFrom(g_path.c_str()))
        return 0;
    if (image.getImageFormat() != 204 || image.m_planeCount != 1)
        std::abort();
    qen::Image lossless;
    qen::Image lossy;
    g_sink = g_sink + unsigned(lossless.optimizeLosslessForTextureFrom(image)) +
             unsigned(lossy.optimizeLossyForTextureFrom(image)) + unsigned(image.approxGammaCorrectAlpha());
    return 0;
}
