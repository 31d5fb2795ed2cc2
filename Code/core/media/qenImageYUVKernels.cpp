// The YUV kernels: bands of chroma rows run on the System's workers, each converting its luma
// row pairs with libyuv's row functions, chosen once per process as libyuv's own planar
// conversions choose them (the SIMD variant the processor has, else the portable one).
#include "core/media/qenImageYUVKernels.h"

#include "core/system/qenSystem.h"

#include <libyuv/convert_argb.h>
#include <libyuv/cpu_id.h>
#include <libyuv/row.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qen {

namespace {

// The "Any" variants take every width: they run the SIMD body over whole blocks and the rest
// through a small copy, so a row never reads or writes past its width. On widths that are whole
// blocks they equal the plain SIMD variants, byte for byte.
struct RowFunctions {
    // The defaults are libyuv's portable functions, so a processor or target without the SIMD
    // variants keeps a working set. libyuv's ARGB means the bytes B, G, R, A in memory, which is
    // why these functions serve the BGRA8 images.
    void (*argbToY)(const uint8_t*, uint8_t*, int) = libyuv::ARGBToYRow_C;
    // The first int is the distance in bytes to the next source row: the function reads two rows
    // and averages 2 × 2 pixel blocks, so one call fills one row of U and one of V. The last int
    // is a width in pixels.
    void (*argbToUV)(const uint8_t*, int, uint8_t*, uint8_t*, int) = libyuv::ARGBToUVRow_C;
    // The J pair produces full-range BT.601 values as JPEG uses them, where the pair above
    // produces limited range.
    void (*argbToYJ)(const uint8_t*, uint8_t*, int) = libyuv::ARGBToYJRow_C;
    void (*argbToUVJ)(const uint8_t*, int, uint8_t*, uint8_t*, int) = libyuv::ARGBToUVJRow_C;
    void (*yuyvToARGB)(const uint8_t*, uint8_t*, const libyuv::YuvConstants*, int) = libyuv::YUY2ToARGBRow_C;
    void (*uyvyToARGB)(const uint8_t*, uint8_t*, const libyuv::YuvConstants*, int) = libyuv::UYVYToARGBRow_C;
    // Takes one U and one V sample per two pixels, so the width in pixels is twice the number of
    // chroma samples read from a plane.
    void (*i422ToARGB)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, const libyuv::YuvConstants*,
                       int) = libyuv::I422ToARGBRow_C;
    // For the split and the merge the width counts chroma pairs, so the packed side spans twice
    // that many bytes.
    void (*splitUV)(const uint8_t*, uint8_t*, uint8_t*, int) = libyuv::SplitUVRow_C;
    void (*mergeUV)(const uint8_t*, const uint8_t*, uint8_t*, int) = libyuv::MergeUVRow_C;
    // The width is in bytes here, not pixels, which lets copyLumaBand pass a whole band as one
    // long row.
    void (*copy)(const uint8_t*, uint8_t*, int) = libyuv::CopyRow_C;

