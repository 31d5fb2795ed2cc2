// Barcode reading from camera frames (a patient's wrist band, for instance) with zxing-cpp, and
// qen::L8Source, which hands the reader a frame's 8-bit luminance: the frame's own plane for the
// YUV layouts and grey images, a converted grey copy for anything else. zxing-cpp stays private
// to this file's .cpp; callers only see qen types.
#pragma once

#include "core/media/qenImage.h"
#include "core/types/qenString.h"

namespace ZXing {
class ImageView;
}

namespace qen {

class L8Source {
public:
    // A source over the frame, which must outlive it. Frames of the layouts 500 to 503, 102 and
    // 201 are read in place; others are converted into a grey copy (one error line when that
    // is impossible). A null or zero-size frame gives an unreadable source.
    explicit L8Source(Image* frame);
    L8Source(const L8Source&) = delete;
    L8Source& operator=(const L8Source&) = delete;

    // False when there are no trustworthy width × height bytes of luminance to read.
    bool isReadable() const { return m_plane != nullptr; }
    // True when the frame's own first plane is the luminance (no copy was made).
    bool isInPlace() const { return m_plane != nullptr && m_plane != m_copy.m_planeData[0]; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // The luminance as the reader takes it: one byte per pixel, the plane's row bytes. Only for a
    // readable source; include ZXing/ImageView.h to call it.
    ZXing::ImageView getView() const;

private:
    Image m_copy; // the grey copy, when one was needed
    const unsigned char* m_plane = nullptr;
    int m_rowBytes = 0;
    int m_width = 0;
    int m_height = 0;
};

namespace util {

// The text of one barcode in the frame (every format the reader knows; no extra effort, no
// rotation), or empty when none is found or the frame cannot be read. Any thread; the frame must
// not change meanwhile. The text is a patient identifier: only its length is ever logged.
String barcode2String(Image* frame);

} // namespace util

} // namespace qen
