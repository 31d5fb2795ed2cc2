// The YUV conversions of camera frames and their kernels: each splits the chroma rows into one
// band per worker (the System's logicalProcessorCount) and converts a band's luma row pairs
// with libyuv's row functions (or, for RGBA8, full-range integer arithmetic); the routine returns
// when every band is done. Y1U2V2 names the three-plane layouts, Y1UV2 the two-plane ones.
// Beside them, the packed 4:2:2 camera layouts to BGRA8, by the range and matrix of the device.
#pragma once

#include "core/thread/qenParallel.h"

namespace qen {

// A band of chroma rows c covers luma rows 2c and 2c + 1; an odd last luma row is left as it
// was. Odd widths convert their last luma column but no chroma beyond width / 2 samples.
class YUVKernel : public Parallel::Kernel {
public:
    YUVKernel(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_chromaWidth(width >> 1)
        , m_chromaHeight(height >> 1) {}

    // Keeps the offered worker count: one band per worker.
    void prolog(unsigned& workers) override;
    // Band i of n: chroma rows ⌊i × ch / n⌋ up to ⌊(i + 1) × ch / n⌋.
    void kernel(unsigned index) override;
    // Converts chroma rows firstChromaRow to endChromaRow − 1.
    virtual void process(int firstChromaRow, int endChromaRow) = 0;

    // Runs every band and returns when they are done; on the calling thread when no System
    // exists to lend workers.
    void run();

protected:
    int m_width;
    int m_height;
    unsigned m_workers = 1;
    int m_chromaWidth;
    int m_chromaHeight;
};

// The fields of the two kernels from four-byte pixels to three planes.
class YUVFromPixelsKernel : public YUVKernel {
public:
    YUVFromPixelsKernel(int width, int height, const unsigned char* source, int sourceRowBytes,
                        unsigned char* y, int yRowBytes, unsigned char* u, int uRowBytes, unsigned char* v,
                        int vRowBytes)
        : YUVKernel(width, height)
        , m_source(source)
        , m_sourceRowBytes(sourceRowBytes)
        , m_y(y)
        , m_yRowBytes(yRowBytes)
        , m_u(u)
        , m_uRowBytes(uRowBytes)
        , m_v(v)
        , m_vRowBytes(vRowBytes) {}

protected:
    const unsigned char* m_source;
    int m_sourceRowBytes;
    unsigned char* m_y;
    int m_yRowBytes;
    unsigned char* m_u;
    int m_uRowBytes;
    unsigned char* m_v;
    int m_vRowBytes;
};

// BGRA8 (libyuv's ARGB byte order) to three planes, BT.601 video range.
class kernel_convertImage_BGRA8_Y1U2V2 : public YUVFromPixelsKernel {
public:
    using YUVFromPixelsKernel::YUVFromPixelsKernel;
    void process(int firstChromaRow, int endChromaRow) override;
};

// BGRA8 to three planes, full-range BT.601 as in JPEG (libyuv's "J" rows), chroma from the
// average of each 2 × 2 block: the range the YCbCr shaders and a device's full-range camera
// frames use.
class kernel_convertImage_BGRA8_Y1U2V2J : public YUVFromPixelsKernel {
public:
    using YUVFromPixelsKernel::YUVFromPixelsKernel;
    void process(int firstChromaRow, int endChromaRow) override;
};

// RGBA8 to three planes, full-range BT.601 as in JPEG; a block's chroma is that of its
// bottom-right pixel.
class kernel_convertImage_RGBA8_Y1U2V2 : public YUVFromPixelsKernel {
public:
    using YUVFromPixelsKernel::YUVFromPixelsKernel;
    void process(int firstChromaRow, int endChromaRow) override;
};

// Interleaved chroma pairs split into two planes (first of each pair to `first`).
class kernel_convertImage_Y1UV2_Y1U2V2 : public YUVKernel {
public:
    kernel_convertImage_Y1UV2_Y1U2V2(int width, int height, const unsigned char* sourceY, int sourceYRowBytes,
                                     const unsigned char* sourcePairs, int sourcePairsRowBytes,
                                     unsigned char* y, int yRowBytes, unsigned char* first, int firstRowBytes,
                                     unsigned char* second, int secondRowBytes);
    void process(int firstChromaRow, int endChromaRow) override;

private:
    const unsigned char* m_sourceY;
    int m_sourceYRowBytes;
    const unsigned char* m_sourcePairs;
    int m_sourcePairsRowBytes;
    unsigned char* m_y;
    int m_yRowBytes;
    unsigned char* m_first;
    int m_firstRowBytes;
    unsigned char* m_second;
    int m_secondRowBytes;
};

// Three planes to opaque BGRA8, BT.601 video range.
class kernel_convertImage_Y1U2V2_BGRA8 : public YUVKernel {
public:
    kernel_convertImage_Y1U2V2_BGRA8(int width, int height, const unsigned char* sourceY, int sourceYRowBytes,
                                     const unsigned char* sourceU, int sourceURowBytes,
                                     const unsigned char* sourceV, int sourceVRowBytes,
                                     unsigned char* destination, int destinationRowBytes);
    void process(int firstChromaRow, int endChromaRow) override;

private:
    const unsigned char* m_sourceY;
    int m_sourceYRowBytes;
    const unsigned char* m_sourceU;
    int m_sourceURowBytes;
    const unsigned char* m_sourceV;
    int m_sourceVRowBytes;
    unsigned char* m_destination;
    int m_destinationRowBytes;
};

// Two chroma planes merged into pairs (`first` first in each pair).
class kernel_convertImage_Y1U2V2_Y1UV2 : public YUVKernel {
public:
    kernel_convertImage_Y1U2V2_Y1UV2(int width, int height, const unsigned char* sourceY, int sourceYRowBytes,
                                     const unsigned char* first, int firstRowBytes,
                                     const unsigned char* second, int secondRowBytes, unsigned char* y,
                                     int yRowBytes, unsigned char* pairs, int pairsRowBytes);
    void process(int firstChromaRow, int endChromaRow) override;

private:
    const unsigned char* m_sourceY;
    int m_sourceYRowBytes;
    const unsigned char* m_first;
    int m_firstRowBytes;
    const unsigned char* m_second;
    int m_secondRowBytes;
    unsigned char* m_y;
    int m_yRowBytes;
    unsigned char* m_pairs;
    int m_pairsRowBytes;
};

// How a device's YUV samples map to RGB: the matrix of their colour encoding and the range they
// use (limited: luma 16 to 235 and chroma 16 to 240, as video; full: 0 to 255, as JPEG).
enum class YUVMatrix { BT601Limited, BT601Full, BT709Limited, BT709Full };

namespace util {

// Packed 4:2:2 camera rows to opaque BGRA8 by the matrix, on the calling thread: YUYV (bytes
// Y0 U Y1 V) and UYVY (U Y0 V Y1). The layouts' widths are even; an odd last column repeats
// the one before it.
void convertImage_YUYV_BGRA8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes, YUVMatrix matrix);
void convertImage_UYVY_BGRA8(unsigned width, unsigned height, const unsigned char* source, int sourceRowBytes,
                             unsigned char* destination, int destinationRowBytes, YUVMatrix matrix);

// The routines that run the kernels above over a region of width × height pixels.
void convertImage_BGRA8_Y1U2V2(unsigned width, unsigned height, const unsigned char* source,
                               int sourceRowBytes, unsigned char* y, int yRowBytes, unsigned char* u,
                               int uRowBytes, unsigned char* v, int vRowBytes);
void convertImage_BGRA8_Y1U2V2J(unsigned width, unsigned height, const unsigned char* source,
                                int sourceRowBytes, unsigned char* y, int yRowBytes, unsigned char* u,
                                int uRowBytes, unsigned char* v, int vRowBytes);
void convertImage_RGBA8_Y1U2V2(unsigned width, unsigned height, const unsigned char* source,
                               int sourceRowBytes, unsigned char* y, int yRowBytes, unsigned char* u,
                               int uRowBytes, unsigned char* v, int vRowBytes);
void convertImage_Y1U2V2_BGRA8(unsigned width, unsigned height, const unsigned char* sourceY,
                               int sourceYRowBytes, const unsigned char* sourceU, int sourceURowBytes,
                               const unsigned char* sourceV, int sourceVRowBytes, unsigned char* destination,
                               int destinationRowBytes);
// Split: pairs to planes `first` and `second`; merge: planes `first` and `second` to pairs.
void copyImage_X1AB2_X1A2B2(unsigned width, unsigned height, const unsigned char* sourceY,
                            int sourceYRowBytes, const unsigned char* sourcePairs, int sourcePairsRowBytes,
                            unsigned char* y, int yRowBytes, unsigned char* first, int firstRowBytes,
                            unsigned char* second, int secondRowBytes);
void copyImage_X1A2B2_X1AB2(unsigned width, unsigned height, const unsigned char* sourceY,
                            int sourceYRowBytes, const unsigned char* first, int firstRowBytes,
                            const unsigned char* second, int secondRowBytes, unsigned char* y, int yRowBytes,
                            unsigned char* pairs, int pairsRowBytes);

} // namespace util

} // namespace qen