    // The order of the tests matters: a processor with AVX2 passes the SSSE3 or SSE2 test too, and
    // the later assignment wins. Moving a wider variant above a narrower one would leave the
    // narrower one in use. Where libyuv defines none of the HAS_ macros, the portable defaults
    // stay.
    RowFunctions() {
        using namespace libyuv;
#if defined(HAS_ARGBTOYROW_SSSE3) && defined(HAS_ARGBTOUVROW_SSSE3)
        // Luma and chroma are switched together, and the guard asks for both macros, so the two
        // functions of a pair come from the same instruction set.
        if (TestCpuFlag(kCpuHasSSSE3)) {
            argbToY = ARGBToYRow_Any_SSSE3;
            argbToUV = ARGBToUVRow_Any_SSSE3;
        }
#endif
#if defined(HAS_ARGBTOYROW_AVX2) && defined(HAS_ARGBTOUVROW_AVX2)
        if (TestCpuFlag(kCpuHasAVX2)) {
            argbToY = ARGBToYRow_Any_AVX2;
            argbToUV = ARGBToUVRow_Any_AVX2;
        }
#endif
#if defined(HAS_ARGBTOYJROW_SSSE3) && defined(HAS_ARGBTOUVJROW_SSSE3)
        if (TestCpuFlag(kCpuHasSSSE3)) {
            argbToYJ = ARGBToYJRow_Any_SSSE3;
            argbToUVJ = ARGBToUVJRow_Any_SSSE3;
        }
#endif
#if defined(HAS_ARGBTOYJROW_AVX2) && defined(HAS_ARGBTOUVJROW_AVX2)
        if (TestCpuFlag(kCpuHasAVX2)) {
            argbToYJ = ARGBToYJRow_Any_AVX2;
            argbToUVJ = ARGBToUVJRow_Any_AVX2;
        }
#endif
#if defined(HAS_YUY2TOARGBROW_SSSE3) && defined(HAS_UYVYTOARGBROW_SSSE3)
        if (TestCpuFlag(kCpuHasSSSE3)) {
            yuyvToARGB = YUY2ToARGBRow_Any_SSSE3;
            uyvyToARGB = UYVYToARGBRow_Any_SSSE3;
        }
#endif
#if defined(HAS_YUY2TOARGBROW_AVX2) && defined(HAS_UYVYTOARGBROW_AVX2)
        if (TestCpuFlag(kCpuHasAVX2)) {
            yuyvToARGB = YUY2ToARGBRow_Any_AVX2;
            uyvyToARGB = UYVYToARGBRow_Any_AVX2;
        }
#endif
#if defined(HAS_I422TOARGBROW_SSSE3)
        if (TestCpuFlag(kCpuHasSSSE3))
            i422ToARGB = I422ToARGBRow_Any_SSSE3;
#endif
#if defined(HAS_I422TOARGBROW_AVX2)
        if (TestCpuFlag(kCpuHasAVX2))
            i422ToARGB = I422ToARGBRow_Any_AVX2;
#endif
#if defined(HAS_SPLITUVROW_SSE2)
        if (TestCpuFlag(kCpuHasSSE2))
            splitUV = SplitUVRow_Any_SSE2;
#endif
#if defined(HAS_SPLITUVROW_AVX2)
        if (TestCpuFlag(kCpuHasAVX2))
            splitUV = SplitUVRow_Any_AVX2;
#endif
#if defined(HAS_MERGEUVROW_SSE2)
        if (TestCpuFlag(kCpuHasSSE2))
            mergeUV = MergeUVRow_Any_SSE2;
#endif
#if defined(HAS_MERGEUVROW_AVX2)
        if (TestCpuFlag(kCpuHasAVX2))
            mergeUV = MergeUVRow_Any_AVX2;
#endif
#if defined(HAS_COPYROW_SSE2)
        if (TestCpuFlag(kCpuHasSSE2))
            copy = CopyRow_Any_SSE2;
#endif
#if defined(HAS_COPYROW_AVX)
        if (TestCpuFlag(kCpuHasAVX))
            copy = CopyRow_Any_AVX;
#endif
#if defined(HAS_COPYROW_ERMS)
        // Tested last, so it replaces the SSE2 and AVX copies where the processor reports fast
        // string moves. It copies with a byte-wise repeat instruction and so needs no "Any"
        // variant for odd widths.
        if (TestCpuFlag(kCpuHasERMS))
            copy = CopyRow_ERMS;
#endif
    }
};

// The table is built on the first call. C++ runs the initialiser of a local static once even when
// several workers arrive together, the others waiting for it; afterwards the table is const and
// can be read without a lock.
const RowFunctions& rows() {
    static const RowFunctions functions;
    return functions;
}

