// qen::Image::rotateFrom and qen::ImageRotation: every (turn, mirror) pair against quarter turns
// applied one at a time by the test, codes counted by their low two bits, the transpose, the
// row bands, YUV planes turned pair by pair, the packed 16-bit and BGR8 planes, turning an
// image into itself, and an empty source.
#include "core/media/qenImageRotation.h"

#include "core/media/qenImage.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using qen::FormatID;
using qen::Image;
using qen::ImageRotation;
using qen::IVec2;

// Checks image turns against a slow reference that moves one pixel at a time. Several tests fill a
// source with seeded random bytes, turn it with rotateFrom and hand both images to
// expectTurnedPlanes, which copies each plane into a Raster, mirrors and turns the source's copy,
// and compares size and bytes. The reference mirrors before it turns, so that order is part of
// what is checked. Other tests use hand-worked bytes, sizes or band limits, which do not depend on
// the reference routines at all.
class ImageRotationTest : public qen::test::SystemTest {};

// A plane as plain bytes, pixel by pixel, turned by the test's own routines.
struct Raster {
    int width = 0;
    int height = 0;
    int pixelBytes = 0;
    // Rows follow one another without padding, so this holds width * height * pixelBytes bytes.
    std::vector<uint8_t> bytes;

    // The caller keeps x and y inside the raster, since the index is not checked. In a raster 4
    // wide with 4-byte pixels, (1, 1) starts at byte (1 * 4 + 1) * 4 = 20.
    const uint8_t* at(int x, int y) const { return &bytes[(size_t(y) * width + x) * pixelBytes]; }
    uint8_t* at(int x, int y) { return &bytes[(size_t(y) * width + x) * pixelBytes]; }
};

// Copies the plane as one run of bytes without looking at m_planeRowBytes, so it only suits planes
// whose rows are tightly packed.
Raster planeRaster(const Image& image, int plane) {
    Raster raster;
    raster.width = image.m_planeSize[plane].x;
    raster.height = image.m_planeSize[plane].y;
    // The division by 8 needs a format whose pixels take whole bytes.
    raster.pixelBytes = qen::util::getFormatSizeBits(image.m_planeFormat[plane]) / 8;
    const uint8_t* data = image.m_planeData[plane];
    raster.bytes.assign(data, data + size_t(raster.width) * raster.height * raster.pixelBytes);
    return raster;
}

Raster mirrored(const Raster& in) {
    // Copying the input gives the output its size; the loops then overwrite every pixel. Reading
    // from in and not from out matters, because the left half of out is already changed when the
    // right half is filled.
    Raster out = in;
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x)
            std::memcpy(out.at(x, y), in.at(in.width - 1 - x, y), in.pixelBytes);
    }
    return out;
}

// One quarter turn clockwise as seen on screen: the first source column, read bottom to top,
// becomes the first row.
Raster turnedClockwise(const Raster& in) {
    Raster out = in;
    // A turn keeps the byte count and swaps only width and height. Both must be set before the
    // loops, because at() computes its offset from the new width.
    out.width = in.height;
    out.height = in.width;
    // For a 4 x 2 input the output is 2 x 4, and its last pixel (1, 3) reads input pixel (3, 2 - 1
    // - 1) = (3, 0), the top right corner.
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x)
            std::memcpy(out.at(x, y), in.at(y, in.height - 1 - x), in.pixelBytes);
    }
    return out;
}

// Builds the reference for any pair of mirror and code. The mirror has to come first: mirroring
// after an odd number of quarter turns would flip the other axis of the source.
Raster expectedTurn(Raster raster, bool mirror, int code) {
    if (mirror)
        raster = mirrored(raster);
    // The remainder of a negative number is negative in C++, hence the added 4: code -1 gives -1 +
    // 4 = 3 turns, while code 5 gives 1 + 4 = 5 and then 1 turn.
    for (int turns = ((code % 4) + 4) % 4; turns > 0; --turns)
        raster = turnedClockwise(raster);
    return raster;
}

// The same format, size and seed give the same bytes on every run, so a failure can be repeated.
Image randomImage(FormatID format, IVec2<int> size, uint32_t seed) {
    Image image(format, size);
    std::mt19937 random(seed);
    // Runs over the whole buffer and not plane by plane, so the chroma planes of YUV formats are
    // filled as well.
    for (uint32_t i = 0; i < image.m_buffer.length(); ++i)
        image.m_buffer.data()[i] = uint8_t(random());
    return image;
}

// The ASSERT lines leave only this helper, not the test that called it. They come first because
// the loop indexes the plane arrays of both images by the source's plane count.
void expectTurnedPlanes(const Image& turned, const Image& source, bool mirror, int code) {
    ASSERT_EQ(turned.getImageFormat(), source.getImageFormat());
    ASSERT_EQ(turned.m_planeCount, source.m_planeCount);
    for (uint32_t plane = 0; plane < source.m_planeCount; ++plane) {
        SCOPED_TRACE(testing::Message() << "plane " << plane);
        const Raster expected = expectedTurn(planeRaster(source, plane), mirror, code);
        const Raster got = planeRaster(turned, plane);
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        // Compared as a bool, so a failure does not print whole planes of bytes.
        EXPECT_TRUE(got.bytes == expected.bytes);
    }
}

