// qen::Image::convertFrom: the centre crop of a larger source, the routing of every supported
// pair of layouts to its row routine, the two-step routes through a temporary 501 image, and
// the row routines of the packed formats (the YUV kernels are in qenImageYUVKernels.cpp).
#include "core/media/qenImage.h"

#include "core/media/qenBayerDither.h"
#include "core/media/qenImageConvert.h"
#include "core/media/qenImageYUVKernels.h"
#include "core/system/qenLogging.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qen {

namespace util {

namespace {

// Walks the rows of a region; the body converts one row.
template <class Row>
void eachRow(unsigned height, const unsigned char* source, int sourceRowBytes, unsigned char* destination,
             int destinationRowBytes, Row row) {
    // Source and destination step by their own row bytes, so a source row may be much longer than
    // the part converted, as it is for a centre crop. The row index goes to the body because the
    // dithering routines pick their offsets by it.
    for (unsigned y = 0; y < height; ++y)
        row(y, source + ptrdiff_t(y) * sourceRowBytes, destination + ptrdiff_t(y) * destinationRowBytes);
}

void storeWord(unsigned char* destination, unsigned value) {
    // The word is stored in the machine's own byte order. Copying its bytes avoids a 16-bit store
    // to an address that may be odd.
    const uint16_t word = static_cast<uint16_t>(value);
    std::memcpy(destination, &word, sizeof word);
}

// Dithered packing from pixels of Bytes bytes with red, green and blue at byte R, G and B (and
// alpha at byte 3 for the formats with alpha).
template <int Bytes, int R, int G, int B>
void packRGB565(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                unsigned char* destination, int destinationRowBytes) {
    // Has to come before the offset tables are read in the row body.
    initializeBayer();
    eachRow(height, source, sourceRowBytes, destination, destinationRowBytes,
            [width](unsigned y, const unsigned char* in, unsigned char* out) {
                // The 8 × 8 pattern repeats by the low three bits of row and column, counted from
                // the first converted pixel, so a crop does not shift it against the destination.
                const unsigned char(*offsets)[4] = g_bayer8x8_RGB565[y & 7];
                for (unsigned x = 0; x < width; ++x, in += Bytes, out += 2) {
                    const unsigned char* t = offsets[x & 7];
                    // The offset is added before the low bits are dropped: a red of 100 gives 12
                    // with offsets up to 3 and 13 from offset 4, so neighbouring pixels average
                    // out between the two levels. Near white the sum can pass the field: 250 + 7 =
                    // 257 shifts to 32 and would spill into the next field without the limit of
                    // 31.
                    const unsigned r = std::min((in[R] + t[0]) >> 3, 31);
                    const unsigned g = std::min((in[G] + t[1]) >> 2, 63);
                    const unsigned b = std::min((in[B] + t[2]) >> 3, 31);
                    // Red takes the top five bits, green the middle six and blue the low five;
                    // pure red without offsets is 0xF800.
                    storeWord(out, r << 11 | g << 5 | b);
                }
            });
}

// Same scheme as packRGB565 with four bits per channel. R, G and B are byte positions in a
// four-byte pixel, and alpha is read from byte 3 in either colour order.
template <int R, int G, int B>
void packRGBA4(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
               unsigned char* destination, int destinationRowBytes) {
    initializeBayer();
    eachRow(height, source, sourceRowBytes, destination, destinationRowBytes,
            [width](unsigned y, const unsigned char* in, unsigned char* out) {
                const unsigned char(*offsets)[4] = g_bayer8x8_RGBA4[y & 7];
                for (unsigned x = 0; x < width; ++x, in += 4, out += 2) {
                    const unsigned char* t = offsets[x & 7];
                    // Four bits hold 0 to 15, so 250 + 10 = 260, which shifts to 16, is held at
                    // 15.
                    const unsigned r = std::min((in[R] + t[0]) >> 4, 15);
                    const unsigned g = std::min((in[G] + t[1]) >> 4, 15);
                    const unsigned b = std::min((in[B] + t[2]) >> 4, 15);
                    const unsigned a = std::min((in[3] + t[3]) >> 4, 15);
                    // Red is in the top four bits and alpha in the lowest four: opaque red without
                    // offsets is 0xF00F.
                    storeWord(out, r << 12 | g << 8 | b << 4 | a);
                }
            });
}

template <int R, int G, int B>
void packRGBA5551(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                  unsigned char* destination, int destinationRowBytes) {
    initializeBayer();
    eachRow(height, source, sourceRowBytes, destination, destinationRowBytes,
            [width](unsigned y, const unsigned char* in, unsigned char* out) {
                const unsigned char(*offsets)[4] = g_bayer8x8_RGBA5551[y & 7];
                for (unsigned x = 0; x < width; ++x, in += 4, out += 2) {
                    const unsigned char* t = offsets[x & 7];
                    // Colour keeps five bits per channel, green included, unlike the six green
                    // bits of 565.
                    const unsigned r = std::min((in[R] + t[0]) >> 3, 31);
                    const unsigned g = std::min((in[G] + t[1]) >> 3, 31);
                    const unsigned b = std::min((in[B] + t[2]) >> 3, 31);
                    // One alpha bit: the threshold is 127 against offsets of 0 to 252.
                    const unsigned a = in[3] + t[3] > 127 ? 1 : 0;
                    // Alpha is bit 0 and the colours sit above it, so opaque red without offsets
                    // is 0xF801.
                    storeWord(out, r << 11 | g << 6 | b << 1 | a);
                }
            });
}

// Grey samples of one type to RGB8.
template <class Sample, class ToByte>
void greyToRGB8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                unsigned char* destination, int destinationRowBytes, ToByte toByte) {
    eachRow(height, source, sourceRowBytes, destination, destinationRowBytes,
            [width, toByte](unsigned, const unsigned char* in, unsigned char* out) {
                // Each sample is read by copying its bytes, since a row start need not be aligned
                // for Sample. The input steps by the sample size and the output by three bytes.
                for (unsigned x = 0; x < width; ++x, in += sizeof(Sample), out += 3) {
                    Sample sample;
                    std::memcpy(&sample, in, sizeof sample);
                    out[0] = out[1] = out[2] = toByte(sample);
                }
            });
}

// Copies width pixels of InBytes bytes per row, taking the bytes in the order Order lists.
template <int InBytes, int... Order>
void reorder(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
             unsigned char* destination, int destinationRowBytes) {
    // The output pixel is as long as the Order list, so a list shorter than InBytes drops bytes:
    // <4, 2, 1, 0> turns B,G,R,A into R,G,B. Bytes are written while the input pixel is still
    // being read, so source and destination must not be the same memory: reversing 10,20,30 in
    // place would give 30,20,30.
    eachRow(height, source, sourceRowBytes, destination, destinationRowBytes,
            [width](unsigned, const unsigned char* in, unsigned char* out) {
                for (unsigned x = 0; x < width; ++x, in += InBytes, out += sizeof...(Order)) {
                    int position = 0;
                    ((out[position++] = in[Order]), ...);
                }
            });
}

void copyRows(unsigned rowBytes, unsigned height, const unsigned char* source, int sourceRowBytes,
              unsigned char* destination, int destinationRowBytes) {
    // Happens for the chroma of an image one pixel wide, where width >> 1 is 0; there is nothing
    // to copy then.
    if (rowBytes == 0)
        return;
    // Copied row by row because the two sides may have different row bytes; bytes beyond rowBytes
    // in a destination row stay as they were.
    eachRow(height, source, sourceRowBytes, destination, destinationRowBytes,
            [rowBytes](unsigned, const unsigned char* in, unsigned char* out) {
                std::memcpy(out, in, rowBytes);
            });
}

} // namespace