// Luma rows 2 × first to 2 × end − 1 copied; one copy when the band is contiguous on both sides.
void copyLumaBand(const RowFunctions& f, int width, int first, int end, const unsigned char* source,
                  int sourceRowBytes, unsigned char* destination, int destinationRowBytes) {
    // The row number is widened before the multiplication, so the byte offset is computed in
    // ptrdiff_t and a large plane doesn't overflow int. The other row offsets in these kernels
    // follow the same pattern.
    const unsigned char* from = source + ptrdiff_t(2 * first) * sourceRowBytes;
    unsigned char* to = destination + ptrdiff_t(2 * first) * destinationRowBytes;
    // Two luma rows per chroma row: first 2 and end 5 give luma rows 4 to 9, six rows.
    const int rowCount = 2 * (end - first);
    // Both strides must equal the width. With padding on either side a single copy would shift
    // every row after the first, and would carry padding bytes into the picture.
    if (sourceRowBytes == width && destinationRowBytes == width) {
        f.copy(from, to, width * rowCount);
        return;
    }
    for (int row = 0; row < rowCount; ++row)
        f.copy(from + ptrdiff_t(row) * sourceRowBytes, to + ptrdiff_t(row) * destinationRowBytes, width);
}

// BT601Limited leaves the switch and shares the final return with any value outside the
// enumerators, so the result is never null. Without a default case, compilers that check switches
// over enums can report a new enumerator that has no case here.
const libyuv::YuvConstants* constantsOf(YUVMatrix matrix) {
    switch (matrix) {
    case YUVMatrix::BT601Full:
        return &libyuv::kYuvJPEGConstants;
    case YUVMatrix::BT709Limited:
        return &libyuv::kYuvH709Constants;
    case YUVMatrix::BT709Full:
        return &libyuv::kYuvF709Constants;
    case YUVMatrix::BT601Limited:
        break;
    }
    return &libyuv::kYuvI601Constants;
}

// Rows of packed 4:2:2 (two pixels in four bytes) through the row function; an odd last column,
// which no whole pair holds, repeats the column before it.
using Packed422Row = void (*)(const uint8_t*, uint8_t*, const libyuv::YuvConstants*, int);
// Runs on the calling thread, row by row, not in bands. Each row of 4:2:2 carries its own chroma,
// so an odd height needs no special handling.
void convertPacked422(Packed422Row row, unsigned width, unsigned height, const unsigned char* source,
                      int sourceRowBytes, unsigned char* destination, int destinationRowBytes,
                      YUVMatrix matrix) {
    const libyuv::YuvConstants* constants = constantsOf(matrix);
    // Clears the lowest bit: width 5 gives 4 and width 1 gives 0. The row function then sees whole
    // pairs, and the source bytes of an odd last column are not read.
    const int evenWidth = int(width & ~1u);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* out = destination + ptrdiff_t(y) * destinationRowBytes;
        if (evenWidth > 0)
            row(source + ptrdiff_t(y) * sourceRowBytes, out, constants, evenWidth);
        // A width of 0 also leaves here, before the code below would write a pixel.
        if (int(width) == evenWidth)
            continue;
        // For width 5, pixel 4 becomes a copy of pixel 3, which the row function has just written
        // to the same output row; the copy therefore has to come after the conversion. A one-pixel
        // row has no neighbour to repeat and becomes opaque black in B, G, R, A order.
        if (evenWidth > 0)
            std::memcpy(out + ptrdiff_t(evenWidth) * 4, out + ptrdiff_t(evenWidth - 1) * 4, 4);
        else
            std::memcpy(out, "\0\0\0\xff", 4);
    }
}

// The chroma sums can leave the byte range by rounding: pure blue gives (512 * 255 + 131584) >> 10
// = 256, which a bare cast would wrap to 0.
unsigned char clampByte(int value) {
    return static_cast<unsigned char>(std::clamp(value, 0, 255));
}

} // namespace

// Keeps the number of workers for the division in kernel(), so it must run before the first band,
// with a count above zero. The count passed by reference is left as it is.
void YUVKernel::prolog(unsigned& workers) {
    m_workers = workers;
}

// One worker's share. The shares write separate luma and chroma rows, so the bands need no lock
// between them.
void YUVKernel::kernel(unsigned index) {
    const unsigned rows = unsigned(m_chromaHeight);
    // A band's end is computed by the same expression as the next band's start, so the bands meet
    // without gap or overlap, and the last one ends at rows. Ten rows on four workers split into 0
    // to 2, 2 to 5, 5 to 7 and 7 to 10, ends excluded.
    const unsigned first = index * rows / m_workers;
    const unsigned end = (index + 1) * rows / m_workers;
    // With more workers than chroma rows some bands are empty: with 3 rows and 8 workers, index 0
    // gets 0 to 0 and has nothing to do.
    if (first < end)
        process(int(first), int(end));
}

