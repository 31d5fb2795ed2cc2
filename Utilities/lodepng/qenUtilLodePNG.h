// The PNG decoding wrapper: a PNG file held in memory becomes a block of 8-bit RGBA pixels
// through LodePNG. It includes no framework header and logs nothing, so the framework core can
// use it without a dependency pointing upward; the image loader (Code/core/media) logs for it.
#pragma once

namespace qen::util {

// The largest picture decoded. The declared size is read from the header before any pixel
// memory is taken: a small file can declare a picture of gigabytes.
struct RawImageLimits {
    unsigned maxWidth = 16384;
    unsigned maxHeight = 16384;
    // Decoded bytes, width × height × 4; never more than 2 GiB − 1 whatever is set, as images
    // count their bytes in 32 bits.
    unsigned long long maxBytes = 256ull << 20;
};

// The process-wide limits; set at start-up, read by every decode on any thread.
void setRawImageLimits(const RawImageLimits& limits);
RawImageLimits getRawImageLimits();

// The error of a picture refused for its declared size. LodePNG's own codes are all below it.
inline constexpr unsigned RawImageTooLarge = 1000;

// Decodes the PNG in data[0, size) to 8-bit RGBA with LodePNG's default settings (every chunk
// CRC and the Adler-32 verified, colour conversion on): a new block of width × height × 4 bytes,
// rows top to bottom, pixels R, G, B, A; channels is always 4. On failure returns null, leaves
// width, height and channels as they were and, when `error` is given, stores the code there
// (LodePNG's, or RawImageTooLarge).
unsigned char* readRawImageFromBuffer(const unsigned char* data, int size, int& width, int& height,
                                      int& channels, unsigned* error = nullptr);
// Decodes as readRawImageFromBuffer does, but into memory the caller provides: once the picture
// has decoded, `target(context, width, height)` returns where its width × height × 4 bytes of
// RGBA8 go (rows top to bottom, no padding), and LodePNG's own colour conversion writes them
// there in one pass; a null target gives up with RawImageNoTarget. Returns 0, or the error code
// readRawImageFromBuffer would give. Inflating and the chunk checksums take LodePNG's own options
// for a faster inflater and checksum (libdeflate); whenever those find a fault, the picture is
// decoded again with LodePNG's defaults, so refusals and their codes are LodePNG's own.
using RawImageTarget = unsigned char* (*)(void* context, int width, int height);
inline constexpr unsigned RawImageNoTarget = 1001;
unsigned readRawImageInto(const unsigned char* data, int size, RawImageTarget target, void* context);

// Reads the header only: the declared width and height. False when the header is bad, with the
// code in `error` when given.
bool readRawImageHeader(const unsigned char* data, int size, unsigned& width, unsigned& height,
                        unsigned* error = nullptr);
// The text of an error code: LodePNG's own, or this wrapper's for RawImageTooLarge and
// RawImageNoTarget.
const char* rawImageErrorText(unsigned error);
// Releases a block returned by readRawImageFromBuffer; null is ignored.
void freeRawImage(unsigned char* pixels);

} // namespace qen::util