void convertImage_UInt8_RGB8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes) {
    greyToRGB8<uint8_t>(width, height, source, sourceRowBytes, destination, destinationRowBytes,
                        [](uint8_t value) { return value; });
}

// Halves the sample and limits it to 255: 300 becomes 150, 510 becomes 255, and larger values stay
// at 255.
void convertImage_UInt16_RGB8(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    greyToRGB8<uint16_t>(
        width, height, source, sourceRowBytes, destination, destinationRowBytes,
        [](uint16_t value) { return static_cast<unsigned char>(std::min(value >> 1, 255)); });
}

void convertImage_Flt32_RGB8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes) {
    greyToRGB8<float>(width, height, source, sourceRowBytes, destination, destinationRowBytes,
                      [](float value) {
                          // Written so that NaN fails both comparisons and becomes 0.
                          const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
                          // Adding 0.5 rounds to the nearest level, since the cast cuts off the
                          // fraction: 0.5 gives 128, and 1.0 gives 255.5, which becomes 255.
                          return static_cast<unsigned char>(clamped * 255.0f + 0.5f);
                      });
}

// Plain average of the three bytes, rounded down: 10, 20 and 40 give 23. With equal weights the
// channel order does not matter, so the one routine serves RGB8 and BGR8.
void convertImage_XXX8_L8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                          unsigned char* destination, int destinationRowBytes) {
    eachRow(height, source, sourceRowBytes, destination, destinationRowBytes,
            [width](unsigned, const unsigned char* in, unsigned char* out) {
                for (unsigned x = 0; x < width; ++x, in += 3)
                    out[x] = static_cast<unsigned char>((in[0] + in[1] + in[2]) / 3);
            });
}

