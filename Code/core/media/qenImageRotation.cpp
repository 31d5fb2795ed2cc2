// Image rotation: the start and steps of each quarter turn, the row bands pushed as tasks on the
// rotation's own concurrent queue, and qen::Image::rotateFrom on top of them.
#include "core/media/qenImageRotation.h"

#include "core/media/qenSampleType.h"
#include "core/system/qenLogging.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qen {

namespace {

// A concurrent queue on the default-priority workers; bit 1 only tells the queue apart.
constexpr uint32_t RotationQueueFlags = 0x402;

IVec2<int> turnedSize(const IVec2<int>& size, int rotation) {
    return (rotation & 1) ? IVec2<int>(size.y, size.x) : size;
}

// Calls visitor.template operator()<T>() with the sample type copied for a plane format. The
// packed 16-bit formats move as whole words and BGR8 as byte triples, so every plane that an
// image can hold is turned.
template <class Visitor>
bool visitRotationSample(FormatID format, Visitor&& visitor) {
    switch (format) {
    case 201: // L8
    case 205: // A8
        visitor.template operator()<uint8_t>();
        return true;
    case 202: // LA8
        visitor.template operator()<Vector2<uint8_t>>();
        return true;
    case 203: // RGB8
    case 210: // BGR8
        visitor.template operator()<Vector3<uint8_t>>();
        return true;
    case 204: // RGBA8
    case 209: // BGRA8
        visitor.template operator()<Vector4<uint8_t>>();
        return true;
    case 206: // RGB565
    case 207: // RGBA4444
    case 208: // RGBA5551
        visitor.template operator()<uint16_t>();
        return true;
    default:
        return visitElementFormat(format, visitor);
    }
}

// Copies the destination rows [first, end) of one plane; planes are addressed by their widths.
template <class T>
void copyBand(T* destination, const T* source, int width, int first, int end, int sourceWidth,
              const ImageRotation::Steps& steps) {
    const ptrdiff_t columnStep = steps.cx + ptrdiff_t(steps.cy) * sourceWidth;
    for (int i = first; i < end; ++i) {
        const T* from = source + (steps.x0 + ptrdiff_t(i) * steps.rx) +
                        (steps.y0 + ptrdiff_t(i) * steps.ry) * ptrdiff_t(sourceWidth);
        T* to = destination + ptrdiff_t(i) * width;
        for (int j = 0; j < width; ++j, from += columnStep)
            to[j] = *from;
    }
}

} // namespace

ImageRotation::Steps ImageRotation::getSteps(const IVec2<int>& sourceSize, bool mirror, int rotation) {
    const int w = sourceSize.x;
    const int h = sourceSize.y;
    switch (rotation & 3) {
    case 0:
        return mirror ? Steps{w - 1, 0, -1, 0, 0, +1} : Steps{0, 0, +1, 0, 0, +1};
    case 2:
        return mirror ? Steps{0, h - 1, +1, 0, 0, -1} : Steps{w - 1, h - 1, -1, 0, 0, -1};
    case 1:
        return mirror ? Steps{w - 1, h - 1, 0, -1, -1, 0} : Steps{0, h - 1, 0, -1, +1, 0};
    default:
        return mirror ? Steps{0, 0, 0, +1, +1, 0} : Steps{w - 1, 0, 0, +1, -1, 0};
    }
}

int ImageRotation::getBandCount(int height) {
    return height < 8 ? 1 : std::min(height / 8, 8);
}

IVec2<int> ImageRotation::getBandRows(int band, int height, int bands) {
    return {int(int64_t(band) * height / bands), int(int64_t(band + 1) * height / bands)};
}

ImageRotation::ImageRotation(Image* destination, const Image* source, bool mirror, int rotation)
    : TaskQueue(RotationQueueFlags, 0)
    , m_source(source)
    , m_destination(destination)
    , m_mirror(mirror)
    , m_rotation(rotation) {
    const IVec2<int> size = turnedSize(source->m_planeSize[0], rotation);
    destination->initialize(source->m_format, size);
    m_bandCount = getBandCount(size.y);
}

void ImageRotation::run() {
    // A destination that could not be laid out (initialize has logged it) takes nothing.
    if (m_destination->m_planeCount != m_source->m_planeCount)
        return;
    for (uint32_t plane = 0; plane < m_source->m_planeCount; ++plane)
        visitRotationSample(m_source->m_planeFormat[plane], [&]<class T>() { rotateImage<T>(int(plane)); });
    wait();
}

template <class T>
void ImageRotation::rotateImage(int plane) {
    const IVec2<int> from = m_source->m_planeSize[plane];
    const IVec2<int> to = m_destination->m_planeSize[plane];
    if (from.x < 1 || from.y < 1 || to != turnedSize(from, m_rotation))
        return;
    const Steps steps = getSteps(from, m_mirror, m_rotation);
    T* destination = reinterpret_cast<T*>(m_destination->m_planeData[plane]);
    const T* source = reinterpret_cast<const T*>(m_source->m_planeData[plane]);
    const int bands = m_bandCount;
    for (int band = 0; band < bands; ++band) {
        const IVec2<int> rows = getBandRows(band, to.y, bands);
        if (rows.x >= rows.y)
            continue; // a chroma plane with fewer rows than bands
        pushLambda([=, width = to.x, sourceWidth = from.x](TaskContext&) {
            copyBand(destination, source, width, rows.x, rows.y, sourceWidth, steps);
        });
    }
}

void Image::rotateFrom(const Image& source, bool mirror, int rotation) {
    if (&source == this) {
        // Laying out the turned image would move the pixels it still reads.
        const Image copy(source);
        rotateFrom(copy, mirror, rotation);
        return;
    }
    if (source.m_planeCount == 0) {
        QEN_LOG_WARNING << "can not rotate an image without pixels (format " << source.m_format << ")";
        return;
    }
    ImageRotation turn(this, &source, mirror, rotation);
    turn.run();
}

} // namespace qen
