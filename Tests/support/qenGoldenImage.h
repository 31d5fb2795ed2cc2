// qen::test golden pictures: RGBA8 pictures read and written as PNG with libpng (never the
// product's own decoder), and the comparison of a rendered scene with its committed golden
// Tests/data/golden/<scene>.png under a tolerance for anti-aliased edges.
#pragma once

#include "core/rendering/qenRect.h"
#include "core/types/qenMath.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qen::test {

// One pixel's red, green, blue and alpha.
using RGBA = std::array<int, 4>;

// The largest difference between two pixels' channels, of the first `channels` (red, green, blue,
// alpha in that order).
int largestDifference(const RGBA& a, const RGBA& b, int channels = 4);

// An opaque colour as the framebuffer stores it (each channel × 255, rounded).
RGBA colorBytes(const Float4& c);
// Every channel of actual within tolerance of expected; the failure shows both pixels.
::testing::AssertionResult pixelNear(const RGBA& actual, const RGBA& expected, int tolerance = 1);

// Four bytes per pixel, red first, rows from the top.
struct RGBAPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    RGBAPicture() = default;
    RGBAPicture(int w, int h)
        : width(w)
        , height(h)
        , pixels(size_t(w) * size_t(h) * 4, 0) {}
    unsigned char* at(int x, int y) { return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
    const unsigned char* at(int x, int y) const {
        return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
    RGBA pixel(int x, int y) const {
        const unsigned char* p = at(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
};

// False when libpng cannot read or write the file.
bool readPNGFile(const std::string& path, RGBAPicture& picture);
bool writePNGFile(const std::string& path, const RGBAPicture& picture);

// How far two pictures of one size are apart: the pixels whose largest channel difference
// exceeds the strict limit, and the largest difference of all.
struct PictureDifference {
    size_t pixelsOverStrict = 0;
    int largest = 0;
};
PictureDifference comparePictures(const RGBAPicture& expected, const RGBAPicture& actual, int strictLimit,
                                  int channels = 4);
// The pixels of the area (clipped to both pictures) whose largest colour difference between the
// two pictures exceeds the limit: how much of it changed from one frame to another.
size_t changedPixels(const RGBAPicture& a, const RGBAPicture& b, const Rect& area, int limit);

// A scene matches its golden when every channel differs by at most 2, except at most 0.5 % of
// the pixels, which may differ by at most 16. On a mismatch (or a missing golden) the scene's
// <scene>.actual.png and <scene>.diff.png go to the build tree and the failure names them. With
// QEN_UPDATE_GOLDEN=1 the scene is written there as <scene>.png instead, to be looked at before
// it is copied into Tests/data/golden.
::testing::AssertionResult matchesGolden(const std::string& scene, const RGBAPicture& actual);
// The same rule on red, green and blue only, alpha ignored: for a renderer whose translucent
// fills keep the target's alpha where GL's blending writes one. Never writes a golden: the
// golden of a shared scene is GL's picture.
::testing::AssertionResult matchesGoldenColour(const std::string& scene, const RGBAPicture& actual);

// The committed golden of a scene, for comparisons of its own (a target format that stores fewer
// levels than the golden); false when there is none.
bool readGolden(const std::string& scene, RGBAPicture& golden);

// The folder into which scenes and differences are written.
std::string goldenOutputDirectory();

} // namespace qen::test
