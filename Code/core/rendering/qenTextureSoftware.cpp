// qen::TextureSoftware: the upload, which copies the image's pixels into the texture's own image.
#include "core/rendering/qenTextureSoftware.h"

#include "core/rendering/qenRendererSoftware.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cstring>

namespace qen {

namespace {

// True when every plane of the image is where qen::Image puts it for its format and size over the
// start of its own buffer, inside that buffer: then copying the buffer copies the pixels.
bool pixelsInOwnBuffer(const Image& image) {
    if (image.m_planeCount == 0)
        return false;
    Image layout;
    layout.update(image.m_format, image.m_planeSize[0], const_cast<unsigned char*>(image.m_buffer.data()));
    if (layout.m_planeCount != image.m_planeCount)
        return false;
    const unsigned char* begin = image.m_buffer.data();
    const unsigned char* end = begin + image.m_buffer.length();
    for (uint32_t plane = 0; plane < image.m_planeCount; ++plane) {
        const unsigned char* data = image.m_planeData[plane];
        if (data != layout.m_planeData[plane] ||
            image.m_planeRowBytes[plane] != layout.m_planeRowBytes[plane] ||
            image.m_planeSize[plane] != layout.m_planeSize[plane] || image.m_planeBytes[plane] < 0)
            return false;
        if (!data || data < begin || image.m_planeBytes[plane] > end - data)
            return false;
    }
    return true;
}

// Lays `copy` out for the source's format and size and copies each plane row by row through the
// source's own row bytes. False when the format has no layout.
bool copyPlaneRows(const Image& source, Image& copy) {
    copy.initialize(source.m_format, source.m_planeSize[0]);
    if (copy.m_planeCount == 0)
        return false;
    const uint32_t planes = std::min(source.m_planeCount, copy.m_planeCount);
    for (uint32_t plane = 0; plane < planes; ++plane) {
        const unsigned char* from = source.m_planeData[plane];
        const int rowBytes = std::min(source.m_planeRowBytes[plane], copy.m_planeRowBytes[plane]);
        const int rows = std::min(source.m_planeSize[plane].y, copy.m_planeSize[plane].y);
        if (!from || rowBytes <= 0)
            continue;
        for (int y = 0; y < rows; ++y)
            std::memcpy(copy.m_planeData[plane] + ptrdiff_t(y) * copy.m_planeRowBytes[plane],
                        from + ptrdiff_t(y) * source.m_planeRowBytes[plane], size_t(rowBytes));
    }
    return true;
}

} // namespace

TextureSoftware::TextureSoftware(RendererSoftware* renderer)
    : Texture(renderer) {}

TextureSoftware::~TextureSoftware() {
    releaseHeldPixels();
}

SmartPointer<Image> TextureSoftware::holdPixels() {
    if (!m_held)
        m_held = new Image();
    return m_held;
}

void TextureSoftware::releaseHeldPixels() {
    if (!m_held)
        return;
    // Queued copies take their references on this thread, so a count of 1 means none holds it
    // now or will; above 1 the buffer's block moves, unchanged and at the same address, to them.
    if (m_held->getReferenceCount() > 1) {
        m_held->m_buffer = std::move(m_copy.m_buffer);
        m_copy.m_planeCount = 0;
    }
    m_held = nullptr;
}

void TextureSoftware::uploadData(const Image& image) {
    releaseHeldPixels();
    m_valid = false;
    m_format = image.getImageFormat();
    const bool hasPlanes = image.m_planeCount != 0;
    m_width = hasPlanes ? image.m_planeSize[0].x : 0;
    m_height = hasPlanes ? image.m_planeSize[0].y : 0;
    if (!hasPlanes || pixelsInOwnBuffer(image)) {
        m_copy = image;
    } else if (!copyPlaneRows(image, m_copy)) {
        return; // the image has said why
    }
    if (internal::g_system)
        m_timeStamp = internal::g_system->frameTime.load();
    m_valid = true;
}

} // namespace qen
