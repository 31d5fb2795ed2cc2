// Golden pictures: PNG through libpng's simplified interface, the tolerance rule, and the
// pictures left in the build tree when a scene differs.
#include "support/qenGoldenImage.h"
#include "support/qenBuildPath.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qen::test {

namespace {

// Channel differences every pixel keeps, and the few anti-aliased edge pixels may reach.
constexpr int StrictLimit = 2;
// A single pixel beyond this fails the scene, however few pixels differ; the share below excuses
// differences of 3 to 16 only.
constexpr int EdgeLimit = 16;
// Of the pixels, at most this share (0.5 %) may use the edge limit.
constexpr double EdgeShare = 0.005;

} // namespace

// The count of channels is clamped to 0 to 4, so a larger one cannot read past the pixel's end.
// With zero or a negative count nothing is compared and the result is 0, which every caller reads
// as equal.
int largestDifference(const RGBA& a, const RGBA& b, int channels) {
    int largest = 0;
    for (size_t channel = 0; channel < size_t(std::clamp(channels, 0, 4)); ++channel)
        largest = std::max(largest, std::abs(a[channel] - b[channel]));
    return largest;
}

// The alpha of c is not read and comes back as 255. Halves round away from zero, so 0.5 gives
// 127.5 and then 128. Nothing is clamped: a component of 1.5 gives 383, which no byte read back
// from a picture can equal.
RGBA colorBytes(const Float4& c) {
    return {int(std::lround(c.x * 255)), int(std::lround(c.y * 255)), int(std::lround(c.z * 255)), 255};
}