TEST_F(ImageRotationTest, QuarterTurnReadsTheFirstColumnBottomToTop) {
    Image source(204, {4, 2});
    // Each byte holds its own offset, so the expected bytes can be worked out by hand: pixel (x,
    // y) starts at (y * 4 + x) * 4.
    for (uint32_t i = 0; i < source.m_buffer.length(); ++i)
        source.m_buffer.data()[i] = uint8_t(i);
    Image turned;
    turned.rotateFrom(source, false, 1);
    EXPECT_EQ(turned.getImageFormat(), 204);
    EXPECT_EQ(turned.m_planeSize[0], IVec2<int>(2, 4));
    // Source pixel (0, 1) is bytes 16..19, pixel (0, 0) bytes 0..3.
    const std::vector<uint8_t> firstRow(turned.m_planeData[0], turned.m_planeData[0] + 8);
    EXPECT_EQ(firstRow, (std::vector<uint8_t>{16, 17, 18, 19, 0, 1, 2, 3}));
}

TEST_F(ImageRotationTest, EveryTurnAndMirrorMatchesQuarterTurnsAppliedOneByOne) {
    // 8-bit, 16-bit vector and double planes, the packed formats, and the 16-bit words and byte
    // triples of RGB565, RGBA4444, RGBA5551 and BGR8.
    const FormatID formats[] = {102, 201, 204, 144, 164, 110, 170, 206, 207, 208, 210, 203, 209};
    for (FormatID format : formats) {
        for (int code = 0; code < 4; ++code) {
            for (bool mirror : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "format " << format << " code " << code << " mirror " << mirror);
                // Small, and large enough for whole blocks of the vector copies and their edges.
                for (IVec2<int> size : {IVec2<int>(5, 3), IVec2<int>(45, 38)}) {
                    const Image source = randomImage(format, size, uint32_t(format));
                    // Starts at 1 x 1, so rotateFrom has to resize the destination for both sizes.
                    Image turned(format, {1, 1});
                    turned.rotateFrom(source, mirror, code);
                    expectTurnedPlanes(turned, source, mirror, code);
                }
            }
        }
    }
}

TEST_F(ImageRotationTest, CodesCountOnlyTheirLowTwoBits) {
    const Image source = randomImage(204, {6, 4}, 3);
    struct Row {
        int code;
        // The code from 0 to 3 that must give the same picture.
        int same;
    };
    // In two's complement the low two bits of -1 are 11, so it counts as 3; those of -3 are 01, so
    // it counts as 1; -4 ends in 00 and leaves the picture unturned.
    for (const Row& row : {Row{5, 1}, Row{4, 0}, Row{-1, 3}, Row{7, 3}, Row{-3, 1}, Row{-4, 0}}) {
        for (bool mirror : {false, true}) {
            SCOPED_TRACE(testing::Message() << "code " << row.code << " mirror " << mirror);
            Image got;
            got.rotateFrom(source, mirror, row.code);
            Image expected;
            expected.rotateFrom(source, mirror, row.same);
            EXPECT_EQ(got.m_planeSize[0], expected.m_planeSize[0]);
            // The lengths must agree before memcmp, which reads that many bytes from both buffers.
            ASSERT_EQ(got.m_buffer.length(), expected.m_buffer.length());
            EXPECT_EQ(std::memcmp(got.m_buffer.data(), expected.m_buffer.data(), got.m_buffer.length()), 0);
        }
    }
}

TEST_F(ImageRotationTest, MirroredThreeQuarterTurnIsTheTranspose) {
    const Image source = randomImage(102, {7, 4}, 9);
    Image turned;
    turned.rotateFrom(source, true, 3);
    ASSERT_EQ(turned.m_planeSize[0], IVec2<int>(4, 7));
    // The turned plane is 4 wide and the source 7 wide, one byte per pixel. For i = 3 and j = 2,
    // byte 3 * 4 + 2 = 14 of the result must equal byte 2 * 7 + 3 = 17 of the source.
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(turned.m_planeData[0][i * 4 + j], source.m_planeData[0][j * 7 + i]) << i << "," << j;
    }
}

