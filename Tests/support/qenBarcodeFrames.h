// qen::test barcode frames: the committed fixtures (Tests/data/barcodes, written by
// Tools/generate-barcode-fixtures.sh) placed on a white 640 × 480 camera frame, as BGRA8 or as
// the two-plane YUV layout 500 with BT.601 video-range luma computed here, optionally at half
// size (2 × 2 means). Shared by the reader's tests and benchmarks.
#pragma once

#include "core/media/qenImage.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenPictureFiles.h"

#include <string>
#include <vector>

namespace qen::test {

struct BarcodeFixture {
    const char* file; // below Tests/data/barcodes
    const char* text;
};

inline const std::vector<BarcodeFixture>& barcodeFixtures() {
    static const std::vector<BarcodeFixture> fixtures = {
        {"qr.png", "PAT-0001234"},
        {"code128.png", "PAT-0001234"},
        {"ean13.png", "4006381333931"},
        {"datamatrix.png", "PAT-0001234"},
    };
    return fixtures;
}

// BT.601 video-range luma of one BGRA8 pixel.
inline unsigned char videoLuma(const unsigned char* bgra) {
    return static_cast<unsigned char>(((66 * bgra[2] + 129 * bgra[1] + 25 * bgra[0] + 128) >> 8) + 16);
}

// A white BGRA8 frame with the picture in its centre, scaled by 1/shrink (1 or 2).
inline SmartPointer<Image> frameWithPicture(const Image& picture, int shrink, int width = 640,
                                            int height = 480) {
    SmartPointer<Image> frame(new Image(209, {width, height}));
    for (int i = 0; i < frame->m_planeBytes[0]; ++i)
        frame->m_planeData[0][i] = 255;
    const int w = picture.m_planeSize[0].x / shrink;
    const int h = picture.m_planeSize[0].y / shrink;
    const int left = (width - w) / 2;
    const int top = (height - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < shrink; ++dy)
                    for (int dx = 0; dx < shrink; ++dx)
                        sum += picture.m_planeData[0][(y * shrink + dy) * picture.m_planeRowBytes[0] +
                                                      (x * shrink + dx) * 4 + c];
                frame->m_planeData[0][(top + y) * frame->m_planeRowBytes[0] + (left + x) * 4 + c] =
                    static_cast<unsigned char>(sum / (shrink * shrink));
            }
    return frame;
}

// The same frame in the YUV layout 500: the luma plane from each pixel, neutral chroma.
inline SmartPointer<Image> yuvFrameOf(const Image& bgra) {
    SmartPointer<Image> frame(new Image(500, bgra.m_planeSize[0]));
    for (int y = 0; y < bgra.m_planeSize[0].y; ++y)
        for (int x = 0; x < bgra.m_planeSize[0].x; ++x)
            frame->m_planeData[0][y * frame->m_planeRowBytes[0] + x] =
                videoLuma(bgra.m_planeData[0] + y * bgra.m_planeRowBytes[0] + x * 4);
    for (int i = 0; i < frame->m_planeBytes[1]; ++i)
        frame->m_planeData[1][i] = 128;
    return frame;
}

// The fixture as a frame: false when the fixture cannot be read.
inline bool barcodeFrame(const std::string& dataDirectory, const BarcodeFixture& fixture, bool yuv,
                         int shrink, SmartPointer<Image>& frame) {
    Image picture;
    if (!loadPicture(dataDirectory + "/barcodes/" + fixture.file, picture))
        return false;
    frame = frameWithPicture(picture, shrink);
    if (yuv)
        frame = yuvFrameOf(*frame);
    return true;
}

} // namespace qen::test
