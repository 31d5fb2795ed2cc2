// qen::test picture files: committed PNG fixtures read into qen::Image through libpng (never the
// product's own decoder), images written as PNG for people to look at, and the comparison of an
// image's colour bytes with a golden file. Header-only; its users link libpng.
#pragma once

#include "core/media/qenImage.h"
#include "support/qenPNGFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qen::test {

// The whole file, or "" when it cannot be read.
inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PNG decoded by libpng into a BGRA8 (209) or RGBA8 (204) image. False when it cannot be read.
inline bool loadPicture(const std::string& path, Image& image, FormatID format = 209) {
    std::vector<unsigned char> rgba;
    int width = 0;
    int height = 0;
    if (!decodePNGToRGBA8(readWholeFile(path), rgba, width, height))
        return false;
    image.initialize(format, {width, height});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* from = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            unsigned char* to = image.m_planeData[0] + ptrdiff_t(y) * image.m_planeRowBytes[0] + x * 4;
            const bool swapRedBlue = format == 209;
            to[0] = from[swapRedBlue ? 2 : 0];
            to[1] = from[1];
            to[2] = from[swapRedBlue ? 0 : 2];
            to[3] = from[3];
        }
    return true;
}

// The colour bytes of a BGRA8 image as an opaque RGB PNG file.
inline bool writePicture(const std::string& path, const Image& image) {
    PNGPicture picture;
    picture.width = image.m_planeSize[0].x;
    picture.height = image.m_planeSize[0].y;
    picture.colorType = PNG_COLOR_TYPE_RGB;
    picture.samples.resize(picture.rowBytes() * size_t(picture.height));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* from =
                image.m_planeData[0] + ptrdiff_t(y) * image.m_planeRowBytes[0] + x * 4;
            unsigned char* to = picture.samples.data() + size_t(y) * picture.rowBytes() + size_t(x) * 3;
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    const std::string file = encodePNG(picture);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), std::streamsize(file.size()));
    return !file.empty() && bool(out);
}

// The BGRA8 image's colour bytes (the fourth byte is no colour) against the golden PNG: every
// channel within `tolerance`. On a mismatch, or with QEN_UPDATE_GOLDEN=1, the image is written
// to <outputDirectory>/<scene>.png to be looked at before it replaces the golden.
inline ::testing::AssertionResult colourMatchesGolden(const std::string& goldenDirectory,
                                                      const std::string& outputDirectory,
                                                      const std::string& scene, const Image& image,
                                                      int tolerance) {
    const std::string actualPath = outputDirectory + "/" + scene + ".png";
    const char* update = std::getenv("QEN_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        writePicture(actualPath, image);
        return ::testing::AssertionSuccess() << "written " << actualPath;
    }
    Image golden;
    if (!loadPicture(goldenDirectory + "/" + scene + ".png", golden)) {
        writePicture(actualPath, image);
        return ::testing::AssertionFailure()
               << "no golden " << scene << ".png; the scene is in " << actualPath;
    }
    if (golden.m_planeSize[0].x != image.m_planeSize[0].x ||
        golden.m_planeSize[0].y != image.m_planeSize[0].y)
        return ::testing::AssertionFailure() << "golden " << scene << " has another size";
    int largest = 0;
    size_t over = 0;
    for (int y = 0; y < image.m_planeSize[0].y; ++y)
        for (int x = 0; x < image.m_planeSize[0].x; ++x)
            for (int c = 0; c < 3; ++c) {
                const int a = image.m_planeData[0][ptrdiff_t(y) * image.m_planeRowBytes[0] + x * 4 + c];
                const int b = golden.m_planeData[0][ptrdiff_t(y) * golden.m_planeRowBytes[0] + x * 4 + c];
                const int difference = std::abs(a - b);
                largest = std::max(largest, difference);
                over += difference > tolerance;
            }
    if (over == 0)
        return ::testing::AssertionSuccess();
    writePicture(actualPath, image);
    return ::testing::AssertionFailure()
           << scene << ": " << over << " channels differ by more than " << tolerance << " (largest "
           << largest << "); the scene is in " << actualPath;
}

} // namespace qen::test