TEST_F(ImageRotationTest, CopiesInBandsOfDestinationRows) {
    struct Row {
        int height;
        int bands;
        int rowsPerBand;
    };
    // In each of these heights the bands divide the rows evenly, so one rowsPerBand describes them
    // all.
    for (const Row& row : {Row{640, 8, 80}, Row{20, 2, 10}, Row{7, 1, 7}, Row{64, 8, 8}, Row{1, 1, 1}}) {
        SCOPED_TRACE(row.height);
        ASSERT_EQ(ImageRotation::getBandCount(row.height), row.bands);
        for (int band = 0; band < row.bands; ++band) {
            // x is the first row of the band and y the row after its last. For 640 rows in 8
            // bands, band 7 is 560 to 640, and each band starts where the one before it ends.
            const IVec2<int> rows = ImageRotation::getBandRows(band, row.height, row.bands);
            EXPECT_EQ(rows.x, band * row.rowsPerBand);
            EXPECT_EQ(rows.y, (band + 1) * row.rowsPerBand);
        }
    }
    // The bands of a real turn cover every row: 640 x 480 by code 1 is 480 x 640.
    const Image source = randomImage(204, {640, 480}, 4);
    Image turned;
    {
        ImageRotation rotation(&turned, &source, false, 1);
        // The count follows the destination's 640 rows, as in the first table row, and not the
        // width.
        EXPECT_EQ(rotation.getBandCount(), 8);
        rotation.run();
    }
    EXPECT_EQ(turned.m_planeSize[0], IVec2<int>(480, 640));
    expectTurnedPlanes(turned, source, false, 1);
}

TEST_F(ImageRotationTest, YUVImagesTurnEveryPlaneAtItsOwnSize) {
    for (FormatID format : {500, 501, 503}) {
        SCOPED_TRACE(format);
        const Image source = randomImage(format, {640, 480}, uint32_t(format));
        for (int code = 0; code < 4; ++code) {
            Image turned;
            // Only code 2 is mirrored here, so each format gets one mirrored turn beside three
            // plain ones.
            turned.rotateFrom(source, code == 2, code);
            expectTurnedPlanes(turned, source, code == 2, code);
        }
        Image turned;
        turned.rotateFrom(source, false, 1);
        EXPECT_EQ(turned.m_planeSize[0], IVec2<int>(480, 640));
        EXPECT_EQ(turned.m_planeSize[1], IVec2<int>(240, 320));
    }
    // The chroma pairs of 500 move as pairs: U stays before V.
    Image source(500, {4, 2});
    const uint8_t chroma[] = {10, 20, 30, 40}; // pairs (10, 20) and (30, 40)
    std::memcpy(source.m_planeData[1], chroma, 4);
    Image turned;
    turned.rotateFrom(source, false, 1);
    ASSERT_EQ(turned.m_planeSize[1], IVec2<int>(1, 2));
    // The 2 x 1 plane of pairs becomes 1 x 2: the left pair is now the upper row, and the bytes
    // inside each pair keep their order.
    EXPECT_EQ(std::vector<uint8_t>(turned.m_planeData[1], turned.m_planeData[1] + 4),
              (std::vector<uint8_t>{10, 20, 30, 40}));
}

TEST_F(ImageRotationTest, TurnsItselfFromACopy) {
    for (int code = 0; code < 4; ++code) {
        SCOPED_TRACE(code);
        const Image original = randomImage(204, {9, 6}, 21);
        Image image = original;
        // Source and destination are the same object, so pixels written straight over it would be
        // read again after they had changed. The untouched original serves as the reference, and 9
        // x 6 makes the size change for odd codes.
        image.rotateFrom(image, true, code);
        expectTurnedPlanes(image, original, true, code);
    }
}

TEST_F(ImageRotationTest, LeavesTheDestinationAloneForAnEmptySource) {
    Image destination = randomImage(204, {3, 3}, 5);
    // 3 x 3 pixels of 4 bytes are the 36 bytes that must survive.
    const std::vector<uint8_t> before(destination.m_buffer.data(), destination.m_buffer.data() + 36);
    Image empty(204, {8, 8});
    empty.free();
    // The capture has to exist before the call whose warning it is to hold.
    qen::test::LogCapture log;
    destination.rotateFrom(empty, false, 1);
    EXPECT_NE(log.text().find("[WARNING] can not rotate an image without pixels"), std::string::npos)
        << log.text();
    EXPECT_EQ(destination.m_planeSize[0], IVec2<int>(3, 3));
    EXPECT_EQ(std::vector<uint8_t>(destination.m_buffer.data(), destination.m_buffer.data() + 36), before);
}

TEST_F(ImageRotationTest, TurnsImagesWithoutRowsOrColumns) {
    for (IVec2<int> size : {IVec2<int>(0, 5), IVec2<int>(5, 0), IVec2<int>(0, 0)}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        const Image source(204, size);
        Image turned;
        turned.rotateFrom(source, false, 1);
        // A size of zero is not the same as a freed image: the plane still exists, and its width
        // and height are swapped although there are no bytes to move.
        EXPECT_EQ(turned.m_planeSize[0], IVec2<int>(size.y, size.x));
        EXPECT_EQ(turned.m_buffer.length(), 0u);
    }
}

} // namespace