// The order of the condition matters: execute() is tried only once a System is known to exist.
// When it returns false the work is done below, on the calling thread.
void YUVKernel::run() {
    // Without a System there are no workers to lend, and a conversion must not report success
    // without having run: it runs here, without the error line of a refused execute.
    if (internal::g_system && execute())
        return;
    // With one worker, band 0 spans 0 to m_chromaHeight, so a single kernel call does the whole
    // picture. The calls keep the order prolog, kernel, epilog, since kernel() divides by the
    // count that prolog() stores.
    unsigned workers = 1;
    prolog(workers);
    kernel(0);
    epilog();
}

// Each chroma row c covers source rows 2c and 2c + 1: both give a luma row of the full m_width,
// and together they give one row of U and V. With m_width 5 and m_chromaWidth 2, five luma samples
// are written per row but four pixels go into the chroma.
void kernel_convertImage_BGRA8_Y1U2V2::process(int first, int end) {
    const RowFunctions& f = rows();
    for (int c = first; c < end; ++c) {
        const unsigned char* row0 = m_source + ptrdiff_t(2 * c) * m_sourceRowBytes;
        const unsigned char* row1 = row0 + m_sourceRowBytes;
        f.argbToY(row0, m_y + ptrdiff_t(2 * c) * m_yRowBytes, m_width);
        f.argbToY(row1, m_y + ptrdiff_t(2 * c + 1) * m_yRowBytes, m_width);
        // An even width: the row function would write one more chroma sample for an odd one.
        if (m_chromaWidth > 0)
            f.argbToUV(row0, m_sourceRowBytes, m_u + ptrdiff_t(c) * m_uRowBytes,
                       m_v + ptrdiff_t(c) * m_vRowBytes, 2 * m_chromaWidth);
    }
}

// The same walk as the BGRA8 to Y1U2V2 kernel with the full-range functions. Luma and chroma must
// both come from the J pair, or the planes would mix two ranges.
void kernel_convertImage_BGRA8_Y1U2V2J::process(int first, int end) {
    const RowFunctions& f = rows();
    for (int c = first; c < end; ++c) {
        const unsigned char* row0 = m_source + ptrdiff_t(2 * c) * m_sourceRowBytes;
        const unsigned char* row1 = row0 + m_sourceRowBytes;
        f.argbToYJ(row0, m_y + ptrdiff_t(2 * c) * m_yRowBytes, m_width);
        f.argbToYJ(row1, m_y + ptrdiff_t(2 * c + 1) * m_yRowBytes, m_width);
        // As in the limited-range kernel, the chroma gets an even pixel count, so no sample is
        // written past m_chromaWidth.
        if (m_chromaWidth > 0)
            f.argbToUVJ(row0, m_sourceRowBytes, m_u + ptrdiff_t(c) * m_uRowBytes,
                        m_v + ptrdiff_t(c) * m_vRowBytes, 2 * m_chromaWidth);
    }
}

