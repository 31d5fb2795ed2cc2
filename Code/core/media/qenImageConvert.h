// The row routines under qen::Image::convertFrom, one per pair of layouts. Each converts a
// region of width × height pixels: the source planes (pointer and row bytes each), then the
// destination planes. The YUV routines that run in parallel bands are in qenImageYUVKernels.h.
#pragma once

namespace qen::util {

// Grey samples to RGB8 (R = G = B): bytes; 16-bit values halved and limited to 255; floats
// clamped to 0…1 and rounded (NaN gives 0).
void convertImage_UInt8_RGB8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes);
void convertImage_UInt16_RGB8(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes);
void convertImage_Flt32_RGB8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes);
// Three bytes (RGB8 or BGR8) to one grey byte: their mean rounded down.
void convertImage_XXX8_L8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                          unsigned char* destination, int destinationRowBytes);
// Byte reorderings: (c0, c1, c2) → (c2, c1, c0); (c0, c1, c2, c3) → (c2, c1, c0, c3) and
// → (c2, c1, c0); RGBA8 → its first three bytes; four-byte rows copied unchanged.
void copyImage_AXB_BXA(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                       unsigned char* destination, int destinationRowBytes);
void copyImage_AXBX_BXAX(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                         unsigned char* destination, int destinationRowBytes);
void copyImage_AXBX_BXA(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                        unsigned char* destination, int destinationRowBytes);
void convertImage_RGBA8_RGB8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes);
void copyImage_XXXX(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                    unsigned char* destination, int destinationRowBytes);

// Ordered-dithered packing into the 16-bit texture formats (qenBayerDither.h), words in the
// platform's byte order.
void convertImage_RGB8_RGB565(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes);
void convertImage_BGR8_RGB565(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes);
void convertImage_RGBA8_RGB565(unsigned width, unsigned height, const unsigned char* source,
                               int sourceRowBytes, unsigned char* destination, int destinationRowBytes);
void convertImage_RGBA8_RGBA4(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes);
void convertImage_RGBA8_RGBA5551(unsigned width, unsigned height, const unsigned char* source,
                                 int sourceRowBytes, unsigned char* destination, int destinationRowBytes);
void convertImage_BGRA8_RGB565(unsigned width, unsigned height, const unsigned char* source,
                               int sourceRowBytes, unsigned char* destination, int destinationRowBytes);
void convertImage_BGRA8_RGBA4(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes);
void convertImage_BGRA8_RGBA5551(unsigned width, unsigned height, const unsigned char* source,
                                 int sourceRowBytes, unsigned char* destination, int destinationRowBytes);

// YUV copies on the calling thread. Luma: width bytes of each of the height rows.
// X1XX2: the interleaved chroma plane copied whole, height / 2 rows of width / 2 pairs.
void copyImage_X1XX2(unsigned width, unsigned height, const unsigned char* sourceY, int sourceYRowBytes,
                     const unsigned char* sourceChroma, int sourceChromaRowBytes, unsigned char* y,
                     int yRowBytes, unsigned char* chroma, int chromaRowBytes);
// X1AB2_X1BA2: each chroma pair swapped.
void copyImage_X1AB2_X1BA2(unsigned width, unsigned height, const unsigned char* sourceY, int sourceYRowBytes,
                           const unsigned char* sourceChroma, int sourceChromaRowBytes, unsigned char* y,
                           int yRowBytes, unsigned char* chroma, int chromaRowBytes);
// X1X2X2: the two chroma planes copied into the destination's planes 1 and 2 in the order given.
void copyImage_X1X2X2(unsigned width, unsigned height, const unsigned char* sourceY, int sourceYRowBytes,
                      const unsigned char* sourceA, int sourceARowBytes, const unsigned char* sourceB,
                      int sourceBRowBytes, unsigned char* y, int yRowBytes, unsigned char* a, int aRowBytes,
                      unsigned char* b, int bRowBytes);

} // namespace qen::util
