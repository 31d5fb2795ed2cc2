// Target images of the software renderer's nine back ends for tests: one format of each, a target
// filled with one pixel, and its pixels read back without row padding.
#pragma once

#include "core/media/qenImage.h"
#include "core/types/qenSmartPointer.h"

#include <cstring>
#include <vector>

namespace qen::test {

using SoftwareBytes = std::vector<unsigned char>;

struct SoftwareTargetFormat {
    FormatID format;
    int pixelBytes;
    const char* name;
};

inline constexpr SoftwareTargetFormat SoftwareTargets[] = {
    {201, 1, "L"},        {205, 1, "A"},        {202, 2, "LA"},       {203, 3, "RGB"},    {206, 2, "RGB565"},
    {204, 4, "RGBA8888"}, {207, 2, "RGBA4444"}, {209, 4, "BGRA8888"}, {210, 3, "BGR888"},
};

// Bytes per pixel of a target format (102 and 122 as 201 and 202); 0 for others.
inline int softwarePixelBytes(FormatID format) {
    if (format == 102)
        format = 201;
    if (format == 122)
        format = 202;
    for (const SoftwareTargetFormat& target : SoftwareTargets)
        if (target.format == format)
            return target.pixelBytes;
    return 0;
}

// A target whose every pixel holds `pixel` (zeros when empty).
inline SmartPointer<Image> makeSoftwareTarget(FormatID format, int width, int height,
                                              const SoftwareBytes& pixel = {}) {
    SmartPointer<Image> image(new Image(format, IVec2<int>(width, height)));
    std::memset(image->m_buffer.data(), 0, image->m_buffer.length());
    if (!pixel.empty())
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(image->m_planeData[0] + y * image->m_planeRowBytes[0] + x * int(pixel.size()),
                            pixel.data(), pixel.size());
    return image;
}

inline SoftwareBytes softwarePixelAt(const Image& image, int x, int y) {
    const int bytes = softwarePixelBytes(image.getImageFormat());
    const unsigned char* at = image.m_planeData[0] + y * image.m_planeRowBytes[0] + x * bytes;
    return SoftwareBytes(at, at + bytes);
}

// Plane 0's pixels, row after row, without padding.
inline SoftwareBytes softwarePixels(const Image& image) {
    SoftwareBytes all;
    const int rowLength = image.m_planeSize[0].x * softwarePixelBytes(image.getImageFormat());
    for (int y = 0; y < image.m_planeSize[0].y; ++y) {
        const unsigned char* row = image.m_planeData[0] + y * image.m_planeRowBytes[0];
        all.insert(all.end(), row, row + rowLength);
    }
    return all;
}

} // namespace qen::test
