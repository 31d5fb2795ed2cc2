// The screenshot file: LodePNG encodes, and the file takes its name only once complete.
#include "glue-linux/qenLinuxScreenshot.h"

#include <lodepng.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qen {

namespace {

// Frees LodePNG's output however the write ends.
struct EncodedPNG {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    ~EncodedPNG() { std::free(bytes); }
};

bool writeAll(int descriptor, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = write(descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

String systemError(int error) {
    return String(std::strerror(error));
}

} // namespace

bool writeLinuxScreenshot(const char* path, const unsigned char* rgb, int width, int height, String& reason) {
    if (!path || !*path) {
        reason = "no file name";
        return false;
    }
    if (!rgb || width <= 0 || height <= 0) {
        reason = "no picture";
        return false;
    }
    EncodedPNG png;
    // Always 8-bit RGB: LodePNG would otherwise pick the smallest type that holds the pixels (grey
    // for a grey frame, a palette for few colours), and tools reading the file expect one format.
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_RGB;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGB;
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;
    const unsigned error =
        lodepng_encode(&png.bytes, &png.size, rgb, unsigned(width), unsigned(height), &state);
    lodepng_state_cleanup(&state);
    if (error) {
        reason = String("the picture could not be encoded: ") + lodepng_error_text(error);
        return false;
    }

    // A new name in the target's folder, so that the rename stays within one file system.
    const char* slash = std::strrchr(path, '/');
    String temporary = slash ? String(path, size_t(slash - path) + 1) : String();
    temporary += ".pellix-screenshot-XXXXXX";
    // mkostemp creates the file exclusively with mode 0600.
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        reason = systemError(errno);
        return false;
    }
    int failure = 0;
    if (!writeAll(descriptor, png.bytes, png.size) || fsync(descriptor) != 0)
        failure = errno;
    if (close(descriptor) != 0 && failure == 0)
        failure = errno;
    // rename replaces whatever is at the path, a symbolic link included, and follows nothing.
    if (failure == 0 && rename(temporary.c_str(), path) != 0)
        failure = errno;
    if (failure != 0) {
        unlink(temporary.c_str());
        reason = systemError(failure);
        return false;
    }
    return true;
}

} // namespace qen