// Exchanging the first and third byte is its own inverse, so this serves RGB8 to BGR8 and the way
// back.
void copyImage_AXB_BXA(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                       unsigned char* destination, int destinationRowBytes) {
    reorder<3, 2, 1, 0>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

// The exchange of copyImage_AXB_BXA with the fourth byte kept in place, so it too works in both
// directions between RGBA8 and BGRA8.
void copyImage_AXBX_BXAX(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                         unsigned char* destination, int destinationRowBytes) {
    reorder<4, 2, 1, 0, 3>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

// Turns BGRA8 into RGB8: three bytes are taken in reverse, and the fourth is skipped by the step
// of four.
void copyImage_AXBX_BXA(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                        unsigned char* destination, int destinationRowBytes) {
    reorder<4, 2, 1, 0>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

void convertImage_RGBA8_RGB8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes) {
    reorder<4, 0, 1, 2>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

// For two images of the same four-byte format, where the work left is cropping and the change of
// row bytes.
void copyImage_XXXX(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                    unsigned char* destination, int destinationRowBytes) {
    copyRows(4 * width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

void convertImage_RGB8_RGB565(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    packRGB565<3, 0, 1, 2>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

// The template arguments are the pixel's byte count, then the positions of red, green and blue.
// Blue comes first in this source, so red is at 2; the packed word still has red on top.
void convertImage_BGR8_RGB565(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    packRGB565<3, 2, 1, 0>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

void convertImage_RGBA8_RGB565(unsigned width, unsigned height, const unsigned char* source,
                               int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    packRGB565<4, 0, 1, 2>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

void convertImage_RGBA8_RGBA4(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    packRGBA4<0, 1, 2>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

void convertImage_RGBA8_RGBA5551(unsigned width, unsigned height, const unsigned char* source,
                                 int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    packRGBA5551<0, 1, 2>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

void convertImage_BGRA8_RGB565(unsigned width, unsigned height, const unsigned char* source,
                               int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    packRGB565<4, 2, 1, 0>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

// Differs from the RGBA8 version in the positions of red and blue alone; the packed result has the
// same layout.
void convertImage_BGRA8_RGBA4(unsigned width, unsigned height, const unsigned char* source,
                              int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    packRGBA4<2, 1, 0>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

void convertImage_BGRA8_RGBA5551(unsigned width, unsigned height, const unsigned char* source,
                                 int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    packRGBA5551<2, 1, 0>(width, height, source, sourceRowBytes, destination, destinationRowBytes);
}

// For two images with the same order inside the chroma pairs. Sizes are in luma pixels: a width of
// 5 gives 5 luma bytes but 2 * (5 >> 1) = 4 chroma bytes per row, so an odd last column or row has
// no chroma of its own.
void copyImage_X1XX2(unsigned width, unsigned height, const unsigned char* sourceY, int sourceYRowBytes,
                     const unsigned char* sourceChroma, int sourceChromaRowBytes, unsigned char* y,
                     int yRowBytes, unsigned char* chroma, int chromaRowBytes) {
    copyRows(width, height, sourceY, sourceYRowBytes, y, yRowBytes);
    copyRows(2 * (width >> 1), height >> 1, sourceChroma, sourceChromaRowBytes, chroma, chromaRowBytes);
}

// Luma is copied as it is, and the two bytes of each chroma pair change places, which converts
// between 500 and 503 in either direction.
void copyImage_X1AB2_X1BA2(unsigned width, unsigned height, const unsigned char* sourceY, int sourceYRowBytes,
                           const unsigned char* sourceChroma, int sourceChromaRowBytes, unsigned char* y,
                           int yRowBytes, unsigned char* chroma, int chromaRowBytes) {
    copyRows(width, height, sourceY, sourceYRowBytes, y, yRowBytes);
    reorder<2, 1, 0>(width >> 1, height >> 1, sourceChroma, sourceChromaRowBytes, chroma, chromaRowBytes);
}

// Does not know which chroma plane is U; the caller decides by the order in which it passes the
// planes, and that is how 501 and 502 are converted into each other.
void copyImage_X1X2X2(unsigned width, unsigned height, const unsigned char* sourceY, int sourceYRowBytes,
                      const unsigned char* sourceA, int sourceARowBytes, const unsigned char* sourceB,
                      int sourceBRowBytes, unsigned char* y, int yRowBytes, unsigned char* a, int aRowBytes,
                      unsigned char* b, int bRowBytes) {
    copyRows(width, height, sourceY, sourceYRowBytes, y, yRowBytes);
    copyRows(width >> 1, height >> 1, sourceA, sourceARowBytes, a, aRowBytes);
    copyRows(width >> 1, height >> 1, sourceB, sourceBRowBytes, b, bRowBytes);
}

} // namespace util

namespace {

constexpr FormatID UInt8 = 102;
constexpr FormatID UInt16 = 104;
constexpr FormatID Float32 = 109;
constexpr FormatID L8 = 201;
constexpr FormatID RGB8 = 203;
constexpr FormatID RGBA8 = 204;
constexpr FormatID RGB565 = 206;
constexpr FormatID RGBA4444 = 207;
constexpr FormatID RGBA5551 = 208;
constexpr FormatID BGRA8 = 209;
constexpr FormatID BGR8 = 210;
// These four values must agree with the ones in qenImage.cpp, which decide how many planes an
// image of the format gets; the conversions below index planes on that basis.
constexpr FormatID YUVInterleavedUV = 500;
constexpr FormatID YUVPlanarUV = 501;
constexpr FormatID YUVPlanarVU = 502;
constexpr FormatID YUVInterleavedVU = 503;

using PackedRoutine = void (*)(unsigned, unsigned, const unsigned char*, int, unsigned char*, int);

// The routine of a one-plane pair whose destination is one plane too, or null.
PackedRoutine packedRoutine(FormatID source, FormatID destination) {
    // Null means that there is no direct one-plane routine. That need not be a failure:
    // convertFrom goes on to try the YUV destinations for RGBA8 and BGRA8 sources.
    switch (source) {
    case UInt8:
        return destination == RGB8 ? util::convertImage_UInt8_RGB8 : nullptr;
    case UInt16:
        return destination == RGB8 ? util::convertImage_UInt16_RGB8 : nullptr;
    case Float32:
        return destination == RGB8 ? util::convertImage_Flt32_RGB8 : nullptr;
    case RGB8:
    case BGR8:
        switch (destination) {
        // 102 and 201 both get one byte per pixel here, so the same routine fills either.
        case UInt8:
        case L8:
            return util::convertImage_XXX8_L8;
        case RGB565:
            return source == RGB8 ? util::convertImage_RGB8_RGB565 : util::convertImage_BGR8_RGB565;
        case BGR8:
            // A three-byte source is not copied to its own format: RGB8 to RGB8 and BGR8 to BGR8
            // give null and end in the error line of convertFrom.
            return source == RGB8 ? util::copyImage_AXB_BXA : nullptr;
        case RGB8:
            return source == BGR8 ? util::copyImage_AXB_BXA : nullptr;
        default:
            return nullptr;
        }
    case RGBA8:
    case BGRA8: {
        // Both orders support the same destinations, so one switch serves them and this flag picks
        // the routine that knows where red is.
        const bool rgba = source == RGBA8;
        switch (destination) {
        case RGB8:
            return rgba ? util::convertImage_RGBA8_RGB8 : util::copyImage_AXBX_BXA;
        case RGBA8:
            return rgba ? util::copyImage_XXXX : util::copyImage_AXBX_BXAX;
        case BGRA8:
            return rgba ? util::copyImage_AXBX_BXAX : util::copyImage_XXXX;
        case RGB565:
            return rgba ? util::convertImage_RGBA8_RGB565 : util::convertImage_BGRA8_RGB565;
        case RGBA4444:
            return rgba ? util::convertImage_RGBA8_RGBA4 : util::convertImage_BGRA8_RGBA4;
        case RGBA5551:
            return rgba ? util::convertImage_RGBA8_RGBA5551 : util::convertImage_BGRA8_RGBA5551;
        default:
            return nullptr;
        }
    }
    default:
        return nullptr;
    }
}

// The name of a one-plane source in its failure line, or null for a source never converted.
const char* sourceLabel(FormatID source) {
    switch (source) {
    case UInt8:
        return "UINT8";
    case UInt16:
        return "UINT16";
    case Float32:
        return "FLOAT32";
    case RGB8:
        return "RGB8";
    case RGBA8:
        return "RGBA8";
    case BGRA8:
        return "BGRA8";
    case BGR8:
        return "BGR8";
    default:
        // Without a name the caller logs the general line about an unsupported single-planar
        // format instead of naming the pair.
        return nullptr;
    }
}

// A plane pointer with its row bytes.
struct Plane {
    const unsigned char* data;
    // Distance between row starts in the whole source plane, not the width of the cropped part.
    int rowBytes;
};

// Every overload refuses a source smaller than this image, before it looks at the formats.
bool acceptsSource(const Image& destination, int width, int height) {
    // After a failed initialize or a free, the plane entries are stale and must not be written
    // through, so the count is tested before the size is even looked at.
    if (destination.m_planeCount == 0) {
        QEN_LOG_ERROR << "outgoing image has no pixels";
        return false;
    }
    // An equal size passes and gives a crop offset of 0. Both axes must be large enough: a 400 ×
    // 200 source is refused for a 384 × 216 image.
    if (width < destination.m_planeSize[0].x || height < destination.m_planeSize[0].y) {
        QEN_LOG_ERROR << "incoming size smaller than outgoing size";
        return false;
    }
    return true;
}

// The two-step routes: a temporary 501 image of this image's size filled by `fill`, then this
// image converted from it.
template <class Fill>
int convertThroughPlanar(Image& destination, Fill fill) {
    // The temporary already has the final size, so `fill` does the cropping and the second
    // conversion has offsets of 0. If its pixels could not be allocated it has no planes, and the
    // conversion inside `fill` refuses it.
    Image temporary(YUVPlanarUV, destination.m_planeSize[0]);
    // On failure the destination has not been touched yet.
    if (!fill(temporary))
        return 0;
    return destination.convertFrom(temporary);
}

} // namespace

int Image::convertFrom(const Image& source) {
    const int width = source.m_planeSize[0].x;
    const int height = source.m_planeSize[0].y;
    // The plane count picks the overload, which then checks the format itself. A source without
    // planes returns 0 here without an error line.
    switch (source.m_planeCount) {
    case 1:
        return convertFrom(width, height, source.m_format, source.m_planeData[0], source.m_planeRowBytes[0]);
    case 2:
        return convertFrom(width, height, source.m_format, source.m_planeData[0], source.m_planeRowBytes[0],
                           source.m_planeData[1], source.m_planeRowBytes[1]);
    case 3:
        return convertFrom(width, height, source.m_format, source.m_planeData[0], source.m_planeRowBytes[0],
                           source.m_planeData[1], source.m_planeRowBytes[1], source.m_planeData[2],
                           source.m_planeRowBytes[2]);
    default:
        return 0;
    }
}

int Image::convertFrom(int width, int height, FormatID format, const unsigned char* data, int rowBytes) {
    if (!acceptsSource(*this, width, height))
        return 0;
    // The region to convert is this image's size; the source's width and height serve just to find
    // the centre.
    const unsigned w = unsigned(m_planeSize[0].x);
    const unsigned h = unsigned(m_planeSize[0].y);
    const int bits = util::getFormatSizeBits(format);
    // The centred part; only read once the pair is known, so the pixel size is known too.
    const auto cropped = [&] {
        // A 640 × 480 source for a 384 × 216 image skips 264 / 2 = 132 rows and 256 / 2 = 128
        // pixels, which is 512 bytes at 32 bits. An odd difference leaves the extra row or column
        // at the end: 3 splits into 1 before and 2 after.
        return data + ptrdiff_t((height - int(h)) >> 1) * rowBytes +
               ptrdiff_t((width - int(w)) >> 1) * (bits / 8);
    };

    // Tried first, so that what follows has to deal with YUV destinations and failures alone.
    if (PackedRoutine routine = packedRoutine(format, m_format)) {
        routine(w, h, cropped(), rowBytes, m_planeData[0], m_planeRowBytes[0]);
        return 1;
    }
    if (format == RGBA8 || format == BGRA8) {
        const auto toPlanar =
            format == RGBA8 ? util::convertImage_RGBA8_Y1U2V2 : util::convertImage_BGRA8_Y1U2V2;
        // 501 holds U in plane 1 and V in plane 2, 502 the other way round.
        const int u = m_format == YUVPlanarUV ? 1 : 2;
        // The chroma planes are 1 and 2, so 3 minus one index gives the other.
        const int v = 3 - u;
        switch (m_format) {
        case YUVPlanarUV:
        case YUVPlanarVU:
            // The kernel takes U before V; passing the planes by the indices above lets the same
            // kernel fill 501 and 502.
            toPlanar(w, h, cropped(), rowBytes, m_planeData[0], m_planeRowBytes[0], m_planeData[u],
                     m_planeRowBytes[u], m_planeData[v], m_planeRowBytes[v]);
            return 1;
        case YUVInterleavedUV:
            // Goes through 501 and then merges its chroma planes into pairs. The lambda hands over
            // the uncropped source with its full size, because the inner call does the centring;
            // passing cropped() as well would shift the picture twice.
            return convertThroughPlanar(*this, [&](Image& temporary) {
                return temporary.convertFrom(width, height, format, data, rowBytes);
            });
        default:
            break;
        }
    }
    // Reached when neither a packed routine nor a YUV route took the pair; nothing has been
    // written to this image.
    if (const char* label = sourceLabel(format))
        QEN_LOG_ERROR << "unsupported converting format from " << label << " to " << m_format;
    else
        QEN_LOG_ERROR << "unsupported incoming single-planar format";
    return 0;
}

int Image::convertFrom(int width, int height, FormatID format, const unsigned char* plane0, int rowBytes0,
                       const unsigned char* plane1, int rowBytes1) {
    if (!acceptsSource(*this, width, height))
        return 0;
    if (format != YUVInterleavedUV && format != YUVInterleavedVU) {
        QEN_LOG_ERROR << "unsupported incoming double-planar format";
        return 0;
    }
    const unsigned w = unsigned(m_planeSize[0].x);
    const unsigned h = unsigned(m_planeSize[0].y);
    const int dw = width - int(w);
    const int dh = height - int(h);
    // Even luma offsets keep the chroma pairs aligned with their 2 × 2 blocks.
    const int lumaColumns = (dw >> 1) & ~1;
    // With 6 columns and 6 rows to spare, half is 3, rounded down to an even 2: luma starts at row
    // 2, column 2. Rounding can put the crop one pixel off the exact centre.
    const Plane y{plane0 + ptrdiff_t((dh >> 1) & ~1) * rowBytes0 + lumaColumns, rowBytes0};
    // The chroma row is half the luma row: dh >> 2 is 1 for a dh of 6. The column needs no
    // halving, since lumaColumns / 2 pairs of two bytes are lumaColumns bytes again.
    const Plane pairs{plane1 + ptrdiff_t(dh >> 2) * rowBytes1 + lumaColumns, rowBytes1};
    const bool uFirst = format == YUVInterleavedUV;

    switch (m_format) {
    case YUVInterleavedUV:
    case YUVInterleavedVU:
        // Equal pair order on both sides allows a plain copy; otherwise the bytes of the pairs are
        // exchanged.
        if ((m_format == YUVInterleavedUV) == uFirst)
            util::copyImage_X1XX2(w, h, y.data, y.rowBytes, pairs.data, pairs.rowBytes, m_planeData[0],
                                  m_planeRowBytes[0], m_planeData[1], m_planeRowBytes[1]);
        else
            util::copyImage_X1AB2_X1BA2(w, h, y.data, y.rowBytes, pairs.data, pairs.rowBytes, m_planeData[0],
                                        m_planeRowBytes[0], m_planeData[1], m_planeRowBytes[1]);
        return 1;
    case YUVPlanarUV:
    case YUVPlanarVU: {
        const int u = m_format == YUVPlanarUV ? 1 : 2;
        const int v = 3 - u;
        // The kernel splits each pair into its first and second byte, so these are the planes that
        // receive them. From 503 to 501 the first byte is V, so `first` is plane 2 and `second` is
        // plane 1.
        const int first = uFirst ? u : v;
        const int second = uFirst ? v : u;
        util::copyImage_X1AB2_X1A2B2(w, h, y.data, y.rowBytes, pairs.data, pairs.rowBytes, m_planeData[0],
                                     m_planeRowBytes[0], m_planeData[first], m_planeRowBytes[first],
                                     m_planeData[second], m_planeRowBytes[second]);
        return 1;
    }
    case BGRA8:
        // This route exists for 500 sources; a 503 source leaves the switch and ends in the error
        // line below.
        if (uFirst) {
            // The pairs are split into a 501 image, which the three-plane overload then turns into
            // BGRA8. As in the RGBA8 route, the uncropped planes are passed on and the inner call
            // crops.
            return convertThroughPlanar(*this, [&](Image& temporary) {
                return temporary.convertFrom(width, height, format, plane0, rowBytes0, plane1, rowBytes1);
            });
        }
        break;
    default:
        break;
    }
    QEN_LOG_ERROR << "unsupported outgoing format";
    return 0;
}

int Image::convertFrom(int width, int height, FormatID format, const unsigned char* plane0, int rowBytes0,
                       const unsigned char* plane1, int rowBytes1, const unsigned char* plane2,
                       int rowBytes2) {
    if (!acceptsSource(*this, width, height))
        return 0;
    if (format != YUVPlanarUV && format != YUVPlanarVU) {
        QEN_LOG_ERROR << "unsupported incoming triple-planar format";
        return 0;
    }
    const unsigned w = unsigned(m_planeSize[0].x);
    const unsigned h = unsigned(m_planeSize[0].y);
    const int dw = width - int(w);
    const int dh = height - int(h);
    // Rounded down to even as in the two-plane overload, so the halving for the chroma planes
    // below is exact.
    const int lumaColumns = (dw >> 1) & ~1;
    const Plane y{plane0 + ptrdiff_t((dh >> 1) & ~1) * rowBytes0 + lumaColumns, rowBytes0};
    // A chroma plane here has one byte per 2 × 2 block, so its column offset is halved too. With
    // 10 columns and 10 rows to spare, luma starts at row 4, column 4 and both chroma planes at
    // row 2, column 2.
    const Plane first{plane1 + ptrdiff_t(dh >> 2) * rowBytes1 + lumaColumns / 2, rowBytes1};
    const Plane second{plane2 + ptrdiff_t(dh >> 2) * rowBytes2 + lumaColumns / 2, rowBytes2};
    // Settles the order of the source's planes once; the cases below work with U and V and need
    // not ask whether the source was 501 or 502.
    const Plane& u = format == YUVPlanarUV ? first : second;
    const Plane& v = format == YUVPlanarUV ? second : first;

    switch (m_format) {
    case BGRA8:
        // Also the last step of the route from 500 to BGRA8, which arrives here with a 501
        // temporary.
        util::convertImage_Y1U2V2_BGRA8(w, h, y.data, y.rowBytes, u.data, u.rowBytes, v.data, v.rowBytes,
                                        m_planeData[0], m_planeRowBytes[0]);
        return 1;
    case YUVInterleavedUV:
    case YUVInterleavedVU: {
        // `a` is the plane whose samples become the first byte of each pair: U for 500, V for 503.
        const Plane& a = m_format == YUVInterleavedUV ? u : v;
        const Plane& b = m_format == YUVInterleavedUV ? v : u;
        util::copyImage_X1A2B2_X1AB2(w, h, y.data, y.rowBytes, a.data, a.rowBytes, b.data, b.rowBytes,
                                     m_planeData[0], m_planeRowBytes[0], m_planeData[1], m_planeRowBytes[1]);
        return 1;
    }
    case YUVPlanarUV:
    case YUVPlanarVU: {
        // `a` goes to plane 1 and `b` to plane 2. From 501 to 502, `a` is the source's plane 2, so
        // the chroma planes change places; between equal formats they keep them.
        const Plane& a = m_format == YUVPlanarUV ? u : v;
        const Plane& b = m_format == YUVPlanarUV ? v : u;
        util::copyImage_X1X2X2(w, h, y.data, y.rowBytes, a.data, a.rowBytes, b.data, b.rowBytes,
                               m_planeData[0], m_planeRowBytes[0], m_planeData[1], m_planeRowBytes[1],
                               m_planeData[2], m_planeRowBytes[2]);
        return 1;
    }
    // BGRA8 is the one packed destination for a three-plane source; RGBA8, for example, is refused
    // here.
    default:
        QEN_LOG_ERROR << "unsupported outgoing format";
        return 0;
    }
}

} // namespace qen