::testing::AssertionResult pixelNear(const RGBA& actual, const RGBA& expected, int tolerance) {
    if (largestDifference(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3] << ") is not ("
           << expected[0] << ", " << expected[1] << ", " << expected[2] << ", " << expected[3] << ")";
}

// The picture is replaced only after the whole file has been decoded, so on failure the caller
// still holds what it had before.
bool readPNGFile(const std::string& path, RGBAPicture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set between the two libpng calls: the first fills in the size and format of the file, and
    // this asks the second to convert whatever it holds to 8-bit RGBA, the layout of RGBAPicture.
    image.format = PNG_FORMAT_RGBA;
    RGBAPicture read(int(image.width), int(image.height));
    if (!png_image_finish_read(&image, nullptr, read.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    picture = std::move(read);
    return true;
}

bool writePNGFile(const std::string& path, const RGBAPicture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGBA;
    // The zero after the pixels is the row stride and means rows packed without gaps, as
    // RGBAPicture keeps them. The zero before them leaves the 8-bit samples as they are.
    return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr) != 0;
}

// The area's corners are cut to whole pixels and its right and bottom edges are exclusive: x from
// 10 to 20 covers the ten columns 10 to 19. An area that is empty, inverted or outside either
// picture gives 0. Alpha is not compared.
size_t changedPixels(const RGBAPicture& a, const RGBAPicture& b, const Rect& area, int limit) {
    const int x0 = std::max(0, int(area.leftTop.x)), y0 = std::max(0, int(area.leftTop.y));
    const int x1 = std::min({int(area.rightBottom.x), a.width, b.width});
    const int y1 = std::min({int(area.rightBottom.y), a.height, b.height});
    size_t changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            changed += largestDifference(a.pixel(x, y), b.pixel(x, y), 3) > limit ? 1 : 0;
    return changed;
}

// The pixels are paired by their position in the byte arrays and the walk ends with the shorter
// one. Width and height are not looked at, so a caller has to check that the sizes agree before it
// trusts the result.
PictureDifference comparePictures(const RGBAPicture& expected, const RGBAPicture& actual, int strictLimit,
                                  int channels) {
    PictureDifference difference;
    for (size_t pixel = 0; pixel + 4 <= expected.pixels.size() && pixel + 4 <= actual.pixels.size();
         pixel += 4) {
        const unsigned char* e = &expected.pixels[pixel];
        const unsigned char* a = &actual.pixels[pixel];
        const int largest = largestDifference({e[0], e[1], e[2], e[3]}, {a[0], a[1], a[2], a[3]}, channels);
        // A difference equal to the limit is still within it: with a limit of 2, a pixel off by 2
        // is not counted and one off by 3 is.
        if (largest > strictLimit)
            ++difference.pixelsOverStrict;
        difference.largest = std::max(difference.largest, largest);
    }
    return difference;
}

bool readGolden(const std::string& scene, RGBAPicture& golden) {
    return readPNGFile(qen::test::buildPath(QEN_GOLDEN_DIR) + "/" + scene + ".png", golden);
}

std::string goldenOutputDirectory() {
    return qen::test::buildPath(QEN_GOLDEN_OUTPUT_DIR);
}

namespace {

// Red where the pictures differ beyond the strict limit (brighter for larger differences), the
// golden dimmed to a quarter elsewhere.
RGBAPicture differencePicture(const RGBAPicture& expected, const RGBAPicture& actual, int channels) {
    // Takes the size of the expected picture and reads the actual one at the same places, so both
    // must have the same size.
    RGBAPicture picture(expected.width, expected.height);
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const unsigned char* e = expected.at(x, y);
            const int largest = largestDifference(expected.pixel(x, y), actual.pixel(x, y), channels);
            unsigned char* out = picture.at(x, y);
            if (largest > StrictLimit) {
                // The smallest difference drawn, 3, gives 152, and 15 gives 248. From 16 on the
                // sum passes 255 and is capped, so every pixel beyond the edge limit has the same
                // full red.
                out[0] = static_cast<unsigned char>(std::min(255, 128 + largest * 8));
                out[1] = out[2] = 0;
            } else {
                for (int channel = 0; channel < 3; ++channel)
                    out[channel] = static_cast<unsigned char>(e[channel] / 4);
            }
            out[3] = 255;
        }
    }
    return picture;
}

// The comparison of a scene with its golden over the first `channels` channels.
::testing::AssertionResult matchesGoldenChannels(const std::string& scene, const RGBAPicture& actual,
                                                 int channels) {
    const std::filesystem::path output = goldenOutputDirectory();
    // The overload with an error code does not throw. A folder that exists already is no error,
    // and one that cannot be made must not hide the result of the comparison.
    std::error_code ignored;
    std::filesystem::create_directories(output, ignored);

    const std::string goldenPath = qen::test::buildPath(QEN_GOLDEN_DIR) + "/" + scene + ".png";
    const std::string actualPath = (output / (scene + ".actual.png")).string();
    const std::string diffPath = (output / (scene + ".diff.png")).string();
    RGBAPicture golden;
    // A golden that is missing and one that libpng cannot decode end here alike. The scene is
    // written out so that it can be looked at.
    if (!readPNGFile(goldenPath, golden)) {
        writePNGFile(actualPath, actual);
        return ::testing::AssertionFailure()
               << "no golden " << goldenPath << "; the scene is in " << actualPath;
    }
    // Must come before the comparison, since comparePictures and differencePicture both rely on
    // equal sizes.
    if (golden.width != actual.width || golden.height != actual.height) {
        writePNGFile(actualPath, actual);
        return ::testing::AssertionFailure()
               << "golden " << goldenPath << " is " << golden.width << "x" << golden.height << ", the scene "
               << actual.width << "x" << actual.height << " (in " << actualPath << ")";
    }
    const PictureDifference difference = comparePictures(golden, actual, StrictLimit, channels);
    // Rounded down: a scene of 800 × 600 has 480000 pixels and may have 2400 beyond the strict
    // limit, while one of fewer than 200 pixels may have none.
    const size_t allowedEdgePixels = size_t(double(golden.pixels.size() / 4) * EdgeShare);
    // Both conditions are needed: the first bounds how far one pixel may be off, the second how
    // many may be off by more than the strict limit.
    if (difference.largest <= EdgeLimit && difference.pixelsOverStrict <= allowedEdgePixels)
        return ::testing::AssertionSuccess();
    writePNGFile(actualPath, actual);
    writePNGFile(diffPath, differencePicture(golden, actual, channels));
    return ::testing::AssertionFailure()
           << scene << " differs from " << goldenPath << ": " << difference.pixelsOverStrict
           << " pixels beyond " << StrictLimit << " (allowed " << allowedEdgePixels << " up to " << EdgeLimit
           << "), largest difference " << difference.largest << "; see " << actualPath << " and " << diffPath;
}

} // namespace

::testing::AssertionResult matchesGolden(const std::string& scene, const RGBAPicture& actual) {
    const char* update = std::getenv("QEN_UPDATE_GOLDEN");
    // Only the exact value "1" asks for new goldens; an empty variable or another value compares
    // as usual.
    if (update && std::strcmp(update, "1") == 0) {
        const std::filesystem::path output = goldenOutputDirectory();
        std::error_code ignored;
        std::filesystem::create_directories(output, ignored);
        const std::string path = (output / (scene + ".png")).string();
        if (!writePNGFile(path, actual))
            return ::testing::AssertionFailure() << "can not write the new golden " << path;
        std::printf("new golden of %s written to %s: look at it before copying it into Tests/data/golden\n",
                    scene.c_str(), path.c_str());
        // Nothing was compared: a run that writes goldens succeeds whatever the scene shows.
        return ::testing::AssertionSuccess();
    }
    return matchesGoldenChannels(scene, actual, 4);
}

::testing::AssertionResult matchesGoldenColour(const std::string& scene, const RGBAPicture& actual) {
    return matchesGoldenChannels(scene, actual, 3);
}

} // namespace qen::test