// Plain integer arithmetic in 10-bit fixed point instead of a libyuv row function. The source
// bytes are R, G, B and a fourth that is ignored; the output is full range.
void kernel_convertImage_RGBA8_Y1U2V2::process(int first, int end) {
    for (int row = 2 * first; row < 2 * end; ++row) {
        const unsigned char* pixel = m_source + ptrdiff_t(row) * m_sourceRowBytes;
        unsigned char* y = m_y + ptrdiff_t(row) * m_yRowBytes;
        for (int x = 0; x < m_width; ++x, pixel += 4) {
            const int r = pixel[0];
            const int g = pixel[1];
            const int b = pixel[2];
            // The weights are 0.299, 0.587 and 0.114 times 1024, cut to integers, and 512 rounds
            // to nearest. They add up to 1023: white gives (1023 * 255 + 512) >> 10 = 255, and
            // black gives 0.
            y[x] = static_cast<unsigned char>(std::min((306 * r + 601 * g + 116 * b + 512) >> 10, 255));
        }
        // Chroma is written on odd rows, the lower row of each block; row 5 fills chroma row 5 >>
        // 1 = 2.
        if (!(row & 1))
            continue;
        // Every pixel of a block writes its chroma in turn, so the block keeps its bottom-right
        // pixel's: only that one is computed.
        const unsigned char* right = m_source + ptrdiff_t(row) * m_sourceRowBytes + 4;
        unsigned char* u = m_u + ptrdiff_t(row >> 1) * m_uRowBytes;
        unsigned char* v = m_v + ptrdiff_t(row >> 1) * m_vRowBytes;
        // Starting one pixel in and stepping 8 bytes reads columns 1, 3, 5 and so on, one per
        // chroma sample.
        for (int x = 0; x < m_chromaWidth; ++x, right += 8) {
            const int r = right[0];
            const int g = right[1];
            const int b = right[2];
            // In both formulas the weights cancel out, so a grey pixel leaves just the offset:
            // 131584 is 128 * 1024 + 512, and shifted by 10 it gives 128, the neutral value.
            u[x] = clampByte((-173 * r - 339 * g + 512 * b + 131584) >> 10);
            v[x] = clampByte((512 * r - 429 * g - 83 * b + 131584) >> 10);
        }
    }
}

// Only takes over the pointers and strides; nothing is allocated or copied. The planes belong to
// the caller and must stay valid until run() returns.
kernel_convertImage_Y1UV2_Y1U2V2::kernel_convertImage_Y1UV2_Y1U2V2(
    int width, int height, const unsigned char* sourceY, int sourceYRowBytes,
    const unsigned char* sourcePairs, int sourcePairsRowBytes, unsigned char* y, int yRowBytes,
    unsigned char* first, int firstRowBytes, unsigned char* second, int secondRowBytes)
    : YUVKernel(width, height)
    , m_sourceY(sourceY)
    , m_sourceYRowBytes(sourceYRowBytes)
    , m_sourcePairs(sourcePairs)
    , m_sourcePairsRowBytes(sourcePairsRowBytes)
    , m_y(y)
    , m_yRowBytes(yRowBytes)
    , m_first(first)
    , m_firstRowBytes(firstRowBytes)
    , m_second(second)
    , m_secondRowBytes(secondRowBytes) {}

// Luma passes through unchanged while each row of pairs is taken apart: the first byte of a pair
// goes to m_first, the second to m_second. Which of them is U depends on the caller, so exchanging
// the two destinations handles the opposite pair order.
void kernel_convertImage_Y1UV2_Y1U2V2::process(int first, int end) {
    const RowFunctions& f = rows();
    copyLumaBand(f, m_width, first, end, m_sourceY, m_sourceYRowBytes, m_y, m_yRowBytes);
    // The luma is already copied at this point, so a picture too narrow for a chroma sample still
    // gets its Y plane.
    if (m_chromaWidth == 0)
        return;
    for (int c = first; c < end; ++c)
        f.splitUV(m_sourcePairs + ptrdiff_t(c) * m_sourcePairsRowBytes,
                  m_first + ptrdiff_t(c) * m_firstRowBytes, m_second + ptrdiff_t(c) * m_secondRowBytes,
                  m_chromaWidth);
}

kernel_convertImage_Y1U2V2_BGRA8::kernel_convertImage_Y1U2V2_BGRA8(
    int width, int height, const unsigned char* sourceY, int sourceYRowBytes, const unsigned char* sourceU,
    int sourceURowBytes, const unsigned char* sourceV, int sourceVRowBytes, unsigned char* destination,
    int destinationRowBytes)
    : YUVKernel(width, height)
    , m_sourceY(sourceY)
    , m_sourceYRowBytes(sourceYRowBytes)
    , m_sourceU(sourceU)
    , m_sourceURowBytes(sourceURowBytes)
    , m_sourceV(sourceV)
    , m_sourceVRowBytes(sourceVRowBytes)
    , m_destination(destination)
    , m_destinationRowBytes(destinationRowBytes) {}

