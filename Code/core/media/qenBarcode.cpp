// Barcode reading: the luminance of a frame handed to zxing-cpp's reader, with the reader's
// failures turned into an empty text and a line in the log.
#include "core/media/qenBarcode.h"

#include "core/system/qenLogging.h"

#include <ZXing/ReadBarcode.h>

#include <exception>
#include <string>

namespace qen {

namespace {
constexpr FormatID UInt8 = 102;
constexpr FormatID L8 = 201;
constexpr FormatID RGB8 = 203;
constexpr FormatID RGBA8 = 204;
constexpr FormatID BGRA8 = 209;

bool isLuminanceLayout(FormatID format) {
    return (format >= 500 && format <= 503) || format == UInt8 || format == L8;
}

// Fills the grey image from the frame. The converter has no direct route from the four-byte
// layouts to grey, so they pass through RGB8 (an ordered, lossless step).
bool convertToGrey(const Image& frame, Image& grey) {
    if (frame.m_format == RGBA8 || frame.m_format == BGRA8) {
        Image colour(RGB8, frame.m_planeSize[0]);
        return colour.convertFrom(frame) == 1 && grey.convertFrom(colour) == 1;
    }
    return grey.convertFrom(frame) == 1;
}
} // namespace

L8Source::L8Source(Image* frame) {
    if (!frame || frame->m_planeCount == 0)
        return;
    m_width = frame->m_planeSize[0].x;
    m_height = frame->m_planeSize[0].y;
    if (m_width <= 0 || m_height <= 0)
        return;
    if (isLuminanceLayout(frame->m_format)) {
        m_plane = frame->m_planeData[0];
        m_rowBytes = frame->m_planeRowBytes[0];
        return;
    }
    m_copy.initialize(L8, {m_width, m_height});
    if (m_copy.m_planeCount == 0 || !convertToGrey(*frame, m_copy)) {
        // The copy's bytes carry no picture: they are not read.
        QEN_LOG_ERROR << "can not convert incoming camera format for barcode reader";
        return;
    }
    m_plane = m_copy.m_planeData[0];
    m_rowBytes = m_copy.m_planeRowBytes[0];
}

ZXing::ImageView L8Source::getView() const {
    return ZXing::ImageView(m_plane, m_width, m_height, ZXing::ImageFormat::Lum, m_rowBytes);
}

namespace util {

String barcode2String(Image* frame) {
    const L8Source source(frame);
    if (!source.isReadable())
        return String();
    try {
        ZXing::DecodeHints hints;
        hints.setTryHarder(false);
        hints.setTryRotate(false);
        const ZXing::Result result = ZXing::ReadBarcode(source.getView(), hints);
        if (!result.isValid()) {
            QEN_LOG_INFO << "READEREXCEPTION: No Barcode detected";
            QEN_LOG_INFO << (result.error() ? ZXing::ToString(result.error()) : std::string("NotFound"));
            return String();
        }
        std::string text = result.text();
        QEN_LOG_INFO << "barcode read: " << text.size() << " bytes";
        return String(std::move(text));
    } catch (const std::exception& failure) {
        // Nothing may escape to the camera's capture thread.
        QEN_LOG_INFO << "barcode reader failed: " << failure.what();
    } catch (...) {
        QEN_LOG_INFO << "barcode reader failed";
    }
    return String();
}

} // namespace util

} // namespace qen
