// qen::test image helpers: images whose planes repeat one pixel's bytes, seeded noise, a picture
// of smooth ramps, and the bytes of a plane gathered row by row (without the bytes that belong to
// no plane).
#pragma once

#include "core/media/qenImage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qen::test {

using Bytes = std::vector<unsigned char>;

// The bytes of a 16-bit word as the platform stores it.
inline Bytes wordBytes(uint16_t word) {
    Bytes bytes(2);
    std::memcpy(bytes.data(), &word, 2);
    return bytes;
}

// The bytes of one 32-bit float as the platform stores it.
inline Bytes floatBytes(float value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Every pixel of the plane set to `pixel` (as many bytes as the plane's pixel).
inline void fillPlane(Image& image, unsigned plane, const Bytes& pixel) {
    for (int y = 0; y < image.m_planeSize[plane].y; ++y) {
        unsigned char* row = image.m_planeData[plane] + ptrdiff_t(y) * image.m_planeRowBytes[plane];
        for (int i = 0; i < image.m_planeRowBytes[plane]; ++i)
            row[i] = pixel[size_t(i) % pixel.size()];
    }
}

// An image of that format and size whose plane p repeats planePixels[p].
inline void fillUniform(Image& image, const std::vector<Bytes>& planePixels) {
    for (unsigned plane = 0; plane < image.m_planeCount && plane < planePixels.size(); ++plane)
        fillPlane(image, plane, planePixels[plane]);
}

// The plane's bytes, row after row, without anything between rows.
inline Bytes planeBytes(const Image& image, unsigned plane) {
    Bytes bytes;
    const int rowBytes = image.m_planeRowBytes[plane];
    for (int y = 0; y < image.m_planeSize[plane].y; ++y) {
        const unsigned char* row = image.m_planeData[plane] + ptrdiff_t(y) * rowBytes;
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    return bytes;
}

// The plane's bytes as they would be if every pixel were `pixel`.
inline Bytes repeated(const Image& image, unsigned plane, const Bytes& pixel) {
    Bytes bytes(size_t(image.m_planeRowBytes[plane]) * size_t(image.m_planeSize[plane].y));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = pixel[(i % size_t(image.m_planeRowBytes[plane])) % pixel.size()];
    return bytes;
}

// Bytes from a small xorshift generator.
inline void fillNoise(unsigned char* data, size_t length, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        data[i] = static_cast<unsigned char>(state >> 24);
    }
}

inline void fillNoise(Image& image, uint32_t seed) {
    fillNoise(image.m_buffer.data(), image.m_buffer.length(), seed);
}

// A 16 × 16 RGB8 picture of ramps: red 16 x, green 16 y, blue 255 − 8 x.
inline Image rampPicture() {
    Image image(203, {16, 16});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            unsigned char* pixel = image.m_planeData[0] + y * image.m_planeRowBytes[0] + x * 3;
            pixel[0] = static_cast<unsigned char>(x * 16);
            pixel[1] = static_cast<unsigned char>(y * 16);
            pixel[2] = static_cast<unsigned char>(255 - x * 8);
        }
    return image;
}

// The mean of the ramp picture's 2 × 2 block (x, y): red, green, blue.
inline std::vector<int> rampAverage(int x, int y) {
    return {x * 32 + 8, y * 32 + 8, 255 - x * 16 - 4};
}

} // namespace qen::test
