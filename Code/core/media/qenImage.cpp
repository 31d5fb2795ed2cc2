// qen::Image: buffer sizing, the plane layouts of the packed and YUV formats, copying and swapping.
#include "core/media/qenImage.h"

#include "core/system/qenLogging.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace qen {

namespace {
// Formats with a luma plane followed by one interleaved chroma plane (U,V or V,U pairs) or by
// two separate chroma planes, each at half resolution.
constexpr FormatID YUVInterleavedUV = 500;
// 501 and 502 are laid out alike here; which chroma plane holds U matters to the conversions, not
// to the layout.
constexpr FormatID YUVPlanarUV = 501;
constexpr FormatID YUVPlanarVU = 502;
constexpr FormatID YUVInterleavedVU = 503;
constexpr FormatID LumaPlane = 102;
constexpr FormatID ChromaPairPlane = 122;
} // namespace

Image::Image(FormatID format, const IVec2<int>& size) {
    initialize(format, size);
}

// The member initializers first make an empty image, which the assignment then fills; the base
// object is default constructed, not copied.
Image::Image(const Image& other)
    : Object() {
    *this = other;
}

void Image::initialize(FormatID format, const IVec2<int>& size) {
    // Counted in 64 bits: 384 × 216 at 32 bits is 331776 bytes. Bad input becomes UINT64_MAX, so
    // one comparison below rejects it along with oversized images.
    const int bits = util::getFormatSizeBits(format);
    const uint64_t bytes = size.x < 0 || size.y < 0 || bits < 0
                               ? UINT64_MAX
                               : uint64_t(size.x) * uint64_t(size.y) * uint64_t(bits) / 8;
    if (bytes > INT32_MAX) {
        QEN_LOG_ERROR << "can not initialize image of format " << format << " and size " << size.x << "x"
                      << size.y;
        m_buffer.resize(0);
        m_format = format;
        // The plane entries still describe the previous pixels, so the zero count is what tells
        // readers to leave them alone; convertFrom refuses such a target.
        m_planeCount = 0;
        return;
    }
    m_buffer.resize(uint32_t(bytes));
    update(format, size, m_buffer.data());
}

void Image::update(FormatID format, const IVec2<int>& size, unsigned char* data) {
    const int w = size.x;
    const int h = size.y;
    const IVec2<int> chromaSize(w >> 1, h >> 1);
    m_format = format;
    m_planeData[0] = data;
    m_planeFormat[0] = format;
    m_planeSize[0] = size;
    switch (format) {
    case YUVInterleavedUV:
    case YUVInterleavedVU:
        m_planeCount = 2;
        m_planeFormat[0] = LumaPlane;
        m_planeData[1] = data + ptrdiff_t(w) * h;
        m_planeFormat[1] = ChromaPairPlane;
        // Counted in U,V pairs, not bytes: an 8 × 4 image has 4 × 2 pairs.
        m_planeSize[1] = chromaSize;
        break;
    case YUVPlanarUV:
    case YUVPlanarVU:
        m_planeCount = 3;
        m_planeFormat[0] = LumaPlane;
        m_planeData[1] = data + ptrdiff_t(w) * h;
        m_planeFormat[1] = LumaPlane;
        m_planeSize[1] = chromaSize;
        // For 8 × 4 the luma takes bytes 0 to 31, plane 1 starts at 32 and plane 2 at 32 + 4 * 2 =
        // 40.
        m_planeData[2] = m_planeData[1] + ptrdiff_t(w / 2) * (h / 2);
        m_planeFormat[2] = LumaPlane;
        m_planeSize[2] = chromaSize;
        break;
    default:
        m_planeCount = 1;
        break;
    }
    // Rows are packed without padding, so a plane's row bytes follow from its width and format
    // alone.
    for (uint32_t plane = 0; plane < m_planeCount; ++plane) {
        const int64_t rowBytes =
            (int64_t(m_planeSize[plane].x) * util::getFormatSizeBits(m_planeFormat[plane])) >> 3;
        m_planeRowBytes[plane] = int32_t(rowBytes);
        m_planeBytes[plane] = int32_t(rowBytes * m_planeSize[plane].y);
    }
}

Image& Image::operator=(const Image& other) {
    if (this == &other)
        return *this;
    const uint32_t length = other.m_buffer.length();
    m_buffer.resize(length);
    if (length)
        std::memcpy(m_buffer.data(), other.m_buffer.data(), length);
    if (other.m_planeCount == 0) {
        // An empty or freed source has no pixels to lay planes over.
        m_format = other.m_format;
        m_planeCount = 0;
        return *this;
    }
    // The source's plane pointers lead into its own buffer, so they are derived again over this
    // one instead of being copied.
    update(other.m_format, other.m_planeSize[0], m_buffer.data());
    return *this;
}

void Image::free() {
    m_buffer = Buffer();
    m_planeCount = 0;
}

void Image::swap(Image& other) {
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_format, other.m_format);
    std::swap(m_planeCount, other.m_planeCount);
    // The plane pointers lead into the buffers exchanged above, so they must change sides with
    // them.
    std::swap(m_planeData, other.m_planeData);
    std::swap(m_planeFormat, other.m_planeFormat);
    std::swap(m_planeRowBytes, other.m_planeRowBytes);
    std::swap(m_planeSize, other.m_planeSize);
    std::swap(m_planeBytes, other.m_planeBytes);
}

} // namespace qen