// Both luma rows of a pair read the same chroma row, row >> 1, so chroma is repeated vertically,
// not interpolated. The colours are decoded as limited-range BT.601.
void kernel_convertImage_Y1U2V2_BGRA8::process(int first, int end) {
    const RowFunctions& f = rows();
    const int evenWidth = 2 * m_chromaWidth;
    for (int row = 2 * first; row < 2 * end; ++row) {
        const unsigned char* y = m_sourceY + ptrdiff_t(row) * m_sourceYRowBytes;
        const unsigned char* u = m_sourceU + ptrdiff_t(row >> 1) * m_sourceURowBytes;
        const unsigned char* v = m_sourceV + ptrdiff_t(row >> 1) * m_sourceVRowBytes;
        unsigned char* out = m_destination + ptrdiff_t(row) * m_destinationRowBytes;
        if (evenWidth > 0)
            f.i422ToARGB(y, u, v, out, &libyuv::kYuvI601Constants, evenWidth);
        if (evenWidth == m_width)
            continue;
        // The last column of an odd width has no chroma sample of its own: it takes its left
        // neighbour's (grey for a one-pixel width). The row function reads half a sample per
        // pixel rounded up, so it gets a copy rather than the plane's end.
        const unsigned char lastY[2] = {y[m_width - 1], y[m_width - 1]};
        // For width 5 and two chroma samples, pixel 4 is built from y[4], u[1] and v[1]. The
        // fallback of 128 is neutral chroma, so a one-pixel picture keeps its brightness without
        // colour.
        const unsigned char lastU = m_chromaWidth > 0 ? u[m_chromaWidth - 1] : 128;
        const unsigned char lastV = m_chromaWidth > 0 ? v[m_chromaWidth - 1] : 128;
        unsigned char pixels[8];
        // Two pixels are converted into a local buffer and one is copied out. Writing straight to
        // the row would put the second pixel's four bytes past its width.
        f.i422ToARGB(lastY, &lastU, &lastV, pixels, &libyuv::kYuvI601Constants, 2);
        std::memcpy(out + ptrdiff_t(evenWidth) * 4, pixels, 4);
    }
}

kernel_convertImage_Y1U2V2_Y1UV2::kernel_convertImage_Y1U2V2_Y1UV2(
    int width, int height, const unsigned char* sourceY, int sourceYRowBytes, const unsigned char* first,
    int firstRowBytes, const unsigned char* second, int secondRowBytes, unsigned char* y, int yRowBytes,
    unsigned char* pairs, int pairsRowBytes)
    : YUVKernel(width, height)
    , m_sourceY(sourceY)
    , m_sourceYRowBytes(sourceYRowBytes)
    , m_first(first)
    , m_firstRowBytes(firstRowBytes)
    , m_second(second)
    , m_secondRowBytes(secondRowBytes)
    , m_y(y)
    , m_yRowBytes(yRowBytes)
    , m_pairs(pairs)
    , m_pairsRowBytes(pairsRowBytes) {}

// The reverse of the splitting kernel: m_first supplies the first byte of each pair and m_second
// the second, so the caller's order of planes decides the order within the pairs.
void kernel_convertImage_Y1U2V2_Y1UV2::process(int first, int end) {
    const RowFunctions& f = rows();
    copyLumaBand(f, m_width, first, end, m_sourceY, m_sourceYRowBytes, m_y, m_yRowBytes);
    if (m_chromaWidth == 0)
        return;
    for (int c = first; c < end; ++c)
        f.mergeUV(m_first + ptrdiff_t(c) * m_firstRowBytes, m_second + ptrdiff_t(c) * m_secondRowBytes,
                  m_pairs + ptrdiff_t(c) * m_pairsRowBytes, m_chromaWidth);
}

namespace util {

// The kernel object lives on this stack frame and holds the caller's pointers, so the bands must
// be finished by the time run() returns. The other kernel-based functions below are built the same
// way.
void convertImage_BGRA8_Y1U2V2(unsigned width, unsigned height, const unsigned char* source,
                               int sourceRowBytes, unsigned char* y, int yRowBytes, unsigned char* u,
                               int uRowBytes, unsigned char* v, int vRowBytes) {
    kernel_convertImage_BGRA8_Y1U2V2 kernel(int(width), int(height), source, sourceRowBytes, y, yRowBytes, u,
                                            uRowBytes, v, vRowBytes);
    kernel.run();
}

void convertImage_BGRA8_Y1U2V2J(unsigned width, unsigned height, const unsigned char* source,
                                int sourceRowBytes, unsigned char* y, int yRowBytes, unsigned char* u,
                                int uRowBytes, unsigned char* v, int vRowBytes) {
    kernel_convertImage_BGRA8_Y1U2V2J kernel(int(width), int(height), source, sourceRowBytes, y, yRowBytes, u,
                                             uRowBytes, v, vRowBytes);
    kernel.run();
}

// Differs from the UYVY function in the row function alone: here a pair is stored as Y, U, Y, V,
// there as U, Y, V, Y. No kernel is created, so it works without a System and uses no workers.
void convertImage_YUYV_BGRA8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes, YUVMatrix matrix) {
    convertPacked422(rows().yuyvToARGB, width, height, source, sourceRowBytes, destination,
                     destinationRowBytes, matrix);
}

void convertImage_UYVY_BGRA8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes, YUVMatrix matrix) {
    convertPacked422(rows().uyvyToARGB, width, height, source, sourceRowBytes, destination,
                     destinationRowBytes, matrix);
}

void convertImage_RGBA8_Y1U2V2(unsigned width, unsigned height, const unsigned char* source,
                               int sourceRowBytes, unsigned char* y, int yRowBytes, unsigned char* u,
                               int uRowBytes, unsigned char* v, int vRowBytes) {
    kernel_convertImage_RGBA8_Y1U2V2 kernel(int(width), int(height), source, sourceRowBytes, y, yRowBytes, u,
                                            uRowBytes, v, vRowBytes);
    kernel.run();
}

void convertImage_Y1U2V2_BGRA8(unsigned width, unsigned height, const unsigned char* sourceY,
                               int sourceYRowBytes, const unsigned char* sourceU, int sourceURowBytes,
                               const unsigned char* sourceV, int sourceVRowBytes, unsigned char* destination,
                               int destinationRowBytes) {
    kernel_convertImage_Y1U2V2_BGRA8 kernel(int(width), int(height), sourceY, sourceYRowBytes, sourceU,
                                            sourceURowBytes, sourceV, sourceVRowBytes, destination,
                                            destinationRowBytes);
    kernel.run();
}

// No colour arithmetic takes place, the samples are only rearranged. Passing the V plane as
// `first` and the U plane as `second` splits pairs stored V before U.
void copyImage_X1AB2_X1A2B2(unsigned width, unsigned height, const unsigned char* sourceY,
                            int sourceYRowBytes, const unsigned char* sourcePairs, int sourcePairsRowBytes,
                            unsigned char* y, int yRowBytes, unsigned char* first, int firstRowBytes,
                            unsigned char* second, int secondRowBytes) {
    kernel_convertImage_Y1UV2_Y1U2V2 kernel(int(width), int(height), sourceY, sourceYRowBytes, sourcePairs,
                                            sourcePairsRowBytes, y, yRowBytes, first, firstRowBytes, second,
                                            secondRowBytes);
    kernel.run();
}

void copyImage_X1A2B2_X1AB2(unsigned width, unsigned height, const unsigned char* sourceY,
                            int sourceYRowBytes, const unsigned char* first, int firstRowBytes,
                            const unsigned char* second, int secondRowBytes, unsigned char* y, int yRowBytes,
                            unsigned char* pairs, int pairsRowBytes) {
    kernel_convertImage_Y1U2V2_Y1UV2 kernel(int(width), int(height), sourceY, sourceYRowBytes, first,
                                            firstRowBytes, second, secondRowBytes, y, yRowBytes, pairs,
                                            pairsRowBytes);
    kernel.run();
}

} // namespace util

} // namespace qen
